// Small PDFs written byte by byte for tests and benchmarks: pages of
// Helvetica text, optionally encrypted with the standard 40-bit RC4 security
// handler. Cross-reference offsets are computed, so the files are valid unless
// a test damages them on purpose.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace veilwright::testing_util {

// A content stream that shows `lines` (ASCII) in 12 pt Helvetica, one below
// the other from the top of the page, left-aligned at x = 72.
std::string pdf_text_lines(const std::vector<std::string>& lines);

// A content stream that shows `text` at (x, y) in 12 pt Helvetica.
std::string pdf_text_at(double x, double y, const std::string& text);

struct PdfPasswords {
  std::string user;   // needed to open the file; "" opens without asking
  std::string owner;  // restricts copying and printing
};

// A complete PDF of one page per content stream (US Letter, font /F1 =
// Helvetica). With `passwords`, streams are encrypted and copying is
// forbidden in the permissions. `page_entries` is added to every page
// dictionary as it stands (for example "/CropBox [0 600 300 792]").
std::string make_pdf(const std::vector<std::string>& page_contents,
                     const std::optional<PdfPasswords>& passwords = std::nullopt,
                     const std::string& page_entries = "");

}  // namespace veilwright::testing_util
