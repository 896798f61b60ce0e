// XlsxWorkbook: an Excel workbook (.xlsx) opened for redaction. Opening reads
// the package's workbook part and its relationships, the shared strings, the
// number formats and every worksheet (in workbook order, by relationship, not
// by file name), so that any damage shows at open. Cells are changed in
// memory; save_to_bytes gives a new package in which only the parts that
// changed differ from the original.
//
// Not copyable or movable: the sheets point into the workbook. One thread.
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "handlers/ooxml/package.h"
#include "handlers/xlsx/number_format.h"
#include "handlers/xlsx/shared_strings.h"
#include "handlers/xlsx/sheet.h"

namespace veilwright {

class XlsxWorkbook {
 public:
  // Throws PackageError, XmlError or std::runtime_error with a message for
  // the user: not a package, no workbook part, a missing or malformed part,
  // a damaged cell.
  XlsxWorkbook(PackageBytes bytes, PackageLimits limits);
  XlsxWorkbook(const std::string& path, PackageLimits limits);
  XlsxWorkbook(const XlsxWorkbook&) = delete;
  XlsxWorkbook& operator=(const XlsxWorkbook&) = delete;

  // Worksheets in workbook order (chart sheets, other kinds and sheet
  // entries without a part left out).
  std::vector<XlsxSheet>& sheets() { return sheets_; }
  const std::vector<XlsxSheet>& sheets() const { return sheets_; }

  // The workbook with its changed cells as the bytes of a package. Besides the changed
  // worksheets: shared strings that only changed cells used are emptied;
  // hyperlinks on changed cells go, with their relationships; stored
  // formula results are kept unless replaced or dropped one by one; the
  // workbook asks for a full recalculation on load when a cell changed in a
  // workbook that has formulas or a stored result changed; when a formula
  // cell became text the calculation chain is removed with its relationship
  // and content type. Throws PackageError or XmlError.
  std::string save_to_bytes() const;

  // The shared strings as read; per index, how the cells use them (see
  // XlsxSheet::note_shared_string_use: 0 no cell, 1 a cell that stays, 2
  // only cells that are rewritten, whose strings the save empties).
  const SharedStrings& shared_strings() const { return strings_; }
  std::vector<std::uint8_t> shared_string_use() const;
  // Gives shared string `index` (one no cell shows) a new plain text for
  // the next save.
  void set_shared_string(std::size_t index, std::string text);

  // The package as read, and the workbook part's name and bytes.
  const OoxmlPackage& package() const { return package_; }
  const std::string& workbook_part() const { return workbook_part_; }
  const std::string& workbook_xml() const { return workbook_xml_; }

  // Gives the part `name` (one of the package's) new bytes for the next
  // save. The save's own edits of that part (relationships, the workbook's
  // calculation settings, content types) start from these bytes; worksheet
  // parts are changed through their sheets, not here.
  void replace_part(const std::string& name, std::string bytes);

  // save_to_bytes written to `out_path` (folders created, temporary file
  // renamed into place).
  void save_as(const std::string& out_path) const;

 private:
  std::string find_workbook_part() const;
  void load();

  OoxmlPackage package_;
  std::string workbook_part_;
  std::string workbook_xml_;
  std::string calc_chain_part_;
  SharedStrings strings_;
  std::vector<DateStyle> date_styles_;
  std::vector<XlsxSheet> sheets_;
  std::map<std::size_t, std::string> string_texts_;                      // by shared-string index
  std::map<std::string, std::pair<std::string, std::string>> replaced_;  // folded name ->
                                                                         // (name, bytes)
  std::string part_bytes(const std::string& name) const;
};

// Empty when this build can read and write workbooks; otherwise the reason.
std::string xlsx_support_problem();

}  // namespace veilwright
