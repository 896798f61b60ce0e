// XlsxWorkbook: an Excel workbook (.xlsx) opened for redaction. Opening reads
// the package's workbook part and its relationships, the shared strings, the
// number formats and every worksheet (in workbook order, by relationship, not
// by file name), so that any damage shows at open. Cells are changed in
// memory; save_to_bytes gives a new package in which only the parts that
// changed differ from the original.
//
// Not copyable or movable: the sheets point into the workbook. One thread.
#pragma once

#include <string>
#include <vector>

#include "handlers/ooxml/package.h"
#include "handlers/xlsx_number_format.h"
#include "handlers/xlsx_shared_strings.h"
#include "handlers/xlsx_sheet.h"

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

  // Worksheets in workbook order (chart sheets and other kinds left out).
  std::vector<XlsxSheet>& sheets() { return sheets_; }
  const std::vector<XlsxSheet>& sheets() const { return sheets_; }

  // The workbook with its changed cells as the bytes of a package. Besides the changed
  // worksheets: shared strings that only changed cells used are emptied;
  // hyperlinks on changed cells go, with their relationships;
  // when formulas lost their cached results the workbook asks for a full
  // recalculation on load; when a formula cell became text the calculation
  // chain is removed with its relationship and content type. Throws
  // PackageError or XmlError.
  std::string save_to_bytes() const;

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
};

// Empty when this build can read and write workbooks; otherwise the reason.
std::string xlsx_support_problem();

}  // namespace veilwright
