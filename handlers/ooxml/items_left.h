// What the residual check of a deep copy counts: the items the engine still
// finds in the copy's texts, but not the replacements the redaction itself
// wrote. A rule with a fixed replacement can leave a text that reads as an
// item of the same rule again: a password assignment keeps its name, and
// "password=[REDACTED:VALUE]" is an assignment whose value is the mark. A
// span that holds exactly the text its rule writes whatever the value is
// that mark, not an item left behind; any other span (a mask that happens
// to form another item included) still counts. Stateless; any thread.
#pragma once

#include <string_view>
#include <vector>

#include "engine/rule_engine.h"

namespace veilwright {

// True unless the detection's span of `text` (the text the engine was given)
// is its rule's fixed replacement.
bool is_item_left(const RuleEngine& engine, std::string_view text, const Detection& d);

// The detections of `text` that are items left.
std::vector<Detection> items_left(const RuleEngine& engine, std::string_view text,
                                  std::vector<Detection> detections);

}  // namespace veilwright
