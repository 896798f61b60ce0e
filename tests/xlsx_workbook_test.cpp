// The workbook reader and writer: values of every kind, sheet order, the
// cells that are visited, and what a save changes and leaves alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <map>

#include "core/config.h"
#include "handlers/xlsx/coords.h"
#include "handlers/xlsx/workbook.h"
#include "handlers/xlsx/xlsx.h"
#include "tests/test_util.h"
#include "tests/xlsx_fixture.h"

namespace veilwright {
namespace {

using namespace testing_util;

// Limits shared by every open in this file, the same call the handler tests use when reading a
// copy back.
const PackageLimits kLimits = package_limits_for(20);

// Keys each stored cell by its A1-style coordinate, so cells absent from the XML never appear in
// the map.
std::map<std::string, std::string> texts_of(const XlsxSheet& sheet) {
  std::map<std::string, std::string> out;
  for (const XlsxCell& c : sheet.cells()) out[cell_coordinate(c.row, c.col)] = sheet.text(c);
  return out;
}

// Linear search over stored cells; returns null when the coordinate has no stored cell.
const XlsxCell* find_cell(const XlsxSheet& sheet, const std::string& coord) {
  for (const XlsxCell& c : sheet.cells())
    if (cell_coordinate(c.row, c.col) == coord) return &c;
  return nullptr;
}

TEST(XlsxWorkbook, ReadsEveryKindOfCellValue) {
  WorkbookFixture book;
  // The second string is split over two runs and carries a phonetic reading; "Hello " joins the
  // runs, keeps the preserved trailing blank and leaves the reading out.
  book.shared_strings_xml =
      "<sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
      "<si><t>plain</t></si>"
      "<si><r><t>Hel</t></r><r><rPr><b/></rPr><t xml:space=\"preserve\">lo </t></r>"
      "<rPh sb=\"0\" eb=\"1\"><t>ヘロ</t></rPh></si></sst>";
  book.sheets.push_back(
      {"数据",
       sheet_data(row(1, sst_cell("A1", 0) + sst_cell("B1", 1) + text_cell("C1", "a &amp; b") +
                             num_cell("D1", "42") + num_cell("E1", "-7") + num_cell("F1", "0.1") +
                             num_cell("G1", "1.5E-3") + num_cell("H1", "13812345678") +
                             "<c r=\"I1\" t=\"b\"><v>1</v></c><c r=\"J1\" t=\"e\"><v>#N/A</v></c>" +
                             num_cell("K1", "45306", 1) + num_cell("L1", "0.5625", 2) +
                             "<c r=\"M1\"><f>SUM(D1:E1)</f><v>35</v></c>"
                             "<c r=\"N1\" t=\"str\"><f>\"a\"&amp;\"b\"</f><v>ab</v></c>" +
                             text_cell("O1", "line_x000D_end") + "<c r=\"P1\" s=\"1\"/>" +
                             num_cell("Q1", "45306.75", 4) + num_cell("R1", "1E+20") +
                             "<c r=\"S1\" t=\"b\"><v>0</v></c>" + num_cell("T1", "60", 1))),
       ""});
  TempDir dir;
  XlsxWorkbook wb(write_xlsx(dir.str() + "/a.xlsx", book), kLimits);
  ASSERT_EQ(wb.sheets().size(), 1u);
  const XlsxSheet& sheet = wb.sheets()[0];
  EXPECT_EQ(sheet.title(), "数据");
  // Formulas read as "=" and their text rather than stored results, with &amp; unescaped; _x000D_
  // decodes to a carriage return; 1.5E-3 and 1E+20 come out in plain digits; booleans read TRUE or
  // FALSE. Style 2 turns 0.5625 of a day into 13.5 hours, shown as 13:30:00, and serial 60 under a
  // date style reads as the leap day the 1900 system counts.
  const std::map<std::string, std::string> expected = {
      {"A1", "plain"},
      {"B1", "Hello "},
      {"C1", "a & b"},
      {"D1", "42"},
      {"E1", "-7"},
      {"F1", "0.1"},
      {"G1", "0.0015"},
      {"H1", "13812345678"},
      {"I1", "TRUE"},
      {"J1", "#N/A"},
      {"K1", "2024-01-15"},
      {"L1", "13:30:00"},
      {"M1", "=SUM(D1:E1)"},
      {"N1", "=\"a\"&\"b\""},
      {"O1", "line\rend"},
      {"P1", ""},
      {"Q1", "2024-01-15 18:00:00"},
      {"R1", "100000000000000000000"},
      {"S1", "FALSE"},
      {"T1", "1900-02-29"},
  };
  EXPECT_EQ(texts_of(sheet), expected);
  // P1 has a style but no value: it is stored, so it is visited, but its kind is empty and its
  // text blank.
  EXPECT_EQ(find_cell(sheet, "P1")->kind, CellKind::empty);
}

TEST(XlsxWorkbook, Dates1904CountFromTheirOwnEpoch) {
  WorkbookFixture book;
  book.workbook_pr = "<workbookPr date1904=\"1\"/>";
  book.sheets.push_back(
      {"S", sheet_data(row(1, num_cell("A1", "0", 1) + num_cell("B1", "1462", 1))), ""});
  TempDir dir;
  XlsxWorkbook wb(write_xlsx(dir.str() + "/a.xlsx", book), kLimits);
  EXPECT_EQ(texts_of(wb.sheets()[0]),
            (std::map<std::string, std::string>{{"A1", "1904-01-01"}, {"B1", "1908-01-02"}}));
}

TEST(XlsxWorkbook, SheetsComeInWorkbookOrderWhateverTheirPartNames) {
  WorkbookFixture book;
  // The first sheet is given part sheet9.xml and the second sheet1.xml, so any ordering by part
  // name would reverse them.
  book.sheets.push_back({"第二", sheet_data(row(1, num_cell("A1", "2"))), "sheet9.xml"});
  book.sheets.push_back({"First", sheet_data(row(1, num_cell("A1", "1"))), "sheet1.xml"});
  TempDir dir;
  XlsxWorkbook wb(write_xlsx(dir.str() + "/a.xlsx", book), kLimits);
  ASSERT_EQ(wb.sheets().size(), 2u);
  EXPECT_EQ(wb.sheets()[0].title(), "第二");
  EXPECT_EQ(wb.sheets()[0].part_name(), "xl/worksheets/sheet9.xml");
  EXPECT_EQ(wb.sheets()[1].title(), "First");
}

TEST(XlsxWorkbook, VisitsStoredCellsOnlyInRowThenColumnOrder) {
  WorkbookFixture book;
  // The dimension claims A1:B2 and one cell sits at the grid's last row and column, yet only the
  // four stored cells are visited.
  book.sheets.push_back({"S",
                         "<dimension ref=\"A1:B2\"/>" +
                             sheet_data(row(1048576, num_cell("XFD1048576", "9")) +
                                        // Cells without a reference follow the previous one.
                                        "<row r=\"3\"><c><v>1</v></c><c><v>2</v></c></row>" +
                                        row(1, num_cell("A1", "0"))),
                         ""});
  TempDir dir;
  auto start = std::chrono::steady_clock::now();
  XlsxWorkbook wb(write_xlsx(dir.str() + "/a.xlsx", book), kLimits);
  // The time bound guards against reading work that grows with the grid spanned up to XFD1048576
  // rather than with the cells stored.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  const XlsxSheet& sheet = wb.sheets()[0];
  std::vector<std::string> coords;
  for (const XlsxCell& c : sheet.cells()) coords.push_back(cell_coordinate(c.row, c.col));
  // Rows come out sorted although row 1 is last in the XML, and the two reference-less cells of
  // row 3 become A3 and B3.
  EXPECT_EQ(coords, (std::vector<std::string>{"A1", "A3", "B3", "XFD1048576"}));
  // max_row and max_column come from stored cells, not the dimension: 1048576 and 16384, the
  // grid's limits.
  EXPECT_EQ(sheet.max_row(), 1048576u);
  EXPECT_EQ(sheet.max_column(), 16384u);
  // row_span gives a row's range of cell positions; row 3 has two.
  auto [first, last] = sheet.row_span(3);
  EXPECT_EQ(last - first, 2u);
}

TEST(XlsxWorkbook, CellsUnderAMergeKeepTheirValues) {
  // Some programs store labels in a cell that a merge covers (B1 under
  // A1:C1); such a value is a cell like any other and survives a save that
  // changes another cell.
  WorkbookFixture book;
  book.shared_strings = {"Extraordinary Medical Expenses"};
  book.sheets.push_back(
      {"S",
       sheet_data(row(1, text_cell("A1", "top") + sst_cell("B1", 0, 3)) +
                  row(2, text_cell("A2", "below") + num_cell("B2", "7", 3))) +
           "<mergeCells count=\"2\"><mergeCell ref=\"A1:C1\"/><mergeCell ref=\"A2:B2\"/>"
           "</mergeCells>",
       ""});
  TempDir dir;
  XlsxWorkbook wb(write_xlsx(dir.str() + "/a.xlsx", book), kLimits);
  EXPECT_EQ(
      texts_of(wb.sheets()[0]),
      (std::map<std::string, std::string>{
          {"A1", "top"}, {"B1", "Extraordinary Medical Expenses"}, {"A2", "below"}, {"B2", "7"}}));
  // Index 0 is A1, the first cell in visit order.
  wb.sheets()[0].set_text(0, "new");
  std::string out = dir.str() + "/b.xlsx";
  wb.save_as(out);
  XlsxWorkbook again(out, kLimits);
  EXPECT_EQ(
      texts_of(again.sheets()[0]),
      (std::map<std::string, std::string>{
          {"A1", "new"}, {"B1", "Extraordinary Medical Expenses"}, {"A2", "below"}, {"B2", "7"}}));
}

TEST(XlsxWorkbook, NewTextKeepsTheStyleAndEverythingElseStaysByteForByte) {
  WorkbookFixture book;
  book.shared_strings = {"secret", "shared", "other"};
  book.sheets.push_back(
      {"One",
       sheet_data(row(1, num_cell("A1", "45306", 1) + sst_cell("B1", 0)) +
                  row(2, sst_cell("A2", 1) + sst_cell("B2", 1) + sst_cell("C2", 2))),
       ""});
  book.sheets.push_back({"Two", sheet_data(row(1, text_cell("A1", "untouched"))), ""});
  TempDir dir;
  std::string in = write_xlsx(dir.str() + "/a.xlsx", book);
  std::string out = dir.str() + "/out/b.xlsx";
  {
    XlsxWorkbook wb(in, kLimits);
    // Cell indices follow visit order: 0 is A1, 1 is B1, 2 is A2.
    XlsxSheet& one = wb.sheets()[0];
    one.set_text(0, "new <text> & _x0041_");  // A1, a date cell
    one.set_text(1, "masked");                // B1, the only user of "secret"
    one.set_text(2, "masked too");            // A2; B2 still uses "shared"
    wb.save_as(out);
  }
  // The copy has the same entries in the same order as the input.
  EXPECT_EQ(zip_names(out), zip_names(in));
  // Parts no change touches, sheet Two included, must match the input as stored in the zip.
  for (const char* part : {"xl/worksheets/sheet2.xml", "xl/styles.xml", "docProps/app.xml",
                           "xl/workbook.xml", "[Content_Types].xml"}) {
    SCOPED_TRACE(part);
    EXPECT_EQ(zip_read_raw(out, part), zip_read_raw(in, part));
  }
  std::string sst = zip_read(out, "xl/sharedStrings.xml");
  // The shared string only B1 used is gone from the table, while one B2 still uses stays.
  EXPECT_EQ(sst.find("secret"), std::string::npos);
  EXPECT_NE(sst.find("shared"), std::string::npos);

  XlsxWorkbook again(out, kLimits);
  const XlsxSheet& one = again.sheets()[0];
  // The markup characters and the _x0041_ sequence come back literally, so escaping on save
  // round-trips them.
  EXPECT_EQ(texts_of(one), (std::map<std::string, std::string>{{"A1", "new <text> & _x0041_"},
                                                               {"B1", "masked"},
                                                               {"A2", "masked too"},
                                                               {"B2", "shared"},
                                                               {"C2", "other"}}));
  // New text makes A1 an inline string but keeps its date style index 1.
  EXPECT_EQ(find_cell(one, "A1")->style, 1u);
  EXPECT_EQ(find_cell(one, "A1")->kind, CellKind::inline_string);
}

TEST(XlsxWorkbook, HyperlinksOfChangedCellsGoWithTheirRelationships) {
  WorkbookFixture book;
  book.sheets.push_back(
      {"S",
       sheet_data(row(1, text_cell("A1", "x@y.cn") + text_cell("B1", "also linked"))) +
           "<hyperlinks><hyperlink ref=\"A1:B1\" r:id=\"rId7\"/></hyperlinks>",
       ""});
  std::vector<ZipEntry> entries = xlsx_entries(book);
  entries.emplace_back(
      "xl/worksheets/_rels/sheet1.xml.rels",
      "<Relationships xmlns=\"urn:rels\"><Relationship Id=\"rId7\" Type=\"t/hyperlink\" "
      "Target=\"mailto:x@y.cn\" TargetMode=\"External\"/><Relationship Id=\"rId8\" "
      "Type=\"t/comments\" Target=\"../comments1.xml\"/></Relationships>");
  TempDir dir;
  std::string in = write_zip(dir.str() + "/a.xlsx", entries);
  std::string out = dir.str() + "/b.xlsx";
  {
    XlsxWorkbook wb(in, kLimits);
    // B1 lies inside the linked range A1:B1, so changing it affects the whole link.
    wb.sheets()[0].set_text(1, "changed");  // B1, inside the linked range
    wb.save_as(out);
  }
  // Changing one cell of a linked range removes the whole hyperlink and leaves no empty hyperlinks
  // element; only its relationship goes, while rId8 for comments stays.
  std::string sheet = zip_read(out, "xl/worksheets/sheet1.xml");
  EXPECT_EQ(sheet.find("hyperlink"), std::string::npos);
  EXPECT_TRUE(sheet.ends_with("</sheetData></worksheet>"));
  std::string rels = zip_read(out, "xl/worksheets/_rels/sheet1.xml.rels");
  EXPECT_EQ(rels.find("rId7"), std::string::npos);
  EXPECT_NE(rels.find("rId8"), std::string::npos);
}

TEST(XlsxWorkbook, AFormulaGivenTextBecomesATextCellAndTheCalcChainGoes) {
  WorkbookFixture book;
  book.calc_chain = true;
  book.sheets.push_back({"S",
                         sheet_data(row(1,
                                        "<c r=\"A1\" t=\"str\"><f>\"a@b.cn\"</f><v>a@b.cn</v></c>"
                                        "<c r=\"B1\"><f>LEN(A1)</f><v>6</v></c>")),
                         ""});
  TempDir dir;
  std::string in = write_xlsx(dir.str() + "/a.xlsx", book);
  std::string out = dir.str() + "/b.xlsx";
  {
    XlsxWorkbook wb(in, kLimits);
    // Text starting with "=" given to a formula cell is stored as text and not parsed back into a
    // formula.
    wb.sheets()[0].set_text(0, "=\"a*@b.cn\"");
    wb.save_as(out);
  }
  // Dropping the calc chain removes the part, its workbook relationship and its content-type
  // entry, and the workbook asks for full recalculation on load instead.
  std::vector<std::string> names = zip_names(out);
  EXPECT_EQ(std::count(names.begin(), names.end(), "xl/calcChain.xml"), 0);
  EXPECT_EQ(zip_read(out, "xl/_rels/workbook.xml.rels").find("calcChain"), std::string::npos);
  EXPECT_EQ(zip_read(out, "[Content_Types].xml").find("calcChain"), std::string::npos);
  EXPECT_NE(zip_read(out, "xl/workbook.xml").find("fullCalcOnLoad=\"1\""), std::string::npos);
  // The converted cell's stored result goes with its formula; the result
  // of the formula that stays is kept.
  std::string xml = zip_read(out, "xl/worksheets/sheet1.xml");
  // Neither the old formula text nor its stored result keeps the address in the sheet.
  EXPECT_EQ(xml.find("a@b.cn"), std::string::npos);
  EXPECT_NE(xml.find("<v>6</v>"), std::string::npos);

  XlsxWorkbook again(out, kLimits);
  EXPECT_EQ(texts_of(again.sheets()[0]),
            (std::map<std::string, std::string>{{"A1", "=\"a*@b.cn\""}, {"B1", "=LEN(A1)"}}));
  // A1 reads back as an inline string, its formula gone.
  EXPECT_EQ(find_cell(again.sheets()[0], "A1")->kind, CellKind::inline_string);
}

TEST(XlsxWorkbook, SharedFormulasReadPerCellAndSurviveLosingTheirFirstCell) {
  WorkbookFixture book;
  book.sheets.push_back(
      {"S",
       sheet_data(
           row(1,
               num_cell("A1", "1") +
                   "<c r=\"B1\"><f t=\"shared\" ref=\"B1:B3\" si=\"0\">A1*2+$A$1</f><v>3</v></c>") +
           row(2, num_cell("A2", "2") + "<c r=\"B2\"><f t=\"shared\" si=\"0\"/><v>5</v></c>") +
           row(3, num_cell("A3", "3") + "<c r=\"B3\"><f t=\"shared\" si=\"0\"/><v>7</v></c>")),
       ""});
  TempDir dir;
  std::string in = write_xlsx(dir.str() + "/a.xlsx", book);
  std::string out = dir.str() + "/b.xlsx";
  std::map<std::string, std::string> before;
  {
    XlsxWorkbook wb(in, kLimits);
    before = texts_of(wb.sheets()[0]);
    // Dependent cells read the shared formula moved to their own row, with the absolute $A$1 left
    // as is.
    EXPECT_EQ(before["B2"], "=A2*2+$A$1");
    EXPECT_EQ(before["B3"], "=A3*2+$A$1");
    // B1 carries the shared formula's text and range; after it becomes text, B2 and B3 must still
    // read their own formulas in the copy.
    wb.sheets()[0].set_text(1, "text now");  // B1, the cell that holds the formula
    wb.save_as(out);
  }
  XlsxWorkbook again(out, kLimits);
  std::map<std::string, std::string> after = texts_of(again.sheets()[0]);
  before["B1"] = "text now";
  // Apart from B1, every cell reads the same after the save as before it.
  EXPECT_EQ(after, before);
}

TEST(XlsxWorkbook, RefusesDamagedWorkbooksWithAClearMessage) {
  struct Case {
    const char* name;
    std::vector<ZipEntry> entries;
    const char* message;
  };
  // Builds a one-sheet package from raw sheet XML and optional shared strings; without and
  // replaced remove or overwrite one named entry.
  auto one_sheet = [](const std::string& body, std::vector<std::string> sst = {}) {
    WorkbookFixture book;
    book.shared_strings = std::move(sst);
    book.sheets.push_back({"S", body, ""});
    return xlsx_entries(book);
  };
  auto without = [](std::vector<ZipEntry> entries, const std::string& name) {
    std::erase_if(entries, [&](const ZipEntry& e) { return e.name == name; });
    return entries;
  };
  auto replaced = [](std::vector<ZipEntry> entries, const std::string& name,
                     const std::string& data) {
    for (ZipEntry& e : entries)
      if (e.name == name) e.data = data;
    return entries;
  };
  const std::string ok = sheet_data(row(1, num_cell("A1", "1")));
  // Each case expects a fragment of the message; several different damages share the general XML
  // parse failure, and UTF-8 is checked in cell text and in sheet titles alike.
  const std::vector<Case> cases = {
      {"no workbook part", {ZipEntry("docProps/app.xml", "<x/>")}, "缺少工作簿部件"},
      {"a Word document",
       replaced(one_sheet(ok), "xl/workbook.xml", "<w:document xmlns:w=\"urn:w\"/>"),
       "不是 Excel 工作簿"},
      {"mismatched tags",
       one_sheet("<sheetData><row r=\"1\"><c r=\"A1\"><v>1</v></row></sheetData>"), "XML 解析失败"},
      {"truncated sheet",
       replaced(one_sheet(ok), "xl/worksheets/sheet1.xml", "<worksheet><sheetData><row"),
       "XML 解析失败"},
      {"truncated workbook", replaced(one_sheet(ok), "xl/workbook.xml", "<workbook><sheets>"),
       "XML 解析失败"},
      {"missing sheet part", without(one_sheet(ok), "xl/worksheets/sheet1.xml"), "缺少工作表部件"},
      {"shared string out of range", one_sheet(sheet_data(row(1, sst_cell("A1", 5))), {"only"}),
       "超出范围"},
      {"shared string without table", one_sheet(sheet_data(row(1, sst_cell("A1", 0)))), "超出范围"},
      {"reference that does not parse", one_sheet(sheet_data(row(1, num_cell("1A", "1")))),
       "单元格引用无法解析"},
      {"reference off the grid", one_sheet(sheet_data(row(1, num_cell("XFE1", "1")))),
       "单元格引用无法解析"},
      {"number that does not parse", one_sheet(sheet_data(row(1, num_cell("A1", "12abc")))),
       "数值无法解析"},
      {"cell stored twice",
       one_sheet(sheet_data(row(1, num_cell("A1", "1") + num_cell("A1", "2")))), "重复"},
      {"unknown cell type", one_sheet(sheet_data(row(1, "<c r=\"A1\" t=\"zz\"><v>1</v></c>"))),
       "类型未知"},
      {"bad merged range", one_sheet(ok + "<mergeCells><mergeCell ref=\"A1:?\"/></mergeCells>"),
       "合并区域"},
      {"content types malformed", replaced(one_sheet(ok), "[Content_Types].xml", "<Types>"),
       "XML 解析失败"},
      {"content types missing", without(one_sheet(ok), "[Content_Types].xml"),
       "[Content_Types].xml"},
      {"broken UTF-8 in a sheet", one_sheet(sheet_data(row(1, text_cell("A1", "\xE4\xB8")))),
       "UTF-8"},
      {"broken UTF-8 in a sheet title",
       replaced(one_sheet(ok), "xl/workbook.xml",
                "<workbook xmlns:r=\"urn:r\"><sheets><sheet name=\"\xFF\" "
                "r:id=\"rId1\"/></sheets></workbook>"),
       "UTF-8"},
      {"sheet relationships malformed",
       [&] {
         std::vector<ZipEntry> e = one_sheet(ok);
         // A relationships part that stops mid-tag fails parsing even though the sheet itself is
         // well formed.
         e.emplace_back("xl/worksheets/_rels/sheet1.xml.rels", "<Relationships><Relationship");
         return e;
       }(),
       "XML 解析失败"},
      {"two sheets on one part",
       replaced(one_sheet(ok), "xl/workbook.xml",
                "<workbook xmlns:r=\"urn:r\"><sheets><sheet name=\"A\" r:id=\"rId1\"/>"
                "<sheet name=\"B\" r:id=\"rId1\"/></sheets></workbook>"),
       "被重复使用"},
      {"entity declarations in a sheet",
       replaced(one_sheet(ok), "xl/worksheets/sheet1.xml",
                "<!DOCTYPE w [<!ENTITY a \"aaaaaaaa\">]><worksheet><sheetData/></worksheet>"),
       "DTD"},
      {"unknown cell type in a sheet named after an address",
       [&] {
         // Both the sheet title and its part name look like addresses, so the handler check below
         // can show neither reaches the message.
         WorkbookFixture book;
         book.sheets.push_back({"carl@corp-mail.com",
                                sheet_data(row(1, "<c r=\"A1\" t=\"zz\"><v>1</v></c>")),
                                "bob@corp-mail.com.xml"});
         return xlsx_entries(book);
       }(),
       "类型未知"},
      {"entity declarations in the workbook",
       replaced(one_sheet(ok), "xl/workbook.xml", "<!DOCTYPE w [<!ENTITY a \"a\">]><workbook/>"),
       "DTD"},
  };
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case writes its own file, named after the case.
    std::string path = write_zip(dir.str() + "/" + c.name + ".xlsx", c.entries);
    try {
      XlsxWorkbook wb(path, kLimits);
      ADD_FAILURE() << "opened";
    } catch (const std::exception& e) {
      // find checks only that the fragment appears somewhere in the message.
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
  }
  // Through the handler, a reason names parts by position and never holds
  // a sheet's title or an entry's name.
  auto named = std::find_if(cases.begin(), cases.end(), [](const Case& c) {
    return std::string_view(c.name).find("address") != std::string_view::npos;
  });
  ASSERT_NE(named, cases.end());
  std::string bytes = make_zip(named->entries);
  Json cfg = _default_config();
  RuleEngine engine(cfg);
  // Both values of the last flag must give the same kind of message.
  for (bool deep : {false, true}) {
    const std::string error = thrown_text([&] {
      process_xlsx({"a.xlsx", bytes, engine, cfg, kLimits, false, deep});
    });
    EXPECT_NE(error.find("个条目"), std::string::npos) << error;
    EXPECT_EQ(error.find("corp-mail"), std::string::npos) << error;
  }
}

}  // namespace
}  // namespace veilwright
