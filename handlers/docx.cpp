#include "handlers/docx.h"

#include <stdexcept>
#include <string_view>

#include "handlers/docx_body.h"
#include "handlers/docx_deep.h"
#include "handlers/docx_edits.h"
#include "handlers/ooxml/relationships.h"

namespace veilwright {

namespace {

constexpr const char* DEFAULT_MAIN_PART = "word/document.xml";

// The main document part named by the package relationships; the
// conventional name when the package has no such relationship.
std::string main_document_part(const OoxmlPackage& pkg) {
  for (const Relationship& rel : read_relationships(pkg, ""))
    if (!rel.external && relationship_is(rel, "officeDocument") && pkg.has_part(rel.target))
      return rel.target;
  if (pkg.has_part(DEFAULT_MAIN_PART)) return DEFAULT_MAIN_PART;
  throw std::runtime_error("不是 Word 文档：缺少主文档部件（word/document.xml）");
}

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

}  // namespace

HandlerResult process_docx(const HandlerInput& in) {
  const RuleEngine& engine = in.engine;
  const bool dry_run = in.dry_run;
  OoxmlPackage pkg(PackageBytes{in.bytes}, in.limits);
  const std::string part = main_document_part(pkg);
  if (in.deep) return process_docx_deep(in, pkg, part);

  // All body paragraphs come before the tables: the walk meets them in
  // document order, so table findings are held apart and appended last.
  HandlerResult result;
  std::vector<Finding> table_findings;
  const RunPass body_pass{engine, dry_run, result.findings};
  const RunPass table_pass{engine, dry_run, table_findings};
  std::optional<std::string> edited = edit_docx_runs(
      pkg.read_part(part), part, [&](RunPlace place, const std::vector<std::string>& runs) {
        return redact_runs(runs, place == RunPlace::body_paragraph ? body_pass : table_pass);
      });
  result.findings.insert(result.findings.end(), std::make_move_iterator(table_findings.begin()),
                         std::make_move_iterator(table_findings.end()));

  if (!dry_run) {
    std::map<std::string, std::string> replaced;
    if (edited) replaced.emplace(part, std::move(*edited));
    result.copy = pkg.save_to_bytes(replaced);
  }
  return result;
}

HandlerResult process_docx(const std::string& in_path, const std::string& out_path,
                           const RuleEngine& engine, bool dry_run, const PackageLimits& limits) {
  return process_file(process_docx, in_path, out_path, engine, Json::object(), dry_run, limits);
}

}  // namespace veilwright
