/*
 * Builds the XML parts of a minimal Excel workbook as ZIP entries for tests. The cell and row
 * helpers return fragments that a test joins into a SheetFixture body. xlsx_entries walks the
 * sheets once and grows the workbook's sheet list, its relationships and the content-type
 * overrides in step, so each worksheet gets a matching rId, sheetId and part name. The styles part
 * is always written; shared strings and the calculation chain are written only when requested.
 * write_xlsx passes the entries to write_zip.
 */
#include "tests/xlsx_fixture.h"

#include "handlers/xlsx/xlsx.h"

namespace veilwright::testing_util {

namespace {

const char* kMainNs = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
const char* kRelNs = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
const char* kPkgRelNs = "http://schemas.openxmlformats.org/package/2006/relationships";

std::string style_attr(int style) {
  // Style 0 emits no s attribute, so the cell falls back to cell format 0; style 2 gives ` s="2"`.
  return style ? " s=\"" + std::to_string(style) + "\"" : std::string();
}

// Its five xf entries are indexed 0 to 4, which is the range the style argument of the cell
// helpers refers to; numFmtId 164 points at the custom format declared just above.
const char* kDefaultStyles =
    "<styleSheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
    "<numFmts count=\"1\"><numFmt numFmtId=\"164\" formatCode=\"h:mm:ss\"/></numFmts>"
    "<cellXfs count=\"5\"><xf numFmtId=\"0\"/><xf numFmtId=\"14\"/><xf numFmtId=\"164\"/>"
    "<xf numFmtId=\"0\"/><xf numFmtId=\"22\"/></cellXfs></styleSheet>";

}  // namespace

std::string text_cell(const std::string& ref, const std::string& xml_text, int style) {
  // xml_text is spliced in verbatim, so the caller must pass already escaped XML. An inline string
  // needs no shared strings part.
  return "<c r=\"" + ref + "\"" + style_attr(style) + " t=\"inlineStr\"><is><t>" + xml_text +
         "</t></is></c>";
}

std::string num_cell(const std::string& ref, const std::string& value, int style) {
  // With no t attribute, the cell holds a number. value is written verbatim, for example "45000".
  return "<c r=\"" + ref + "\"" + style_attr(style) + "><v>" + value + "</v></c>";
}

// t="s" makes index a zero-based position in the shared strings part. xlsx_entries writes that
// part only when shared strings are given.
std::string sst_cell(const std::string& ref, int index, int style) {
  return "<c r=\"" + ref + "\"" + style_attr(style) + " t=\"s\"><v>" + std::to_string(index) +
         "</v></c>";
}

std::string row(int r, const std::string& cells) {
  return "<row r=\"" + std::to_string(r) + "\">" + cells + "</row>";
}

std::string sheet_data(const std::string& rows) { return "<sheetData>" + rows + "</sheetData>"; }

std::vector<ZipEntry> xlsx_entries(const WorkbookFixture& book) {
  std::string types =
      "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>"
      "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
      "<Default Extension=\"rels\" "
      "ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
      "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
      "<Override PartName=\"/xl/workbook.xml\" "
      "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/"
      ">";
  // sheets and rels keep growing past the loop, and rels is closed only after the optional parts
  // have added their relationships.
  std::string sheets, rels = std::string("<Relationships xmlns=\"") + kPkgRelNs + "\">";
  std::vector<ZipEntry> parts;
  for (std::size_t i = 0; i < book.sheets.size(); ++i) {
    const SheetFixture& s = book.sheets[i];
    // Default names count from one, so an unnamed third sheet becomes sheet3.xml.
    std::string file = s.part.empty() ? "sheet" + std::to_string(i + 1) + ".xml" : s.part;
    // The same i + 1 yields the rId, the sheetId and the default file name, which ties each sheet
    // element to its relationship; i = 0 gives rId1, sheetId 1 and sheet1.xml.
    std::string id = "rId" + std::to_string(i + 1);
    sheets += "<sheet name=\"" + s.title + "\" sheetId=\"" + std::to_string(i + 1) + "\" r:id=\"" +
              id + "\"/>";
    rels +=
        "<Relationship Id=\"" + id +
        "\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet\" "
        "Target=\"worksheets/" +
        file + "\"/>";
    types += "<Override PartName=\"/xl/worksheets/" + file +
             "\" "
             "ContentType=\"application/"
             "vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml\"/>";
    // Worksheet parts are collected in parts so that the fixed package entries come before them in
    // the output.
    parts.emplace_back("xl/worksheets/" + file,
                       std::string("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
                                   "<worksheet xmlns=\"") +
                           kMainNs + "\" xmlns:r=\"" + kRelNs + "\">" + s.body + "</worksheet>");
  }
  // The ids rIdS, rIdT and rIdC end in a letter, so they never equal the numbered rIdN given to
  // sheets.
  rels +=
      "<Relationship Id=\"rIdS\" "
      "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles\" "
      "Target=\"styles.xml\"/>";
  types +=
      "<Override PartName=\"/xl/styles.xml\" "
      "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml\"/>";
  // An empty styles_xml selects the five-format default sheet.
  parts.emplace_back("xl/styles.xml", book.styles_xml.empty() ? kDefaultStyles : book.styles_xml);
  // Either a text list or a whole part triggers the shared strings part; when both are set,
  // shared_strings_xml is used.
  if (!book.shared_strings.empty() || !book.shared_strings_xml.empty()) {
    std::string sst = book.shared_strings_xml;
    if (sst.empty()) {
      sst = std::string("<sst xmlns=\"") + kMainNs + "\" count=\"" +
            std::to_string(book.shared_strings.size()) + "\">";
      // Texts are wrapped unescaped, and count equals the number of texts.
      for (const std::string& t : book.shared_strings) sst += "<si><t>" + t + "</t></si>";
      sst += "</sst>";
    }
    rels +=
        "<Relationship Id=\"rIdT\" "
        "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/"
        "sharedStrings\" Target=\"sharedStrings.xml\"/>";
    types +=
        "<Override PartName=\"/xl/sharedStrings.xml\" "
        "ContentType=\"application/"
        "vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml\"/>";
    parts.emplace_back("xl/sharedStrings.xml", sst);
  }
  if (book.calc_chain) {
    rels +=
        "<Relationship Id=\"rIdC\" "
        "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/calcChain\" "
        "Target=\"calcChain.xml\"/>";
    types +=
        "<Override PartName=\"/xl/calcChain.xml\" "
        "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.calcChain+xml\"/"
        ">";
    // The chain always holds one entry, A1 with i="1", whatever the sheets contain.
    parts.emplace_back("xl/calcChain.xml", std::string("<calcChain xmlns=\"") + kMainNs +
                                               "\"><c r=\"A1\" i=\"1\"/></calcChain>");
  }
  rels += "</Relationships>";
  types += "</Types>";

  // Order: content types, package rels, workbook, workbook rels, the collected parts, then app.xml
  // last.
  std::vector<ZipEntry> entries;
  entries.emplace_back("[Content_Types].xml", types);
  entries.emplace_back(
      "_rels/.rels",
      std::string("<Relationships xmlns=\"") + kPkgRelNs +
          "\"><Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/"
          "officeDocument/2006/relationships/officeDocument\" Target=\"xl/workbook.xml\"/>"
          "</Relationships>");
  entries.emplace_back("xl/workbook.xml", std::string("<workbook xmlns=\"") + kMainNs +
                                              "\" xmlns:r=\"" + kRelNs + "\">" + book.workbook_pr +
                                              "<sheets>" + sheets + "</sheets></workbook>");
  entries.emplace_back("xl/_rels/workbook.xml.rels", rels);
  for (ZipEntry& p : parts) entries.push_back(std::move(p));
  // app.xml gets no relationship and no content-type override; it is only placed in the archive.
  entries.emplace_back("docProps/app.xml",
                       "<Properties><Application>test</Application></Properties>");
  return entries;
}

std::string write_xlsx(const std::string& path, const WorkbookFixture& book) {
  return write_zip(path, xlsx_entries(book));
}

WorkbookFixture phone_column_workbook() {
  WorkbookFixture book;
  book.sheets.push_back(
      {"名单", sheet_data(row(1, text_cell("A1", "电话")) + row(2, text_cell("A2", "13800138000"))),
       ""});
  return book;
}

}  // namespace veilwright::testing_util
