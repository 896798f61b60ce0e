#include "run/rule_settings.h"

#include <cstdlib>

#include "core/config.h"
#include "engine/rule_engine.h"

namespace veilwright {

const std::vector<std::pair<std::string, std::string>> CUSTOM_MODE_LABEL_TO_VALUE = {
    {"掩码", "mask"}, {"占位符", "placeholder"}, {"固定文本", "fixed"}};

namespace {

std::string_view trimmed(std::string_view s) {
  const char* blanks = " \t\r\n\f\v";
  std::size_t b = s.find_first_not_of(blanks);
  if (b == std::string_view::npos) return {};
  return s.substr(b, s.find_last_not_of(blanks) - b + 1);
}

}  // namespace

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

Json custom_rule_to_json(const UiCustomRule& rule) {
  Json j = Json::object();
  j["id"] = rule.id;
  j["type"] = rule.type;
  j["pattern"] = rule.pattern;
  j["confidence"] = rule.confidence;
  j["mode"] = rule.mode;
  j["enabled"] = rule.enabled;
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

Json rule_settings_json(const RuleSettings& settings) {
  Json out = Json::object();
  apply_rule_settings(out, settings);
  return out;
}

std::variant<UiCustomRule, std::string> custom_rule_from_fields(const CustomRuleFields& fields) {
  UiCustomRule r;
  r.id = std::string(trimmed(fields.id));
  if (r.id.empty()) return std::string("请填写规则 ID。");
  r.pattern = fields.pattern;
  if (trimmed(r.pattern).empty()) return std::string("请填写正则表达式。");
  std::string type(trimmed(fields.type));
  r.type = type.empty() ? "custom" : type;
  std::string confidence(trimmed(fields.confidence));
  if (!confidence.empty()) {
    char* end = nullptr;
    double c = std::strtod(confidence.c_str(), &end);
    if (end != confidence.c_str() + confidence.size() || !(c >= 0.0 && c <= 1.0))
      return std::string("置信度必须是 0 到 1 之间的数。");
    r.confidence = c;
  }
  r.mode = "mask";
  for (const auto& [label, value] : CUSTOM_MODE_LABEL_TO_VALUE)
    if (label == trimmed(fields.mode_label)) r.mode = value;
  r.enabled = fields.enabled;
  return r;
}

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

Explanation preview_sample(const Json& cfg, std::string_view sample) {
  RuleEngine engine(cfg);
  return explain_text(engine, sample);
}

}  // namespace veilwright
