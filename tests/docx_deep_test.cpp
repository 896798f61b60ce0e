// Deep mode of the Word handler: an item planted in each place a document
// can hold text is gone from the copy, the default mode leaves the same
// package untouched, items split over runs are found and replaced in the
// first run, parts that do not parse fail the file, and the copy is read
// back for residuals.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "core/config.h"
#include "core/utf8.h"
#include "handlers/docx/body.h"
#include "handlers/docx/deep.h"
#include "handlers/docx/docx.h"
#include "handlers/ooxml/entry_label.h"
#include "handlers/ooxml/xml.h"
#include "run/scan.h"
#include "tests/docx_fixture.h"
#include "tests/test_util.h"
#include "tests/xlsx_checks.h"

namespace veilwright {
namespace {

using testing_util::body_xml;
using testing_util::DOC_PART;
using testing_util::docx_bytes;
using testing_util::entry_label_in;
using testing_util::para;
using testing_util::run;
using testing_util::table;

using Parts = std::vector<std::pair<std::string, std::string>>;

const std::string W_NS = "http://schemas.openxmlformats.org/wordprocessingml/2006/main";
// REL_NS ends in a slash so that document_rels can append a kind such as "header" to form a
// relationship Type.
const std::string REL_NS = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";
const std::string M_NS = "http://schemas.openxmlformats.org/officeDocument/2006/math";

// A chart part around `chart_content`.
std::string chart_space(const std::string& chart_content) {
  // Leaves the content inside c:chart; ItemsSplitOverDrawingRunsGoIntoTheFirstRun cuts
  // "</c:chart></c:chartSpace>" off chart_space("") to get the opening text, so the closing tags
  // here must stay exactly that.
  return "<c:chartSpace xmlns:c=\"http://schemas.openxmlformats.org/drawingml/2006/chart\" "
         "xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\"><c:chart>" +
         chart_content + "</c:chart></c:chartSpace>";
}

// A story part: `root` with the Word namespace around `content`.
std::string story(const std::string& root, const std::string& content) {
  // For example story("hdr", x) gives a UTF-8 declaration, then <w:hdr xmlns:w="…">, x and
  // </w:hdr>.
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><w:" + root + " xmlns:w=\"" + W_NS + "\">" +
         content + "</w:" + root + ">";
}

// The main document's relationships part: (kind, target, external) rows.
std::pair<std::string, std::string> document_rels(
    const std::vector<std::tuple<std::string, std::string, bool>>& rels) {
  std::string x =
      "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">";
  // Ids run rId1, rId2, … in row order; the hyperlink place relies on its single external row
  // getting rId1, the id its w:hyperlink names.
  int id = 1;
  for (const auto& [kind, target, external] : rels)
    x += "<Relationship Id=\"rId" + std::to_string(id++) + "\" Type=\"" + REL_NS + kind +
         "\" Target=\"" + target + "\"" + (external ? " TargetMode=\"External\"" : "") + "/>";
  // Returned as a (name, data) pair so that it can sit in a Parts list next to other parts.
  return {"word/_rels/document.xml.rels", x + "</Relationships>"};
}

// Every entry of a package, inflated; the entries of an embedded workbook
// or document too, each named "{package}!{entry}".
std::map<std::string, std::string> entries_of(const std::string& package) {
  // Each entry is read inflated under the limits of package_limits_for(20).
  OoxmlPackage pkg(PackageBytes{package}, package_limits_for(20));
  std::map<std::string, std::string> out;
  for (const std::string& name : pkg.entry_names()) {
    out[name] = pkg.read_part(name);
    // Only entries ending in .xlsx or .docx whose data starts with "PK" are opened as packages, at
    // any depth. An embedded entry that is empty or holds something else appears only as itself.
    if (!name.ends_with(".xlsx") && !name.ends_with(".docx")) continue;
    if (!out[name].starts_with("PK")) continue;
    // Inner entries are keyed "outer!inner", so a key holding an item can be traced to the
    // embedded package it came from.
    for (const auto& [inner, data] : entries_of(out[name])) out[name + "!" + inner] = data;
  }
  return out;
}

const std::string EMBEDDED_XLSX = "word/embeddings/Microsoft_Excel_Worksheet.xlsx";
const std::string SML_NS = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";

// A workbook as a chart embeds it: a sheet of categories and values (and
// whatever `extra` cells the test adds to row 2), and a comment part when
// `comment` is given.
std::string chart_workbook(const std::string& category, const std::string& comment = "") {
  using namespace testing_util;
  // Sheet1 has header cells in row 1, `category` as text in A2 and a number in B2.
  WorkbookFixture book;
  book.sheets.push_back({"Sheet1",
                         sheet_data(row(1, text_cell("A1", "Name") + text_cell("B1", "Sales")) +
                                    row(2, text_cell("A2", category) + num_cell("B2", "4.3"))),
                         ""});
  std::vector<ZipEntry> entries = xlsx_entries(book);
  // An empty `comment` means no comments part at all, not an empty one.
  if (!comment.empty()) {
    entries.emplace_back("xl/comments1.xml",
                         "<comments xmlns=\"" + SML_NS +
                             "\"><authors><author>Ann</author></authors><commentList><comment "
                             "ref=\"A2\" authorId=\"0\"><text><r><t>" +
                             comment + "</t></r></text></comment></commentList></comments>");
    // The comments part is registered by an Override inserted before the closing </Types> of the
    // content types.
    for (ZipEntry& e : entries)
      if (e.name == "[Content_Types].xml")
        e.data.insert(e.data.rfind("</Types>"),
                      "<Override PartName=\"/xl/comments1.xml\" ContentType=\"application/"
                      "vnd.openxmlformats-officedocument.spreadsheetml.comments+xml\"/>");
  }
  return testing_util::make_zip(entries);
}

class DocxDeep : public ::testing::Test {
 protected:
  // cfg_ is declared before engine_, so it is built first and the engine is constructed from the
  // finished default configuration; swapping the member declarations would hand engine_ an unbuilt
  // Json.
  DocxDeep() : cfg_(_default_config()), engine_(cfg_) {}

  HandlerResult process(const std::string& bytes, bool deep, bool dry_run = false) {
    // HandlerInput takes dry_run before deep, as in the braced inputs later in this file; swapping
    // the two flags would turn a deep run into a scan.
    return process_docx({"doc.docx", bytes, engine_, cfg_, package_limits_for(20), dry_run, deep});
  }

  // The copy's body paragraphs as the default mode reads them, each as its
  // run texts in brackets.
  static std::vector<std::string> body_runs(const std::string& copy) {
    // Reads the copy's main part under the same limits and lists its visited paragraphs, so deep
    // and default copies can be compared by their run texts alone.
    return testing_util::visited_run_texts(
        OoxmlPackage(PackageBytes{copy}, package_limits_for(20)).read_part(DOC_PART));
  }

  Json cfg_;
  RuleEngine engine_;
};

// One item planted in one place. `part` is the label its findings carry, which drops "word/" and
// ".xml" from the part's path: word/header1.xml gives header1. docProps/core.xml keeps its folder,
// and the relationships part and the embedded workbook keep their suffixes.
struct Place {
  const char* name;
  std::string body;       // the document body
  Parts extra;            // further parts
  std::string item;       // the planted item, as it stands in the package
  std::string part;       // the part a finding names
  // In the chart cache rows, a cache value the copy must still hold: the number beside a category,
  // or the 0 that replaces a number.
  std::string kept = {};  // text beside the item that deep mode leaves, if any
};

std::vector<Place> places() {
  // The target is relative to word/, so the part is stored at "word/" + target and the
  // relationship is the document's only one.
  auto with_rel = [](const std::string& kind, const std::string& target, const std::string& xml) {
    return Parts{document_rels({{kind, target, false}}), {"word/" + target, xml}};
  };
  // In every row the default mode must find nothing and deep mode must remove the item while
  // "keepme" text survives. Rows without extra parts hide the item in the main document, in places
  // the default walk does not report. These include nested tables, content controls, text boxes,
  // tracked changes, field codes and attributes.
  return {
      {"page header", para(run("body")),
       with_rel("header", "header1.xml", story("hdr", para(run("keepme 13800138001")))),
       "13800138001", "header1"},
      {"first-page footer", para(run("body")),
       with_rel("footer", "footer2.xml", story("ftr", para(run("keepme 13800138002")))),
       "13800138002", "footer2"},
      {"footnote", para(run("body")),
       with_rel("footnotes", "footnotes.xml",
                story("footnotes", "<w:footnote w:id=\"1\">" + para(run("keepme 13800138003")) +
                                       "</w:footnote>")),
       "13800138003", "footnotes"},
      {"endnote", para(run("body")),
       with_rel("endnotes", "endnotes.xml",
                story("endnotes",
                      "<w:endnote w:id=\"1\">" + para(run("keepme 13800138004")) + "</w:endnote>")),
       "13800138004", "endnotes"},
      {"comment text", para(run("body")),
       with_rel("comments", "comments.xml",
                story("comments", "<w:comment w:id=\"0\" w:author=\"Ann\">" +
                                      para(run("keepme 13800138005")) + "</w:comment>")),
       "13800138005", "comments"},
      {"comment author", para(run("body")),
       with_rel("comments", "comments.xml",
                story("comments",
                      "<w:comment w:id=\"0\" w:author=\"keepme ann@corp-mail.com\" "
                      "w:initials=\"A\">" +
                          para(run("keepme")) + "</w:comment>")),
       "ann@corp-mail.com", "comments"},
      {"people part",
       para(run("body")),
       {{"word/people.xml",
         "<w15:people xmlns:w15=\"http://schemas.microsoft.com/office/word/2012/wordml\">"
         "<w15:person w15:author=\"keepme\"><w15:presenceInfo w15:providerId=\"AD\" "
         "w15:userId=\"ben@corp-mail.com\"/></w15:person></w15:people>"}},
       "ben@corp-mail.com",
       "people"},
      {"glossary document", para(run("body")),
       with_rel("glossaryDocument", "glossary/document.xml",
                story("glossaryDocument", "<w:docParts><w:docPart><w:docPartBody>" +
                                              para(run("keepme 13800138006")) +
                                              "</w:docPartBody></w:docPart></w:docParts>")),
       "13800138006", "glossary/document"},
      {"table nested in a cell",
       table({{para(run("keepme")) + table({{table({{para(run("keepme 13800138007"))}})}})}}),
       {},
       "13800138007",
       "document"},
      {"block-level content control",
       "<w:sdt><w:sdtContent>" + para(run("keepme 13800138008")) + "</w:sdtContent></w:sdt>",
       {},
       "13800138008",
       "document"},
      {"row-level content control",
       "<w:tbl><w:sdt><w:sdtContent><w:tr><w:tc>" + para(run("keepme 13800138010")) +
           "</w:tc></w:tr></w:sdtContent></w:sdt></w:tbl>",
       {},
       "13800138010",
       "document"},
      {"cell-level content control",
       "<w:tbl><w:tr><w:sdt><w:sdtContent><w:tc>" + para(run("keepme 13800138011")) +
           "</w:tc></w:sdtContent></w:sdt></w:tr></w:tbl>",
       {},
       "13800138011",
       "document"},
      {"content control name",
       "<w:sdt><w:sdtPr><w:alias w:val=\"keepme 13800138012\"/></w:sdtPr><w:sdtContent>" +
           para(run("keepme")) + "</w:sdtContent></w:sdt>",
       {},
       "13800138012",
       "document"},
      {"DrawingML text box",
       para("<w:r><w:drawing><wp:anchor><a:graphic><a:graphicData><wps:wsp><wps:txbx>"
            "<w:txbxContent>" +
            para(run("keepme 13800138013")) +
            "</w:txbxContent></wps:txbx></wps:wsp></a:graphicData></a:graphic></wp:anchor>"
            "</w:drawing></w:r>"),
       {},
       "13800138013",
       "document"},
      {"VML text box",
       para("<w:r><w:pict><v:shape><v:textbox><w:txbxContent>" + para(run("keepme 13800138014")) +
            "</w:txbxContent></v:textbox></v:shape></w:pict></w:r>"),
       {},
       "13800138014",
       "document"},
      {"tracked deletion",
       para(run("keepme") + "<w:del w:id=\"1\" w:author=\"A\"><w:r><w:delText>13800138015"
                            "</w:delText></w:r></w:del>"),
       {},
       "13800138015",
       "document"},
      {"tracked move",
       para("<w:moveFrom><w:r><w:t>keepme 13800138016</w:t></w:r></w:moveFrom>"),
       {},
       "13800138016",
       "document"},
      {"tracked change author",
       para("<w:ins w:author=\"cat@corp-mail.com\"><w:r><w:t>keepme</w:t></w:r></w:ins>"),
       {},
       "cat@corp-mail.com",
       "document"},
      {"field instruction",
       para("<w:r><w:fldChar w:fldCharType=\"begin\"/></w:r><w:r><w:instrText xml:space="
            "\"preserve\"> HYPERLINK \"mailto:dan@corp-mail.com\" </w:instrText></w:r>"
            "<w:r><w:fldChar w:fldCharType=\"separate\"/></w:r>" +
            run("keepme") + "<w:r><w:fldChar w:fldCharType=\"end\"/></w:r>"),
       {},
       "dan@corp-mail.com",
       "document"},
      {"simple field instruction",
       para("<w:fldSimple w:instr=\"HYPERLINK &quot;mailto:eve@corp-mail.com&quot;\">" +
            run("keepme") + "</w:fldSimple>"),
       {},
       "eve@corp-mail.com",
       "document"},
      {"picture alt text",
       para("<w:r><w:drawing><wp:inline><wp:docPr id=\"1\" name=\"Picture 1\" "
            "descr=\"keepme 13800138017\"/></wp:inline></w:drawing></w:r>"),
       {},
       "13800138017",
       "document"},
      {"picture title",
       para("<w:r><w:drawing><wp:inline><wp:docPr id=\"1\" name=\"Picture 1\" "
            "title=\"keepme 13800138018\"/></wp:inline></w:drawing></w:r>"),
       {},
       "13800138018",
       "document"},
      {"hyperlink target",
       para("<w:hyperlink r:id=\"rId1\">" + run("keepme") + "</w:hyperlink>"),
       {document_rels({{"hyperlink", "mailto:fay@corp-mail.com?subject=keepme", true}})},
       "fay@corp-mail.com",
       "_rels/document.xml.rels"},
      {"core properties",
       para(run("body")),
       {{"docProps/core.xml",
         "<cp:coreProperties xmlns:cp=\"http://schemas.openxmlformats.org/package/2006/metadata/"
         "core-properties\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\"><dc:creator>keepme "
         "gus@corp-mail.com</dc:creator></cp:coreProperties>"}},
       "gus@corp-mail.com",
       "docProps/core"},
      {"application properties",
       para(run("body")),
       {{"docProps/app.xml",
         "<Properties xmlns=\"http://schemas.openxmlformats.org/officeDocument/2006/"
         "extended-properties\"><Company>keepme 13800138019</Company></Properties>"}},
       "13800138019",
       "docProps/app"},
      {"custom properties",
       para(run("body")),
       {{"docProps/custom.xml",
         "<Properties xmlns:vt=\"http://schemas.openxmlformats.org/officeDocument/2006/"
         "docPropsVTypes\"><property name=\"Owner\"><vt:lpwstr>keepme "
         "hal@corp-mail.com</vt:lpwstr></property></Properties>"}},
       "hal@corp-mail.com",
       "docProps/custom"},
      {"diagram text",
       para(run("body")),
       {{"word/diagrams/data1.xml",
         "<dgm:dataModel xmlns:dgm=\"http://schemas.openxmlformats.org/drawingml/2006/diagram\" "
         "xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\"><dgm:ptLst><dgm:pt>"
         "<dgm:t><a:p><a:r><a:t>keepme 13800138021</a:t></a:r></a:p></dgm:t></dgm:pt></dgm:ptLst>"
         "</dgm:dataModel>"}},
       "13800138021",
       "diagrams/data1"},
      {"custom XML data",
       para(run("body")),
       {{"customXml/item1.xml",
         "<contact note=\"keepme\" mail=\"ivy@corp-mail.com\"><tel>keepme 13800138020</tel>"
         "</contact>"}},
       "ivy@corp-mail.com",
       "customXml/item1"},
      {"chart title",
       para(run("body")),
       {{"word/charts/chart1.xml", chart_space("<c:title><c:tx><c:rich><a:p><a:r><a:t>keepme "
                                               "13800138022</a:t></a:r></a:p></c:rich></c:tx>"
                                               "</c:title>")}},
       "13800138022",
       "charts/chart1"},
      {"chart category cache",
       para(run("body")),
       {{"word/charts/chart1.xml",
         chart_space("<c:ser><c:cat><c:strRef><c:f>Sheet1!$A$2</c:f><c:strCache><c:pt idx=\"0\">"
                     "<c:v>keepme jo@corp-mail.com</c:v></c:pt></c:strCache></c:strRef></c:cat>"
                     "<c:val><c:numRef><c:f>Sheet1!$B$2</c:f><c:numCache><c:formatCode>0.00"
                     "</c:formatCode><c:pt idx=\"0\"><c:v>19444.444444444445</c:v></c:pt>"
                     "</c:numCache></c:numRef></c:val></c:ser>")}},
       "jo@corp-mail.com",
       "charts/chart1",
       "<c:v>19444.444444444445</c:v>"},
      {"chart number cache",
       para(run("body")),
       {{"word/charts/chart1.xml",
         chart_space("<c:title><c:tx><c:rich><a:p><a:r><a:t>keepme</a:t></a:r></a:p></c:rich>"
                     "</c:tx></c:title><c:ser><c:val><c:numRef><c:f>Sheet1!$B$2</c:f><c:numCache>"
                     "<c:pt idx=\"0\"><c:v>13800138028</c:v></c:pt></c:numCache></c:numRef>"
                     "</c:val></c:ser>")}},
       "13800138028",
       "charts/chart1",
       "<c:v>0</c:v>"},
      {"shape drawn over a chart",
       para(run("body")),
       {{"word/drawings/drawing1.xml",
         "<c:userShapes xmlns:c=\"http://schemas.openxmlformats.org/drawingml/2006/chart\" "
         "xmlns:cdr=\"http://schemas.openxmlformats.org/drawingml/2006/chartDrawing\" "
         "xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\"><cdr:relSizeAnchor>"
         "<cdr:sp><cdr:nvSpPr><cdr:cNvPr id=\"2\" name=\"TextBox 1\"/></cdr:nvSpPr><cdr:txBody>"
         "<a:p><a:r><a:t>keepme 13800138024</a:t></a:r></a:p></cdr:txBody></cdr:sp>"
         "</cdr:relSizeAnchor></c:userShapes>"}},
       "13800138024",
       "drawings/drawing1"},
      {"cell of an embedded workbook",
       para(run("body")),
       {{EMBEDDED_XLSX, chart_workbook("keepme 13800138025")}},
       "13800138025",
       "embeddings/Microsoft_Excel_Worksheet.xlsx"},
      {"Office Math text",
       para(run("keepme") + "<m:oMath xmlns:m=\"" + M_NS + "\"><m:r><m:t>13800138023</m:t></m:r>" +
            "</m:oMath>"),
       {},
       "13800138023",
       "document"},
      {"document variable",
       para(run("body")),
       {{"word/settings.xml",
         "<w:settings xmlns:w=\"" + W_NS +
             "\"><w:zoom w:percent=\"100\"/><w:docVars><w:docVar w:name=\"contact\" "
             "w:val=\"keepme kim@corp-mail.com\"/></w:docVars></w:settings>"}},
       "kim@corp-mail.com",
       "settings"},
  };
}

TEST_F(DocxDeep, EveryPlaceIsCleanedInDeepModeAndLeftInTheDefaultMode) {
  for (const Place& place : places()) {
    SCOPED_TRACE(place.name);
    const std::string original = docx_bytes(place.body, place.extra);
    const auto before = entries_of(original);

    // Deep mode must write a copy, report at least one finding, count no residuals and leave no
    // notes.
    HandlerResult deep = process(original, /*deep=*/true);
    ASSERT_TRUE(deep.copy.has_value());
    ASSERT_FALSE(deep.findings.empty());
    // Every finding of the row must name the place's part label, even when the item is found more
    // than once.
    for (const Finding& f : deep.findings) EXPECT_EQ(f.part, place.part);
    EXPECT_EQ(deep.residual_count, 0);
    EXPECT_TRUE(deep.notes.empty());
    bool kept_context = false;
    // Every entry is searched, those of embedded workbooks included, so an item that was moved
    // rather than removed still fails.
    for (const auto& [name, data] : entries_of(*deep.copy)) {
      EXPECT_EQ(data.find(place.item), std::string::npos) << name << ": " << data;
      // "keepme" somewhere in the copy shows that only the item was replaced, not all the text
      // around it.
      kept_context = kept_context || data.find("keepme") != std::string::npos;
    }
    EXPECT_TRUE(kept_context) << "the text around the item was removed too";
    if (!place.kept.empty()) {
      bool kept = false;
      for (const auto& [name, data] : entries_of(*deep.copy))
        kept = kept || data.find(place.kept) != std::string::npos;
      EXPECT_TRUE(kept) << place.kept;
    }

    HandlerResult normal = process(original, /*deep=*/false);
    ASSERT_TRUE(normal.copy.has_value());
    EXPECT_TRUE(normal.findings.empty());
    // In the default mode residual_count stays unset rather than zero, since the copy is only
    // checked in deep mode.
    EXPECT_FALSE(normal.residual_count.has_value());
    // Inflated entries are compared, so the default mode may re-zip the package but must not
    // change any entry's content.
    EXPECT_EQ(entries_of(*normal.copy), before);
  }
}

TEST_F(DocxDeep, ItemsSplitOverRunsGoIntoTheFirstRunAndEveryRunKeepsItsFormatting) {
  struct Row {
    const char* name;
    std::string paragraph;
    std::string expected_runs;  // the paragraph's runs in the copy, byte for byte
    // The expected col is 5 in the three-run row, the item's position within "tel 138", not 7, its
    // position in the paragraph text.
    std::int64_t col;
  };
  // Every rewritten text node carries xml:space="preserve".
  const std::string t = "<w:t xml:space=\"preserve\">";
  // The replacement of the whole item goes into the run where the item starts, and later runs lose
  // the characters it used. A Word run left with no text keeps only its rPr: in the three-run row
  // "0013" is wholly used, so that run becomes <w:r><w:rPr><w:i/></w:rPr></w:r>. The same holds
  // for an Office Math run, which is left as <m:r></m:r>.
  const Row rows[] = {
      {"two runs", run("mail alice@", "<w:i/>") + run("example.com now", "<w:b/>"),
       "<w:r><w:rPr><w:i/></w:rPr>" + t + "mail al***@example.com</w:t></w:r>" +
           "<w:r><w:rPr><w:b/></w:rPr>" + t + " now</w:t></w:r>",
       6},
      {"three runs",
       run("x ") + run("tel 138", "<w:b/>") + run("0013", "<w:i/>") +
           run("8000 ok", "<w:u w:val=\"single\"/>"),
       "<w:r>" + t + "x </w:t></w:r><w:r><w:rPr><w:b/></w:rPr>" + t +
           "tel 138********</w:t></w:r><w:r><w:rPr><w:i/></w:rPr></w:r>" +
           "<w:r><w:rPr><w:u w:val=\"single\"/></w:rPr>" + t + " ok</w:t></w:r>",
       5},
      {"text box, two runs",
       "<w:r><w:drawing><wps:txbx><w:txbxContent>" +
           para(run("mail alice@", "<w:i/>") + run("example.com now", "<w:b/>")) +
           "</w:txbxContent></wps:txbx></w:drawing></w:r>",
       "<w:r><w:drawing><wps:txbx><w:txbxContent><w:p><w:r><w:rPr><w:i/></w:rPr>" + t +
           "mail al***@example.com</w:t></w:r><w:r><w:rPr><w:b/></w:rPr>" + t +
           " now</w:t></w:r></w:p></w:txbxContent></wps:txbx></w:drawing></w:r>",
       6},
      {"text box, three runs",
       "<w:r><w:drawing><wps:txbx><w:txbxContent>" +
           para(run("tel 138") + run("0013", "<w:b/>") + run("8000 ok", "<w:i/>")) +
           "</w:txbxContent></wps:txbx></w:drawing></w:r>",
       "<w:r><w:drawing><wps:txbx><w:txbxContent><w:p><w:r>" + t +
           "tel 138********</w:t></w:r><w:r><w:rPr><w:b/></w:rPr></w:r><w:r><w:rPr><w:i/>"
           "</w:rPr>" +
           t + " ok</w:t></w:r></w:p></w:txbxContent></wps:txbx></w:drawing></w:r>",
       5},
      {"Office Math runs",
       "<m:oMath xmlns:m=\"" + M_NS + "\"><m:r><m:t>x=138</m:t></m:r><m:r><m:t>00138000</m:t>" +
           "</m:r></m:oMath>",
       "<m:oMath xmlns:m=\"" + M_NS + "\"><m:r><m:t xml:space=\"preserve\">x=138********</m:t>" +
           "</m:r><m:r></m:r></m:oMath>",
       3},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    HandlerResult res = process(docx_bytes(para(row.paragraph)), true);
    ASSERT_EQ(res.findings.size(), 1u);
    EXPECT_EQ(res.findings[0].line, 1);
    EXPECT_EQ(res.findings[0].col, row.col);
    EXPECT_EQ(res.residual_count, 0);
    std::string xml =
        OoxmlPackage(PackageBytes{*res.copy}, package_limits_for(20)).read_part(DOC_PART);
    // body_xml rebuilds the whole part around the expected runs, so everything outside them must
    // match byte for byte too.
    EXPECT_EQ(xml, body_xml(para(row.expected_runs)));
  }
}

TEST_F(DocxDeep, ItemsWithinOneRunGiveTheDefaultResult) {
  // Every item lies inside one run, even the address next to a break in a run with several w:t
  // elements, and inside a table cell.
  const std::string body = para(run("mail alice@example.com now") + run("tail", "<w:b/>")) +
                           para(run("请拨打 13800138000 联系", "<w:i/>")) +
                           para(run("first run ") + run("second ", "<w:b/>") +
                                "<w:r><w:t>x</w:t><w:br/><w:t>host 10.0.0.1</w:t></w:r>") +
                           table({{para(run("cell 13600136000"))}});
  HandlerResult deep = process(docx_bytes(body), true);
  HandlerResult normal = process(docx_bytes(body), false);
  // Both modes process the same bytes; their copies must give the same paragraph texts.
  EXPECT_EQ(body_runs(*deep.copy), body_runs(*normal.copy));
  ASSERT_EQ(deep.findings.size(), normal.findings.size());
  for (std::size_t i = 0; i < deep.findings.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(deep.findings[i].rule_id, normal.findings[i].rule_id);
    EXPECT_EQ(deep.findings[i].preview, normal.findings[i].preview);
    EXPECT_EQ(deep.findings[i].line, normal.findings[i].line);
    EXPECT_EQ(deep.findings[i].col, normal.findings[i].col);
    // Deep findings carry the label "document"; default findings carry no part at all.
    EXPECT_EQ(deep.findings[i].part, "document");
    EXPECT_FALSE(normal.findings[i].part.has_value());
  }
}

TEST_F(DocxDeep, PositionalTabsHyphensAndSymbolsReadAsTheCharacterTheyShow) {
  // In both modes and in a header (deep), the element between two texts
  // keeps them apart and may be part of an item; outside an edit it stays.
  struct Row {
    const char* name;
    std::string run_xml;
    std::string rule_id;
    std::int64_t col;
    std::string kept;  // an element the copy keeps
    std::string gone;  // text the copy must not hold
  };
  // A right-aligned positional tab with its attributes, which the copy must keep unchanged.
  const std::string ptab =
      "<w:ptab w:relativeTo=\"margin\" w:alignment=\"right\" w:leader=\"none\"/>";
  // In rows with an empty `kept`, the element lies inside the item and goes with its replacement.
  // In the others it stays in the copy next to the masked text.
  const Row rows[] = {
      {"positional tab", "<w:r><w:t>Left</w:t>" + ptab + "<w:t>192.168.50.3</w:t></w:r>", "IPV4", 6,
       ptab, "192.168.50.3"},
      {"non-breaking hyphen", "<w:r><w:t>Ref</w:t><w:noBreakHyphen/><w:t>192.168.50.7</w:t></w:r>",
       "IPV4", 5, "<w:noBreakHyphen/>", "192.168.50.7"},
      {"hyphens inside a number",
       "<w:r><w:t>tel 138</w:t><w:noBreakHyphen/><w:t>0013</w:t><w:noBreakHyphen/>"
       "<w:t>8000</w:t></w:r>",
       "PHONE", 5, "", "8000"},
      {"symbol between texts",
       "<w:r><w:t>mail</w:t><w:sym w:font=\"Wingdings\" w:char=\"F02A\"/>"
       "<w:t>ann@corp-mail.com</w:t></w:r>",
       "EMAIL", 6, "<w:sym w:font=\"Wingdings\" w:char=\"F02A\"/>", "ann@corp-mail.com"},
      {"digit from a symbol font",
       "<w:r><w:t>tel 1380013800</w:t><w:sym w:font=\"Symbol\" w:char=\"F030\"/></w:r>", "PHONE", 5,
       "", "1380013800"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Each row runs in both modes; residual_count is only checked in deep mode, where it is set.
    for (bool deep : {false, true}) {
      SCOPED_TRACE(deep ? "deep" : "default");
      HandlerResult res = process(docx_bytes(para(row.run_xml)), deep);
      ASSERT_EQ(res.findings.size(), 1u);
      EXPECT_EQ(res.findings[0].rule_id, row.rule_id);
      EXPECT_EQ(res.findings[0].col, row.col);
      std::string xml =
          OoxmlPackage(PackageBytes{*res.copy}, package_limits_for(20)).read_part(DOC_PART);
      EXPECT_EQ(xml.find(row.gone), std::string::npos) << xml;
      if (!row.kept.empty()) {
        EXPECT_NE(xml.find(row.kept), std::string::npos) << xml;
      }
      if (deep) {
        EXPECT_EQ(res.residual_count, 0);
      }
    }
    // The same run inside a header, reached only in deep mode, must give one finding labelled
    // header1 and no residual.
    HandlerResult header = process(
        docx_bytes(para(run("body")), {document_rels({{"header", "header1.xml", false}}),
                                       {"word/header1.xml", story("hdr", para(row.run_xml))}}),
        true);
    ASSERT_EQ(header.findings.size(), 1u);
    EXPECT_EQ(header.findings[0].part, "header1");
    EXPECT_EQ(header.residual_count, 0);
  }
}

TEST_F(DocxDeep, ScanOnlyFindsTheSameWithoutCopyOrCheck) {
  const std::string bytes =
      docx_bytes(para(run("a@") + run("example.com", "<w:b/>")),
                 {{"docProps/core.xml", "<core><creator>13800138000</creator></core>"}});
  HandlerResult normal = process(bytes, true);
  HandlerResult scan = process(bytes, true, /*dry_run=*/true);
  // A dry run writes no copy, so there is nothing to check and no residual count.
  EXPECT_FALSE(scan.copy.has_value());
  EXPECT_FALSE(scan.residual_count.has_value());
  ASSERT_EQ(scan.findings.size(), 2u);
  ASSERT_EQ(normal.findings.size(), 2u);
  for (std::size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(scan.findings[i].preview, normal.findings[i].preview);
    EXPECT_EQ(scan.findings[i].part, normal.findings[i].part);
  }
}

TEST_F(DocxDeep, ItemsSplitOverDrawingRunsGoIntoTheFirstRun) {
  const std::string a_ns = "xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\"";
  struct Place {
    std::string part, label, before, after;
  };
  const std::string chart_end = "</c:chart></c:chartSpace>";
  // The opening of a chart part up to and including <c:chart>; each Place's before + runs + after
  // forms a complete part.
  const std::string chart_start =
      chart_space("").substr(0, chart_space("").size() - chart_end.size());
  const Place chart_title{"word/charts/chart1.xml", "charts/chart1",
                          chart_start + "<c:title><c:tx><c:rich><a:bodyPr/>",
                          "</c:rich></c:tx></c:title>" + chart_end};
  const Place chart_shape{
      "word/drawings/drawing1.xml", "drawings/drawing1",
      "<c:userShapes xmlns:c=\"http://schemas.openxmlformats.org/drawingml/2006/chart\" "
      "xmlns:cdr=\"http://schemas.openxmlformats.org/drawingml/2006/chartDrawing\" " +
          a_ns + "><cdr:relSizeAnchor><cdr:sp><cdr:txBody>",
      "</cdr:txBody></cdr:sp></cdr:relSizeAnchor></c:userShapes>"};
  const Place diagram{
      "word/diagrams/data1.xml", "diagrams/data1",
      "<dgm:dataModel xmlns:dgm=\"http://schemas.openxmlformats.org/drawingml/2006/diagram\" " +
          a_ns + "><dgm:ptLst><dgm:pt><dgm:t>",
      "</dgm:t></dgm:pt></dgm:ptLst></dgm:dataModel>"};
  struct Row {
    const char* name;
    // A reference to one of the Place objects above, which outlive rows.
    const Place& place;
    std::string runs;      // the text's a:p elements
    std::string expected;  // the same in the copy, byte for byte
    std::int64_t col;      // 0: nothing found
  };
  // A DrawingML run left with no text keeps an empty a:t, unlike the Word runs above. Two a:p
  // paragraphs are separate texts, so an address split across them is not found and the part stays
  // as it was (col 0).
  const Row rows[] = {
      {"chart title, two runs", chart_title,
       "<a:p><a:r><a:rPr lang=\"en-US\" b=\"1\"/><a:t>mail alice@</a:t></a:r><a:r><a:rPr "
       "lang=\"en-US\" i=\"1\"/><a:t>example.com now</a:t></a:r></a:p>",
       "<a:p><a:r><a:rPr lang=\"en-US\" b=\"1\"/><a:t>mail al***@example.com</a:t></a:r><a:r>"
       "<a:rPr lang=\"en-US\" i=\"1\"/><a:t> now</a:t></a:r></a:p>",
       6},
      {"chart title, three runs", chart_title,
       "<a:p><a:r><a:t>tel 138</a:t></a:r><a:r><a:rPr b=\"1\"/><a:t>0013</a:t></a:r><a:r><a:rPr "
       "i=\"1\"/><a:t>8000 ok</a:t></a:r></a:p>",
       "<a:p><a:r><a:t>tel 138********</a:t></a:r><a:r><a:rPr b=\"1\"/><a:t></a:t></a:r><a:r>"
       "<a:rPr i=\"1\"/><a:t> ok</a:t></a:r></a:p>",
       5},
      {"chart title, two paragraphs stay apart", chart_title,
       "<a:p><a:r><a:t>ann@corp</a:t></a:r></a:p><a:p><a:r><a:t>.cn</a:t></a:r></a:p>",
       "<a:p><a:r><a:t>ann@corp</a:t></a:r></a:p><a:p><a:r><a:t>.cn</a:t></a:r></a:p>", 0},
      {"shape over a chart, three runs", chart_shape,
       "<a:p><a:r><a:t>tel 138</a:t></a:r><a:r><a:rPr b=\"1\"/><a:t>0013</a:t></a:r><a:r><a:t>"
       "8000</a:t></a:r></a:p>",
       "<a:p><a:r><a:t>tel 138********</a:t></a:r><a:r><a:rPr b=\"1\"/><a:t></a:t></a:r><a:r>"
       "<a:t></a:t></a:r></a:p>",
       5},
      {"diagram, two runs", diagram,
       "<a:p><a:r><a:t>mail alice@</a:t></a:r><a:r><a:rPr b=\"1\"/><a:t>example.com</a:t></a:r>"
       "</a:p>",
       "<a:p><a:r><a:t>mail al***@example.com</a:t></a:r><a:r><a:rPr b=\"1\"/><a:t></a:t></a:r>"
       "</a:p>",
       6},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const Place& p = row.place;
    const std::string bytes =
        docx_bytes(para(run("body")), {{p.part, p.before + row.runs + p.after}});
    HandlerResult res = process(bytes, true);
    ASSERT_TRUE(res.copy.has_value());
    // The copied part must equal the original with only the a:p elements replaced, byte for byte.
    EXPECT_EQ(entries_of(*res.copy)[p.part], p.before + row.expected + p.after);
    EXPECT_EQ(res.residual_count, 0);
    // The default mode leaves every entry of these packages unchanged.
    EXPECT_EQ(entries_of(*process(bytes, false).copy), entries_of(bytes));
    // A col of 0 expects no finding; every other row expects exactly one, checked below.
    EXPECT_EQ(res.findings.size(), row.col == 0 ? 0u : 1u);
    if (res.findings.size() != 1) continue;
    EXPECT_EQ(res.findings[0].part, p.label);
    EXPECT_EQ(res.findings[0].col, row.col);
  }
}

TEST_F(DocxDeep, EveryPartIsReadOrListedAsNotRead) {
  // Office packages inside (a workbook with a document inside it, a
  // document) go to their own handler; parts no reader knows are read as
  // XML or text; pictures and OLE objects are listed as not read.
  const std::string png = std::string("\x89PNG\r\n\x1a\n\0\0", 10);
  // The immediately invoked lambda builds a workbook with one text cell; a document is then added
  // inside that workbook.
  std::vector<testing_util::ZipEntry> workbook = testing_util::xlsx_entries([] {
    testing_util::WorkbookFixture book;
    book.sheets.push_back({"Sheet1",
                           testing_util::sheet_data(testing_util::row(
                               1, testing_util::text_cell("A1", "keepme 13800138000"))),
                           ""});
    return book;
  }());
  // The handler must go two packages deep, from the document through the workbook to this inner
  // document, to reach its item.
  workbook.emplace_back("xl/embeddings/inner.docx",
                        docx_bytes(para(run("keepme carl@corp-mail.com"))));
  const Parts extra = {
      {EMBEDDED_XLSX, testing_util::make_zip(workbook)},
      {"word/embeddings/oleObject1.bin", "\xD0\xCF\x11\xE0 ole"},
      {"word/embeddings/Microsoft_Word_Document.docx",
       docx_bytes(para(run("keepme bob@corp-mail.com")), {{"word/media/image9.png", png}})},
      {"notes.txt", "keepme 13800138031\n"},
      {"evil/part.xml", "<x><y>keepme 13800138032</y></x>"},
      {"word/media/logo.svg",
       "<svg xmlns=\"http://www.w3.org/2000/svg\"><text>keepme 13800138033</text></svg>"},
      {"word/media/image1.png", png},
      {"word/charts/chart1.xml",
       chart_space(
           "<c:ser><c:cat><c:strRef><c:f>Sheet1!$A$2</c:f><c:strCache><c:pt idx=\"0\">"
           "<c:v>keepme 13800138034</c:v></c:pt></c:strCache></c:strRef></c:cat></c:ser>")}};
  // One item per place deep mode must reach: the workbook cell, the document inside the workbook,
  // the embedded document, the text file, the unknown XML part, the SVG and the chart cache.
  const std::vector<std::string> items = {"13800138000", "carl@corp-mail.com", "bob@corp-mail.com",
                                          "13800138031", "13800138032",        "13800138033",
                                          "13800138034"};
  const std::string bytes = docx_bytes(para(run("body")), extra);

  HandlerResult deep = process(bytes, true);
  ASSERT_TRUE(deep.copy.has_value());
  EXPECT_EQ(deep.residual_count, 0);
  std::vector<std::string> previews;
  for (const Finding& f : deep.findings) previews.push_back(f.preview);
  std::sort(previews.begin(), previews.end());
  std::vector<std::string> sorted_items = items;
  std::sort(sorted_items.begin(), sorted_items.end());
  // Each finding's preview equals one planted item, each exactly once.
  EXPECT_EQ(previews, sorted_items);
  ASSERT_TRUE(deep.parts_not_read.has_value());
  std::vector<std::string> not_read = *deep.parts_not_read;
  std::sort(not_read.begin(), not_read.end());
  // The picture inside the embedded document is listed as the outer entry's path joined by "/" to
  // its inner path.
  EXPECT_EQ(not_read, (std::vector<std::string>{
                          "word/embeddings/Microsoft_Word_Document.docx/word/media/image9.png",
                          "word/embeddings/oleObject1.bin", "word/media/image1.png"}));
  const auto copy = entries_of(*deep.copy);
  for (const auto& [name, data] : copy) {
    SCOPED_TRACE(name);
    for (const std::string& item : items) EXPECT_EQ(data.find(item), std::string::npos);
  }
  // Entries that are not read are copied unchanged.
  EXPECT_EQ(copy.at("word/embeddings/oleObject1.bin"), "\xD0\xCF\x11\xE0 ole");
  EXPECT_EQ(copy.at("word/media/image1.png"), png);

  // The check of a copy reads these parts too: on the original it sees
  // every item.
  std::vector<std::string> notes;
  // On the original, the residual check counts all seven items, showing it reads the same parts
  // the handler reads.
  EXPECT_EQ(check_docx_residuals(bytes, engine_, cfg_, package_limits_for(20), notes),
            static_cast<std::int64_t>(items.size()));

  // Scan-only finds the same; the default mode leaves every entry as it was
  // and its result names no parts.
  HandlerResult scan = process(bytes, true, /*dry_run=*/true);
  EXPECT_FALSE(scan.copy.has_value());
  ASSERT_EQ(scan.findings.size(), deep.findings.size());
  // A scan lists the same unread parts as the deep run that writes a copy.
  EXPECT_EQ(scan.parts_not_read, deep.parts_not_read);
  HandlerResult normal = process(bytes, false);
  EXPECT_TRUE(normal.findings.empty());
  // The default mode reports no unread parts at all, not an empty list.
  EXPECT_FALSE(normal.parts_not_read.has_value());
  EXPECT_EQ(entries_of(*normal.copy), entries_of(bytes));
}

TEST_F(DocxDeep, ADamagedPartWithoutTextIsSkippedOneWithTextFailsTheFile) {
  using testing_util::ZipEntry;
  struct Row {
    const char* name;
    std::string part;
    bool fails;
  };
  const Row rows[] = {{"theme", "word/theme/theme1.xml", false},
                      {"header", "word/header1.xml", true}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // The damaged part is stored, not deflated, so "QQQQ" appears verbatim in the zip bytes and
    // can be changed in place.
    std::vector<ZipEntry> entries = {
        {"[Content_Types].xml", testing_util::content_types()},
        {"_rels/.rels", testing_util::package_rels()},
        {DOC_PART, body_xml(para(run("mail ann@corp-mail.com")))},
        {document_rels({{"header", "header1.xml", false}}).first,
         document_rels({{"header", "header1.xml", false}}).second},
        ZipEntry(row.part, story("hdr", para(run("QQQQ"))), /*deflated=*/false)};
    // When the theme is damaged, a readable header1 is added so the relationship's target exists;
    // in the header row the damaged part is itself that target.
    if (row.part != "word/header1.xml")
      entries.emplace_back("word/header1.xml", story("hdr", para(run("head"))));
    std::string bytes = testing_util::make_zip(entries);
    // One byte of the stored part changes: its checksum no longer matches.
    bytes[bytes.find("QQQQ")] = 'R';
    // The default mode succeeds in both rows.
    EXPECT_NO_THROW(process(bytes, false));
    if (row.fails) {
      EXPECT_THROW(process(bytes, true), std::runtime_error);
      continue;
    }
    HandlerResult deep = process(bytes, true);
    // The one finding is the body's address; the damaged theme is listed as not read, and the
    // first note must hold the row's fragment.
    EXPECT_EQ(deep.findings.size(), 1u);
    EXPECT_EQ(deep.residual_count, 0);
    EXPECT_EQ(deep.parts_not_read, std::vector<std::string>{row.part});
    ASSERT_FALSE(deep.notes.empty());
    EXPECT_NE(deep.notes[0].find("已跳过"), std::string::npos);
  }
}

TEST_F(DocxDeep, EmbeddedWorkbooksThatCannotBeReadFailTheFile) {
  // (An entry that holds no package at all is listed as not read instead;
  // see EveryPartIsReadOrListedAsNotRead.)
  const std::string blanks(40 * 1024, ' ');
  const std::string sheet_blanks(50 * 1024, ' ');
  testing_util::WorkbookFixture big;
  big.sheets.push_back({"S", testing_util::sheet_data("") + sheet_blanks, ""});
  big.sheets.push_back({"T", testing_util::sheet_data("") + sheet_blanks, ""});
  const std::string big_workbook = testing_util::make_zip(testing_util::xlsx_entries(big));
  const Parts padding = {{"docProps/app.xml", "<Properties>" + blanks + "</Properties>"}};
  // 64 KiB per part, 128 KiB in all: the workbook's sheets fit alone, not
  // after what the document itself inflated.
  const PackageLimits small{64 * 1024, 128 * 1024, 100};
  struct Row {
    const char* name;
    Parts extra;
    PackageLimits limits;
    const char* message;  // empty: processed
  };
  // The first two rows fail because an embedded part does not parse, and the last because of the
  // caps; rows with an empty message must be processed in both modes.
  const Row rows[] = {
      {"a workbook with a sheet that does not parse",
       {{EMBEDDED_XLSX,
         [] {
           testing_util::WorkbookFixture book;
           book.sheets.push_back({"S", "<sheetData><row>", ""});
           return testing_util::make_zip(testing_util::xlsx_entries(book));
         }()}},
       package_limits_for(20),
       "XML"},
      {"a workbook with a broken comment part",
       {{EMBEDDED_XLSX, chart_workbook("x", "<b>")}},
       package_limits_for(20),
       "XML"},
      {"a workbook within the caps", {{EMBEDDED_XLSX, big_workbook}}, small, ""},
      {"a workbook over what the caps leave",
       {{EMBEDDED_XLSX, big_workbook}, padding[0]},
       small,
       "上限"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string bytes = docx_bytes(para(run("a@example.com")), row.extra);
    for (bool deep : {false, true}) {
      // Positional fields: name, bytes, engine, config, limits, dry_run (false), then deep.
      HandlerInput in{"doc.docx", bytes, engine_, cfg_, row.limits, false, deep};
      // An empty message is tested through its first character; the default mode never fails here,
      // and deep mode only fails in rows with a message.
      if (!deep || row.message[0] == '\0') {
        EXPECT_TRUE(process_docx(in).copy.has_value());
        continue;
      }
      try {
        process_docx(in);
        ADD_FAILURE() << "no failure";
      } catch (const std::exception& e) {
        // Parts are named by their position, never by their names.
        EXPECT_NE(std::string(e.what()).find(entry_label_in(bytes, EMBEDDED_XLSX)),
                  std::string::npos)
            << e.what();
        // Even the folder of the entry's path must be absent from the reason.
        EXPECT_EQ(std::string(e.what()).find("embeddings"), std::string::npos) << e.what();
        EXPECT_NE(std::string(e.what()).find(row.message), std::string::npos) << e.what();
      }
    }
  }
}

TEST_F(DocxDeep, PartsThatDoNotParseFailTheFileNamingThePartByPosition) {
  // A reason never quotes the file: an address in an entry name stays out.
  struct Row {
    const char* name;
    Parts extra;
    std::string part;
  };
  // The custom XML entry's name holds an address, so quoting it would carry the address into the
  // message. The last row's link names the header in another letter case and still leads to
  // word/header1.xml, whose damage fails the file.
  const Row rows[] = {
      {"truncated header",
       {document_rels({{"header", "header1.xml", false}}),
        {"word/header1.xml", story("hdr", para(run("x"))).substr(0, 60)}},
       "word/header1.xml"},
      {"properties with a DTD",
       {{"docProps/core.xml", "<!DOCTYPE x [<!ENTITY e \"13800138000\">]><core>&e;</core>"}},
       "docProps/core.xml"},
      {"custom XML that is not UTF-8",
       {{"customXml/ann@corp-mail.com.xml", "<a>\xff</a>"}},
       "customXml/ann@corp-mail.com.xml"},
      {"links part with a stray tag",
       {{"word/_rels/document.xml.rels", "<Relationships><Relationship></Relationships>"}},
       "word/_rels/document.xml.rels"},
      {"header named by an upper-case link",
       {document_rels({{"header", "Header1.XML", false}}),
        {"word/header1.xml", story("hdr", para(run("x"))).substr(0, 60)}},
       "word/header1.xml"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string bytes = docx_bytes(para(run("a@example.com")), row.extra);
    try {
      process(bytes, true);
      ADD_FAILURE() << "no failure";
    } catch (const std::exception& e) {
      const std::string what = e.what();
      EXPECT_NE(what.find(entry_label_in(bytes, row.part)), std::string::npos) << what;
      // file_name is the path's last segment; lowering both sides checks that it appears in no
      // letter case.
      const std::string file_name = row.part.substr(row.part.rfind('/') + 1);
      EXPECT_EQ(ascii_lower(what).find(ascii_lower(file_name)), std::string::npos) << what;
    }
    // The default mode accepts every one of these packages.
    EXPECT_NO_THROW(process(bytes, false));
  }
}

TEST_F(DocxDeep, MarkupInsideTextTabAndBreakElementsLeavesTheCopyWellFormed) {
  // What a damaged file hides inside a tab or a break is not rewritten, but
  // the check of the copy reads every text node and attribute and counts it.
  struct Row {
    std::string paragraph;
    std::int64_t residuals;
  };
  // In the first row the hidden element sits in the w:t being rewritten, and no residual is
  // counted. In the other rows a number or address hidden in a w:tab or w:br stays in the copy and
  // counts as one residual.
  const Row rows[] = {
      {"<w:r><w:t>tel 13800138000<w:x descr=\"13900139000\"/></w:t></w:r>", 0},
      {"<w:r><w:t>tel 13800138000</w:t><w:tab><w:p><w:r><w:t>13700137000</w:t></w:r></w:p>"
       "</w:tab><w:t>8000</w:t></w:r>",
       1},
      {"<w:r><w:t>mail a@example.com</w:t><w:br><w:x title=\"b@corp-mail.com\"/></w:br></w:r>" +
           run("13800138000"),
       1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.paragraph);
    HandlerResult res = process(docx_bytes(para(row.paragraph)), true);
    ASSERT_TRUE(res.copy.has_value());
    EXPECT_FALSE(res.findings.empty());
    EXPECT_EQ(res.residual_count, row.residuals);
    if (row.residuals > 0) {
      ASSERT_FALSE(res.notes.empty());
      // A residual note starts with the row's fragment followed by the part's path.
      EXPECT_EQ(res.notes.back().rfind("残留：word/document.xml ", 0), 0u) << res.notes.back();
    }
    pugi::xml_document doc;
    // The copy must still parse, whatever the damaged tab or break held.
    EXPECT_NO_THROW(parse_xml(
        doc, OoxmlPackage(PackageBytes{*res.copy}, package_limits_for(20)).read_part(DOC_PART),
        DOC_PART));
  }
}

TEST_F(DocxDeep, PartsWithoutMarkupHoldNoTextAndFailNothing) {
  // Programs write empty parts; the default mode accepts such documents, so
  // deep mode must too: related stories, properties, custom XML data,
  // relationships and embedded workbooks alike.
  const Parts rels = {document_rels({{"header", "header1.xml", false},
                                     {"comments", "comments.xml", false},
                                     {"hyperlink", "mailto:ann@corp-mail.com", true}})};
  struct Case {
    const char* name;
    Parts extra;
  };
  const std::vector<Case> cases = {
      {"empty header", {rels[0], {"word/header1.xml", ""}}},
      {"comments of blanks", {rels[0], {"word/comments.xml", " \r\n"}}},
      {"empty properties", {{"docProps/core.xml", ""}, {"docProps/custom.xml", "\xEF\xBB\xBF"}}},
      {"empty custom XML data", {{"customXml/item1.xml", ""}}},
      {"properties of a declaration alone",
       {{"docProps/custom.xml", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"}}},
      {"empty relationships of the document", {{"word/_rels/document.xml.rels", ""}}},
      {"empty relationships of a chart", {{"word/charts/_rels/chart1.xml.rels", ""}}},
      {"empty embedded workbook", {{EMBEDDED_XLSX, ""}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string bytes = docx_bytes(para(run("mail ann@corp-mail.com")), c.extra);
    HandlerResult deep = process(bytes, true);
    ASSERT_TRUE(deep.copy.has_value());
    // The findings come from the body's address; each empty part adds none and fails nothing.
    EXPECT_FALSE(deep.findings.empty());
    EXPECT_EQ(deep.residual_count, 0);
    const OoxmlPackage copied(PackageBytes{*deep.copy}, package_limits_for(20));
    for (const auto& [name, data] : c.extra) {
      // The relationships part is skipped because deep mode rewrites the address in its hyperlink
      // target, as the hyperlink place shows; every other part must come back exactly as written.
      if (std::pair(name, data) == rels[0]) continue;
      EXPECT_EQ(copied.read_part(name), data) << name;
    }
    EXPECT_NO_THROW(process(bytes, false));
  }
}

TEST(DocxDeepResiduals, ItemsStillFoundInTheCopyAreCountedAndNamed) {
  // A mask of nines turns a phone number into another phone number.
  Json cfg = _default_config();
  cfg["redaction"]["phone_mask_char"] = "9";
  RuleEngine engine(cfg);
  // The number lies within one run, followed by a second run.
  const std::string bytes = docx_bytes(para(run("tel 13800138000") + run(" ok")));
  HandlerResult res =
      process_docx({"doc.docx", bytes, engine, cfg, package_limits_for(20), false, true});
  ASSERT_EQ(res.findings.size(), 1u);
  // The masked number is counted once, and the single note starts with the fragment and the label
  // document.
  EXPECT_EQ(res.residual_count, 1);
  ASSERT_EQ(res.notes.size(), 1u);
  EXPECT_EQ(res.notes[0].rfind("残留：document ", 0), 0u) << res.notes[0];
}

TEST(DocxDeepResiduals, FixedReplacementsThatReadAsItemsAreNoResiduals) {
  // "password=[REDACTED:VALUE]" is an assignment again, in every place the
  // check reads: story runs, attributes, drawings and embedded workbooks.
  Json cfg = _default_config();
  RuleEngine engine(cfg);
  // Six planted items are expected below: a body assignment and a split one, a header token, a
  // core title, a workbook cell and a workbook comment.
  const std::string bytes = docx_bytes(
      para(run("password=hunter22")) + para(run("api_key: ") + run("abc123")),
      {{"word/header1.xml", story("hdr", para(run("token=xyz98")))},
       document_rels({{"header", "header1.xml", false}}),
       {"docProps/core.xml",
        "<cp:coreProperties xmlns:cp=\"urn:cp\" xmlns:dc=\"urn:dc\"><dc:title>secret=s3cr3t"
        "</dc:title></cp:coreProperties>"},
       {EMBEDDED_XLSX, chart_workbook("pwd: abcd12", "password=hunter33")}});
  HandlerResult res =
      process_docx({"doc.docx", bytes, engine, cfg, package_limits_for(20), false, true});
  // Each replacement still reads as an assignment, yet none of the six is counted as a residual
  // and no note is written.
  EXPECT_EQ(res.findings.size(), 6u);
  EXPECT_EQ(res.residual_count, 0);
  EXPECT_TRUE(res.notes.empty()) << res.notes[0];
}

TEST(DocxDeepResiduals, ItemsLeftInEmbeddedWorkbooksAreCountedAndNamed) {
  // A mask of nines in an embedded workbook's cell: the workbook's own check
  // finds it, named after the entry.
  Json cfg = _default_config();
  cfg["redaction"]["phone_mask_char"] = "9";
  RuleEngine engine(cfg);
  const std::string bytes =
      docx_bytes(para(run("body")), {{EMBEDDED_XLSX, chart_workbook("tel 13800138000")}});
  HandlerResult res =
      process_docx({"doc.docx", bytes, engine, cfg, package_limits_for(20), false, true});
  // The masked number reads as a phone number and as a long number: one
  // item left, counted once (the entry-by-entry reading sees it too).
  EXPECT_EQ(res.residual_count, 1);
  // The note names the entry's path without "word/", then the sheet and cell, then the masked
  // value.
  EXPECT_EQ(res.notes,
            std::vector<std::string>{
                "残留：embeddings/Microsoft_Excel_Worksheet.xlsx/Sheet1!A2 13899999999"});
}

TEST(DocxDeepRun, DeepRunsCountResidualsAndPartsNotReadDefaultRunsKeepTheirRecords) {
  testing_util::TempDir dir;
  // The input holds a number in the body, an address in the core properties and a picture that is
  // not read.
  dir.write("in/a.docx", docx_bytes(para(run("tel 13800138000")),
                                    {{"docProps/core.xml", "<core><c>b@corp-mail.com</c></core>"},
                                     {"word/media/image1.png", "\x89PNG\r\n"}}));
  struct Row {
    const char* name;
    bool deep;
    const char* mask;
    std::int64_t residual_files;
  };
  const Row rows[] = {
      {"default", false, "*", -1}, {"deep", true, "*", 0}, {"deep with residual", true, "9", 1}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Json cfg = _default_config();
    cfg["redaction"]["phone_mask_char"] = row.mask;
    // deep_scan in the configuration switches the whole run to deep mode.
    if (row.deep) cfg["deep_scan"] = true;
    std::vector<std::string> log;
    // out_0, out_1 and out_2: a separate output folder per row, so no row reads another row's
    // results.
    const std::string out = dir.str() + "/out_" + std::to_string(row.residual_files + 1);
    // The callback collects each printed log line for the residual check below.
    Json ret = scan_and_redact({dir.str() + "/in"}, out, cfg, false, nullptr,
                               [&](const std::string& line) { log.push_back(line); });
    Json results = Json::parse(testing_util::read_file(out + "/results.json"));
    const Json& entry = results["results"][0];
    const std::string report = testing_util::read_file(out + "/report.html");
    bool residual_line = false;
    for (const std::string& line : log)
      residual_line = residual_line || line.rfind("    残留：", 0) == 0;
    // In a default run, results.json, the audit record, the report and the file's entry carry none
    // of the deep-mode keys. Its one finding, from the body, has no part.
    if (!row.deep) {
      EXPECT_FALSE(results["meta"].contains("deep_scan"));
      EXPECT_FALSE(results["meta"].contains("files_with_residuals"));
      EXPECT_FALSE(ret["audit_record"].contains("files_with_residuals"));
      EXPECT_FALSE(entry.contains("residual_count"));
      EXPECT_FALSE(entry.contains("parts_not_read"));
      EXPECT_FALSE(results["meta"].contains("parts_not_read"));
      EXPECT_FALSE(ret["audit_record"].contains("parts_not_read"));
      EXPECT_EQ(report.find("未读部件数"), std::string::npos);
      EXPECT_FALSE(entry["findings"][0].contains("part"));
      EXPECT_EQ(entry["findings_count"], 1);
      EXPECT_EQ(report.find("残留文件数"), std::string::npos);
      EXPECT_FALSE(residual_line);
      continue;
    }
    // A deep run records the mode, counts files with residuals in the results and the audit
    // record, and lists the picture as the one unread part.
    EXPECT_EQ(results["meta"]["deep_scan"], true);
    EXPECT_EQ(results["meta"]["files_with_residuals"], row.residual_files);
    EXPECT_EQ(ret["audit_record"]["files_with_residuals"], row.residual_files);
    EXPECT_EQ(entry["residual_count"], row.residual_files);
    EXPECT_EQ(entry["parts_not_read"], Json::array({"word/media/image1.png"}));
    EXPECT_EQ(results["meta"]["parts_not_read"], 1);
    EXPECT_EQ(ret["audit_record"]["parts_not_read"], 1);
    EXPECT_NE(report.find("<div>未读部件数</div><div><b>1</b></div>"), std::string::npos);
    // Two findings, the body's number and the address in the core properties, each labelled with
    // its part.
    EXPECT_EQ(entry["findings_count"], 2);
    EXPECT_EQ(entry["findings"][0]["part"], "document");
    EXPECT_EQ(entry["findings"][1]["part"], "docProps/core");
    EXPECT_NE(report.find("<div>残留文件数</div><div><b>" + std::to_string(row.residual_files) +
                          "</b></div>"),
              std::string::npos);
    // A residual line is logged exactly when the copy kept an item, in the row whose mask of nines
    // leaves a phone number.
    EXPECT_EQ(residual_line, row.residual_files > 0);
  }
}

}  // namespace
}  // namespace veilwright
