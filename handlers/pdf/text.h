// Text of PDF pages, read with poppler's own document and text device (its
// C++ wrapper cuts a page's text at the first NUL and reads only the crop
// box). This is the only file that talks to the PDF library; poppler's types
// stay out of this header.
//
// Page text follows the library's reading-order analysis (the same layout a
// plain `pdftotext` run gives): text blocks in reading order, one line of the
// page per line of text, blank lines between blocks. The whole media box is
// read, including text outside the crop box that viewers hide.
//
// Poppler reports its diagnostics through a process-wide callback and keeps
// process-wide settings; once ensure_pdf_support() has run the diagnostics
// are dropped, so a damaged file never writes to the terminal. Calls may come
// from any one thread at a time.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace veilwright {

// Makes the PDF library ready for use: silences its diagnostics and sets up
// its process-wide settings. Cheap after the first call. Throws std::runtime_error
// (with a Chinese message) when the library cannot be used.
void ensure_pdf_support();

// One text per page, in page order. A page that holds no text gives "".
// Trailing line breaks and the page's form feed
// are removed, so a page's text never ends in a line feed. Texts are valid
// UTF-8.
// Throws std::runtime_error (Chinese message) when the file cannot be read,
// is not a PDF the library can open, needs a password, or its page list
// cannot be read: no page at all (a catalog without a usable page tree), or
// not one of the pages it announces can be reached or read. When only some
// announced pages cannot be reached, or their text cannot be extracted, they
// give "" and, with `unreadable`, their numbers (counting from 1) are
// appended there.
std::vector<std::string> pdf_page_texts(const std::string& path);

// The same for a document held in memory.
std::vector<std::string> pdf_page_texts_of(std::string_view data,
                                           std::vector<int>* unreadable = nullptr);

// The texts of pages 1 to `count` as `read` gives them; `read` gives nothing
// for a page it cannot reach or extract, which then counts as "" and is
// named in `unreadable`. Throws std::runtime_error when no page can be read.
std::vector<std::string> collect_page_texts(
    int count, const std::function<std::optional<std::string>(int)>& read,
    std::vector<int>* unreadable);

}  // namespace veilwright
