// The edits that turn a text into its redacted form, as splices of the
// stretches that apply_redaction replaced, so that a Word run (or several)
// can be edited in place. Used by the Word handler and by the deep mode of
// workbooks (texts joined over a comment's formatted runs).
#pragma once

#include <string_view>
#include <vector>

#include "engine/rule_engine.h"
#include "handlers/docx_run.h"

namespace veilwright {

// The stretches that apply_redaction replaced, with their replacements,
// recomputed from the detections by the same rule (a detection starting
// before the end of the last applied one is skipped): one edit per finding
// of apply_redaction, in order. Should they not reproduce `redacted`, the
// whole text is replaced as one stretch.
std::vector<TextEdit> edits_for(const RuleEngine& engine, std::string_view text,
                                const std::vector<Detection>& detections,
                                std::string_view redacted);

}  // namespace veilwright
