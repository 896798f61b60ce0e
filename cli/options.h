// Command-line options of veilwright-cli.
#pragma once

#include <cstddef>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace veilwright {

struct CliOptions {
  std::vector<std::string> inputs;
  std::optional<std::string> out_dir;
  std::optional<std::string> config_path;
  std::optional<std::string> mode;
  std::optional<std::string> sarif_path;
  std::optional<std::size_t> workers;
  bool scan_only = false;
  bool quiet = false;
  bool fail_on_findings = false;
  bool fail_on_errors = false;
  bool json_summary = false;
  bool show_help = false;
  bool show_version = false;
};

class CliUsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Throws CliUsageError (Chinese message) for unknown options, missing values,
// a bad --mode or no input.
CliOptions parse_cli_options(const std::vector<std::string>& args);

std::string cli_help_text();

// "_redacted_out" inside the deepest folder holding all existing inputs;
// "" when no input exists.
std::string default_output_dir(const std::vector<std::string>& inputs);

}  // namespace veilwright
