#include "handlers/ooxml/items_left.h"

#include <algorithm>
#include <exception>

namespace veilwright {

bool is_item_left(const RuleEngine& engine, std::string_view text, const Detection& d) {
  if (d.byte_end > text.size() || d.byte_start > d.byte_end) return true;
  const std::string_view span = text.substr(d.byte_start, d.byte_end - d.byte_start);
  // A fixed replacement does not depend on the value it replaces, so the
  // replacement of an empty value shows it without knowing the rule's kind.
  if (engine.redact_span(d.finding, span) != span) return true;
  try {
    return engine.redact_span(d.finding, std::string_view()) != span;
  } catch (const std::exception&) {
    return true;  // a rule that cannot replace an empty value is no fixed text
  }
}

std::vector<Detection> items_left(const RuleEngine& engine, std::string_view text,
                                  std::vector<Detection> detections) {
  detections.erase(
      std::remove_if(detections.begin(), detections.end(),
                     [&](const Detection& d) { return !is_item_left(engine, text, d); }),
      detections.end());
  return detections;
}

}  // namespace veilwright
