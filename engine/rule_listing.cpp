/*
 * Turns a configuration and a rule engine into readable output. list_rules walks the built-in
 * detector table, taking each switch from the config's "rules" map and each replacement mode from
 * its "redaction" map, then appends the custom rules from the same config; explain_text runs
 * detect and then apply_redaction on one text and pairs the results.
 */
#include "engine/rule_listing.h"

#include "core/values.h"
#include "engine/custom_rules.h"
#include "engine/detectors.h"

namespace veilwright {

namespace {

// Null for a missing key and for a cfg that is not an object, so a malformed section reads as
// absent.
const Json* member(const Json& cfg, const char* key) {
  if (!cfg.is_object()) return nullptr;
  auto it = cfg.find(key);
  return it == cfg.end() ? nullptr : &*it;
}

std::string builtin_mode(const DetectorInfo& info, const Json& cfg) {
  const Json* redaction = member(cfg, "redaction");
  // Only the exact string "placeholder" picks placeholder mode; no redaction map, no key, a
  // non-string value or any other string gives "mask".
  auto setting = [&](const char* key) -> std::string {
    const Json* v = redaction ? member(*redaction, key) : nullptr;
    return v && v->is_string() && v->get<std::string>() == "placeholder" ? "placeholder" : "mask";
  };
  switch (info.replacement) {
    case ReplacementKind::EMAIL_ADDRESS:
      return setting("email");
    case ReplacementKind::PHONE_NUMBER:
      return setting("phone");
    case ReplacementKind::FIXED:
      return "fixed";
    case ReplacementKind::PERSON_NAME:
    case ReplacementKind::ADDRESS:
      return "mask";
  }
  return "fixed";  // unreachable: every kind is handled above
}

}  // namespace

std::vector<RuleListing> list_rules(const Json& cfg) {
  std::vector<RuleListing> out;
  const Json* rules = member(cfg, "rules");
  for (const DetectorInfo& info : DETECTORS) {
    RuleListing r;
    r.id = info.rule_id;
    r.type = info.type;
    // detect fails for every text when `rules` is not a map: nothing runs.
    if (!rules || rules->is_object()) {
      const Json* flag = rules ? member(*rules, info.switch_key) : nullptr;
      r.enabled = flag ? is_truthy(*flag) : info.on_when_absent;
    }
    r.mode = builtin_mode(info, cfg);
    out.push_back(std::move(r));
  }
  for (const CustomRule& c : read_custom_rules(cfg))
    out.push_back({c.id, c.type, c.enabled, custom_mode_name(c.mode), true});
  return out;
}

Explanation explain_text(const RuleEngine& engine, std::string_view text) {
  std::vector<Detection> detections = engine.detect(text);
  std::vector<AppliedSpan> applied;
  auto [redacted, findings] = engine.apply_redaction(text, detections, &applied);
  Explanation out;
  out.redacted = std::move(redacted);
  // findings and applied are read at the same index, one applied span per finding.
  for (std::size_t k = 0; k < findings.size(); ++k)
    out.findings.push_back({std::move(findings[k]), applied[k].start, applied[k].end});
  return out;
}

}  // namespace veilwright
