// The rule settings a person shapes in the window: allow-listed texts and
// custom rules, as plain records. They join a run's configuration the way
// the window's column rules do (replacing the file's value, and written only
// when not empty), can be saved as a configuration file for `-c`, and drive
// the sample preview: the findings and the redacted text that the current
// settings give for a pasted text.
#pragma once

#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/json.h"
#include "engine/rule_listing.h"

namespace veilwright {

// One custom rule as the window keeps it; its JSON form is the
// configuration's (engine/custom_rules.h).
struct UiCustomRule {
  bool enabled = true;
  std::string id;
  std::string type = "custom";
  std::string pattern;
  double confidence = 0.8;
  std::string mode = "mask";  // "mask", "placeholder" or "fixed"

  bool operator==(const UiCustomRule&) const = default;
};

struct RuleSettings {
  std::vector<std::string> allow_values;
  std::vector<UiCustomRule> custom_rules;

  bool empty() const { return allow_values.empty() && custom_rules.empty(); }
};

// Label shown -> mode value, in the order of the drop-down list.
extern const std::vector<std::pair<std::string, std::string>> CUSTOM_MODE_LABEL_TO_VALUE;

// The lines of an allow-list box: each trimmed, empty ones dropped.
std::vector<std::string> allow_list_lines(std::string_view text);

// {"id", "type", "pattern", "confidence", "mode", "enabled"}.
Json custom_rule_to_json(const UiCustomRule& rule);

// Writes the settings over `cfg`: a non-empty allow-list replaces
// allow_list.values (allow_list.patterns of the file stay), non-empty custom
// rules replace custom_rules. Empty settings leave `cfg` untouched. Throws
// ConfigError when `allow_list` is there but not an object.
void apply_rule_settings(Json& cfg, const RuleSettings& settings);

// The settings as a configuration file's object (only the non-empty parts).
Json rule_settings_json(const RuleSettings& settings);

// What the editor fields hold, as typed.
struct CustomRuleFields {
  std::string id;
  std::string type;
  std::string pattern;
  std::string confidence;
  std::string mode_label;
  bool enabled = true;
};

// The rule the fields describe (id and type trimmed, an empty type "custom"),
// or the warning to show: an empty id, an empty pattern, a confidence that is
// not a number from 0 to 1. Whether the pattern compiles is judged by the
// engine (the preview shows it at once; a run refuses to start).
std::variant<UiCustomRule, std::string> custom_rule_from_fields(const CustomRuleFields& fields);

// Puts `rule` in place of the rule with the same id, or appends it. Returns
// true for a replacement.
bool add_or_update_custom_rule(std::vector<UiCustomRule>& rules, const UiCustomRule& rule);

// The explanation of `sample` under `cfg` (a run configuration with the
// settings already applied). Throws ConfigError for faulty rules and
// std::runtime_error for a sample that is not valid UTF-8.
Explanation preview_sample(const Json& cfg, std::string_view sample);

}  // namespace veilwright
