// Small Excel workbooks for tests, built from a few XML parts: the workbook
// with its relationships, the content types, optional shared strings and
// styles, and one worksheet part per sheet whose body the test writes.
#pragma once

#include <string>
#include <vector>

#include "core/config.h"
#include "core/json.h"
#include "handlers/handler.h"
#include "tests/test_util.h"
#include "tests/zip_builder.h"

namespace veilwright::testing_util {

struct SheetFixture {
  std::string title;
  std::string body;  // children of <worksheet>, e.g. "<sheetData>...</sheetData>"
  std::string part;  // file name under xl/worksheets/; "sheet{n}.xml" when empty
};

struct WorkbookFixture {
  std::vector<SheetFixture> sheets;
  std::vector<std::string> shared_strings;  // plain texts
  std::string shared_strings_xml;           // the whole part instead, when set
  // The whole styles part; by default cell format 0 is General and 1 a date
  // (built-in format 14), 2 a custom time format "h:mm:ss", 3 General and 4
  // a date with time (built-in 22).
  std::string styles_xml;
  std::string workbook_pr;  // e.g. <workbookPr date1904="1"/>
  bool calc_chain = false;  // adds xl/calcChain.xml with its relationship
};

std::vector<ZipEntry> xlsx_entries(const WorkbookFixture& book);

// One sheet "名单" whose column A is headed 电话 and holds 13800138000 in
// A2: the default column rules mask it.
WorkbookFixture phone_column_workbook();
std::string write_xlsx(const std::string& path, const WorkbookFixture& book);

// Cell elements.
std::string text_cell(const std::string& ref, const std::string& xml_text, int style = 0);
std::string num_cell(const std::string& ref, const std::string& value, int style = 0);
std::string sst_cell(const std::string& ref, int index, int style = 0);
// A <row> with its number; a sheetData body made of rows.
std::string row(int r, const std::string& cells);
std::string sheet_data(const std::string& rows);

}  // namespace veilwright::testing_util
