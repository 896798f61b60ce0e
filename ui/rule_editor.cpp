/*
 * Label maps are ordered vectors of pairs, searched in order, with their inverses built at
 * start-up. Rule edits treat the pair of match type and match text as a rule's key, both when
 * replacing a rule and when skipping presets. rule_from_editor turns the form's fields into a
 * ColumnRule or a warning text.
 */
#include "ui/rule_editor.h"

#include <algorithm>
#include <set>

#include "ui/text_util.h"

namespace veilwright {

const LabelMap RULE_MATCH_LABEL_TO_VALUE = {{"按列字母", "letter"}, {"按表头名称", "header"}};
const LabelMap RULE_KIND_LABEL_TO_VALUE = {
    {"手机号", "phone"}, {"文本", "text"}, {"地址", "address"}, {"机构名称", "org"}};

namespace {
LabelMap inverse(const LabelMap& map) {
  LabelMap out;
  for (const auto& [k, v] : map) out.emplace_back(v, k);
  return out;
}

// Built in the same field order that ColumnRule::make takes below: enabled, match type "header",
// text, kind, keep_prefix, a suffix count of 0 and mask "*".
ColumnRule preset(const char* match, const char* kind, std::int64_t keep_prefix) {
  return ColumnRule{true, "header", match, kind, keep_prefix, 0, "*"};
}
}  // namespace

// These use the label-to-value maps defined above in this file; definitions in one translation
// unit are initialised in order, so the sources are ready first.
const LabelMap RULE_MATCH_VALUE_TO_LABEL = inverse(RULE_MATCH_LABEL_TO_VALUE);
const LabelMap RULE_KIND_VALUE_TO_LABEL = inverse(RULE_KIND_LABEL_TO_VALUE);

std::optional<std::string> label_map_get(const LabelMap& map, const std::string& key) {
  for (const auto& [k, v] : map) {
    if (k == key) return v;
  }
  return std::nullopt;
}

std::vector<std::string> label_map_keys(const LabelMap& map) {
  std::vector<std::string> out;
  for (const auto& entry : map) out.push_back(entry.first);
  return out;
}

std::vector<ColumnRule> default_ui_rules() { return {preset("电话", "phone", 3)}; }

std::variant<ColumnRule, std::string> rule_from_editor(const RuleEditorFields& fields) {
  // The counts are checked first, so a non-numeric count is reported even when the match is also
  // empty.
  if (!fields.keep_prefix || !fields.keep_suffix) return std::string(RULE_COUNTS_WARNING);
  // The drop-down lists are read-only, so an unknown label only comes from a
  // program; it falls back to the lists' start choices.
  std::string match_type =
      label_map_get(RULE_MATCH_LABEL_TO_VALUE, strip_text(fields.match_type_label))
          .value_or("header");
  std::string kind =
      label_map_get(RULE_KIND_LABEL_TO_VALUE, strip_text(fields.kind_label)).value_or("text");
  // Blanks around the typed mask are part of the typing, not a mask
  // character; the rule itself keeps a blank given as its mask.
  ColumnRule rule =
      ColumnRule::make(true, match_type, fields.match_value, kind, *fields.keep_prefix,
                       *fields.keep_suffix, strip_text(fields.mask_char));
  // The match is judged on the rule that make built, not on the raw field.
  if (rule.match.empty()) return std::string(RULE_MATCH_WARNING);
  return rule;
}

bool add_or_update_rule(std::vector<ColumnRule>& rules, const ColumnRule& rule) {
  for (auto& existing : rules) {
    // Only the first rule with the same key is replaced; any later one stays.
    if (existing.match_type == rule.match_type && existing.match == rule.match) {
      existing = rule;
      return true;
    }
  }
  rules.push_back(rule);
  return false;
}

void delete_rules(std::vector<ColumnRule>& rules, std::vector<std::int64_t> positions) {
  // Descending order means each erase leaves the lower positions valid. For example, {1,3,1}
  // becomes {3,1}, and position 3 is erased before position 1.
  std::sort(positions.begin(), positions.end(), std::greater<>());
  positions.erase(std::unique(positions.begin(), positions.end()), positions.end());
  for (std::int64_t pos : positions) {
    if (pos >= 0 && pos < static_cast<std::int64_t>(rules.size())) rules.erase(rules.begin() + pos);
  }
}

int add_common_presets(std::vector<ColumnRule>& rules) {
  std::set<std::pair<std::string, std::string>> keys;
  for (const auto& r : rules) keys.emplace(r.match_type, r.match);
  int added = 0;
  for (const ColumnRule& p :
       {preset("电话", "phone", 3), preset("手机号", "phone", 3), preset("地址", "address", 8)}) {
    // emplace returns false for a key already present. A list holding the header rule "电话"
    // therefore gains only "手机号" and "地址", and the call returns 2.
    if (keys.emplace(p.match_type, p.match).second) {
      rules.push_back(p);
      ++added;
    }
  }
  return added;
}

}  // namespace veilwright
