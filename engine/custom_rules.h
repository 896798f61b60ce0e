// Rules people shape in their configuration: custom detectors (`custom_rules`)
// and the allow-list (`allow_list`). Both are read and compiled once, when the
// engine is built; every fault is a ConfigError in Chinese naming the rule, so
// a run with a bad rule stops before any file is touched.
//
// A custom rule:
//   { "id": "EMPLOYEE_NO", "type": "employee_no", "pattern": "EMP-[0-9]{6}",
//     "confidence": 0.9, "mode": "mask", "enabled": true }
// with, by mode, the keys the built-in replacements already use:
//   "mask"         keep_prefix, keep_suffix (whole numbers 0..1000), mask_char
//                  (one character, not a control character): mask_text_keep
//                  of the match; defaults 0, 0, "*"
//   "placeholder"  placeholder_prefix (default: the id): "[" token "]" made by
//                  stable_token of the match with the run's salt
//   "fixed"        replacement (default "[REDACTED:<id>]")
// `type` defaults to "custom", `confidence` to 0.8, `mode` to "mask",
// `enabled` to true (read as the built-in switches are: truthy or not).
//
// The allow-list: { "values": [texts], "patterns": [expressions] }; an item
// whose matched text equals a value, or matches a pattern as a whole, is
// dropped from detect's list and so is never replaced nor recorded.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "core/json.h"
#include "engine/user_pattern.h"

namespace veilwright {

class SaltedTokens;

enum class CustomMode { MASK, PLACEHOLDER, FIXED };

// The configuration value of a mode ("mask", "placeholder", "fixed").
const char* custom_mode_name(CustomMode mode);

struct CustomRule {
  std::string id;
  std::string type;
  std::string pattern_source;
  double confidence = 0.8;
  CustomMode mode = CustomMode::MASK;
  bool enabled = true;
  long long keep_prefix = 0;
  long long keep_suffix = 0;
  std::string mask_char = "*";
  std::string placeholder_prefix;
  std::string replacement;
  std::shared_ptr<const UserPattern> pattern;
};

// The rules of `custom_rules` in the tree, in order, each compiled. An absent
// key gives none. Throws ConfigError when the key is not a list, or a rule is
// not an object, lacks an id or a pattern, repeats an id or takes a built-in
// one, has a pattern RE2 refuses, one that can match empty text or part of a
// character ("\C"), a mode
// outside the three, a confidence outside 0..1, or unreadable mode settings.
std::vector<CustomRule> read_custom_rules(const Json& cfg);

// The replacement of one match of `rule`; `salt` is read only for the
// placeholder mode (nullptr when the tree's salt is not text: then that mode
// throws std::runtime_error).
std::string custom_replacement(const CustomRule& rule, std::string_view match,
                               const SaltedTokens* tokens);

class AllowList {
 public:
  // Reads `allow_list` of the tree; absent means empty. Throws ConfigError
  // when it is not an object, when `values` or `patterns` is not a list of
  // texts, or when a pattern does not compile.
  explicit AllowList(const Json& cfg);

  bool empty() const { return values_.empty() && patterns_.empty(); }

  // Whether an item whose matched text is `text` is allowed (not a finding).
  bool allows(std::string_view text) const;

 private:
  std::unordered_set<std::string> values_;
  std::vector<std::unique_ptr<UserPattern>> patterns_;
};

}  // namespace veilwright
