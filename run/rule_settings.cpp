/*
 * Turns the rule settings a user edits, allow-list values and custom rules, into configuration
 * JSON and back, and checks them. Form fields become a UiCustomRule through
 * custom_rule_from_fields, custom_rule_to_json writes one rule in the config's shape, and
 * apply_rule_settings puts whole lists into a config. rule_settings_refusal runs that JSON through
 * read_custom_rules to get its error text. rule_settings_from_json goes the other way, reading a
 * settings file through AllowList and read_custom_rules, so a file they refuse throws instead of
 * loading.
 */
#include "run/rule_settings.h"

#include <cstdlib>

#include "core/config.h"
#include "engine/custom_rules.h"
#include "engine/rule_engine.h"

namespace veilwright {

// custom_rule_from_fields compares these labels exactly with the trimmed mode label; any other
// label, an empty one included, leaves the mode as mask.
const std::vector<std::pair<std::string, std::string>> CUSTOM_MODE_LABEL_TO_VALUE = {
    {"掩码", "mask"}, {"占位符", "placeholder"}, {"固定文本", "fixed"}};

namespace {

// Strips ASCII whitespace only: "  ab \n" gives "ab". An empty or all-blank view returns empty
// before find_last_not_of is reached.
std::string_view trimmed(std::string_view s) {
  const char* blanks = " \t\r\n\f\v";
  std::size_t b = s.find_first_not_of(blanks);
  if (b == std::string_view::npos) return {};
  return s.substr(b, s.find_last_not_of(blanks) - b + 1);
}

}  // namespace

// Splits on \n and trims each line, which also drops the \r of CRLF text, then skips blank lines;
// order and duplicates are kept. "a\r\n\n b " gives a and b.
std::vector<std::string> allow_list_lines(std::string_view text) {
  std::vector<std::string> out;
  while (!text.empty()) {
    std::size_t nl = text.find('\n');
    std::string_view line = trimmed(text.substr(0, nl));
    if (!line.empty()) out.emplace_back(line);
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
  return out;
}

// Mask options equal to 0, 0 and "*" are left out, and a replacement is written only for fixed
// mode when it is not empty, so such rules give the shorter JSON.
Json custom_rule_to_json(const UiCustomRule& rule) {
  Json j = Json::object();
  j["id"] = rule.id;
  j["type"] = rule.type;
  j["pattern"] = rule.pattern;
  j["confidence"] = rule.confidence;
  j["mode"] = rule.mode;
  j["enabled"] = rule.enabled;
  if (rule.mode == "mask") {
    if (rule.keep_prefix != 0) j["keep_prefix"] = rule.keep_prefix;
    if (rule.keep_suffix != 0) j["keep_suffix"] = rule.keep_suffix;
    if (rule.mask_char != "*") j["mask_char"] = rule.mask_char;
  } else if (rule.mode == "fixed" && !rule.replacement.empty()) {
    j["replacement"] = rule.replacement;
  }
  return j;
}

void apply_rule_settings(Json& cfg, const RuleSettings& settings) {
  if (!settings.allow_values.empty()) {
    if (!cfg.contains("allow_list")) cfg["allow_list"] = Json::object();
    Json& allow = cfg["allow_list"];
    if (!allow.is_object()) throw ConfigError("配置项 allow_list 必须是对象");
    allow["values"] = Json::array();
    for (const std::string& v : settings.allow_values) allow["values"].push_back(v);
  }
  if (!settings.custom_rules.empty()) {
    Json rules = Json::array();
    for (const UiCustomRule& r : settings.custom_rules) rules.push_back(custom_rule_to_json(r));
    cfg["custom_rules"] = std::move(rules);
  }
}

// Starting from an empty object, empty settings give {} and only the two keys apply_rule_settings
// fills can appear.
Json rule_settings_json(const RuleSettings& settings) {
  Json out = Json::object();
  apply_rule_settings(out, settings);
  return out;
}

std::variant<UiCustomRule, std::string> custom_rule_from_fields(const CustomRuleFields& fields) {
  UiCustomRule r;
  // The id is stored trimmed, while the pattern is kept as typed and only checked for non-blank
  // content.
  r.id = std::string(trimmed(fields.id));
  if (r.id.empty()) return std::string("请填写规则 ID。");
  r.pattern = fields.pattern;
  if (trimmed(r.pattern).empty()) return std::string("请填写正则表达式。");
  std::string type(trimmed(fields.type));
  r.type = type.empty() ? "custom" : type;
  std::string confidence(trimmed(fields.confidence));
  if (!confidence.empty()) {
    char* end = nullptr;
    // strtod must consume the whole trimmed text and the value must lie in [0, 1]; the negated
    // test also refuses NaN. "0.5x" and "1.2" both fail.
    double c = std::strtod(confidence.c_str(), &end);
    if (end != confidence.c_str() + confidence.size() || !(c >= 0.0 && c <= 1.0))
      return std::string("置信度必须是 0 到 1 之间的数。");
    r.confidence = c;
  }
  r.mode = "mask";
  for (const auto& [label, value] : CUSTOM_MODE_LABEL_TO_VALUE)
    if (label == trimmed(fields.mode_label)) r.mode = value;
  r.enabled = fields.enabled;
  // Both counts are parsed by one loop through pointers; a blank field keeps the rule's current
  // value. The whole text must parse in base 10, so "3a" and "-1" are refused.
  for (auto [text, count] : {std::pair{&fields.keep_prefix, &r.keep_prefix},
                             std::pair{&fields.keep_suffix, &r.keep_suffix}}) {
    std::string t(trimmed(*text));
    if (t.empty()) continue;
    char* end = nullptr;
    long long v = std::strtoll(t.c_str(), &end, 10);
    if (end != t.c_str() + t.size() || v < 0) return std::string("保留位数必须是不小于 0 的整数。");
    *count = v;
  }
  std::string mask(trimmed(fields.mask_char));
  if (!mask.empty()) {
    // One character: the lead byte of its UTF-8 form and the bytes that follow it.
    std::size_t n = 1;
    while (n < mask.size() && (static_cast<unsigned char>(mask[n]) & 0xC0) == 0x80) ++n;
    // For "ab" only "a" is kept; a two-byte UTF-8 character keeps both its bytes.
    r.mask_char = mask.substr(0, n);
  }
  r.replacement = fields.replacement;
  return r;
}

// Checks a single rule by the same path as a whole set of settings.
std::string custom_rule_refusal(const UiCustomRule& rule) {
  RuleSettings one;
  one.custom_rules = {rule};
  return rule_settings_refusal(one);
}

// An empty string means accepted. Only ConfigError is caught; any other exception reaches the
// caller.
std::string rule_settings_refusal(const RuleSettings& settings) {
  try {
    read_custom_rules(rule_settings_json(settings));
  } catch (const ConfigError& e) {
    return e.what();
  }
  return "";
}

RuleSettings rule_settings_from_json(const Json& file) {
  if (!file.is_object()) throw ConfigError("规则设置文件必须是 JSON 对象");
  RuleSettings out;
  // Built only for its checks; once the file passes them, the values are read from the JSON
  // directly below.
  AllowList checked(file);  // throws for a faulty allow_list
  auto allow = file.find("allow_list");
  if (allow != file.end()) {
    auto values = allow->find("values");
    if (values != allow->end())
      for (const Json& v : *values) out.allow_values.push_back(v.get<std::string>());
  }
  for (const CustomRule& c : read_custom_rules(file)) {
    UiCustomRule r;
    r.enabled = c.enabled;
    r.id = c.id;
    r.type = c.type;
    r.pattern = c.pattern_source;
    r.confidence = c.confidence;
    r.mode = custom_mode_name(c.mode);
    r.keep_prefix = c.keep_prefix;
    r.keep_suffix = c.keep_suffix;
    r.mask_char = c.mask_char;
    // A replacement equal to "[REDACTED:" plus the id plus "]" is left empty in the UI rule.
    if (c.replacement != "[REDACTED:" + c.id + "]") r.replacement = c.replacement;
    out.custom_rules.push_back(std::move(r));
  }
  return out;
}

// Matches by id: the first rule with that id is replaced in place, keeping its position, and true
// reports an update. A new id goes to the end and returns false.
bool add_or_update_custom_rule(std::vector<UiCustomRule>& rules, const UiCustomRule& rule) {
  for (UiCustomRule& r : rules) {
    if (r.id == rule.id) {
      r = rule;
      return true;
    }
  }
  rules.push_back(rule);
  return false;
}

// A new engine is built from `cfg` on each call, so every preview uses the config exactly as
// passed.
Explanation preview_sample(const Json& cfg, std::string_view sample) {
  RuleEngine engine(cfg);
  return explain_text(engine, sample);
}

}  // namespace veilwright
