/*
 * Turns each span that apply_redaction replaced into a TextEdit: the span's byte range in the
 * original text, plus its replacement cut from the redacted output.
 */
#include "handlers/docx/edits.h"

namespace veilwright {

std::vector<TextEdit> edits_for(std::string_view redacted,
                                const std::vector<AppliedSpan>& applied) {
  std::vector<TextEdit> edits;
  edits.reserve(applied.size());
  // byte_start/byte_end index the original text, while out_start/out_end index `redacted`; e.g.
  // out 4..7 copies those three bytes.
  for (const AppliedSpan& a : applied)
    edits.push_back({a.byte_start, a.byte_end,
                     std::string(redacted.substr(a.out_start, a.out_end - a.out_start))});
  return edits;
}

}  // namespace veilwright
