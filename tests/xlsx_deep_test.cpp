// Deep mode for workbooks: every place beyond the cells is redacted in deep
// mode and left byte for byte in the default mode; the copy is read back
// and nothing may be left; parts that cannot be read fail the workbook.
#include <gtest/gtest.h>

#include <algorithm>

#include "handlers/ooxml/xml_text_redact.h"
#include "handlers/xlsx/deep.h"
#include "handlers/xlsx/xlsx.h"
#include "tests/test_util.h"
#include "tests/xlsx_checks.h"

namespace veilwright {
namespace {

using namespace testing_util;

// `kCt` prefixes the content types of the parts added below, `kSml` extends it for spreadsheet
// parts, and `kRel` prefixes relationship types.
const std::string kCt = "application/vnd.openxmlformats-officedocument.";
const std::string kSml = kCt + "spreadsheetml.";
const std::string kRel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";

// Adds a part and its content type to a fixture's entries (replacing a part
// of the same name).
void put_part(std::vector<ZipEntry>& entries, const std::string& name, const std::string& type,
              const std::string& data) {
  // Erasing first leaves one entry per name. The override is then inserted before the last
  // "</Types>", so the fixture's `[Content_Types].xml` must contain that tag.
  std::erase_if(entries, [&](const ZipEntry& e) { return e.name == name; });
  entries.emplace_back(name, data);
  for (ZipEntry& e : entries)
    if (e.name == "[Content_Types].xml")
      e.data.insert(e.data.rfind("</Types>"),
                    "<Override PartName=\"/" + name + "\" ContentType=\"" + type + "\"/>");
}

// Wraps relationship elements in the package relationships root, for the `.rels` parts added
// without a content-type override.
std::string rels(const std::string& body) {
  return "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">" +
         body + "</Relationships>";
}

// One sensitive item planted in a place: which place a finding names.
struct Place {
  // `name` labels traces and is the key for `item()`. `item` is the exact text planted. `part` is
  // the label a finding must carry, such as "sheet1/header" for text in
  // `xl/worksheets/sheet1.xml`.
  const char* name;
  std::string item;
  std::string part;
};

// Each item is a distinct string, so a plain `find` on a copy tells which place still holds it.
// Several places share a part label, for example the hyperlink's tooltip and display both report
// "sheet1/hyperlink".
const std::vector<Place>& places() {
  static const std::vector<Place> p = {
      {"legacy comment text", "comment.text@deep.cn", "comments1"},
      {"legacy comment author", "comment.author@deep.cn", "comments1"},
      {"legacy comment shape text", "vml.text@deep.cn", "drawings/vmlDrawing1"},
      {"threaded comment", "thread.text@deep.cn", "threadedComments/threadedComment1"},
      {"person", "person.user@deep.cn", "persons/person"},
      {"sheet header", "header.text@deep.cn", "sheet1/header"},
      {"sheet footer", "footer.text@deep.cn", "sheet1/footer"},
      {"hyperlink target", "link.target@deep.cn", "sheet1/rels"},
      {"hyperlink tooltip", "link.tip@deep.cn", "sheet1/hyperlink"},
      {"hyperlink display", "link.display@deep.cn", "sheet1/hyperlink"},
      {"validation prompt", "dv.prompt@deep.cn", "sheet1/dataValidation"},
      {"validation message", "dv.error@deep.cn", "sheet1/dataValidation"},
      {"drawing text box", "shape.text@deep.cn", "drawings/drawing1"},
      {"drawing alt text", "shape.alt@deep.cn", "drawings/drawing1"},
      {"chart title", "chart.title@deep.cn", "charts/chart1"},
      {"chart label", "chart.label@deep.cn", "charts/chart1"},
      {"defined name", "defined.name@deep.cn", "workbook/definedName"},
      {"pivot cache item", "pivot.def@deep.cn", "pivotCache/pivotCacheDefinition1"},
      {"pivot record", "pivot.rec@deep.cn", "pivotCache/pivotCacheRecords1"},
      {"external link cache", "ext.cache@deep.cn", "externalLinks/externalLink1"},
      {"table column", "table.column@deep.cn", "tables/table1"},
      {"data connection", "conn.user@deep.cn", "connections"},
      {"core properties", "core.author@deep.cn", "docProps/core"},
      {"app properties", "app.company@deep.cn", "docProps/app"},
      {"custom properties", "custom.value@deep.cn", "docProps/custom"},
      {"shared string no cell shows", "unused.string@deep.cn", "sharedStrings"},
      {"chart number cache", "13800138026", "charts/chart1"},
      {"pivot number item", "13800138027", "pivotCache/pivotCacheRecords1"},
  };
  return p;
}

// An unknown name records a failure and returns an empty string, so a misspelt place name fails
// the test instead of passing silently.
std::string item(const char* name) {
  for (const Place& p : places())
    if (std::string_view(p.name) == name) return p.item;
  ADD_FAILURE() << name;
  return {};
}

// A workbook that holds each place's item once, cells without items, and
// beside them values that must not count as items (dates, versions,
// amounts, chart formulas, shape anchors).
std::vector<ZipEntry> workbook_with_every_place() {
  // Shared string 0 is shown by `C1`, while string 1 is referenced by no cell, so its item can
  // only be found by reading the shared strings part itself.
  WorkbookFixture book;
  book.shared_strings = {"shown", "left " + item("shared string no cell shows")};
  // The validation prompt sits in a double-quoted attribute and the error in a single-quoted one.
  // The header wraps its item in `&`-codes that must stay out of the finding, and the footer puts
  // its item in CDATA.
  book.sheets.push_back(
      {"S",
       sheet_data(row(1, text_cell("A1", "plain") + num_cell("B1", "19444.444444444445") +
                             sst_cell("C1", 0))) +
           "<dataValidations count=\"1\"><dataValidation type=\"list\" sqref=\"A1\" "
           "showInputMessage=\"1\" promptTitle=\"Title\" prompt=\"ask " +
           item("validation prompt") + "\" error='say " + item("validation message") +
           "'><formula1>\"a,b\"</formula1></dataValidation></dataValidations>"
           "<hyperlinks><hyperlink ref=\"A1\" r:id=\"rId1\" tooltip=\"" +
           item("hyperlink tooltip") + "\" display=\"" + item("hyperlink display") +
           "\"/></hyperlinks><headerFooter><oddHeader>&amp;L&amp;\"Arial,Bold\"&amp;12" +
           item("sheet header") + "&amp;R&amp;P</oddHeader><oddFooter>&amp;C<![CDATA[" +
           item("sheet footer") +
           "]]></oddFooter></headerFooter><drawing r:id=\"rId2\"/><legacyDrawing r:id=\"rId4\"/>",
       ""});
  // The defined names go in before the last "</workbook>". "Contact" is a quoted string constant
  // holding an item, while "Area" is a range reference that the deep copy must keep.
  std::vector<ZipEntry> e = xlsx_entries(book);
  for (ZipEntry& z : e)
    if (z.name == "xl/workbook.xml")
      z.data.insert(z.data.rfind("</workbook>"),
                    "<definedNames><definedName name=\"Contact\">\"" + item("defined name") +
                        "\"</definedName><definedName name=\"Area\">S!$A$1:$B$1</definedName>"
                        "</definedNames>");
  // The sheet's relationships: `rId1` is an external mailto hyperlink whose target holds an item,
  // `rId2` is the drawing, and `rId3` is the comments part. The part is stored without a
  // content-type override.
  e.emplace_back("xl/worksheets/_rels/sheet1.xml.rels",
                 rels("<Relationship Id=\"rId1\" Type=\"" + kRel +
                      "hyperlink\" Target=\"mailto:" + item("hyperlink target") +
                      "\" TargetMode=\"External\"/><Relationship Id=\"rId2\" Type=\"" + kRel +
                      "drawing\" Target=\"../drawings/drawing1.xml\"/><Relationship Id=\"rId3\" "
                      "Type=\"" +
                      kRel + "comments\" Target=\"../comments1.xml\"/>"));
  // The comments part carries two items, one in the author list and one in the comment's run text.
  put_part(e, "xl/comments1.xml", kSml + "comments+xml",
           "<comments xmlns=\"urn:m\"><authors><author>" + item("legacy comment author") +
               "</author></authors><commentList><comment ref=\"A1\" authorId=\"0\"><text><r>"
               "<t>note: " +
               item("legacy comment text") + "</t></r></text></comment></commentList></comments>");
  // The VML note shape holds its item in the textbox. The comma-separated `x:Anchor` numbers are
  // among the values that must survive redaction.
  put_part(e, "xl/drawings/vmlDrawing1.vml", kCt + "vmlDrawing",
           "<xml xmlns:v=\"urn:v\" xmlns:x=\"urn:x\"><v:shape id=\"_x0000_s1025\"><v:textbox>"
           "<div>" +
               item("legacy comment shape text") +
               "</div></v:textbox><x:ClientData ObjectType=\"Note\"><x:Anchor>1, 15, 0, 2, 3, "
               "15, 3, 16</x:Anchor><x:Row>0</x:Row></x:ClientData></v:shape></xml>");
  // The `dT` timestamp and the `personId` are not items. That id equals the person's id below, and
  // the deep copy must keep it.
  put_part(e, "xl/threadedComments/threadedComment1.xml",
           "application/vnd.ms-excel.threadedcomments+xml",
           "<ThreadedComments xmlns=\"urn:t\"><threadedComment ref=\"A1\" "
           "dT=\"2024-05-01T10:00:00.00\" personId=\"{3A1F5E42-8C4B-4D2A-9E3F-1B2C3D4E5F60}\" "
           "id=\"{00000000-0001-0000-0000-000000000000}\"><text>" +
               item("threaded comment") + "</text></threadedComment></ThreadedComments>");
  // Only `userId` holds an item; the display name and provider are left out of the expected
  // findings.
  put_part(e, "xl/persons/person.xml", "application/vnd.ms-excel.person+xml",
           "<personList xmlns=\"urn:p\"><person displayName=\"Ann\" "
           "id=\"{3A1F5E42-8C4B-4D2A-9E3F-1B2C3D4E5F60}\" userId=\"" +
               item("person") + "\" providerId=\"None\"/></personList>");
  // The drawing holds one item in the `descr` attribute and one in the text run, so both
  // attributes and element text are covered in one part.
  put_part(e, "xl/drawings/drawing1.xml", kCt + "drawing+xml",
           "<xdr:wsDr xmlns:xdr=\"urn:xdr\" xmlns:a=\"urn:a\"><xdr:twoCellAnchor><xdr:sp>"
           "<xdr:nvSpPr><xdr:cNvPr id=\"2\" name=\"TextBox 1\" descr=\"" +
               item("drawing alt text") + "\"/></xdr:nvSpPr><xdr:txBody><a:p><a:r><a:t>" +
               item("drawing text box") +
               "</a:t></a:r></a:p></xdr:txBody></xdr:sp></xdr:twoCellAnchor></xdr:wsDr>");
  // The chart holds a rich-text title, a series name cached in `strCache`, and `c:f` references
  // that must stay. Its `numCache` has a plain number at `idx 0` and a digit string item at `idx
  // 1`, which the copy must turn into 0.
  put_part(e, "xl/charts/chart1.xml", kCt + "drawingml.chart+xml",
           "<c:chartSpace xmlns:c=\"urn:c\" xmlns:a=\"urn:a\"><c:chart><c:title><c:tx><c:rich>"
           "<a:p><a:r><a:t>" +
               item("chart title") +
               "</a:t></a:r></a:p></c:rich></c:tx></c:title><c:ser><c:tx><c:strRef><c:f>S!$A$1"
               "</c:f><c:strCache><c:pt idx=\"0\"><c:v>" +
               item("chart label") +
               "</c:v></c:pt></c:strCache></c:strRef></c:tx><c:val><c:numRef><c:f>S!$B$1</c:f>"
               "<c:numCache><c:formatCode>0.00</c:formatCode><c:pt idx=\"0\"><c:v>"
               "19444.444444444445</c:v></c:pt><c:pt idx=\"1\"><c:v>" +
               item("chart number cache") +
               "</c:v></c:pt></c:numCache></c:numRef></c:val></c:ser>"
               "</c:chart></c:chartSpace>");
  // The cache definition mixes a string item with a number that must stay as it is.
  put_part(e, "xl/pivotCache/pivotCacheDefinition1.xml", kSml + "pivotCacheDefinition+xml",
           "<pivotCacheDefinition xmlns=\"urn:m\" recordCount=\"1\"><cacheFields count=\"1\">"
           "<cacheField name=\"Contact\" numFmtId=\"0\"><sharedItems><s v=\"" +
               item("pivot cache item") +
               "\"/><n v=\"19444.444444444445\"/></sharedItems></cacheField></cacheFields>"
               "</pivotCacheDefinition>");
  // The record's `s` value is a text item and its `n` value is a digit-string item. The `x` index
  // between them is no item.
  put_part(e, "xl/pivotCache/pivotCacheRecords1.xml", kSml + "pivotCacheRecords+xml",
           "<pivotCacheRecords xmlns=\"urn:m\" count=\"1\"><r><s v=\"" + item("pivot record") +
               "\"/><x v=\"0\"/><n v=\"" + item("pivot number item") +
               "\"/></r></pivotCacheRecords>");
  // The external workbook's cached cell value is an item even though no sheet of this workbook
  // shows it.
  put_part(e, "xl/externalLinks/externalLink1.xml", kSml + "externalLink+xml",
           "<externalLink xmlns=\"urn:m\"><externalBook><sheetNames><sheetName val=\"Data\"/>"
           "</sheetNames><sheetDataSet><sheetData sheetId=\"0\"><row r=\"1\"><cell r=\"A1\" "
           "t=\"str\"><v>" +
               item("external link cache") +
               "</v></cell></row></sheetData></sheetDataSet></externalBook></externalLink>");
  // The first column name is an item. The second column's name and its calculated formula are not.
  put_part(e, "xl/tables/table1.xml", kSml + "table+xml",
           "<table xmlns=\"urn:m\" id=\"1\" name=\"Table1\" displayName=\"Table1\" ref=\"A1:B2\">"
           "<tableColumns count=\"2\"><tableColumn id=\"1\" name=\"" +
               item("table column") +
               "\"/><tableColumn id=\"2\" name=\"Amount\"><calculatedColumnFormula>A2*2"
               "</calculatedColumnFormula></tableColumn></tableColumns></table>");
  // The item sits inside the connection string after `User ID=`, so only part of one attribute
  // value is sensitive.
  put_part(e, "xl/connections.xml", kSml + "connections+xml",
           "<connections xmlns=\"urn:m\"><connection id=\"1\" name=\"Query\"><dbPr "
           "connection=\"Provider=SQLOLEDB;User ID=" +
               item("data connection") +
               ";Data Source=db\" command=\"SELECT * FROM t\"/></connection></connections>");
  // `lastModifiedBy` holds the item, and the `created` timestamp must be left in the deep copy.
  put_part(e, "docProps/core.xml", "application/vnd.openxmlformats-package.core-properties+xml",
           "<cp:coreProperties xmlns:cp=\"urn:cp\" xmlns:dc=\"urn:dc\" xmlns:dcterms=\"urn:dt\">"
           "<dc:creator>Ann</dc:creator><cp:lastModifiedBy>" +
               item("core properties") +
               "</cp:lastModifiedBy><dcterms:created>2024-05-01T10:00:00Z</dcterms:created>"
               "</cp:coreProperties>");
  // `Company` holds the item, while the application string and `AppVersion` carry version-like
  // numbers that must not count as items.
  put_part(
      e, "docProps/app.xml", kCt + "extended-properties+xml",
      "<Properties xmlns=\"urn:ep\"><Application>LibreOffice/7.4.7.2$Linux</Application><Company>" +
          item("app properties") +
          "</Company><AppVersion>16.0300</AppVersion><TotalTime>0</TotalTime></Properties>");
  // The custom property's string value is the item; the `fmtid` GUID is not.
  put_part(e, "docProps/custom.xml", kCt + "custom-properties+xml",
           "<Properties xmlns=\"urn:cp\" xmlns:vt=\"urn:vt\"><property "
           "fmtid=\"{D5CDD505-2E9C-101B-9397-08002B2CF9AE}\" pid=\"2\" name=\"Contact\">"
           "<vt:lpwstr>" +
               item("custom properties") + "</vt:lpwstr></property></Properties>");
  return e;
}

// Every entry of a package, inflated, joined.
std::string all_entries(const std::string& path) {
  std::string out;
  // Joining with newlines lets one `find` cover every inflated entry, and the separator keeps the
  // end of one entry from forming a match with the start of the next.
  for (const std::string& name : zip_names(path)) out += zip_read(path, name) + "\n";
  return out;
}

TEST(XlsxDeep, EveryPlaceIsCleanedInDeepModeAndLeftInTheDefaultMode) {
  TempDir dir;
  const std::vector<ZipEntry> entries = workbook_with_every_place();
  // Both runs share `dir`. `run_package`'s counter keeps their input and output files apart.
  PackageRun deep = run_package(dir, entries, true);
  PackageRun plain = run_package(dir, entries, false);
  ASSERT_TRUE(deep.result.copy.has_value());

  // Pairing each item with its part label and comparing sorted lists demands exactly one finding
  // per place, each whole item, in the right part. A finding without a part reads "(none)" and
  // matches nothing, so any cell finding would fail here.
  std::vector<std::string> expected_parts, found_parts;
  // Each item is found whole, where it was planted, and nothing else is:
  // header codes stay out of the address beside them.
  for (const Place& p : places()) expected_parts.push_back(p.part + " " + p.item);
  // For the comparison with `item` to hold, the preview must show the matched text unmasked.
  for (const Finding& f : deep.result.findings)
    found_parts.push_back(f.part.value_or("(none)") + " " + f.preview);
  std::sort(expected_parts.begin(), expected_parts.end());
  std::sort(found_parts.begin(), found_parts.end());
  EXPECT_EQ(found_parts, expected_parts);
  // A residual count of 0 means reading the deep copy back found nothing left. Any note at all
  // fails the test.
  EXPECT_EQ(deep.result.residual_count, 0);
  for (const std::string& note : deep.result.notes) ADD_FAILURE() << note;

  const std::string deep_copy = all_entries(deep.out);
  const std::string plain_copy = all_entries(plain.out);
  // The same items must be gone from the deep copy and still present in the default copy, which
  // shows that deep mode alone removed them.
  for (const Place& p : places()) {
    SCOPED_TRACE(p.name);
    EXPECT_EQ(deep_copy.find(p.item), std::string::npos);
    EXPECT_NE(plain_copy.find(p.item), std::string::npos);
  }
  // The default mode finds nothing here and copies every entry as stored.
  EXPECT_TRUE(plain.result.findings.empty());
  // The default mode runs no residual check, so the count is absent rather than 0.
  EXPECT_FALSE(plain.result.residual_count.has_value());
  // The raw stored bytes of each entry are compared, so the default copy must not even recompress
  // an entry.
  for (const std::string& name : zip_names(plain.in)) {
    SCOPED_TRACE(name);
    EXPECT_EQ(zip_read_raw(plain.out, name), zip_read_raw(plain.in, name));
  }
  // Values that are no items stay in the deep copy too.
  for (const char* kept : {"19444.444444444445", "2024-05-01T10:00:00Z", "16.0300", "7.4.7.2",
                           "S!$A$1:$B$1", "<c:f>S!$A$1</c:f>", "1, 15, 0, 2, 3, 15, 3, 16",
                           "{3A1F5E42-8C4B-4D2A-9E3F-1B2C3D4E5F60}"}) {
    // These values look like numbers, dates, versions, ranges, formulas, anchors and ids. Each
    // must appear unchanged somewhere in the deep copy.
    SCOPED_TRACE(kept);
    EXPECT_NE(deep_copy.find(kept), std::string::npos);
  }
  // Number caches keep numbers: a number that held an item becomes 0.
  EXPECT_NE(zip_read(deep.out, "xl/charts/chart1.xml").find("<c:pt idx=\"1\"><c:v>0</c:v>"),
            std::string::npos);
  EXPECT_NE(zip_read(deep.out, "xl/pivotCache/pivotCacheRecords1.xml").find("<n v=\"0\"/>"),
            std::string::npos);
  // A link stays a link; the masked address is its target.
  EXPECT_NE(zip_read(deep.out, "xl/worksheets/_rels/sheet1.xml.rels").find("Target=\"mailto:l"),
            std::string::npos);
}

// The sixth flag is true here and the seventh requests deep mode. The scan must produce no copy
// and no residual count, but the same findings in the same order as a full deep run.
TEST(XlsxDeep, ScanOnlyReportsTheSameAndMakesNoCopy) {
  TempDir dir;
  const std::vector<ZipEntry> entries = workbook_with_every_place();
  std::string in = write_zip(dir.str() + "/in.xlsx", entries);
  std::string bytes = read_file(in);
  Json cfg = _default_config();
  RuleEngine engine(cfg);
  HandlerResult scan =
      process_xlsx(HandlerInput{in, bytes, engine, cfg, package_limits_for(20), true, true});
  PackageRun full = run_package(dir, entries, true);
  EXPECT_FALSE(scan.copy.has_value());
  EXPECT_FALSE(scan.residual_count.has_value());
  ASSERT_EQ(scan.findings.size(), full.result.findings.size());
  for (std::size_t i = 0; i < scan.findings.size(); ++i) {
    EXPECT_EQ(scan.findings[i].part, full.result.findings[i].part);
    EXPECT_EQ(scan.findings[i].preview, full.result.findings[i].preview);
  }
}

// The places whose text is made of formatted runs: each wraps the runs of
// one text (or several paragraphs) into its part.
struct RunPlace {
  // `part` is the zip path, `type` is its content-type override, and `label` is the part label a
  // finding must carry. `before` and `after` surround the test's runs to form the whole part.
  const char* name;
  std::string part, type, label;
  std::string before, after;  // around the runs
};

// Six containers of formatted runs: cell-comment rich text, a DrawingML text box, a chart title, a
// shape placed over a chart, SmartArt data and a VML comment box.
const std::vector<RunPlace>& run_places() {
  static const std::vector<RunPlace> p = {
      {"comment", "xl/comments1.xml", kSml + "comments+xml", "comments1",
       "<comments xmlns=\"urn:m\"><authors><author>Ann</author></authors><commentList>"
       "<comment ref=\"A1\" authorId=\"0\"><text>",
       "</text></comment></commentList></comments>"},
      {"drawing text box", "xl/drawings/drawing1.xml", kCt + "drawing+xml", "drawings/drawing1",
       "<xdr:wsDr xmlns:xdr=\"urn:xdr\" xmlns:a=\"urn:a\"><xdr:twoCellAnchor><xdr:sp><xdr:txBody>"
       "<a:bodyPr/>",
       "</xdr:txBody></xdr:sp></xdr:twoCellAnchor></xdr:wsDr>"},
      {"chart title", "xl/charts/chart1.xml", kCt + "drawingml.chart+xml", "charts/chart1",
       "<c:chartSpace xmlns:c=\"urn:c\" xmlns:a=\"urn:a\"><c:chart><c:title><c:tx><c:rich>"
       "<a:bodyPr/>",
       "</c:rich></c:tx></c:title></c:chart></c:chartSpace>"},
      {"shape over a chart", "xl/drawings/drawing2.xml", kCt + "drawingml.chartshapes+xml",
       "drawings/drawing2",
       "<c:userShapes xmlns:c=\"urn:c\" xmlns:cdr=\"urn:cdr\" xmlns:a=\"urn:a\"><cdr:relSizeAnchor>"
       "<cdr:sp><cdr:txBody>",
       "</cdr:txBody></cdr:sp></cdr:relSizeAnchor></c:userShapes>"},
      {"SmartArt text", "xl/diagrams/data1.xml", kCt + "drawingml.diagramData+xml",
       "diagrams/data1",
       "<dgm:dataModel xmlns:dgm=\"urn:dgm\" xmlns:a=\"urn:a\"><dgm:ptLst><dgm:pt modelId=\"1\">"
       "<dgm:t><a:bodyPr/>",
       "</dgm:t></dgm:pt></dgm:ptLst></dgm:dataModel>"},
      {"legacy comment box", "xl/drawings/vmlDrawing1.vml", kCt + "vmlDrawing",
       "drawings/vmlDrawing1", "<xml xmlns:v=\"urn:v\" xmlns:x=\"urn:x\"><v:shape><v:textbox>",
       "</v:textbox><x:ClientData ObjectType=\"Note\"><x:Row>0</x:Row></x:ClientData></v:shape>"
       "</xml>"},
  };
  return p;
}

TEST(XlsxDeep, AnItemSplitOverFormattedRunsGoesIntoTheFirstRun) {
  // `col` is 1-based within the joined text. In "mail alice@" + "example.com now", the address
  // starts after the 5 characters of "mail ", giving col 6. "tel " gives 5, and "by " gives 4.
  struct Row {
    const char* name;
    const char* place;     // a run_places() name
    std::string text;      // the runs
    std::string expected;  // the same in the copy, byte for byte
    std::int64_t col;      // 0: nothing found
  };
  // In the expected copies the whole masked match goes into the first run. Later runs lose the
  // characters they contributed, keeping their own formatting and any rest such as " now", or
  // becoming an empty text element.
  const Row rows[] = {
      {"two runs", "comment",
       "<r><rPr><b/></rPr><t>mail alice@</t></r><r><rPr><i/></rPr><t>example.com now</t></r>",
       "<r><rPr><b/></rPr><t>mail al***@example.com</t></r><r><rPr><i/></rPr><t> now</t></r>", 6},
      {"a blank run keeps two texts apart", "comment",
       "<r><t>ann@corp</t></r><r><rPr><b/></rPr><t xml:space=\"preserve\"> "
       "</t></r><r><t>.cn</t></r>",
       "<r><t>ann@corp</t></r><r><rPr><b/></rPr><t xml:space=\"preserve\"> "
       "</t></r><r><t>.cn</t></r>",
       0},
      {"three runs", "comment",
       "<r><t>tel 138</t></r><r><rPr><b/></rPr><t>0013</t></r><r><rPr><i/></rPr><t>8000 ok</t></r>",
       "<r><t>tel 138********</t></r><r><rPr><b/></rPr><t></t></r><r><rPr><i/></rPr><t> ok</t></r>",
       5},
      {"a phonetic reading stays apart", "comment",
       "<r><t>ann@corp</t></r><rPh sb=\"0\" eb=\"1\"><t>.cn</t></rPh>",
       "<r><t>ann@corp</t></r><rPh sb=\"0\" eb=\"1\"><t>.cn</t></rPh>", 0},
      {"text box, two runs", "drawing text box",
       "<a:p><a:r><a:rPr lang=\"en-US\" b=\"1\"/><a:t>mail alice@</a:t></a:r><a:r><a:rPr "
       "lang=\"en-US\" i=\"1\"/><a:t>example.com now</a:t></a:r></a:p>",
       "<a:p><a:r><a:rPr lang=\"en-US\" b=\"1\"/><a:t>mail al***@example.com</a:t></a:r><a:r>"
       "<a:rPr lang=\"en-US\" i=\"1\"/><a:t> now</a:t></a:r></a:p>",
       6},
      {"text box, three runs", "drawing text box",
       "<a:p><a:r><a:t>tel 138</a:t></a:r><a:r><a:rPr b=\"1\"/><a:t>0013</a:t></a:r><a:r><a:rPr "
       "sz=\"1400\"/><a:t>8000 ok</a:t></a:r><a:endParaRPr/></a:p>",
       "<a:p><a:r><a:t>tel 138********</a:t></a:r><a:r><a:rPr b=\"1\"/><a:t></a:t></a:r><a:r>"
       "<a:rPr sz=\"1400\"/><a:t> ok</a:t></a:r><a:endParaRPr/></a:p>",
       5},
      {"text box, two paragraphs stay apart", "drawing text box",
       "<a:p><a:r><a:t>ann@corp</a:t></a:r></a:p><a:p><a:r><a:rPr b=\"1\"/><a:t>.cn</a:t></a:r>"
       "</a:p>",
       "<a:p><a:r><a:t>ann@corp</a:t></a:r></a:p><a:p><a:r><a:rPr b=\"1\"/><a:t>.cn</a:t></a:r>"
       "</a:p>",
       0},
      {"chart title, two runs", "chart title",
       "<a:p><a:r><a:rPr b=\"1\"/><a:t>by alice@</a:t></a:r><a:r><a:rPr i=\"1\"/><a:t>example.com"
       "</a:t></a:r></a:p>",
       "<a:p><a:r><a:rPr b=\"1\"/><a:t>by al***@example.com</a:t></a:r><a:r><a:rPr i=\"1\"/><a:t>"
       "</a:t></a:r></a:p>",
       4},
      {"chart title, three runs", "chart title",
       "<a:p><a:r><a:t>tel 138</a:t></a:r><a:r><a:rPr b=\"1\"/><a:t>0013</a:t></a:r><a:r><a:rPr "
       "i=\"1\"/><a:t>8000 ok</a:t></a:r></a:p>",
       "<a:p><a:r><a:t>tel 138********</a:t></a:r><a:r><a:rPr b=\"1\"/><a:t></a:t></a:r><a:r>"
       "<a:rPr i=\"1\"/><a:t> ok</a:t></a:r></a:p>",
       5},
      {"shape over a chart, two runs", "shape over a chart",
       "<a:p><a:r><a:t>mail alice@</a:t></a:r><a:r><a:rPr b=\"1\"/><a:t>example.com</a:t></a:r>"
       "</a:p>",
       "<a:p><a:r><a:t>mail al***@example.com</a:t></a:r><a:r><a:rPr b=\"1\"/><a:t></a:t></a:r>"
       "</a:p>",
       6},
      {"SmartArt text, two runs", "SmartArt text",
       "<a:p><a:r><a:t>mail alice@</a:t></a:r><a:r><a:rPr b=\"1\"/><a:t>example.com</a:t></a:r>"
       "</a:p>",
       "<a:p><a:r><a:t>mail al***@example.com</a:t></a:r><a:r><a:rPr b=\"1\"/><a:t></a:t></a:r>"
       "</a:p>",
       6},
      {"legacy comment box, two runs", "legacy comment box",
       "<div><font face=\"Tahoma\">mail alice@</font><font face=\"Tahoma\"><b>example.com now</b>"
       "</font></div>",
       "<div><font face=\"Tahoma\">mail al***@example.com</font><font face=\"Tahoma\"><b> now</b>"
       "</font></div>",
       6},
  };
  // Each row builds its own one-sheet workbook and temporary directory, so the rows do not affect
  // each other.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const RunPlace* place = nullptr;
    for (const RunPlace& p : run_places())
      if (std::string_view(p.name) == row.place) place = &p;
    ASSERT_NE(place, nullptr);
    WorkbookFixture book;
    book.sheets.push_back({"S", sheet_data(""), ""});
    std::vector<ZipEntry> e = xlsx_entries(book);
    // The comments relationship is added for every row, including rows whose part is not the
    // comments part.
    e.emplace_back("xl/worksheets/_rels/sheet1.xml.rels",
                   rels("<Relationship Id=\"rId3\" Type=\"" + kRel +
                        "comments\" Target=\"../comments1.xml\"/>"));
    put_part(e, place->part, place->type, place->before + row.text + place->after);
    TempDir dir;
    PackageRun r = run_package(dir, e, true);
    // The whole part is compared byte for byte, so the markup around the runs and between them
    // must be rewritten exactly as stored.
    EXPECT_EQ(zip_read(r.out, place->part), place->before + row.expected + place->after);
    EXPECT_EQ(r.result.residual_count, 0);
    // The default mode copies the part as stored.
    PackageRun plain = run_package(dir, e, false);
    // The default mode must copy the part's stored bytes unchanged whether or not deep mode found
    // something.
    EXPECT_EQ(zip_read_raw(plain.out, place->part), zip_read_raw(plain.in, place->part));
    // Rows with col 0 are texts that deep mode must not join into an item: a blank run, a phonetic
    // reading or a paragraph break sits between the halves.
    if (row.col == 0) {
      EXPECT_TRUE(r.result.findings.empty());
      continue;
    }
    EXPECT_EQ(r.result.findings.size(), 1u);
    // `EXPECT` rather than `ASSERT` lets the other rows run, so this guard keeps `findings[0]`
    // from being read when the count is wrong.
    if (r.result.findings.size() != 1) continue;
    EXPECT_EQ(r.result.findings[0].part, place->label);
    EXPECT_EQ(r.result.findings[0].col, row.col);
  }
}

// The address in the sheet title is reported as a second finding with part "workbook/sheetName",
// after the cell finding that has no part. The title stays unchanged in `workbook.xml`, with one
// note about it, and the residual count is still expected to be 0.
TEST(XlsxDeep, SheetNamesAreReportedButLeft) {
  WorkbookFixture book;
  book.sheets.push_back(
      {"名单 sheet.owner@deep.cn", sheet_data(row(1, text_cell("A1", "x@y.cn"))), ""});
  TempDir dir;
  PackageRun r = run_package(dir, xlsx_entries(book), true);
  ASSERT_EQ(r.result.findings.size(), 2u);
  EXPECT_EQ(r.result.findings[0].cell, "名单 sheet.owner@deep.cn!A1");
  EXPECT_FALSE(r.result.findings[0].part.has_value());
  EXPECT_EQ(r.result.findings[1].part, "workbook/sheetName");
  EXPECT_EQ(r.result.residual_count, 0);
  EXPECT_NE(zip_read(r.out, "xl/workbook.xml").find("name=\"名单 sheet.owner@deep.cn\""),
            std::string::npos);
  ASSERT_EQ(r.result.notes.size(), 1u);
  EXPECT_NE(r.result.notes[0].find("未修改"), std::string::npos);
}

// The cached `<v>` result of a string formula is its own place, reported with part "sheet1/result"
// and the cell `S!A1`.
TEST(XlsxDeep, FormulaResultsAreAccountedFor) {
  WorkbookFixture book;
  book.sheets.push_back({"S",
                         sheet_data(row(1,
                                        "<c r=\"A1\" t=\"str\"><f>\"ann@\"&amp;\"corp.cn\"</f>"
                                        "<v>ann@corp.cn</v></c>")),
                         ""});
  TempDir dir;
  PackageRun deep = run_package(dir, xlsx_entries(book), true);
  PackageRun plain = run_package(dir, xlsx_entries(book), false);
  ASSERT_EQ(deep.result.findings.size(), 1u);
  EXPECT_EQ(deep.result.findings[0].part, "sheet1/result");
  EXPECT_EQ(deep.result.findings[0].cell, "S!A1");
  EXPECT_EQ(deep.result.residual_count, 0);
  // The default mode redacts the stored result too, without a record: the
  // cell's reading is its formula.
  EXPECT_TRUE(plain.result.findings.empty());
  // In both modes the cached result must be gone from the sheet XML; only the deep run records it
  // as a finding.
  for (const PackageRun* r : {&deep, &plain})
    EXPECT_EQ(zip_read(r->out, "xl/worksheets/sheet1.xml").find("ann@corp.cn"), std::string::npos);
}

TEST(XlsxDeep, ResidualCheckReportsWhatACopyStillHolds) {
  // A column rule whose kept prefix holds an address leaves it in the copy
  // (the rule takes priority over the engine): the check must say so.
  WorkbookFixture book;
  book.sheets.push_back(
      {"S", sheet_data(row(1, text_cell("A1", "h")) + row(2, text_cell("A2", "kept@corp.cn tail"))),
       ""});
  Json cfg = _default_config();
  cfg["xlsx"]["column_rules"] = Json::array({Json{{"enabled", true},
                                                  {"match_type", "letter"},
                                                  {"match", "A"},
                                                  {"kind", "text"},
                                                  {"keep_prefix", 12},
                                                  {"keep_suffix", 0},
                                                  {"mask_char", "*"}}});
  TempDir dir;
  PackageRun r = run_package(dir, xlsx_entries(book), true, cfg);
  EXPECT_EQ(r.result.residual_count, 1);
  ASSERT_EQ(r.result.notes.size(), 1u);
  // `rfind` with position 0 checks that the note starts with the given text, followed by the cell
  // `S!A2` and a blank.
  EXPECT_EQ(r.result.notes[0].rfind("残留：S!A2 ", 0), 0u) << r.result.notes[0];
}

TEST(XlsxDeep, FixedReplacementsThatReadAsItemsAreNoResiduals) {
  // "password=[REDACTED:VALUE]" is an assignment again, in a cell, a
  // formula's cached text and a sheet header alike.
  WorkbookFixture book;
  // The three places are a cell value, a formula's cached result and a header after its `&L` code.
  // Each one yields one finding.
  book.sheets.push_back(
      {"S",
       sheet_data(row(1, text_cell("A1", "password=hunter22")) +
                  row(2, "<c r=\"A2\" t=\"str\"><f>\"pwd: \"&amp;\"abc\"</f><v>pwd: abc</v></c>")) +
           "<headerFooter><oddHeader>&amp;Lsecret=s3cr3t</oddHeader></headerFooter>",
       ""});
  TempDir dir;
  PackageRun r = run_package(dir, xlsx_entries(book), true);
  EXPECT_EQ(r.result.findings.size(), 3u);
  EXPECT_EQ(r.result.residual_count, 0);
  // GoogleTest streams the message only on failure, so `notes[0]` is read only when `notes` is not
  // empty.
  EXPECT_TRUE(r.result.notes.empty()) << r.result.notes[0];
}

// This VML has no namespace declarations and an unclosed `<br>`. It cannot be parsed as XML, yet
// its item must still be found and removed, with the text before it kept. The part's path is
// expected in the single note.
TEST(XlsxDeep, LooseLegacyShapeMarkupIsScannedAsText) {
  WorkbookFixture book;
  book.sheets.push_back({"S", sheet_data(row(1, text_cell("A1", "plain"))), ""});
  std::vector<ZipEntry> entries = xlsx_entries(book);
  put_part(entries, "xl/drawings/vmlDrawing1.vml", kCt + "vmlDrawing",
           "<xml><v:shape><v:textbox><div>Ann:<br>loose.vml@deep.cn</div></v:textbox>"
           "</v:shape></xml>");
  TempDir dir;
  PackageRun r = run_package(dir, entries, true);
  ASSERT_EQ(r.result.findings.size(), 1u);
  EXPECT_EQ(r.result.findings[0].part, "drawings/vmlDrawing1");
  EXPECT_EQ(r.result.residual_count, 0);
  std::string vml = zip_read(r.out, "xl/drawings/vmlDrawing1.vml");
  EXPECT_EQ(vml.find("loose.vml@deep.cn"), std::string::npos);
  EXPECT_NE(vml.find("<div>Ann:<br>"), std::string::npos);
  ASSERT_EQ(r.result.notes.size(), 1u);
  EXPECT_NE(r.result.notes[0].find("xl/drawings/vmlDrawing1.vml"), std::string::npos);
}

// A part added to a workbook of one sheet with an address in A1: named in
// the content types with `type`, or only stored when it has none.
struct ExtraPart {
  // `type` empty means the part is stored with no content-type override, as `workbook_with` shows.
  const char* name;
  std::string part, type, data;
};

// `A1` holds an address, so a run that succeeds reports at least that one cell finding; the tests
// below count on it.
std::vector<ZipEntry> workbook_with(const ExtraPart& c) {
  WorkbookFixture book;
  book.sheets.push_back({"S", sheet_data(row(1, text_cell("A1", "a@b.cn"))), ""});
  std::vector<ZipEntry> entries = xlsx_entries(book);
  if (c.type.empty())
    entries.emplace_back(c.part, c.data);
  else
    put_part(entries, c.part, c.type, c.data);
  return entries;
}

TEST(XlsxDeep, APartThatCannotBeReadFailsTheWorkbookNamingItsPosition) {
  // The four cases are an unclosed element, a DOCTYPE with an entity declaration, unclosed
  // relationships without an override, and a `0xFF` byte that is not UTF-8.
  const std::vector<ExtraPart> cases = {
      {"malformed comments", "xl/comments1.xml", kSml + "comments+xml", "<comments><authors>"},
      {"entity declarations in a chart", "xl/charts/chart1.xml", kCt + "drawingml.chart+xml",
       "<!DOCTYPE c [<!ENTITY a \"aaaa\">]><c:chartSpace xmlns:c=\"urn:c\"/>"},
      {"malformed relationships", "xl/drawings/_rels/drawing1.xml.rels", "", "<Relationships>"},
      {"properties that are not UTF-8", "docProps/core.xml",
       "application/vnd.openxmlformats-package.core-properties+xml", "<p>\xFF</p>"},
  };
  TempDir dir;
  for (const ExtraPart& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<ZipEntry> entries = workbook_with(c);
    try {
      run_package(dir, entries, true);
      ADD_FAILURE() << "processed";
    } catch (const std::runtime_error& e) {
      // The message must name the entry through `entry_label_in`, computed from `make_zip` of the
      // same entries. It must not contain the part's path.
      EXPECT_NE(std::string(e.what()).find(entry_label_in(make_zip(entries), c.part)),
                std::string::npos)
          << e.what();
      EXPECT_EQ(std::string(e.what()).find(c.part), std::string::npos) << e.what();
    }
    // The default mode does not read the part.
    EXPECT_NO_THROW(run_package(dir, entries, false));
  }
}

TEST(XlsxDeep, EveryPartIsReadOrListedAsNotRead) {
  // A document embedded in the workbook goes to its own handler, a part no
  // reader knows is read as text, a picture is listed, and a theme whose
  // checksum fails is skipped (it holds no text) and listed.
  WorkbookFixture book;
  book.sheets.push_back({"S", sheet_data(row(1, text_cell("A1", "plain"))), ""});
  std::vector<ZipEntry> entries = xlsx_entries(book);
  // The length of 10 keeps the two NUL bytes after the PNG signature, which a `const char*`
  // constructor without a length would drop.
  const std::string png = std::string("\x89PNG\r\n\x1a\n\0\0", 10);
  WorkbookFixture inner;
  inner.sheets.push_back({"T", sheet_data(row(1, text_cell("A1", "13800138041"))), ""});
  entries.emplace_back("xl/embeddings/inner.xlsx", make_zip(xlsx_entries(inner)));
  entries.emplace_back("notes.txt", "left 13800138042");
  entries.emplace_back("xl/media/image1.png", png);
  // This entry is built with `false` as a third argument, and the next `find` relies on "QQQQ"
  // then appearing as-is in the package bytes.
  entries.emplace_back("xl/theme/theme1.xml", "<a:theme xmlns:a=\"urn:a\">QQQQ</a:theme>", false);
  std::string bytes = make_zip(entries);
  // Changing one stored byte makes the theme's checksum fail. The part is expected among those not
  // read instead of failing the workbook.
  bytes[bytes.find("QQQQ")] = 'R';
  Json cfg = _default_config();
  RuleEngine engine(cfg);
  HandlerResult deep =
      process_xlsx({"in.xlsx", bytes, engine, cfg, package_limits_for(20), false, true});
  std::vector<std::string> found;
  for (const Finding& f : deep.findings) found.push_back(f.part.value_or("") + " " + f.preview);
  std::sort(found.begin(), found.end());
  // The embedded workbook's finding carries the label "embeddings/inner" and the loose text file
  // "notes", each with its item.
  EXPECT_EQ(found, (std::vector<std::string>{"embeddings/inner 13800138041", "notes 13800138042"}));
  EXPECT_EQ(deep.residual_count, 0);
  ASSERT_TRUE(deep.parts_not_read.has_value());
  EXPECT_EQ(*deep.parts_not_read,
            (std::vector<std::string>{"xl/media/image1.png", "xl/theme/theme1.xml"}));
  // The copy is opened again to show that both the text file and the sheet inside the embedded
  // workbook lost their items.
  OoxmlPackage copy(PackageBytes{*deep.copy}, package_limits_for(20));
  EXPECT_EQ(copy.read_part("notes.txt").find("13800138042"), std::string::npos);
  std::string inner_copy = copy.read_part("xl/embeddings/inner.xlsx");
  EXPECT_EQ(OoxmlPackage(PackageBytes{inner_copy}, package_limits_for(20))
                .read_part("xl/worksheets/sheet1.xml")
                .find("13800138041"),
            std::string::npos);
  // The default mode neither reads these parts nor names them.
  HandlerResult plain =
      process_xlsx({"in.xlsx", bytes, engine, cfg, package_limits_for(20), false, false});
  EXPECT_TRUE(plain.findings.empty());
  EXPECT_FALSE(plain.parts_not_read.has_value());
}

// Each of these parts is empty, blank, a byte order mark or a lone declaration. The one finding is
// `A1`'s address, and the part must be copied unchanged.
TEST(XlsxDeep, PartsWithoutMarkupHoldNoTextAndFailNothing) {
  // Programs write empty parts; the default mode accepts such workbooks, so
  // deep mode must too.
  const std::vector<ExtraPart> cases = {
      {"empty comments", "xl/comments1.xml", kSml + "comments+xml", ""},
      {"chart of blanks", "xl/charts/chart1.xml", kCt + "drawingml.chart+xml", " \r\n\t"},
      {"properties of a byte order mark", "docProps/core.xml",
       "application/vnd.openxmlformats-package.core-properties+xml", "\xEF\xBB\xBF\n"},
      {"empty relationships", "xl/drawings/_rels/drawing1.xml.rels", "", ""},
      {"a declaration alone", "xl/drawings/drawing1.xml", kCt + "drawing+xml",
       "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n"},
  };
  TempDir dir;
  for (const ExtraPart& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<ZipEntry> entries = workbook_with(c);
    PackageRun r = run_package(dir, entries, true);
    EXPECT_EQ(r.result.findings.size(), 1u);
    EXPECT_EQ(r.result.residual_count, 0);
    EXPECT_EQ(zip_read(r.out, c.part), c.data);
    EXPECT_NO_THROW(run_package(dir, entries, false));
  }
}

TEST(XlsxDeep, DeepPartsObeyThePackageCaps) {
  // Parts of 48 KiB of blanks: one alone passes the 64 KiB part cap, but
  // the cap on everything read from the package stops the fourth.
  const std::string blanks(48 * 1024, ' ');
  struct Case {
    const char* name;
    int parts;
    std::uint64_t part_cap;
    const char* message;  // empty: processed
  };
  const std::vector<Case> cases = {
      {"one part within the caps", 1, 64 * 1024, ""},
      {"a part over the part cap", 1, 32 * 1024, "xl/comments1.xml"},
      {"parts over the total cap", 4, 64 * 1024, "xl/comments4.xml"},
  };
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WorkbookFixture book;
    book.sheets.push_back({"S", sheet_data(row(1, text_cell("A1", "a@b.cn"))), ""});
    std::vector<ZipEntry> entries = xlsx_entries(book);
    for (int i = 1; i <= c.parts; ++i)
      put_part(entries, "xl/comments" + std::to_string(i) + ".xml", kSml + "comments+xml",
               "<comments>" + blanks + "</comments>");
    std::string bytes = make_zip(entries);
    Json cfg = _default_config();
    RuleEngine engine(cfg);
    // The first field is the per-part cap and the second is the 160 KiB total cap.
    const PackageLimits limits{c.part_cap, 160 * 1024, 100};
    for (bool deep : {false, true}) {
      HandlerInput in{"in.xlsx", bytes, engine, cfg, limits, false, deep};
      // The default mode is expected never to throw here, since it does not read the comments
      // parts.
      if (!deep || c.message[0] == '\0') {
        EXPECT_NO_THROW(process_xlsx(in));
        continue;
      }
      try {
        process_xlsx(in);
        ADD_FAILURE() << "processed";
      } catch (const std::runtime_error& e) {
        // The error must name the entry by its label and contain the text the test looks for.
        EXPECT_NE(std::string(e.what()).find(entry_label_in(bytes, c.message)), std::string::npos)
            << e.what();
        EXPECT_NE(std::string(e.what()).find("上限"), std::string::npos) << e.what();
      }
    }
  }
}

TEST(XlsxDeep, DamagedDeepPartsNeverCrashOrEscapeAsSomethingElse) {
  // Every few bytes of a deep part, one character is replaced by markup or
  // the part is cut off there: each run gives a checked copy or fails.
  const std::vector<ZipEntry> original = workbook_with_every_place();
  TempDir dir;
  int runs = 0, failures = 0;
  // Seven parts are damaged, among them the sheet, the workbook and the sheet relationships, which
  // the default mode reads too.
  for (const char* part : {"xl/comments1.xml", "xl/charts/chart1.xml", "xl/worksheets/sheet1.xml",
                           "xl/worksheets/_rels/sheet1.xml.rels", "xl/workbook.xml",
                           "xl/drawings/vmlDrawing1.vml", "docProps/custom.xml"}) {
    SCOPED_TRACE(part);
    std::vector<ZipEntry> entries = original;
    auto it = std::find_if(entries.begin(), entries.end(),
                           [&](const ZipEntry& e) { return e.name == part; });
    ASSERT_NE(it, entries.end());
    const std::string data = it->data;
    // Every 17th byte is tried with three one-character replacements and with truncation.
    for (std::size_t pos = 0; pos < data.size(); pos += 17) {
      for (const std::string& patch :
           {std::string("<"), std::string("\""), std::string("&"), std::string()}) {
        // An empty patch cuts the part off at `pos`; for example, `pos` 0 leaves an empty part.
        // Otherwise the byte at `pos` is replaced.
        it->data = patch.empty() ? data.substr(0, pos)
                                 : data.substr(0, pos) + patch + data.substr(pos + 1);
        ++runs;
        try {
          // A run that succeeds has had its copy checked by `run_package`, and must report a
          // residual count.
          PackageRun r = run_package(dir, entries, true);
          EXPECT_TRUE(r.result.residual_count.has_value());
        } catch (const std::exception&) {
          ++failures;
        }
      }
    }
  }
  // Both outcomes must occur: some damage fails the workbook, and some is still processed.
  EXPECT_GT(failures, 0);
  EXPECT_LT(failures, runs);
}

TEST(XmlTextRedact, ReplacesTextsAndAttributesInPlace) {
  const std::string xml =
      "<?xml version=\"1.0\"?><r xmlns:p=\"urn:p\"><a p:v='it&apos;s' n=\"keep\">one &amp; "
      "two</a><f>A1</f><b><![CDATA[<raw>]]></b>  </r>";
  // In this case attribute `v` is reported through its prefix `p:`, while `n`, the `f` element and
  // the blank text before `</r>` are not. The CDATA content is reported unescaped.
  XmlTextPlaces places{true, {"v"}, {"f"}};
  std::vector<XmlTextSpot> spots = xml_text_spots(xml, "part", places);
  std::vector<std::string> texts;
  for (const XmlTextSpot& s : spots) texts.push_back(s.element + ":" + s.name + ":" + s.text);
  EXPECT_EQ(texts, (std::vector<std::string>{"a:v:it's", "a::one & two", "b::<raw>"}));
  // The callback's "never" for `f` cannot take effect, since `f` is not among the spots and is
  // left as "A1".
  std::optional<std::string> edited =
      edit_xml_texts(xml, "part", places, [](const XmlTextSpot& s) -> std::optional<std::string> {
        if (s.element == "f") return "never";
        return s.text + "'\"<\n";
      });
  ASSERT_TRUE(edited.has_value());
  // Attribute text escapes `'`, `"`, `<` and a line end (`&#10;`). Element text escapes `"` and
  // `<` but keeps `'` and the line end. The edited CDATA is written back as escaped text.
  EXPECT_EQ(
      *edited,
      "<?xml version=\"1.0\"?><r xmlns:p=\"urn:p\"><a p:v='it&apos;s&apos;&quot;&lt;&#10;' "
      "n=\"keep\">one &amp; two'&quot;&lt;\n</a><f>A1</f><b>&lt;raw&gt;'&quot;&lt;\n</b>  </r>");
  std::vector<XmlTextSpot> again = xml_text_spots(*edited, "part", places);
  ASSERT_EQ(again.size(), 3u);
  EXPECT_EQ(again[0].text, "it's'\"< ");  // a line end in an attribute reads as a blank
  EXPECT_EQ(again[1].text, "one & two'\"<\n");
  // A callback that returns no replacement for any spot makes `edit_xml_texts` return no document
  // at all.
  EXPECT_FALSE(edit_xml_texts(xml, "part", places, [](const XmlTextSpot&) {
                 return std::optional<std::string>();
               }).has_value());
  EXPECT_THROW(xml_text_spots("<r><a></r>", "part", places), std::runtime_error);
}

}  // namespace
}  // namespace veilwright
