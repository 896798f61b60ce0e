#include "handlers/docx/deep.h"

#include <algorithm>
#include <stdexcept>

#include "core/utf8.h"
#include "handlers/docx/deep_story.h"
#include "handlers/docx/docx.h"
#include "handlers/docx/edits.h"
#include "handlers/embedded_package.h"
#include "handlers/ooxml/copy_sweep.h"
#include "handlers/ooxml/fraction_text.h"
#include "handlers/ooxml/items_left.h"
#include "handlers/ooxml/other_part.h"
#include "handlers/ooxml/relationships.h"
#include "handlers/ooxml/xml.h"
#include "handlers/ooxml/xml_text_redact.h"

namespace veilwright {

namespace {

// Relationship kinds of the main document (and of the glossary) that point
// at further stories.
constexpr const char* STORY_RELATIONSHIPS[] = {"header",   "footer",   "footnotes",
                                               "endnotes", "comments", "glossaryDocument"};

bool starts_with(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }
bool ends_with(std::string_view s, std::string_view x) {
  return s.size() >= x.size() && s.substr(s.size() - x.size()) == x;
}

// "word/header1.xml" -> "header1"; "docProps/core.xml" -> "docProps/core";
// "word/_rels/document.xml.rels" -> "_rels/document.xml.rels".
std::string part_label(const std::string& name) {
  std::string label = name;
  if (starts_with(ascii_lower(label), "word/")) label = label.substr(5);
  if (ends_with(ascii_lower(label), ".xml")) label.resize(label.size() - 4);
  return label;
}

// Positions of a finding counted from the start of the run it begins in, as
// the default mode counts them within a run.
void position_in_run(Finding& f, std::string_view text, std::size_t run_start, std::size_t at) {
  std::string_view before = text.substr(run_start, at - run_start);
  std::size_t nl = before.rfind('\n');
  f.line = 1 + static_cast<std::int64_t>(std::count(before.begin(), before.end(), '\n'));
  f.col = 1 + static_cast<std::int64_t>(
                  codepoint_count(nl == std::string_view::npos ? before : before.substr(nl + 1)));
}

// Detects in each text it is given, records the findings under one part and
// returns the edits (none when not editing).
class PartRedactor {
 public:
  PartRedactor(const RuleEngine& engine, DeepDocxMode mode, std::vector<Finding>& findings,
               std::string label)
      : engine_(engine),
        edit_(mode == DeepDocxMode::redact),
        check_(mode == DeepDocxMode::check),
        findings_(findings),
        label_(std::move(label)) {}

  std::vector<TextEdit> operator()(std::string_view text,
                                   const std::vector<std::size_t>& run_starts) const {
    std::vector<Detection> detections = engine_.detect(text);
    if (check_ && !detections.empty())
      detections = items_left(engine_, text, std::move(detections));
    if (detections.empty()) return {};
    std::vector<AppliedSpan> applied;
    auto [redacted, found] = engine_.apply_redaction(text, detections, &applied);
    for (std::size_t i = 0; i < found.size(); ++i) {
      Finding& f = found[i];
      const std::size_t at = applied[i].byte_start;
      auto run = std::upper_bound(run_starts.begin(), run_starts.end(), at);
      std::size_t run_start = run == run_starts.begin() ? 0 : *(run - 1);
      position_in_run(f, text, run_start, at);
      f.part = label_;
      findings_.push_back(std::move(f));
    }
    if (!edit_ || redacted == text) return {};
    return edits_for(redacted, applied);
  }

  // The form the generic part redactor takes.
  std::optional<std::string> redact_text(const XmlTextSpot& spot) const {
    std::vector<TextEdit> edits = (*this)(spot.text, {0});
    if (edits.empty()) return std::nullopt;
    return apply_text_edits(spot.text, edits);
  }

 private:
  const RuleEngine& engine_;
  bool edit_;
  bool check_;
  std::vector<Finding>& findings_;
  std::string label_;
};

// How a part is read: as a story, by its character data only (properties),
// by everything (custom XML data), by chosen attributes, as DrawingML text
// (diagram texts, the shapes drawn over charts), as a chart (character
// data that is not a formula or number format), as the settings (document
// variables) or as an embedded package (a workbook, read whole; any other
// embedded object is only named in a note).
enum class PartKind {
  skip,
  story,
  people,
  text_only,
  custom_data,
  relationships,
  drawing,
  chart,
  settings,
  embedded,  // an Office package inside this one, or an object of another kind
  other      // any part no reader above knows: read as XML or text when it is
};

// Caps on an embedded package: whatever the outer package has already
// inflated counts against its total, and its entries against the entry cap,
// so nesting never buys more than the file itself is allowed.
PackageLimits nested_limits(const PackageLimits& outer, std::uint64_t inflated, std::size_t entries,
                            const std::string& name) {
  if (inflated >= outer.max_total_bytes || entries >= outer.max_entries)
    throw std::runtime_error("部件 " + name + " 无法读取：解压总量超过 " +
                             std::to_string(outer.max_total_bytes) + " 字节上限（疑似压缩炸弹）");
  return {outer.max_part_bytes, outer.max_total_bytes - inflated, outer.max_entries - entries};
}

class DeepReader {
 public:
  DeepReader(const OoxmlPackage& pkg, const RuleEngine& engine, const Json& cfg, DeepDocxMode mode)
      : pkg_(pkg), engine_(engine), cfg_(cfg), mode_(mode), edit_(mode == DeepDocxMode::redact) {}

  DeepDocxPass run(const std::string& main_part) {
    main_part_ = main_part;
    std::vector<std::string> stories = related_stories(main_part);
    read_part(main_part, PartKind::story, /*required=*/true);
    std::vector<std::string> embedded;
    for (const std::string& name : pkg_.entry_names()) {
      if (ascii_lower(name) == ascii_lower(main_part)) continue;
      bool related = std::any_of(stories.begin(), stories.end(), [&](const std::string& s) {
        return ascii_lower(s) == ascii_lower(name);
      });
      if (related) {
        read_part(name, PartKind::story, true);
        continue;
      }
      PartKind kind = kind_by_name(name);
      if (kind == PartKind::embedded)
        embedded.push_back(name);
      else if (kind != PartKind::skip)
        read_part(name, kind, kind != PartKind::story && kind != PartKind::other);
    }
    // Last, so that all the document's own parts count against the caps
    // before them, whatever the order of the entries.
    for (const std::string& name : embedded) read_embedded(name);
    return std::move(pass_);
  }

  // The story parts the main document and its glossary point at.
  std::vector<std::string> related_stories(const std::string& main_part) const {
    std::vector<std::string> out;
    std::vector<std::string> sources = {main_part};
    for (std::size_t i = 0; i < sources.size(); ++i) {
      const std::string rels_part = relationships_part_for(sources[i]);
      if (pkg_.has_part(rels_part) && holds_no_markup(pkg_.read_part(rels_part))) continue;
      for (const Relationship& rel : read_relationships(pkg_, sources[i])) {
        if (rel.external || !pkg_.has_part(rel.target)) continue;
        for (const char* kind : STORY_RELATIONSHIPS) {
          if (!relationship_is(rel, kind)) continue;
          if (std::find(out.begin(), out.end(), rel.target) != out.end()) break;
          out.push_back(rel.target);
          if (std::string_view(kind) == "glossaryDocument") sources.push_back(rel.target);
        }
      }
    }
    return out;
  }

  // Parts that are not related stories: any other story in the word folder
  // (read when it parses), the people part, properties, diagram texts,
  // custom XML data, relationship parts and embedded objects.
  static PartKind kind_by_name(const std::string& name) {
    const std::string lower = ascii_lower(name);
    if (ends_with(lower, "/")) return PartKind::skip;
    if (ends_with(lower, ".rels")) return PartKind::relationships;
    // Workbooks that charts draw from keep the chart data in their cells.
    if (is_embedded_package_name(lower)) return PartKind::embedded;
    if (!ends_with(lower, ".xml")) return PartKind::other;
    if (starts_with(lower, "docprops/")) return PartKind::text_only;
    if (starts_with(lower, "customxml/") && lower.find("itemprops") == std::string::npos &&
        lower.find("/_rels/") == std::string::npos)
      return PartKind::custom_data;
    if (ends_with(lower, "/people.xml")) return PartKind::people;
    // The texts of SmartArt diagrams (their layouts and styles hold none)
    // and the shapes drawn over charts.
    if (starts_with(lower, "word/diagrams/data") || starts_with(lower, "word/diagrams/drawing") ||
        (starts_with(lower, "word/drawings/") && lower.find("/_rels/") == std::string::npos))
      return PartKind::drawing;
    // Chart titles, labels and the cached texts of categories and series.
    if (starts_with(lower, "word/charts/") && lower.find("/_rels/") == std::string::npos)
      return PartKind::chart;
    if (starts_with(lower, "word/") && ends_with(lower, "/settings.xml")) return PartKind::settings;
    if (starts_with(lower, "word/")) return PartKind::story;
    return PartKind::other;
  }

  // Reads one part and redacts it by its kind. A part that is not required
  // (a stray part of the word folder) is left alone when it is no story or
  // does not parse, and so is any part but the main one that holds no
  // markup; every other failure names the part.
  void read_part(const std::string& name, PartKind kind, bool required) {
    if (kind == PartKind::other && is_binary_part_name(name)) {
      pass_.parts_not_read.push_back(name);
      return;
    }
    std::string bytes;
    try {
      bytes = pkg_.read_part(name);
    } catch (const PackageError&) {
      // A damaged part without text (a theme, the styles) costs the copy
      // nothing: it is copied as stored and listed as not read.
      if (required || !is_textless_part_name(name)) throw;
      pass_.notes.push_back("部件无法读取，已跳过（不含文字）：" + name);
      pass_.parts_not_read.push_back(name);
      return;
    }
    inflated_ += bytes.size();
    if (name != main_part_ && holds_no_markup(bytes)) return;
    if (kind == PartKind::other) return read_other(name, bytes);
    std::string holder;
    std::string_view xml;
    try {
      xml = xml_part_as_utf8(bytes, name, holder);
      if (kind == PartKind::story && !is_word_story_part(xml, name)) {
        if (!required) return read_other(name, bytes);
        throw std::runtime_error(
            name == main_part_ ? "不是 Word 文档：主文档部件的根元素不是 Word 文档正文"
                               : "不是 Word 文档：部件 " + name + " 的根元素不是 Word 文档内容");
      }
    } catch (const XmlError&) {
      if (!required) return read_other(name, bytes);
      throw;
    }
    PartRedactor redactor(engine_, mode_, pass_.findings, part_label(name));
    auto redact = [&](const XmlTextSpot& spot) -> std::optional<std::string> {
      if (!holds_text(kind, spot)) return std::nullopt;
      return redactor.redact_text(spot);
    };
    // A DrawingML paragraph's runs read as one text, as a story's do.
    auto redact_joined = [&](std::string_view text, const std::vector<std::size_t>& starts) {
      if (kind == PartKind::chart && is_fraction_text(text)) return std::vector<TextEdit>();
      return redactor(text, starts);
    };
    std::optional<std::string> changed;
    if (kind == PartKind::story)
      changed = redact_story_part(xml, name, std::ref(redactor));
    else if (kind == PartKind::relationships)
      changed = edit_external_targets(xml, name, redact);
    else if (kind == PartKind::settings)
      changed = edit_xml_texts(xml, name, places_for(kind), redact);
    else
      changed = edit_joined_xml_texts(xml, name, places_for(kind), redact_joined);
    if (changed) pass_.replaced.emplace(name, std::move(*changed));
  }

  // A part no reader above knows, read as XML or as text; one that is
  // neither is listed as not read.
  void read_other(const std::string& name, std::string_view bytes) {
    PartRedactor redactor(engine_, mode_, pass_.findings, part_label(name));
    OtherPartReading r = read_other_part(bytes, name, std::ref(redactor));
    if (!r.read) pass_.parts_not_read.push_back(name);
    if (r.edited) pass_.replaced.emplace(name, std::move(*r.edited));
  }

  // An Office package inside this one, read whole by its own handler in
  // deep mode, from memory, within what is left of this package's caps;
  // its findings are named after the entry (and the place inside it) and
  // the entry is replaced by its redacted copy. Any other object is listed
  // as not read.
  void read_embedded(const std::string& name) {
    const std::string bytes = pkg_.read_part(name);
    inflated_ += bytes.size();
    if (bytes.empty()) return;  // an empty entry holds nothing
    const std::string label = part_label(name);
    const PackageLimits limits =
        nested_limits(pkg_.limits(), inflated_, pkg_.entry_names().size(), name);
    const EmbeddedMode mode = mode_ == DeepDocxMode::check    ? EmbeddedMode::check
                              : mode_ == DeepDocxMode::redact ? EmbeddedMode::redact
                                                              : EmbeddedMode::scan;
    EmbeddedReading inner = read_embedded_package(bytes, name, label, engine_, cfg_, limits, mode);
    if (!inner.read) {
      pass_.parts_not_read.push_back(name);
      return;
    }
    if (inner.copy) pass_.replaced.emplace(name, std::move(*inner.copy));
    for (Finding& f : inner.findings) pass_.findings.push_back(std::move(f));
    for (std::string& note : inner.notes) pass_.notes.push_back(std::move(note));
    for (std::string& part : inner.parts_not_read) pass_.parts_not_read.push_back(std::move(part));
    pass_.residuals += inner.residuals;
  }

  // Whether a place that places_for names holds text: of the settings' w:val
  // only the values of document variables (w:docVar) do.
  static bool holds_text(PartKind kind, const XmlTextSpot& spot) {
    if (kind == PartKind::settings) return spot.element == "docVar";
    return true;
  }

  static XmlTextPlaces places_for(PartKind kind) {
    XmlTextPlaces places;
    places.attribute_line_ends = true;
    switch (kind) {
      case PartKind::people:
        places.character_data = false;
        places.attributes = {"author", "userId"};
        break;
      case PartKind::custom_data:
        places.all_attributes = true;
        break;
      case PartKind::drawing:
        places.attributes = {"descr", "title"};
        places.joined_in = {"p"};
        break;
      case PartKind::chart:
        places.skip_elements = {"f", "formatCode"};
        places.joined_in = {"p"};
        places.numeric_in = {"numCache", "numLit", "numDim"};
        break;
      case PartKind::settings:
        places.character_data = false;
        places.attributes = {"val"};
        break;
      default:
        break;
    }
    return places;
  }

  const OoxmlPackage& pkg_;
  const RuleEngine& engine_;
  const Json& cfg_;
  const DeepDocxMode mode_;
  const bool edit_;
  std::string main_part_;
  std::uint64_t inflated_ = 0;  // bytes of the parts read so far
  DeepDocxPass pass_;
};

}  // namespace

DeepDocxPass deep_docx_pass(const OoxmlPackage& pkg, const std::string& main_part,
                            const RuleEngine& engine, const Json& cfg, DeepDocxMode mode) {
  return DeepReader(pkg, engine, cfg, mode).run(main_part);
}

HandlerResult process_docx_deep(const HandlerInput& in, const OoxmlPackage& pkg,
                                const std::string& main_part) {
  DeepDocxPass pass = deep_docx_pass(pkg, main_part, in.engine, in.cfg,
                                     in.dry_run ? DeepDocxMode::scan : DeepDocxMode::redact);
  HandlerResult result;
  result.findings = std::move(pass.findings);
  result.notes = std::move(pass.notes);
  result.parts_not_read = names_without_items(in.engine, std::move(pass.parts_not_read));
  if (in.dry_run) return result;
  result.copy = pkg.save_to_bytes(pass.replaced);
  // The copy read back the same way: whatever is found now was left behind.
  result.residual_count =
      check_docx_residuals(*result.copy, in.engine, in.cfg, in.limits, result.notes);
  // And read again entry by entry, whatever wrote them (copy_sweep.h).
  *result.residual_count += add_swept_residuals(*result.copy, in.engine, in.limits, result.notes);
  return result;
}

std::int64_t check_docx_residuals(std::string_view copy, const RuleEngine& engine, const Json& cfg,
                                  const PackageLimits& limits, std::vector<std::string>& notes) {
  OoxmlPackage pkg(PackageBytes{copy}, limits);
  DeepDocxPass check =
      deep_docx_pass(pkg, main_document_part(pkg), engine, cfg, DeepDocxMode::check);
  for (const Finding& f : check.findings)
    notes.push_back("残留：" + f.part.value_or("") + " " + f.preview);
  for (const std::string& note : check.notes)
    if (note.rfind("残留：", 0) == 0) notes.push_back(note);
  return static_cast<std::int64_t>(check.findings.size()) + check.residuals;
}

}  // namespace veilwright
