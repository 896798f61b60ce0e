// Command-line options of veilwright-cli.
#pragma once

#include <cstddef>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/json.h"
#include "run/shard.h"

namespace veilwright {

struct CliOptions {
  std::vector<std::string> inputs;
  std::optional<std::string> out_dir;
  std::optional<std::string> config_path;
  std::optional<std::string> mode;
  std::optional<std::string> sarif_path;
  std::optional<std::size_t> workers;
  bool scan_only = false;
  bool pdf_copy = false;      // --pdf-copy: `pdf_redacted_copy` on
  bool deep = false;          // --deep: `deep_scan` on
  bool ocr = false;           // --ocr: `ocr` on
  bool more_formats = false;  // --more-formats: `more_formats` on
  bool quiet = false;
  bool fail_on_findings = false;
  bool fail_on_errors = false;
  bool json_summary = false;
  bool show_help = false;
  bool show_version = false;
  std::vector<std::string> allow;         // --allow, appended to allow_list.values
  bool list_rules = false;                // --list-rules
  std::optional<std::string> explain;     // --explain TEXT
  std::optional<std::string> files_from;  // --files-from FILE ("-": standard input)
  bool null_separated = false;            // --null: the list is NUL-separated
  std::optional<std::string> root;        // --root DIR
  std::optional<ShardPosition> shard;     // --shard K/N
};

class CliUsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Throws CliUsageError (Chinese message) for unknown options, missing values,
// a bad --mode or no input (--list-rules and --explain need none).
CliOptions parse_cli_options(const std::vector<std::string>& args);

// Writes the options that change the run's configuration into `cfg`:
// --mode over `output_mode`, --pdf-copy as `pdf_redacted_copy` true,
// --more-formats as `more_formats` true, each
// --allow appended to allow_list.values
// (created when absent; a value of the wrong kind is left for the engine to
// refuse).
void apply_cli_options(const CliOptions& options, Json& cfg);

// --list-rules: one line per rule with id, type, enabled, mode and source
// (内置 or 自定义), in aligned columns under a heading.
std::string rules_table_text(const Json& cfg);

// --explain: the findings of `text` (rule, kind, line and column, preview)
// and its redacted form.
std::string explain_text_report(const Json& cfg, const std::string& text);

std::string cli_help_text();

// "_redacted_out" inside the deepest folder holding all existing inputs;
// "" when no input exists.
std::string default_output_dir(const std::vector<std::string>& inputs);

}  // namespace veilwright
