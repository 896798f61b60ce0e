#include "handlers/docx/docx.h"

#include <algorithm>
#include <stdexcept>
#include <string_view>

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

// The findings of each piece of the main part, those of body paragraphs and
// those of table cells apart: the walk meets them in document order, but
// all body paragraphs come before the tables in the findings.
class PieceFindings final : public PieceVisitor {
 public:
  PieceFindings(const RuleEngine& engine, bool dry_run) : engine_(engine), dry_run_(dry_run) {}

  void begin_walk(std::size_t pieces) override {
    body_.assign(pieces, {});
    tables_.assign(pieces, {});
  }

  void start_piece(std::size_t piece) override {
    body_[piece].clear();
    tables_[piece].clear();
  }

  std::vector<std::vector<TextEdit>> visit(std::size_t piece, RunPlace place,
                                           const std::vector<std::string>& run_texts) override {
    std::vector<Finding>& into = place == RunPlace::body_paragraph ? body_[piece] : tables_[piece];
    return redact_runs(run_texts, RunPass{engine_, dry_run_, into});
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
