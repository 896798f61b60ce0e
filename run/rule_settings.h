// The rule settings a person shapes in the window: allow-listed texts and
// custom rules, as plain records. They join a run's configuration the way
// the window's column rules do (replacing the file's value, and written only
// when not empty), can be saved as a configuration file for `-c`, and drive
// the sample preview: the findings and the redacted text that the current
// settings give for a pasted text.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "core/json.h"
#include "engine/rule_listing.h"

namespace veilwright {

// One custom rule as the window keeps it; its JSON form is the
// configuration's (engine/custom_rules.h).
struct UiCustomRule {
  UiCustomRule() = default;
  // The rule with its mode's settings at their defaults.
  UiCustomRule(bool enabled_, std::string id_, std::string type_, std::string pattern_,
               double confidence_, std::string mode_)
      : enabled(enabled_),
        id(std::move(id_)),
        type(std::move(type_)),
        pattern(std::move(pattern_)),
        confidence(confidence_),
        mode(std::move(mode_)) {}

  bool enabled = true;
  std::string id;
  std::string type = "custom";
  std::string pattern;
  double confidence = 0.8;
  std::string mode = "mask";  // "mask", "placeholder" or "fixed"
  // Mask mode: characters kept at the front and the end, and the character
  // that covers the rest. Fixed mode: the text put in place of a match; ""
  // for the engine's default "[REDACTED:<id>]".
  std::int64_t keep_prefix = 0;
  std::int64_t keep_suffix = 0;
  std::string mask_char = "*";
  std::string replacement;

  bool operator==(const UiCustomRule&) const = default;
};

struct RuleSettings {
  std::vector<std::string> allow_values;
  std::vector<UiCustomRule> custom_rules;

  bool empty() const { return allow_values.empty() && custom_rules.empty(); }
  bool operator==(const RuleSettings&) const = default;
};

// Label shown -> mode value, in the order of the drop-down list.
extern const std::vector<std::pair<std::string, std::string>> CUSTOM_MODE_LABEL_TO_VALUE;

// The lines of an allow-list box: each trimmed, empty ones dropped.
std::vector<std::string> allow_list_lines(std::string_view text);

// {"id", "type", "pattern", "confidence", "mode", "enabled"}, and the
// settings of its mode (keep_prefix, keep_suffix, mask_char; replacement)
// only where they differ from the engine's defaults.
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
  CustomRuleFields() = default;
  // The fields with the mode's settings at their start values.
  CustomRuleFields(std::string id_, std::string type_, std::string pattern_,
                   std::string confidence_, std::string mode_label_, bool enabled_)
      : id(std::move(id_)),
        type(std::move(type_)),
        pattern(std::move(pattern_)),
        confidence(std::move(confidence_)),
        mode_label(std::move(mode_label_)),
        enabled(enabled_) {}

  std::string id;
  std::string type;
  std::string pattern;
  std::string confidence;
  std::string mode_label;
  bool enabled = true;
  std::string keep_prefix = "0";
  std::string keep_suffix = "0";
  std::string mask_char = "*";
  std::string replacement;
};

// The rule the fields describe (id and type trimmed, an empty type "custom",
// the first character of the trimmed mask or "*"), or the warning to show:
// an empty id, an empty pattern, a confidence that is not a number from 0 to
// 1, a kept count that is not a whole number from 0. Whether the engine
// takes the rule is custom_rule_refusal's question.
std::variant<UiCustomRule, std::string> custom_rule_from_fields(const CustomRuleFields& fields);

// Why a run would refuse `rule`, as the engine reads it when a run starts (a
// pattern RE2 refuses, look-behind, back-references, unbalanced brackets, a
// pattern that matches empty text, a built-in id, ...); "" when it takes it.
std::string custom_rule_refusal(const UiCustomRule& rule);

// Why a run would refuse the custom rules of `settings` taken together
// (a repeated id as well as each rule's own faults); "" when it takes them.
std::string rule_settings_refusal(const RuleSettings& settings);

// The allow-list values and custom rules of a configuration file's object,
// read by the engine's own rules. Throws ConfigError for what a run would
// refuse (so a file with one faulty rule loads nothing).
RuleSettings rule_settings_from_json(const Json& file);

// Puts `rule` in place of the rule with the same id, or appends it. Returns
// true for a replacement.
bool add_or_update_custom_rule(std::vector<UiCustomRule>& rules, const UiCustomRule& rule);

// The explanation of `sample` under `cfg` (a run configuration with the
// settings already applied). Throws ConfigError for faulty rules and
// std::runtime_error for a sample that is not valid UTF-8.
Explanation preview_sample(const Json& cfg, std::string_view sample);

}  // namespace veilwright
