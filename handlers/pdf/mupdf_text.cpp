#include "handlers/pdf/mupdf_text.h"

#include <algorithm>

#include "core/utf8.h"
#include "handlers/pdf/mupdf_context.h"
#include "handlers/pdf/page_read.h"

namespace veilwright {

namespace {

// All MuPDF may hold for the file, as for the PDF copy.
constexpr std::size_t kBudget = std::size_t{1} << 30;

// Nothing when the page cannot be loaded.
std::optional<std::string> page_text(fz_context* ctx, pdf_document* doc, int number) {
  try {
    OwnedPage page(ctx, guarded(ctx, [&] { return pdf_load_page(ctx, doc, number); }));
    std::string text = read_page(ctx, page.get(), true, false).boxes.text();
    while (!text.empty() && text.back() == '\n') text.pop_back();
    return is_valid_utf8(text) ? text : sanitize_utf8(text);
  } catch (const MupdfError& e) {
    if (e.out_of_memory()) throw;
    return std::nullopt;
  }
}

}  // namespace

std::optional<std::vector<std::string>> pdf_page_texts_by_mupdf(std::string_view data) {
  try {
    MupdfContext mupdf(kBudget);
    fz_context* ctx = mupdf.get();
    OwnedDocument doc(ctx, open_pdf_bytes(ctx, data));
    if (guarded(ctx, [&] { return pdf_needs_password(ctx, doc.get()); })) return std::nullopt;
    const int pages = guarded(ctx, [&] { return pdf_count_pages(ctx, doc.get()); });
    if (pages <= 0) return std::nullopt;
    std::vector<std::string> texts;
    texts.reserve(static_cast<std::size_t>(pages));
    // One unreadable page must not cost the others their text.
    int read = 0;
    for (int i = 0; i < pages; ++i) {
      std::optional<std::string> text = page_text(ctx, doc.get(), i);
      read += text ? 1 : 0;
      texts.push_back(text ? std::move(*text) : std::string());
    }
    // Pages that all come out empty are no reading of a file the
    // extractor failed on (a file cut short keeps its pages, not their text).
    if (read == 0 || std::all_of(texts.begin(), texts.end(), [](auto& t) { return t.empty(); }))
      return std::nullopt;
    return texts;
  } catch (const MupdfError&) {
    return std::nullopt;
  }
}

}  // namespace veilwright
