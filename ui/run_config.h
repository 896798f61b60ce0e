// The configuration of a run started from the window: the configuration file
// merged over the defaults, with the window's nine settings written over it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/json.h"
#include "run/rule_settings.h"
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
  std::vector<ColumnRule> column_rules;
  RuleSettings rule_settings;      // allow-list and custom rules of the dialog
  bool pdf_redacted_copy = false;  // written to the configuration only when true
  bool deep_scan = false;          // written into the configuration only when ticked
  bool ocr = false;                // `ocr`, written only when ticked, as `deep_scan`
  bool more_formats = false;       // written into the configuration only when ticked
  // Chinese number rules of the 参数 panel: rules.enable_cn_resident_id,
  // rules.enable_cn_uscc and rules.enable_bank_card set to true when ticked;
  // an unticked box leaves the file's value (off when absent).
  bool cn_resident_id = false;
  bool cn_uscc = false;
  bool bank_card = false;
  // The Chinese personal-data groups beside them, the same way:
  // rules.enable_cn_labeled_fields, enable_cn_header_columns, enable_cn_numbers.
  bool cn_labeled_fields = false;
  bool cn_header_columns = false;
  bool cn_numbers = false;
};

// The rules key each Chinese number box of the window switches on, in the
// order of the boxes, with the box's text.
struct CnRuleBox {
  const char* key;
  const char* label;
};
inline constexpr int CN_RULE_BOX_COUNT = 6;
extern const CnRuleBox CN_RULE_BOXES[CN_RULE_BOX_COUNT];

// load_config of the trimmed path (the defaults alone when it is empty), then
// `output_mode`, redaction.phone_keep_prefix / phone_keep_suffix /
// phone_mask_char and xlsx.enable_column_rules / column_rules_priority /
// header_row / column_rules from `settings`; whatever the file says for these
// nine keys is replaced; then the rule settings (apply_rule_settings; Start
// builds the engine from the result, which refuses faulty rules), `pdf_redacted_copy`,
// `deep_scan`, `ocr`, `more_formats` and the Chinese number rules when their boxes are ticked
// (otherwise left as the file has it). Throws ConfigError from loading and for an `allow_list` that
// is not a map, and std::runtime_error when `redaction` or `xlsx` is not a map.
Json build_run_config(const WindowRunSettings& settings);

}  // namespace veilwright
