// Office packages inside a package (the workbook a chart draws from, a
// document or workbook embedded as an object), read in deep mode by their
// own handler, recursively, within what is left of the outer package's
// caps. Internal to the Word and workbook handlers; one thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "core/records.h"
#include "engine/rule_engine.h"
#include "handlers/ooxml/package.h"

namespace veilwright {

// Find the items (scan-only), find and redact them, or check a finished
// copy for items left.
enum class EmbeddedMode { scan, redact, check };

struct EmbeddedReading {
  bool read = false;  // false: no Word document or workbook (an OLE object, a picture ...)
  std::vector<Finding> findings;    // each `part` starts with the entry's label
  std::optional<std::string> copy;  // redacting, when something was found
  std::vector<std::string> notes;
  std::vector<std::string> parts_not_read;  // "{entry}/{inner part}"
  std::int64_t residuals = 0;               // checking: items left, each with a note
};

// Reads the entry `name` (its bytes; `label` names it in findings) as the
// package it holds. `limits` are what the outer package leaves. Throws
// std::runtime_error naming the entry when the package inside cannot be
// read by its handler.
EmbeddedReading read_embedded_package(std::string_view bytes, const std::string& name,
                                      const std::string& label, const RuleEngine& engine,
                                      const Json& cfg, const PackageLimits& limits,
                                      EmbeddedMode mode);

// The caps an embedded package `name` of `package` gets: what the outer
// package leaves of its total and its entry count. Throws
// std::runtime_error naming the entry when nothing is left.
PackageLimits limits_left_in(const OoxmlPackage& package, const std::string& name);

// True when a part of this name holds an embedded Office package by its
// extension or folder.
bool is_embedded_package_name(std::string_view name);

// The names with any item the engine finds in them redacted, so that a
// record may list them.
std::vector<std::string> names_without_items(const RuleEngine& engine,
                                             std::vector<std::string> names);

}  // namespace veilwright
