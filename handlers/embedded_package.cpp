/*
 * Decides whether an embedded entry holds a Word document or a workbook, then runs that handler on
 * it in deep mode, either as a residual check or as a scan or redaction, and folds its results
 * into the outer file's. Findings get the entry's label put before their part, notes are labelled,
 * and unread parts are prefixed with the entry name. A redacted copy is handed back only when
 * something was found. Failures inside are rethrown naming the entry; bytes that are not a package
 * this code reads come back as not read.
 */
#include "handlers/embedded_package.h"

#include <stdexcept>

#include "core/utf8.h"
#include "handlers/docx/deep.h"
#include "handlers/docx/docx.h"
#include "handlers/ooxml/relationships.h"
#include "handlers/xlsx/deep.h"
#include "handlers/xlsx/xlsx.h"

namespace veilwright {

namespace {

enum class Inner { none, word, workbook };

// Which handler reads the package: the part its package relationship names
// as the main document.
Inner inner_kind(std::string_view bytes, const PackageLimits& limits) {
  // Bytes that do not begin with a ZIP local file header are never opened as a package.
  if (bytes.substr(0, 4) != "PK\x03\x04") return Inner::none;
  try {
    OoxmlPackage pkg(PackageBytes{bytes}, limits);
    // The first internal officeDocument relationship decides by the folder of its lower-cased
    // target; a target outside word/ and xl/ gives none at once.
    for (const Relationship& rel : read_relationships(pkg, "")) {
      if (rel.external || !relationship_is(rel, "officeDocument")) continue;
      const std::string target = ascii_lower(rel.target);
      if (target.starts_with("word/")) return Inner::word;
      if (target.starts_with("xl/")) return Inner::workbook;
      return Inner::none;
    }
    // Without such a relationship, the usual main part names are tried, Word first.
    if (pkg.has_part("word/document.xml")) return Inner::word;
    if (pkg.has_part("xl/workbook.xml")) return Inner::workbook;
  } catch (const std::exception&) {
    // Not a package this build reads; the caller lists it.
  }
  return Inner::none;
}

}  // namespace

bool is_embedded_package_name(std::string_view name) {
  const std::string lower = ascii_lower(name);
  for (const char* ext : {".xlsx", ".xlsm", ".docx", ".docm", ".dotx", ".xltx"})
    if (lower.ends_with(ext)) return true;
  return lower.find("/embeddings/") != std::string::npos;
}

EmbeddedReading read_embedded_package(std::string_view bytes, const std::string& name,
                                      const std::string& label, const RuleEngine& engine,
                                      const Json& cfg, const PackageLimits& limits,
                                      EmbeddedMode mode) {
  EmbeddedReading out;
  const Inner kind = inner_kind(bytes, limits);
  if (kind == Inner::none) return out;
  out.read = true;
  // Checking keeps only the residual notes, each rewritten from "残留：x" to "残留：{label}/x" so that
  // the outer report shows where the item was; the check's other notes are dropped.
  if (mode == EmbeddedMode::check) {
    std::vector<std::string> notes;
    out.residuals = kind == Inner::workbook
                        ? check_xlsx_residuals(bytes, engine, limits, notes)
                        : check_docx_residuals(bytes, engine, cfg, limits, notes);
    const std::string mark = "残留：";
    for (const std::string& note : notes)
      if (note.rfind(mark, 0) == 0)
        out.notes.push_back(mark + label + "/" + note.substr(mark.size()));
    return out;
  }
  HandlerResult inner;
  // Scan mode becomes the handler's dry run, and deep is set so the inner package is read in full.
  HandlerInput in{name, bytes, engine, cfg, limits, mode == EmbeddedMode::scan, true};
  try {
    inner = kind == Inner::workbook ? process_xlsx(in) : process_docx(in);
  } catch (const std::exception& e) {
    throw std::runtime_error("部件 " + name + " 无法读取：" + e.what());
  }
  // A package with nothing found keeps its entry as stored.
  if (mode == EmbeddedMode::redact && inner.copy && !inner.findings.empty())
    out.copy = std::move(*inner.copy);
  for (Finding& f : inner.findings) {
    // A finding without a part gets the label alone; "header1" inside label "E" becomes
    // "E/header1".
    f.part = f.part ? label + "/" + *f.part : label;
    out.findings.push_back(std::move(f));
  }
  // Its own check of its copy is not repeated: the outer check reads it.
  for (const std::string& note : inner.notes)
    if (note.rfind("残留：", 0) != 0) out.notes.push_back(label + "：" + note);
  if (inner.parts_not_read)
    for (const std::string& part : *inner.parts_not_read)
      out.parts_not_read.push_back(name + "/" + part);
  return out;
}

std::vector<std::string> names_without_items(const RuleEngine& engine,
                                             std::vector<std::string> names) {
  for (std::string& name : names) {
    // Each name is made valid UTF-8 before detection, and a name with no detections is still
    // replaced by that sanitised form.
    std::string text = sanitize_utf8(name);
    std::vector<Detection> detections = engine.detect(text);
    name = detections.empty() ? text : engine.apply_redaction(text, detections).first;
  }
  return names;
}

}  // namespace veilwright
