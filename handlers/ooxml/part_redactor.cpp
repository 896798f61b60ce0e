/*
 * Runs the rule engine over one part's text, keeps only the items left when checking, and redacts
 * through the engine to get each finding with the span it covers. Each finding is then positioned
 * within its run, labelled with the part and appended to the shared findings, and the edits are
 * derived from the redacted text and the applied spans.
 */
#include "handlers/ooxml/part_redactor.h"

#include <algorithm>

#include "core/utf8.h"
#include "handlers/docx/edits.h"
#include "handlers/ooxml/items_left.h"

namespace veilwright {

namespace {

// Positions of a finding counted from the start of the run it begins in, as
// the default mode counts them within a run.
void position_in_run(Finding& f, std::string_view text, std::size_t run_start, std::size_t at) {
  std::string_view before = text.substr(run_start, at - run_start);
  std::size_t nl = before.rfind('\n');
  f.line = 1 + static_cast<std::int64_t>(std::count(before.begin(), before.end(), '\n'));
  f.col = 1 + static_cast<std::int64_t>(
                  codepoint_count(nl == std::string_view::npos ? before : before.substr(nl + 1)));
}

}  // namespace

std::vector<TextEdit> PartRedactor::operator()(std::string_view text,
                                               const std::vector<std::size_t>& run_starts) const {
  std::vector<Detection> detections = engine_.detect(text);
  if (check_ && !detections.empty()) detections = items_left(engine_, text, std::move(detections));
  if (detections.empty()) return {};
  std::vector<AppliedSpan> applied;
  auto [redacted, found] = engine_.apply_redaction(text, detections, &applied);
  for (std::size_t i = 0; i < found.size(); ++i) {
    Finding& f = found[i];
    // applied[i] is read as the span of found[i]; its byte_start places the finding in the text.
    const std::size_t at = applied[i].byte_start;
    // upper_bound finds the first run starting after `at`, and the run before it holds the
    // finding. For run_starts {0, 10}, at 12 and at 10 both give run_start 10.
    auto run = std::upper_bound(run_starts.begin(), run_starts.end(), at);
    std::size_t run_start = run == run_starts.begin() ? 0 : *(run - 1);
    position_in_run(f, text, run_start, at);
    f.part = label_;
    findings_.push_back(std::move(f));
  }
  // Findings are recorded whether or not anything is edited; edits are built only when editing and
  // the redaction changed the text.
  if (!edit_ || redacted == text) return {};
  return edits_for(redacted, applied);
}

std::optional<std::string> PartRedactor::redact_text(const XmlTextSpot& spot) const {
  std::vector<TextEdit> edits = (*this)(spot.text, {0});
  if (edits.empty()) return std::nullopt;
  return apply_text_edits(spot.text, edits);
}

}  // namespace veilwright
