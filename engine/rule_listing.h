// What a configuration makes of the rules, for people to read: the effective
// rule table (built-in and custom, with their switches and replacement
// modes) and the explanation of one sample text (its findings with their
// spans and its redacted form). The CLI prints both; the window's rule dialog
// shows the explanation as its live preview.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "core/records.h"
#include "engine/rule_engine.h"

namespace veilwright {

struct RuleListing {
  std::string id;
  std::string type;
  bool enabled = false;
  std::string mode;  // "mask", "placeholder" or "fixed"
  bool custom = false;
};

// The built-in detectors in detector order, then the custom rules in their
// order. Throws ConfigError for faulty custom rules (as RuleEngine does).
std::vector<RuleListing> list_rules(const Json& cfg);

// One applied finding of a sample: the positioned finding of apply_redaction
// and the code-point span it replaced.
struct ExplainedFinding {
  Finding finding;
  std::size_t start = 0;
  std::size_t end = 0;
};

struct Explanation {
  std::vector<ExplainedFinding> findings;
  std::string redacted;
};

// detect + apply_redaction of `text` with `engine`. Throws what they throw
// (std::runtime_error for text that is not valid UTF-8, for instance).
Explanation explain_text(const RuleEngine& engine, std::string_view text);

}  // namespace veilwright
