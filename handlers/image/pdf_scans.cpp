#include "handlers/image/pdf_scans.h"

#include <algorithm>
#include <memory>

#include "handlers/image/recognised_text.h"
#include "handlers/image/scan_copy.h"
#include "handlers/pdf/mupdf_context.h"
#include "handlers/pdf/page_read.h"

namespace veilwright {

namespace {

// All MuPDF may hold for the file, as when it reads the text.
constexpr std::size_t kBudget = std::size_t{1} << 30;

}  // namespace

namespace {

// A page to recognise, or a reason it was not; with `text_layer`, words
// there are the text layer's and are dropped.
void read_into(ScannedPage& scanned, fz_context* ctx, pdf_page* page, const OcrSettings& ocr,
               std::unique_ptr<Recogniser>& recogniser, const std::vector<BoxRect>& text_layer) {
  if (!recogniser) recogniser = std::make_unique<Recogniser>(ocr.languages);
  try {
    RecognisedPage read = render_and_read(ctx, page, ocr, *recogniser);
    drop_words_in(ctx, page, text_layer, read);
    scanned.read = std::move(read);
  } catch (const MupdfError& e) {
    if (e.out_of_memory()) throw;
    scanned.failure = std::string("页面无法渲染：") + e.what();
  } catch (const std::runtime_error& e) {
    scanned.failure = e.what();
  }
}

}  // namespace

std::vector<ScannedPage> scanned_pages(std::string_view pdf, const std::vector<bool>& blank,
                                       const OcrSettings* ocr) {
  std::vector<ScannedPage> found;
  if (!ocr && std::find(blank.begin(), blank.end(), true) == blank.end()) return found;
  MupdfContext mupdf(kBudget);
  fz_context* ctx = mupdf.get();
  OwnedDocument doc(ctx, open_pdf_bytes(ctx, pdf));
  if (guarded(ctx, [&] { return pdf_needs_password(ctx, doc.get()); })) return found;
  const int count = guarded(ctx, [&] { return pdf_count_pages(ctx, doc.get()); });
  std::unique_ptr<Recogniser> recogniser;
  for (std::size_t index = 0; index < blank.size() && index < static_cast<std::size_t>(count);
       ++index) {
    // Without recognition a page with text is no concern here.
    if (!blank[index] && !ocr) continue;
    try {
      OwnedPage page(ctx, guarded(ctx, [&] {
                       return pdf_load_page(ctx, doc.get(), static_cast<int>(index));
                     }));
      const PageContent content = read_page(ctx, page.get(), false, !blank[index]);
      ScannedPage scanned{index, std::nullopt, {}, false};
      if (blank[index]) {
        if (content.boxes.has_visible_text() || !content.has_image) continue;
        if (ocr) read_into(scanned, ctx, page.get(), *ocr, recogniser, {});
      } else {
        if (!is_mixed_page(content)) continue;
        scanned.has_text = true;
        read_into(scanned, ctx, page.get(), *ocr, recogniser, text_layer_rects(content.boxes));
      }
      found.push_back(std::move(scanned));
    } catch (const MupdfError& e) {
      if (e.out_of_memory()) throw;
      // A page MuPDF cannot load is counted by the text reading already.
    }
  }
  return found;
}

namespace {

bool is_blank(const std::string& text) {
  for (char c : text)
    if (c != ' ' && c != '\n' && c != '\r' && c != '\t' && c != '\f') return false;
  return true;
}

std::string page_list(const std::vector<std::size_t>& pages) {
  constexpr std::size_t kListed = 10;
  std::string list;
  for (std::size_t i = 0; i < pages.size() && i < kListed; ++i)
    list += (i ? "、" : "") + std::to_string(pages[i] + 1);
  if (pages.size() > kListed) list += "…";
  return list;
}

}  // namespace

std::vector<RecognisedPdfPage> read_scanned_pages(const HandlerInput& in,
                                                  std::vector<std::string>& pages,
                                                  HandlerResult& result) {
  std::vector<RecognisedPdfPage> recognised;
  std::vector<bool> blank(pages.size());
  for (std::size_t i = 0; i < pages.size(); ++i) blank[i] = is_blank(pages[i]);
  const OcrSettings ocr = ocr_settings_from(in.cfg);
  if (!ocr.enabled && std::find(blank.begin(), blank.end(), true) == blank.end()) return recognised;
  std::vector<ScannedPage> scanned;
  try {
    scanned = scanned_pages(in.bytes, blank, ocr.enabled ? &ocr : nullptr);
  } catch (const MupdfError& e) {
    if (e.out_of_memory()) throw;
    return recognised;
  }
  std::vector<std::size_t> unread;
  std::int64_t read = 0, low = 0;
  for (ScannedPage& page : scanned) {
    if (!page.read && page.has_text) {
      result.notes.push_back("第 " + std::to_string(page.index + 1) + " 页的图片未识别：" +
                             page.failure);
      continue;
    }
    if (!page.read) {
      if (!page.failure.empty())
        result.notes.push_back("第 " + std::to_string(page.index + 1) + " 页" + page.failure);
      unread.push_back(page.index);
      continue;
    }
    ++read;
    if (!page.read->words.empty() && page.read->mean_confidence < ocr.min_confidence) {
      ++low;
      result.notes.push_back("第 " + std::to_string(page.index + 1) + " 页识别置信度低（平均 " +
                             std::to_string(page.read->mean_confidence) + "），可能有未识别的内容");
    }
    std::vector<std::size_t> starts, ends;
    const std::string text = page_text(*page.read, starts, ends);
    std::size_t offset = 0;
    if (!page.has_text) {
      pages[page.index] = text;
    } else if (!text.empty()) {
      pages[page.index] += "\n\n";
      offset = pages[page.index].size();
      pages[page.index] += text;
    }
    recognised.push_back({page.index, std::move(*page.read), offset});
  }
  if (ocr.enabled) {
    result.ocr_pages = read;
    result.ocr_low_confidence_pages = low;
  }
  if (!unread.empty()) {
    result.pages_not_recognised = static_cast<std::int64_t>(unread.size());
    result.notes.push_back(std::to_string(unread.size()) + " 页没有文字层，未做识别（第 " +
                           page_list(unread) + " 页）");
  }
  return recognised;
}

void place_recognised_findings(const std::vector<std::string>& pages,
                               const std::vector<RecognisedPdfPage>& recognised,
                               const std::vector<AppliedSpan>& applied,
                               std::vector<Finding>& findings) {
  if (recognised.empty()) return;
  WordLocator locator;
  std::size_t base = 0, next = 0;
  for (std::size_t i = 0; i < pages.size() && next < recognised.size(); ++i) {
    if (recognised[next].index == i) {
      const RecognisedPdfPage& page = recognised[next++];
      locator.add_page(page.words, base + page.offset, static_cast<std::int64_t>(i + 1));
    }
    base += pages[i].size() + 2;  // the blank line that joins the pages
  }
  for (std::size_t i = 0; i < findings.size() && i < applied.size(); ++i)
    locator.locate(findings[i], applied[i], true, nullptr);
}

}  // namespace veilwright
