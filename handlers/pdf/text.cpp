#include "handlers/pdf/text.h"

#include <poppler/Error.h>
#include <poppler/GlobalParams.h>
#include <poppler/PDFDoc.h>
#include <poppler/Stream.h>
#include <poppler/TextOutputDev.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <stdexcept>

#include "core/text_file.h"
#include "core/utf8.h"

namespace veilwright {

namespace {

// Poppler's messages name byte offsets and operators of the file; they are of
// no use to the user and must not reach the terminal or the window's log.
void drop_poppler_message(ErrorCategory, Goffset, const char*) {}

// The text device hands its output over in pieces with their lengths; a NUL
// inside the page text is kept like any other character.
void append_text(void* stream, const char* text, int len) {
  if (len > 0) static_cast<std::string*>(stream)->append(text, static_cast<std::size_t>(len));
}

std::string trim_page_end(std::string text) {
  // The text layout ends every line with a line feed and the page with a form
  // feed; the caller joins pages with its own separator.
  std::size_t end = text.size();
  while (end > 0 && (text[end - 1] == '\n' || text[end - 1] == '\f' || text[end - 1] == '\r'))
    --end;
  text.resize(end);
  return text;
}

// Nothing when the page's text cannot be extracted.
std::optional<std::string> page_text(PDFDoc& doc, int number) {
  try {
    std::string text;
    // The reading-order layout: neither the raw content-stream order (which
    // may draw an address in pieces, bottom line first) nor the physical
    // layout (which pads with blanks and runs columns side by side).
    TextOutputDev device(&append_text, &text, /*physLayoutA=*/false, /*fixedPitchA=*/0,
                         /*rawOrderA=*/false);
    if (!device.isOk()) return std::nullopt;
    // The whole media box, not only the crop box a viewer shows: text outside
    // the visible area is still in the file and may hold items.
    doc.displayPage(&device, number, 72, 72, 0, /*useMediaBox=*/true, /*crop=*/false,
                    /*printing=*/false);
    text = trim_page_end(std::move(text));
    if (!is_valid_utf8(text)) text = sanitize_utf8(text);
    return text;
  } catch (const std::exception&) {
    // One unreadable page must not cost the others their text.
    return std::nullopt;
  }
}

std::string open_failure(int code) {
  switch (code) {
    case errEncrypted:
      return "文档已加密，需要打开密码";
    case errOpenFile:
      return "无法打开文件";
    default:
      return "无法解析 PDF 文档结构（不是 PDF 文件或文件已损坏）";
  }
}

}  // namespace

void ensure_pdf_support() {
  static const std::string problem = []() -> std::string {
    try {
      setErrorCallback(&drop_poppler_message);
      if (!globalParams) globalParams = std::make_unique<GlobalParams>();
      return {};
    } catch (const std::exception& e) {
      return std::string("无法初始化 poppler：") + e.what();
    }
  }();
  if (!problem.empty()) throw std::runtime_error(problem);
}

std::vector<std::string> pdf_page_texts(const std::string& path) {
  // Reading the bytes ourselves gives a clear message for a missing or
  // unreadable file, which poppler would only report as "cannot open".
  return pdf_page_texts_of(read_file_bytes(path));
}

std::vector<std::string> pdf_page_texts_of(std::string_view data, std::vector<int>* unreadable) {
  ensure_pdf_support();
  // The stream reads `data` in place; the document (which owns the stream)
  // is gone before this function returns.
  auto* stream = new MemStream(data.data(), 0, static_cast<Goffset>(data.size()), Object(objNull));
  PDFDoc doc(stream);
  if (!doc.isOk()) throw std::runtime_error(open_failure(doc.getErrorCode()));
  // A catalog without a readable page tree gives no pages although the file
  // may hold some; that is a damaged document, not an empty one.
  const int count = doc.getNumPages();
  if (count <= 0) throw std::runtime_error("无法读取页面列表（没有可读的页面）");
  return collect_page_texts(
      count,
      [&doc](int number) -> std::optional<std::string> {
        // The page tree may announce more pages than it leads to.
        if (!doc.getPage(number)) return std::nullopt;
        return page_text(doc, number);
      },
      unreadable);
}

std::vector<std::string> collect_page_texts(
    int count, const std::function<std::optional<std::string>(int)>& read,
    std::vector<int>* unreadable) {
  std::vector<std::string> texts;
  texts.reserve(static_cast<std::size_t>(std::max(count, 0)));
  int failed = 0;
  for (int number = 1; number <= count; ++number) {
    std::optional<std::string> text = read(number);
    if (!text) {
      ++failed;
      if (unreadable) unreadable->push_back(number);
    }
    texts.push_back(text ? std::move(*text) : std::string());
  }
  if (count > 0 && failed == count)
    throw std::runtime_error("无法读取页面列表（列出的页面均无法读取）");
  return texts;
}

}  // namespace veilwright
