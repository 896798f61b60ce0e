#include "handlers/pdf_text.h"

#include <poppler-document.h>
#include <poppler-global.h>
#include <poppler-page.h>
#include <poppler-version.h>

#include <climits>
#include <memory>
#include <stdexcept>
#include <tuple>

#include "core/text_file.h"
#include "core/utf8.h"

namespace veilwright {

namespace {

// Poppler's messages name byte offsets and operators of the file; they are of
// no use to the user and must not reach the terminal or the window's log.
void drop_poppler_message(const std::string&, void*) {}

std::string trim_page_end(std::string text) {
  // The text layout ends every line with a line feed and the page with a form
  // feed; the caller joins pages with its own separator.
  std::size_t end = text.size();
  while (end > 0 && (text[end - 1] == '\n' || text[end - 1] == '\f' || text[end - 1] == '\r'))
    --end;
  text.resize(end);
  return text;
}

std::string page_text(const poppler::document& doc, int index) {
  try {
    std::unique_ptr<poppler::page> page(doc.create_page(index));
    if (!page) return {};
    // The reading-order layout: neither the raw content-stream order (which
    // may draw an address in pieces, bottom line first) nor the physical
    // layout (which pads with blanks and runs columns side by side).
    poppler::byte_array utf8 =
        page->text(poppler::rectf(), poppler::page::non_raw_non_physical_layout).to_utf8();
    std::string text = trim_page_end(std::string(utf8.begin(), utf8.end()));
    if (!is_valid_utf8(text)) text = sanitize_utf8(text);
    return text;
  } catch (const std::exception&) {
    // One unreadable page must not cost the others their text.
    return {};
  }
}

}  // namespace

void ensure_pdf_support() {
  static const std::string problem = []() -> std::string {
    poppler::set_debug_error_function(&drop_poppler_message, nullptr);
    auto runtime = std::make_tuple(poppler::version_major(), poppler::version_minor());
    auto built = std::make_tuple(static_cast<unsigned>(POPPLER_VERSION_MAJOR),
                                 static_cast<unsigned>(POPPLER_VERSION_MINOR));
    if (runtime < built)
      return "已加载的 poppler " + poppler::version_string() + " 低于构建时的 " + POPPLER_VERSION;
    return {};
  }();
  if (!problem.empty()) throw std::runtime_error(problem);
}

std::vector<std::string> pdf_page_texts(const std::string& path) {
  // Reading the bytes ourselves gives a clear message for a missing or
  // unreadable file, which poppler would only report as "cannot open".
  return pdf_page_texts_of(read_file_bytes(path));
}

std::vector<std::string> pdf_page_texts_of(std::string_view data) {
  ensure_pdf_support();
  if (data.size() > static_cast<std::size_t>(INT_MAX))
    throw std::runtime_error("文件过大，无法作为 PDF 读取");
  // `data` must outlive the document, which reads from it in place.
  std::unique_ptr<poppler::document> doc(
      poppler::document::load_from_raw_data(data.data(), static_cast<int>(data.size())));
  if (!doc) throw std::runtime_error("无法解析 PDF 文档结构（不是 PDF 文件或文件已损坏）");
  // A document that needs a user password has no page tree to read; asking it
  // for its pages would dereference nothing.
  if (doc->is_locked()) throw std::runtime_error("文档已加密，需要打开密码");
  const int count = doc->pages();
  std::vector<std::string> texts;
  texts.reserve(count > 0 ? static_cast<std::size_t>(count) : 0);
  for (int i = 0; i < count; ++i) texts.push_back(page_text(*doc, i));
  return texts;
}

}  // namespace veilwright
