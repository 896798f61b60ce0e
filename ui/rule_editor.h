// The window's list of spreadsheet column rules and the edits its editor
// makes to it. Pure functions over plain records; the window reads its fields
// into RuleEditorFields and shows the outcome.
//
// The rules are the spreadsheet handler's ColumnRule records. Every rule in
// a list edited here is built by rule_from_editor or is a preset: enabled, a known match type and
// kind, a non-empty match (upper case for letters), counts of at least 0 and a one-character mask.
// Edits replace records whole and never change one in place.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "handlers/xlsx/column_rules.h"

namespace veilwright {

using LabelMap = std::vector<std::pair<std::string, std::string>>;

// Label shown -> value, in the order of the drop-down lists.
extern const LabelMap RULE_MATCH_LABEL_TO_VALUE;
extern const LabelMap RULE_KIND_LABEL_TO_VALUE;
// Value -> label.
extern const LabelMap RULE_MATCH_VALUE_TO_LABEL;
extern const LabelMap RULE_KIND_VALUE_TO_LABEL;

// The entry for `key`, or nothing.
std::optional<std::string> label_map_get(const LabelMap& map, const std::string& key);
// The keys in order (the choices of a drop-down list).
std::vector<std::string> label_map_keys(const LabelMap& map);

// The editor's start list: one phone rule for the header "电话".
std::vector<ColumnRule> default_ui_rules();

// What the editor's fields hold; a count is empty when it is no number.
struct RuleEditorFields {
  std::string match_type_label;
  std::string match_value;
  std::string kind_label;
  std::optional<std::int64_t> keep_prefix;
  std::optional<std::int64_t> keep_suffix;
  std::string mask_char;
};

inline constexpr const char* RULE_COUNTS_WARNING = "前保留/后保留必须是数字。";
inline constexpr const char* RULE_MATCH_WARNING = "请填写“列/表头”。";

// The rule the fields describe, or the warning to show (counts are judged
// before the match text).
std::variant<ColumnRule, std::string> rule_from_editor(const RuleEditorFields& fields);

// Puts `rule` in place of the first rule with the same (match type, match),
// or appends it. Returns true for a replacement.
bool add_or_update_rule(std::vector<ColumnRule>& rules, const ColumnRule& rule);

// Removes the rules at `positions` (from the highest down; positions outside
// the list are ignored, repeated ones count once).
void delete_rules(std::vector<ColumnRule>& rules, std::vector<std::int64_t> positions);

// Appends the three common presets whose key is not in the list yet; returns
// how many were appended. Existing rules are never changed.
int add_common_presets(std::vector<ColumnRule>& rules);

}  // namespace veilwright
