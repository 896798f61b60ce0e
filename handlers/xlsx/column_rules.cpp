/*
 * Turns the configuration's column rules into normalised ColumnRule records and into the lookup
 * maps the workbook handler uses, then masks a cell's text by a rule's kind. The maps are keyed by
 * column letters or by header text. They hold ColumnRuleRef pointers into the settings JSON, and
 * each ref parses its object on first use, so the settings must outlive the maps. When the
 * Chinese-header switch is on, static per-kind rule records are added beside a label table built
 * from the same configuration.
 */
#include "handlers/xlsx/column_rules.h"

#include <algorithm>

#include "core/big_integer.h"
#include "core/case_map.h"
#include "core/utf8.h"
#include "core/values.h"
#include "engine/cn_fields.h"
#include "engine/rule_engine.h"

namespace veilwright {

namespace {

// The text a configuration value reads as where a text is expected.
std::string value_text(const Json& v) {
  // Strings pass through unchanged, null becomes "" and booleans become "True" or "False". Any
  // other value takes big_integer_digits' digits and falls back to its JSON dump when there are
  // none.
  switch (v.type()) {
    case Json::value_t::string:
      return v.get<std::string>();
    case Json::value_t::null:
      return "";
    case Json::value_t::boolean:
      return v.get<bool>() ? "True" : "False";
    default:
      return big_integer_digits(v).value_or(v.dump());
  }
}

// The match type as rules compare it.
std::string normal_match_type(std::string_view raw) {
  // For example, " Letter " becomes "letter", which is the only value later code treats specially.
  return unicode_lower(trim_unicode_space(raw));
}

// The match as rules compare it: column letters without regard to case,
// header texts exactly.
std::string normal_match(std::string_view match_type, std::string_view raw) {
  std::string_view match = trim_unicode_space(raw);
  // Only the "letter" type is upper-cased: " ab " becomes "AB", while a header " Name " becomes
  // "Name" with its case kept.
  return match_type == "letter" ? unicode_upper(match) : std::string(match);
}

// An absent or falsy count (null, false, 0, empty) gives 0 without being parsed. Any other value
// goes to whole_number_value, and its exceptions propagate out of from_json.
std::int64_t keep_count(const Json& obj, const char* key) {
  auto it = obj.find(key);
  if (it == obj.end() || !is_truthy(*it)) return 0;
  return whole_number_value(*it, key);
}

}  // namespace

ColumnRule ColumnRule::make(bool enabled, std::string_view match_type, std::string_view match,
                            std::string_view kind, std::int64_t keep_prefix,
                            std::int64_t keep_suffix, std::string_view mask_char) {
  ColumnRule r;
  r.enabled = enabled;
  // The match type is normalised first because normal_match needs the normalised type to decide
  // whether to upper-case.
  r.match_type = normal_match_type(match_type);
  r.match = normal_match(r.match_type, match);
  r.kind = unicode_lower(trim_unicode_space(kind));
  // The masking functions treat negative counts as 0; storing them as 0
  // keeps equal rules equal.
  r.keep_prefix = std::max<std::int64_t>(0, keep_prefix);
  r.keep_suffix = std::max<std::int64_t>(0, keep_suffix);
  // Only the first code point is kept, so "#x" gives "#". An empty mask falls back to "*".
  std::string_view mask = first_codepoint(mask_char);
  r.mask_char = mask.empty() ? "*" : std::string(mask);
  return r;
}

ColumnRule ColumnRule::from_json(const Json& obj) {
  // A non-object yields the defaults: enabled, "header", an empty match, "text", zero counts and
  // "*".
  if (!obj.is_object()) return ColumnRule{};
  auto text = [&obj](const char* key, const char* absent) {
    auto it = obj.find(key);
    return it == obj.end() ? std::string(absent) : value_text(*it);
  };
  auto enabled = obj.find("enabled");
  std::string mask;
  // A falsy mask_char leaves `mask` empty, which make then turns into "*".
  if (auto it = obj.find("mask_char"); it != obj.end() && is_truthy(*it)) mask = value_text(*it);
  // An absent "enabled" counts as on, while a present one must be truthy.
  return make(enabled == obj.end() || is_truthy(*enabled), text("match_type", "header"),
              text("match", ""), text("kind", "text"), keep_count(obj, "keep_prefix"),
              keep_count(obj, "keep_suffix"), mask);
}

Json ColumnRule::to_json() const {
  Json j = Json::object();
  j["enabled"] = enabled;
  j["match_type"] = match_type;
  j["match"] = match;
  j["kind"] = kind;
  j["keep_prefix"] = keep_prefix;
  j["keep_suffix"] = keep_suffix;
  j["mask_char"] = mask_char;
  return j;
}

Json column_rules_to_json(const std::vector<ColumnRule>& rules) {
  Json out = Json::array();
  for (const ColumnRule& r : rules) out.push_back(r.to_json());
  return out;
}

// The parsed rule is cached in the mutable optional. If parsing throws, nothing is cached, and the
// next call parses again and throws again.
const ColumnRule& ColumnRuleRef::rule() const {
  if (!rule_) rule_ = ColumnRule::from_json(*obj_);
  return *rule_;
}

std::string _normalize_header(std::string_view value_text) {
  return std::string(trim_unicode_space(value_text));
}

XlsxColumnRuleMaps _build_xlsx_column_rule_maps(const Json& xlsx_settings) {
  XlsxColumnRuleMaps maps;
  if (!xlsx_settings.is_object()) return maps;
  auto list = xlsx_settings.find("column_rules");
  if (list == xlsx_settings.end() || !list->is_array()) return maps;
  for (const Json& obj : *list) {
    if (!obj.is_object()) continue;
    // Only an "enabled" that is present and falsy disables the rule; an absent one keeps it.
    if (auto it = obj.find("enabled"); it != obj.end() && !is_truthy(*it)) continue;
    std::string type;
    // Without "match_type" the type stays empty, so the rule lands in the header map, not the
    // letter map.
    if (auto it = obj.find("match_type"); it != obj.end())
      type = normal_match_type(value_text(*it));
    std::string key;
    if (auto it = obj.find("match"); it != obj.end()) key = normal_match(type, value_text(*it));
    // A blank match is never stored, so an empty header cell can never select a rule through this
    // map.
    if (key.empty()) continue;
    auto& map = type == "letter" ? maps.letter : maps.header;
    // A later object with the same key replaces the earlier one. The stored pointer addresses the
    // element inside `xlsx_settings`.
    map.insert_or_assign(std::move(key), ColumnRuleRef(&obj));
  }
  return maps;
}

void _add_cn_header_rules(XlsxColumnRuleMaps& maps, const Json& cfg) {
  if (!cfg.is_object()) return;
  auto rules = cfg.find("rules");
  if (rules == cfg.end() || !rules->is_object()) return;
  auto on = rules->find("enable_cn_header_columns");
  // When the switch is absent or falsy, maps.cn_headers stays unset.
  if (on == rules->end() || !is_truthy(*on)) return;
  // One rule per kind, in LabelKind order; immutable, so shared by every
  // workbook and thread.
  static const Json kKindRules[] = {
      ColumnRule::make(true, "header", "*", "text", 1, 0, "*").to_json(),        // NAME
      ColumnRule::make(true, "header", "*", "cn_address", 0, 0, "*").to_json(),  // ADDRESS
      ColumnRule::make(true, "header", "*", "text", 0, 0, "*").to_json(),        // ORGANIZATION
      ColumnRule::make(true, "header", "*", "text", 0, 0, "*").to_json(),        // NUMBER
      ColumnRule::make(true, "header", "*", "phone", 3, 0, "*").to_json(),       // PHONE
  };
  // LabelTable reads rules.labeled_fields from `cfg` and may throw there. The refs point into the
  // static array, so they stay valid for the whole program.
  CnHeaderRules cn{LabelTable(cfg), {}};
  // Push order must match LabelKind, because by_kind is indexed by it.
  for (const Json& r : kKindRules) cn.by_kind.emplace_back(&r);
  maps.cn_headers = std::move(cn);
}

std::string _mask_by_column_rule(std::string_view text, const ColumnRule& rule) {
  // Addresses are trimmed and passed to mask_address without the keep counts or mask character.
  if (rule.kind == "cn_address") return mask_address(trim_unicode_space(text));
  if (rule.kind == "phone")
    return mask_digits_keep(text, rule.keep_prefix, rule.keep_suffix, rule.mask_char);
  // Any kind other than "cn_address" and "phone", including unknown ones, is masked character by
  // character.
  return mask_text_keep(text, rule.keep_prefix, rule.keep_suffix, rule.mask_char);
}

}  // namespace veilwright
