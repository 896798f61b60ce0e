/*
 * Turns the "column_rules" list of the xlsx settings into two lookups, one by column letter and
 * one by header text, and masks cell text by a rule. The maps store ColumnRuleRef values that
 * point at the configuration's own objects, so that Json must outlive them. Each full ColumnRule
 * is parsed from its object only on the first rule() call. Text settings are trimmed, and match
 * types and kinds are lowercased with ICU's root locale.
 */
#include "handlers/xlsx_column_rules.h"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include "core/utf8.h"
#include "core/values.h"
#include "engine/rule_engine.h"

namespace veilwright {

namespace {

// The text a configuration value reads as where a text is expected.
std::string value_text(const Json& v) {
  // Non-string values are read as text too: null reads as empty, booleans as "True" or "False",
  // and numbers or containers as their JSON dump, so a match of 3 reads as "3".
  switch (v.type()) {
    case Json::value_t::string:
      return v.get<std::string>();
    case Json::value_t::null:
      return "";
    case Json::value_t::boolean:
      return v.get<bool>() ? "True" : "False";
    default:
      return v.dump();
  }
}

std::string case_mapped(std::string_view s, bool upper) {
  icu::UnicodeString u =
      icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<int32_t>(s.size())));
  if (upper)
    u.toUpper(icu::Locale::getRoot());
  else
    u.toLower(icu::Locale::getRoot());
  std::string out;
  u.toUTF8String(out);
  return out;
}

// A missing or falsy key gives 0; any other value goes through whole_number_value, which gets the
// key's name.
std::int64_t keep_count(const Json& obj, const char* key) {
  auto it = obj.find(key);
  if (it == obj.end() || !is_truthy(*it)) return 0;
  return whole_number_value(*it, key);
}

}  // namespace

ColumnRule ColumnRule::from_json(const Json& obj) {
  ColumnRule r;
  if (!obj.is_object()) return r;
  if (auto it = obj.find("enabled"); it != obj.end()) r.enabled = is_truthy(*it);
  if (auto it = obj.find("match_type"); it != obj.end())
    r.match_type = case_mapped(trim_unicode_space(value_text(*it)), false);
  if (auto it = obj.find("match"); it != obj.end())
    r.match = std::string(trim_unicode_space(value_text(*it)));
  if (auto it = obj.find("kind"); it != obj.end())
    r.kind = case_mapped(trim_unicode_space(value_text(*it)), false);
  r.keep_prefix = keep_count(obj, "keep_prefix");
  r.keep_suffix = keep_count(obj, "keep_suffix");
  // Only the first code point of the text is kept, so "**" gives "*". A missing or falsy value
  // leaves the rule's default.
  if (auto it = obj.find("mask_char"); it != obj.end() && is_truthy(*it)) {
    std::string s = value_text(*it);
    std::size_t i = 0;
    if (!s.empty()) next_codepoint(s, i);
    r.mask_char = s.substr(0, i);
  }
  return r;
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

const ColumnRule& ColumnRuleRef::rule() const {
  // The parse happens once; later calls return the cached rule.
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
    // Only an explicit falsy "enabled" skips an entry; a missing one counts as enabled.
    if (auto it = obj.find("enabled"); it != obj.end() && !is_truthy(*it)) continue;
    std::string match;
    if (auto it = obj.find("match"); it != obj.end())
      match = std::string(trim_unicode_space(value_text(*it)));
    if (match.empty()) continue;
    std::string type;
    if (auto it = obj.find("match_type"); it != obj.end())
      type = case_mapped(trim_unicode_space(value_text(*it)), false);
    // Any match type other than "letter", including none, keys the header map by the trimmed text
    // exactly as written. Letters are uppercased, so "ab" matches column AB. A later entry with
    // the same key replaces an earlier one.
    auto& map = type == "letter" ? maps.letter : maps.header;
    std::string key = type == "letter" ? case_mapped(match, true) : match;
    map.insert_or_assign(std::move(key), ColumnRuleRef(&obj));
  }
  return maps;
}

std::string _mask_by_column_rule(std::string_view text, const ColumnRule& rule) {
  // Only the kind "phone" uses mask_digits_keep; every other kind, including an empty one, uses
  // mask_text_keep with the same keep counts and mask character.
  if (rule.kind == "phone")
    return mask_digits_keep(text, rule.keep_prefix, rule.keep_suffix, rule.mask_char);
  return mask_text_keep(text, rule.keep_prefix, rule.keep_suffix, rule.mask_char);
}

}  // namespace veilwright
