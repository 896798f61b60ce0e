#include "handlers/docx/docx.h"

#include <algorithm>
#include <optional>
#include <stdexcept>
#include <string_view>

#include "core/utf8.h"
#include "handlers/docx/body.h"
#include "handlers/docx/body_pieces.h"
#include "handlers/docx/deep.h"
#include "handlers/docx/edits.h"
#include "handlers/ooxml/entry_label.h"
#include "handlers/ooxml/macros.h"
#include "handlers/ooxml/relationships.h"

namespace veilwright {

namespace {
constexpr const char* DEFAULT_MAIN_PART = "word/document.xml";
}  // namespace

std::string main_document_part(const OoxmlPackage& pkg) {
  for (const Relationship& rel : read_relationships(pkg, ""))
    if (!rel.external && relationship_is(rel, "officeDocument") && pkg.has_part(rel.target))
      return rel.target;
  if (pkg.has_part(DEFAULT_MAIN_PART)) return DEFAULT_MAIN_PART;
  throw std::runtime_error("不是 Word 文档：缺少主文档部件（word/document.xml）");
}

namespace {

// Smaller parts are walked on one thread: starting threads would cost more
// than it saves.
constexpr std::size_t MIN_SPLIT_BYTES = 1 << 20;

struct RunPass {
  const RuleEngine& engine;
  bool dry_run;
  std::vector<Finding>& findings;
};

// The runs of one paragraph, in order; returns the edits for each run.
// Detection sees one run at a time: an item spread over runs with different
// formatting is not found. Runs without text or without detections get no
// edits, so they are left exactly as they were.
std::vector<std::vector<TextEdit>> redact_runs(const std::vector<std::string>& runs,
                                               const RunPass& pass) {
  std::vector<std::vector<TextEdit>> edits;  // sized at the first edit
  std::vector<AppliedSpan> applied;
  for (std::size_t i = 0; i < runs.size(); ++i) {
    const std::string& text = runs[i];
    if (text.empty()) continue;
    std::vector<Detection> detections = pass.engine.detect(text);
    if (detections.empty()) continue;
    auto [redacted, found] = pass.engine.apply_redaction(text, detections, &applied);
    if (!pass.dry_run && redacted != text) {
      edits.resize(runs.size());
      edits[i] = edits_for(redacted, applied);
    }
    pass.findings.insert(pass.findings.end(), std::make_move_iterator(found.begin()),
                         std::make_move_iterator(found.end()));
  }
  return edits;
}

// A table cell after a cell holding only a label ("姓名" | "张三"): the value
// is redacted as the label's kind when one run holds it. Nothing when the
// cell is no such value.
std::optional<std::vector<std::vector<TextEdit>>> redact_cell_after_label(
    const std::string& label_cell, const std::vector<std::string>& runs, const RunPass& pass) {
  std::size_t only = runs.size();
  for (std::size_t i = 0; i < runs.size(); ++i) {
    if (trim_unicode_space(runs[i]).empty()) continue;
    if (only != runs.size()) return std::nullopt;
    only = i;
  }
  if (only == runs.size()) return std::nullopt;
  std::optional<Detection> det = pass.engine.detect_cell_after_label(label_cell, runs[only]);
  if (!det) return std::nullopt;
  std::vector<AppliedSpan> applied;
  auto [redacted, found] = pass.engine.apply_redaction(runs[only], {*det}, &applied);
  std::vector<std::vector<TextEdit>> edits;
  if (!pass.dry_run && redacted != runs[only]) {
    edits.resize(runs.size());
    edits[only] = edits_for(redacted, applied);
  }
  pass.findings.insert(pass.findings.end(), found.begin(), found.end());
  return edits;
}

// The findings of each piece of the main part, those of body paragraphs and
// those of table cells apart: the walk meets them in document order, but
// all body paragraphs come before the tables in the findings.
class PieceFindings final : public PieceVisitor {
 public:
  PieceFindings(const RuleEngine& engine, bool dry_run) : engine_(engine), dry_run_(dry_run) {}

  void begin_walk(std::size_t pieces) override {
    body_.assign(pieces, {});
    tables_.assign(pieces, {});
    last_cell_.assign(pieces, {});
  }

  void start_piece(std::size_t piece) override {
    body_[piece].clear();
    tables_[piece].clear();
    last_cell_[piece].clear();
  }

  std::vector<std::vector<TextEdit>> visit(std::size_t piece, RunPlace place,
                                           const std::vector<std::string>& run_texts) override {
    std::vector<Finding>& into = place == RunPlace::body_paragraph ? body_[piece] : tables_[piece];
    const RunPass pass{engine_, dry_run_, into};
    if (place != RunPlace::table_cell) {
      last_cell_[piece].clear();
      return redact_runs(run_texts, pass);
    }
    std::string label_cell = std::move(last_cell_[piece]);
    last_cell_[piece].clear();
    for (const std::string& t : run_texts) last_cell_[piece] += t;
    if (!label_cell.empty())
      if (auto edits = redact_cell_after_label(label_cell, run_texts, pass)) return *edits;
    return redact_runs(run_texts, pass);
  }

  std::vector<Finding> in_order() {
    std::size_t count = 0;
    for (auto* pieces : {&body_, &tables_})
      for (const std::vector<Finding>& found : *pieces) count += found.size();
    std::vector<Finding> all;
    all.reserve(count);
    for (auto* pieces : {&body_, &tables_})
      for (std::vector<Finding>& found : *pieces)
        all.insert(all.end(), std::make_move_iterator(found.begin()),
                   std::make_move_iterator(found.end()));
    return all;
  }

 private:
  const RuleEngine& engine_;
  const bool dry_run_;
  std::vector<std::vector<Finding>> body_, tables_;
  // The text of the last table-cell paragraph of each piece: a label
  // there makes the next cell its value.
  std::vector<std::string> last_cell_;
};

// The handler itself; its failures may still name entries.
HandlerResult process_docx_named(const HandlerInput& in) {
  const RuleEngine& engine = in.engine;
  const bool dry_run = in.dry_run;
  OoxmlPackage pkg(PackageBytes{in.bytes}, in.limits);
  const std::string part = main_document_part(pkg);
  if (in.deep) return process_docx_deep(in, pkg, part);

  HandlerResult result;
  const std::size_t threads = std::max<std::size_t>(1, in.threads);
  PieceFindings findings(engine, dry_run);
  const std::string xml = pkg.read_part(part);
  const BodyPieces walked =
      edit_docx_runs_in_pieces(xml, part, threads, MIN_SPLIT_BYTES, findings, !dry_run);
  result.findings = findings.in_order();

  if (!dry_run) {
    std::map<std::string, DeflatedPart> deflated;
    if (walked.edited) deflated.emplace(part, deflate_body_pieces(walked, threads));
    result.copy = pkg.save_to_bytes({}, {}, deflated);
  }
  return result;
}

}  // namespace

HandlerResult process_docx(const HandlerInput& in) {
  return naming_entries_by_position<HandlerResult>(in.bytes,
                                                   [&] { return process_docx_named(in); });
}

HandlerResult process_docx_variant(const HandlerInput& in) {
  return with_macro_note(in, process_docx);
}

HandlerResult process_docx(const std::string& in_path, const std::string& out_path,
                           const RuleEngine& engine, bool dry_run, const PackageLimits& limits) {
  return process_file(process_docx, in_path, out_path, engine, Json::object(), dry_run, limits);
}

}  // namespace veilwright
