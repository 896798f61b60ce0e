// The configuration of a run started from the window: the configuration file
// merged over the defaults, with the window's nine settings written over it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/json.h"
#include "ui/rule_editor.h"

namespace veilwright {

// Output layout label shown -> value of `output_mode`, in the order offered.
extern const LabelMap OUTPUT_MODE_LABEL_TO_VALUE;

// The window's settings as read at Start.
struct WindowRunSettings {
  std::string config_path;  // as typed; trimmed here
  std::string output_mode_label;
  std::int64_t phone_keep_prefix = 3;
  std::int64_t phone_keep_suffix = 0;
  std::string phone_mask_char = "*";
  bool enable_column_rules = true;
  bool column_rules_priority = true;
  std::int64_t header_row = 1;
  std::vector<UiColumnRule> column_rules;
  bool deep_scan = false;  // written into the configuration only when ticked
};

// load_config of the trimmed path (the defaults alone when it is empty), then
// `output_mode`, redaction.phone_keep_prefix / phone_keep_suffix /
// phone_mask_char and xlsx.enable_column_rules / column_rules_priority /
// header_row / column_rules from `settings`; whatever the file says for these
// nine keys is replaced. A ticked `deep_scan` adds "deep_scan": true; an
// unticked one leaves the tree (and so its hash) as the file made it. Throws ConfigError from
// loading, and std::runtime_error when `redaction` or `xlsx` is not a map.
Json build_run_config(const WindowRunSettings& settings);

}  // namespace veilwright
