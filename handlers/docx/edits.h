// The edits that turn a text into its redacted form, as splices of the
// stretches that apply_redaction replaced, so that a Word run (or several)
// can be edited in place. Used by the Word handler and by the deep mode of
// workbooks (texts joined over a comment's formatted runs).
#pragma once

#include <string_view>
#include <vector>

#include "engine/rule_engine.h"
#include "handlers/docx/run.h"

namespace veilwright {

// One edit per applied span of apply_redaction, in order: the span's bytes
// in the original text and its replacement, taken from `redacted` (the text
// apply_redaction returned with those spans).
std::vector<TextEdit> edits_for(std::string_view redacted, const std::vector<AppliedSpan>& applied);

}  // namespace veilwright
