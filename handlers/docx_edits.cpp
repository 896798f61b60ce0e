/*
 * Replays apply_redaction's choice of detections to turn each kept detection into a byte-range
 * edit, and rebuilds the redacted text alongside as a check. If a byte range is out of order or
 * out of bounds, or the rebuilt text differs from `redacted`, the edits give way to one edit over
 * the whole text.
 */
#include "handlers/docx_edits.h"

namespace veilwright {

std::vector<TextEdit> edits_for(const RuleEngine& engine, std::string_view text,
                                const std::vector<Detection>& detections,
                                std::string_view redacted) {
  std::vector<TextEdit> edits;
  std::string rebuilt;
  std::size_t cursor = 0, cursor_cp = 0;
  bool consistent = true;
  for (const Detection& d : detections) {
    // Overlap is judged on d.start and d.end, not on bytes: given [0,5) and [3,8), the second
    // starts before 5 and is dropped.
    if (d.start < cursor_cp) continue;
    if (d.byte_start < cursor || d.byte_end < d.byte_start || d.byte_end > text.size()) {
      consistent = false;
      break;
    }
    std::string_view span = text.substr(d.byte_start, d.byte_end - d.byte_start);
    std::string replacement = engine.redact_span(d.finding, span);
    rebuilt.append(text.substr(cursor, d.byte_start - cursor));
    rebuilt += replacement;
    edits.push_back({d.byte_start, d.byte_end, std::move(replacement)});
    cursor = d.byte_end;
    cursor_cp = d.end;
  }
  if (consistent) rebuilt.append(text.substr(cursor));
  // With no detections the rebuilt text is the input, so equal texts give an empty edit list.
  if (!consistent || rebuilt != redacted) return {{0, text.size(), std::string(redacted)}};
  return edits;
}

}  // namespace veilwright
