/*
 * Finds the PDF pages whose extracted text is blank but which carry an image. With recognition on,
 * it renders and reads them so that their text takes the place of the blank page text.
 * scanned_pages does the MuPDF work on the listed page indexes with a single recogniser built on
 * first need. read_scanned_pages picks the blank pages, calls scanned_pages and turns what comes
 * back into notes and counters. Running out of memory always propagates; any other MuPDF failure
 * of the whole pass leaves the page texts unchanged.
 */
#include "handlers/image/pdf_scans.h"

#include <memory>

#include "handlers/image/scan_copy.h"
#include "handlers/pdf/mupdf_context.h"
#include "handlers/pdf/page_read.h"

namespace veilwright {

namespace {

// All MuPDF may hold for the file, as when it reads the text.
constexpr std::size_t kBudget = std::size_t{1} << 30;

}  // namespace

std::vector<ScannedPage> scanned_pages(std::string_view pdf, const std::vector<std::size_t>& empty,
                                       const OcrSettings* ocr) {
  std::vector<ScannedPage> found;
  // No blank pages means MuPDF is never opened.
  if (empty.empty()) return found;
  MupdfContext mupdf(kBudget);
  fz_context* ctx = mupdf.get();
  OwnedDocument doc(ctx, open_pdf_bytes(ctx, pdf));
  // A file that needs a password yields no pages here.
  if (guarded(ctx, [&] { return pdf_needs_password(ctx, doc.get()); })) return found;
  const int count = guarded(ctx, [&] { return pdf_count_pages(ctx, doc.get()); });
  std::unique_ptr<Recogniser> recogniser;
  for (std::size_t index : empty) {
    // read_scanned_pages passes indexes in ascending order, so the first one past the page count
    // ends the loop.
    if (index >= static_cast<std::size_t>(count)) break;
    try {
      OwnedPage page(ctx, guarded(ctx, [&] {
                       return pdf_load_page(ctx, doc.get(), static_cast<int>(index));
                     }));
      const PageContent content = read_page(ctx, page.get(), false, false);
      // Only pages with no visible text and at least one image count as scanned; a page with
      // neither is left out of every count.
      if (content.boxes.has_visible_text() || !content.has_image) continue;
      // With recognition off the page is still listed, unread and without a failure, so the caller
      // counts it as not recognised.
      ScannedPage scanned{index, std::nullopt, {}};
      if (ocr) {
        // The recogniser is built for the first page that needs it and reused for the rest.
        if (!recogniser) recogniser = std::make_unique<Recogniser>(ocr->languages);
        try {
          scanned.read = render_and_read(ctx, page.get(), *ocr, *recogniser);
        } catch (const MupdfError& e) {
          if (e.out_of_memory()) throw;
          // A failure to render or recognise, other than running out of memory, marks this page
          // unread with its reason, and the pass goes on.
          scanned.failure = std::string("页面无法渲染：") + e.what();
        } catch (const std::runtime_error& e) {
          scanned.failure = e.what();
        }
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
  // Pages are shown 1-based and at most ten are listed: indexes {0, 2} give "1、3", and an eleventh
  // page adds "…".
  if (pages.size() > kListed) list += "…";
  return list;
}

}  // namespace

void read_scanned_pages(const HandlerInput& in, std::vector<std::string>& pages,
                        HandlerResult& result) {
  std::vector<std::size_t> empty;
  for (std::size_t i = 0; i < pages.size(); ++i)
    if (is_blank(pages[i])) empty.push_back(i);
  if (empty.empty()) return;
  // Settings are parsed here only once a blank page exists, so a bad recognition key fails only at
  // that point.
  const OcrSettings ocr = ocr_settings_from(in.cfg);
  std::vector<ScannedPage> scanned;
  try {
    scanned = scanned_pages(in.bytes, empty, ocr.enabled ? &ocr : nullptr);
  } catch (const MupdfError& e) {
    if (e.out_of_memory()) throw;
    // Any other MuPDF failure leaves every page text as it was and adds no counts.
    return;
  }
  std::vector<std::size_t> unread;
  std::int64_t read = 0, low = 0;
  for (ScannedPage& page : scanned) {
    if (!page.read) {
      if (!page.failure.empty())
        result.notes.push_back("第 " + std::to_string(page.index + 1) + " 页" + page.failure);
      unread.push_back(page.index);
      continue;
    }
    ++read;
    // A page with no words is never counted as low confidence, whatever its mean.
    if (!page.read->words.empty() && page.read->mean_confidence < ocr.min_confidence) {
      ++low;
      result.notes.push_back("第 " + std::to_string(page.index + 1) + " 页识别置信度低（平均 " +
                             std::to_string(page.read->mean_confidence) + "），可能有未识别的内容");
    }
    std::vector<std::size_t> starts, ends;
    // The recognised text takes the blank text's place at the same page index, so later matching
    // sees it there; the word offsets are discarded.
    pages[page.index] = page_text(*page.read, starts, ends);
  }
  // The counters are set only with recognition on, and then even when they are zero.
  if (ocr.enabled) {
    result.ocr_pages = read;
    result.ocr_low_confidence_pages = low;
  }
  if (!unread.empty()) {
    result.pages_not_recognised = static_cast<std::int64_t>(unread.size());
    result.notes.push_back(std::to_string(unread.size()) + " 页没有文字层，未做识别（第 " +
                           page_list(unread) + " 页）");
  }
}

}  // namespace veilwright
