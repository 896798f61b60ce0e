// The benchmark workbook: one sheet of 20 columns by 10,000 rows (a header
// row and 9,999 rows of data, 200,000 cells) mixing whole and fractional
// numbers, dates, truth values, mobile numbers stored as numbers and as
// text, e-mail addresses, IP addresses, ID-like numbers and plain Chinese
// and Latin text, mostly as shared strings, some inline. Generated in code,
// the same every time.
#pragma once

#include <cstddef>
#include <string>

namespace veilwright::bench {

struct XlsxCorpusInfo {
  std::size_t cells = 0;
  std::size_t sheet_xml_bytes = 0;    // inflated size of the worksheet part
  std::size_t strings_xml_bytes = 0;  // inflated size of the shared strings
};

// Writes the workbook to `path`.
XlsxCorpusInfo write_xlsx_corpus(const std::string& path);

}  // namespace veilwright::bench
