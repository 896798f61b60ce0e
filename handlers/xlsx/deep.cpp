#include "handlers/xlsx/deep.h"

#include <functional>
#include <map>
#include <optional>
#include <stdexcept>

#include "core/utf8.h"
#include "core/values.h"
#include "handlers/docx/edits.h"
#include "handlers/embedded_package.h"
#include "handlers/ooxml/fraction_text.h"
#include "handlers/ooxml/items_left.h"
#include "handlers/ooxml/other_part.h"
#include "handlers/ooxml/xml.h"
#include "handlers/ooxml/xml_text_redact.h"
#include "handlers/xlsx/column_rules.h"
#include "handlers/xlsx/coords.h"

namespace veilwright {

namespace {

const std::string kContentTypesPart = "[Content_Types].xml";

// Parts that hold text, by the end of their content type (lower case), and
// where in them the text lies. Formulas, references and number formats
// inside charts are markup; so is the anchor data of legacy shapes; the
// properties that the saving program writes about itself are no one's text.
struct DeepKind {
  std::string_view type_suffix;
  XmlTextPlaces places;
  // Legacy shape parts are often written as loose markup (unclosed <br>
  // in text boxes) that office programs accept; one that is not well
  // formed is scanned and redacted as plain text instead of refused.
  bool loose_markup = false;
};

const std::vector<DeepKind>& deep_kinds() {
  static const std::vector<DeepKind> kinds = {
      // A comment's text is made of formatted runs (or phonetic runs),
      // each read as one text.
      {".comments+xml", {true, {}, {}, {"text", "rPh"}}},
      {".threadedcomments+xml", {true, {}, {}, {"text"}}},
      {".person+xml", {true, {"displayName", "userId"}, {}}},
      // A DrawingML paragraph (text boxes, shapes, rich chart titles and
      // labels) is made of formatted runs too; so is a paragraph (div) of
      // a legacy comment box.
      {".drawing+xml", {true, {"descr", "title", "name", "tooltip"}, {}, {"p"}}},
      {".chartshapes+xml", {true, {"descr", "title", "name", "tooltip"}, {}, {"p"}}},
      // SmartArt: the texts of its points and the drawing office programs
      // keep of them.
      {".diagramdata+xml", {true, {"descr", "title", "name", "tooltip"}, {}, {"p"}}},
      {".diagramdrawing+xml", {true, {"descr", "title", "name", "tooltip"}, {}, {"p"}}},
      {".vmldrawing", {true, {"alt", "title"}, {"ClientData"}, {"div"}}, true},
      {".chart+xml", {true, {}, {"f", "formatCode"}, {"p"}, false, false, {"numCache", "numLit"}}},
      {".chartex+xml",
       {true, {}, {"f", "formatCode"}, {"p"}, false, false, {"numCache", "numDim"}}},
      // Number items (n) of pivot caches hold numbers.
      {".pivotcachedefinition+xml", {true, {"v", "name", "caption"}, {}, {}, false, false, {"n"}}},
      {".pivotcacherecords+xml", {true, {"v"}, {}, {}, false, false, {"n"}}},
      {".pivottable+xml", {true, {"name", "n", "caption"}, {}}},
      {".externallink+xml", {true, {"val"}, {}}},
      // Tables repeat their header cells as column names; connections
      // keep their connection strings and queries.
      {".table+xml", {false, {"name", "totalsRowLabel"}, {}}},
      {".connections+xml", {false, {"connection", "command", "description"}, {}}},
      {".core-properties+xml", {true, {}, {}}},
      {".extended-properties+xml",
       {true,
        {},
        {"Application", "AppVersion", "DocSecurity", "TotalTime", "ScaleCrop", "LinksUpToDate",
         "SharedDoc", "HyperlinksChanged"}}},
      {".custom-properties+xml", {true, {"name"}, {}}},
  };
  return kinds;
}

// Content types of the package's parts: overrides by part name, defaults
// by extension (both compared in lower case).
class ContentTypes {
 public:
  explicit ContentTypes(const OoxmlPackage& package) {
    if (!package.has_part(kContentTypesPart)) return;
    pugi::xml_document doc;
    parse_xml(doc, package.read_part(kContentTypesPart), kContentTypesPart);
    for (pugi::xml_node n : doc.document_element().children()) {
      std::string_view ln = local_name(n.name());
      std::string type = ascii_lower(n.attribute("ContentType").value());
      if (ln == "Override") {
        std::string_view name = n.attribute("PartName").value();
        if (!name.empty() && name[0] == '/') name.remove_prefix(1);
        overrides_[ascii_lower(name)] = type;
      } else if (ln == "Default") {
        defaults_[ascii_lower(n.attribute("Extension").value())] = type;
      }
    }
  }

  std::string_view type_of(const std::string& part) const {
    std::string key = ascii_lower(part);
    if (auto it = overrides_.find(key); it != overrides_.end()) return it->second;
    std::size_t dot = key.rfind('.');
    if (dot != std::string::npos && key.find('/', dot) == std::string::npos)
      if (auto it = defaults_.find(key.substr(dot + 1)); it != defaults_.end()) return it->second;
    return {};
  }

 private:
  std::map<std::string, std::string> overrides_, defaults_;
};

const DeepKind* kind_of(std::string_view type) {
  for (const DeepKind& k : deep_kinds())
    if (type.ends_with(k.type_suffix)) return &k;
  return nullptr;
}

// The place of a sheet's text as a finding names it.
std::string_view sheet_place_name(std::string_view element) {
  if (element.ends_with("Header")) return "header";
  if (element.ends_with("Footer")) return "footer";
  if (element == "hyperlink") return "hyperlink";
  return "dataValidation";
}

const std::string kSheetNamePart = "workbook/sheetName";

// Header and footer texts carry codes (&C centre, &P page, &"Arial,Bold"
// font, &12 size, &KFF0000 colour) right against the text. The copy that
// is scanned has the codes' ASCII characters blanked, so the text keeps
// its length in bytes and code points and an item's span is the same in
// both; "&C" is never read as part of an address.
std::string without_header_codes(std::string_view text) {
  std::string out(text);
  auto is_hex = [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f') || c == '+' ||
           c == '-';
  };
  for (std::size_t i = 0; i + 1 < out.size(); ++i) {
    if (out[i] != '&') continue;
    char c = out[i + 1];
    if (c == '&') {
      ++i;
      continue;
    }
    std::size_t end = i + 2;
    if (c == '"') {
      std::size_t close = out.find('"', i + 2);
      end = close == std::string::npos ? out.size() : close + 1;
    } else if (c >= '0' && c <= '9') {
      while (end < out.size() && out[end] >= '0' && out[end] <= '9') ++end;
    } else if (c == 'K') {
      while (end < out.size() && end < i + 8 && is_hex(out[end])) ++end;
    } else if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))) {
      continue;
    }
    for (std::size_t k = i; k < end; ++k)
      if (static_cast<unsigned char>(out[k]) < 0x80) out[k] = ' ';
    i = end - 1;
  }
  return out;
}

// The detections of a place's text.
std::vector<Detection> detect_place(const RuleEngine& engine, const std::string& part,
                                    std::string_view text) {
  if (trim_unicode_space(text).empty() || is_fraction_text(text)) return {};
  if (part.ends_with("/header") || part.ends_with("/footer"))
    return engine.detect(without_header_codes(text));
  return engine.detect(text);
}

// Called with each place's part name and text; gives the edits that redact
// it, or none to leave the place as it is.
using PlaceVisitor =
    std::function<std::vector<TextEdit>(const std::string& part, std::string_view text)>;

// The place's new text when `visit` edits it.
std::optional<std::string> visited_text(const PlaceVisitor& visit, const std::string& part,
                                        std::string_view text) {
  std::vector<TextEdit> edits = visit(part, text);
  if (edits.empty()) return std::nullopt;
  return apply_text_edits(text, edits);
}

template <typename F>
auto naming_part(const std::string& part, F&& f) -> decltype(f()) {
  try {
    return f();
  } catch (const std::exception& e) {
    throw std::runtime_error("部件 " + part + " 无法读取：" + e.what());
  }
}

// Relationship targets that leave the package (hyperlinks, linked files).
void visit_relationships(XlsxWorkbook& wb, const std::string& name, const PlaceVisitor& visit) {
  std::string label = xlsx_part_label(name);
  std::optional<std::string> edited = edit_external_targets(
      wb.package().read_part(name), name,
      [&](const XmlTextSpot& spot) { return visited_text(visit, label, spot.text); });
  if (edited) wb.replace_part(name, std::move(*edited));
}

// Sheet names (only read) and defined names' values.
void visit_workbook_part(XlsxWorkbook& wb, bool sheet_names, const PlaceVisitor& visit) {
  const std::string& xml = wb.workbook_xml();
  std::vector<XmlTextSpot> spots =
      xml_text_spots(xml, wb.workbook_part(), XmlTextPlaces{true, {"name"}, {}});
  std::vector<std::pair<std::size_t, std::string>> replacement;
  for (std::size_t i = 0; i < spots.size(); ++i) {
    const XmlTextSpot& s = spots[i];
    if (s.attribute && s.element == "sheet") {
      if (sheet_names) visit(kSheetNamePart, s.text);
    } else if (!s.attribute && s.element == "definedName") {
      if (auto text = visited_text(visit, "workbook/definedName", s.text))
        replacement.emplace_back(i, std::move(*text));
    }
  }
  if (!replacement.empty())
    wb.replace_part(wb.workbook_part(), xml_with_spot_texts(xml, spots, replacement));
}

// What deep mode does with parts no reader above knows: embedded Office
// packages go to their own handler, other parts are read as XML or text,
// and what is neither is listed.
struct OtherParts {
  const RuleEngine& engine;
  const Json& cfg;
  EmbeddedMode mode;
  std::vector<Finding>& findings;
  std::vector<std::string>& notes;
  std::vector<std::string> not_read;
  std::int64_t residuals = 0;
};

// The caps an embedded package gets: what this one leaves.
PackageLimits nested_limits(const OoxmlPackage& package, const std::string& name) {
  const PackageLimits& outer = package.limits();
  const std::uint64_t used = package.total_read();
  if (used >= outer.max_total_bytes || package.entry_names().size() >= outer.max_entries)
    throw std::runtime_error("部件 " + name + " 无法读取：解压总量超过 " +
                             std::to_string(outer.max_total_bytes) + " 字节上限（疑似压缩炸弹）");
  return {outer.max_part_bytes, outer.max_total_bytes - used,
          outer.max_entries - package.entry_names().size()};
}

void visit_other_part(XlsxWorkbook& wb, const std::string& name, const PlaceVisitor& visit,
                      OtherParts& others) {
  const OoxmlPackage& package = wb.package();
  const std::string label = xlsx_part_label(name);
  if (is_binary_part_name(name) && !is_embedded_package_name(name)) {
    others.not_read.push_back(name);
    return;
  }
  std::string bytes;
  try {
    bytes = package.read_part(name);
  } catch (const PackageError&) {
    if (!is_textless_part_name(name)) throw;
    others.notes.push_back("部件无法读取，已跳过（不含文字）：" + name);
    others.not_read.push_back(name);
    return;
  }
  if (is_embedded_package_name(name)) {
    if (bytes.empty()) return;
    EmbeddedReading inner = read_embedded_package(bytes, name, label, others.engine, others.cfg,
                                                  nested_limits(package, name), others.mode);
    if (!inner.read) {
      others.not_read.push_back(name);
      return;
    }
    if (inner.copy) wb.replace_part(name, std::move(*inner.copy));
    for (Finding& f : inner.findings) others.findings.push_back(std::move(f));
    for (std::string& note : inner.notes) others.notes.push_back(std::move(note));
    for (std::string& part : inner.parts_not_read) others.not_read.push_back(std::move(part));
    others.residuals += inner.residuals;
    return;
  }
  OtherPartReading r = read_other_part(
      bytes, name,
      [&](std::string_view text, const std::vector<std::size_t>&) { return visit(label, text); });
  if (!r.read) others.not_read.push_back(name);
  if (r.edited) wb.replace_part(name, std::move(*r.edited));
}

void visit_deep_places(XlsxWorkbook& wb, bool sheet_names, const PlaceVisitor& visit,
                       OtherParts& others, std::vector<std::string>* notes = nullptr) {
  for (XlsxSheet& sheet : wb.sheets()) {
    std::string label = xlsx_part_label(sheet.part_name());
    const std::vector<XmlTextSpot>& places = sheet.text_places();
    for (std::size_t k = 0; k < places.size(); ++k) {
      std::string part = label + "/" + std::string(sheet_place_name(places[k].element));
      if (auto text = visited_text(visit, part, places[k].text))
        sheet.set_place_text(k, std::move(*text));
    }
  }
  naming_part(wb.workbook_part(), [&] { visit_workbook_part(wb, sheet_names, visit); });

  const OoxmlPackage& package = wb.package();
  ContentTypes types = naming_part(kContentTypesPart, [&] { return ContentTypes(package); });
  // Parts the workbook itself reads: cells and the texts around them.
  std::vector<std::string> read_by_workbook = {ascii_lower(wb.workbook_part()),
                                               ascii_lower(kContentTypesPart)};
  if (!wb.shared_strings().part_name().empty())
    read_by_workbook.push_back(ascii_lower(wb.shared_strings().part_name()));
  for (const XlsxSheet& sheet : wb.sheets())
    read_by_workbook.push_back(ascii_lower(sheet.part_name()));
  std::vector<std::string> embedded;
  for (const std::string& name : package.entry_names()) {
    if (name.empty() || name.back() == '/') continue;
    if (ascii_lower(name).ends_with(".rels")) {
      naming_part(name, [&] { visit_relationships(wb, name, visit); });
      continue;
    }
    const DeepKind* kind = kind_of(types.type_of(name));
    if (kind == nullptr) {
      if (std::find(read_by_workbook.begin(), read_by_workbook.end(), ascii_lower(name)) !=
          read_by_workbook.end())
        continue;
      // Embedded packages last, so that the workbook's own parts count
      // against the caps before them.
      if (is_embedded_package_name(name))
        embedded.push_back(name);
      else
        visit_other_part(wb, name, visit, others);
      continue;
    }
    naming_part(name, [&] {
      std::string label = xlsx_part_label(name);
      std::string xml = package.read_part(name);
      std::optional<std::string> edited;
      try {
        edited = edit_joined_xml_texts(xml, name, kind->places,
                                       [&](std::string_view text, const std::vector<std::size_t>&) {
                                         return visit(label, text);
                                       });
      } catch (const XmlError&) {
        if (!kind->loose_markup) throw;
        if (notes) notes->push_back("部件 " + name + " 不是规范的 XML，已按纯文本扫描");
        edited = visited_text(visit, label, xml);
      }
      if (edited) wb.replace_part(name, std::move(*edited));
    });
  }
  for (const std::string& name : embedded) visit_other_part(wb, name, visit, others);
}

}  // namespace

std::string xlsx_part_label(const std::string& part_name) {
  std::string_view name = part_name;
  if (!name.empty() && name[0] == '/') name.remove_prefix(1);
  if (name.ends_with(".rels")) {
    std::size_t r = name.rfind("_rels/");
    if (r != std::string_view::npos) {
      std::string source =
          std::string(name.substr(0, r)) + std::string(name.substr(r + 6, name.size() - r - 6 - 5));
      return source.empty() ? "rels" : xlsx_part_label(source) + "/rels";
    }
  }
  if (name.starts_with("xl/")) name.remove_prefix(3);
  if (name.starts_with("worksheets/")) name.remove_prefix(11);
  std::size_t dot = name.rfind('.');
  if (dot != std::string_view::npos && name.find('/', dot) == std::string_view::npos)
    name = name.substr(0, dot);
  return std::string(name);
}

void redact_xlsx_deep(XlsxWorkbook& wb, const RuleEngine& engine, const Json& cfg, bool dry_run,
                      std::vector<Finding>& findings, std::vector<std::string>& notes,
                      std::vector<std::string>& parts_not_read) {
  // Shared strings that no cell shows (left behind by the program that
  // saved the workbook, or kept for pivot tables) still hold their text.
  const SharedStrings& strings = wb.shared_strings();
  const std::vector<std::uint8_t> use = wb.shared_string_use();
  const std::string strings_label = xlsx_part_label(strings.part_name());
  for (std::size_t i = 0; i < strings.size(); ++i) {
    if (use[i] != 0) continue;
    std::string_view text = strings.text(i);
    std::vector<Detection> detections = detect_place(engine, strings_label, text);
    if (detections.empty()) continue;
    auto [redacted, found] = engine.apply_redaction(text, detections);
    for (Finding& f : found) {
      f.part = strings_label;
      findings.push_back(std::move(f));
    }
    if (!dry_run) wb.set_shared_string(i, std::move(redacted));
  }
  OtherParts others{engine,   cfg,   dry_run ? EmbeddedMode::scan : EmbeddedMode::redact,
                    findings, notes, {}};
  visit_deep_places(
      wb, true,
      [&](const std::string& part, std::string_view text) -> std::vector<TextEdit> {
        std::vector<Detection> detections = detect_place(engine, part, text);
        if (detections.empty()) return {};
        std::vector<AppliedSpan> applied;
        auto [redacted, found] = engine.apply_redaction(text, detections, &applied);
        const bool sheet_name = part == kSheetNamePart;
        for (Finding& f : found) {
          f.part = part;
          if (sheet_name)
            notes.push_back("工作表名称中的“" + f.preview +
                            "”已记录但未修改：公式和链接按名称引用工作表");
          findings.push_back(std::move(f));
        }
        if (dry_run || sheet_name) return {};
        return edits_for(redacted, applied);
      },
      others, &notes);
  parts_not_read = std::move(others.not_read);
}

std::int64_t check_xlsx_residuals(std::string_view copy, const RuleEngine& engine,
                                  PackageLimits limits, std::vector<std::string>& notes) {
  XlsxWorkbook wb(PackageBytes{copy}, limits);
  std::int64_t count = 0;
  auto previews = [&](std::string_view text, const std::string& part = {}) {
    std::vector<std::string> out;
    std::vector<Detection> left = items_left(engine, text, detect_place(engine, part, text));
    if (left.empty()) return out;
    // Overlapping detections count as the one item redaction would make.
    for (Finding& f : engine.apply_redaction(text, left).second)
      out.push_back(std::move(f.preview));
    return out;
  };
  auto report = [&](const std::string& part, const std::vector<std::string>& found) {
    for (const std::string& preview : found) {
      ++count;
      notes.push_back("残留：" + part + " " + preview);
    }
  };
  auto check = [&](const std::string& part, std::string_view text) {
    report(part, previews(text, part));
  };
  // Cells that share a string share its outcome: each string is detected
  // once.
  std::vector<std::optional<std::vector<std::string>>> by_string;
  auto cell_ref = [](const XlsxSheet& sheet, const XlsxCell& cell) {
    return sheet.title() + "!" + cell_coordinate(cell.row, cell.col);
  };
  for (XlsxSheet& sheet : wb.sheets()) {
    std::string label = xlsx_part_label(sheet.part_name());
    for (const XlsxCell& cell : sheet.cells()) {
      if (cell.kind == CellKind::empty) continue;
      if (cell.kind == CellKind::shared_string) {
        if (by_string.size() <= cell.aux) by_string.resize(cell.aux + 1);
        if (!by_string[cell.aux]) by_string[cell.aux] = previews(sheet.text(cell));
        if (!by_string[cell.aux]->empty()) report(cell_ref(sheet, cell), *by_string[cell.aux]);
        continue;
      }
      if (!sheet.holds_fraction(cell)) check(cell_ref(sheet, cell), sheet.text(cell));
      XlsxCell stored = sheet.stored_result(cell);
      if ((stored.kind == CellKind::string || stored.kind == CellKind::number) &&
          !sheet.holds_fraction(stored))
        check(label + "/result", sheet.text(stored));
    }
  }
  // Strings no cell refers to are read on their own.
  const SharedStrings& strings = wb.shared_strings();
  for (std::size_t i = 0; i < strings.size(); ++i)
    if (i >= by_string.size() || !by_string[i])
      check(xlsx_part_label(strings.part_name()), strings.text(i));
  const Json no_settings = Json::object();
  std::vector<Finding> no_findings;
  OtherParts others{engine, no_settings, EmbeddedMode::check, no_findings, notes, {}};
  visit_deep_places(
      wb, false,
      [&](const std::string& part, std::string_view text) {
        check(part, text);
        return std::vector<TextEdit>();
      },
      others);
  return count + others.residuals;
}

}  // namespace veilwright
