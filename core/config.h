// The configuration tree: fixed defaults over which an optional JSON file is
// deep-merged. Every call builds a new tree that belongs to the caller.
#pragma once

#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/json.h"

namespace veilwright {

// Extensions (lower case, leading dot) that the run treats as plain text.
extern const std::set<std::string> TEXT_EXTS;

// The extensions of the document kinds discovered by default (".docx",
// ".pdf", ...). The handler table defines it (run/handler_table.cpp) from
// its rows, so each format is listed in one place only; the defaults below
// read it.
std::vector<std::string> default_document_extensions();

// Raised when a configuration file cannot be loaded; the message names the
// cause (and for a JSON syntax error its line, column and byte offset).
class ConfigError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A new tree holding exactly the defaults, keys in their documented order.
Json _default_config();

// The default list of spreadsheet column rules.
Json _default_column_rules();

// merge(base, over): maps merge member by member, every other value of `over`
// replaces the base value whole; keys new to `base` are appended.
Json merge_config(const Json& base, const Json& over);

// The defaults merged with the JSON object in `data` (the text of the file
// called `name`), repaired as load_config does. Throws ConfigError.
Json config_from_text(const std::string& data, const std::string& name);

// The defaults when `path` is absent or empty, else the defaults merged with
// the file's JSON object, with a `column_rules` that is not a list replaced by
// the default rules. Throws ConfigError.
Json load_config(const std::optional<std::string>& path);

}  // namespace veilwright
