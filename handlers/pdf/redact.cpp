#include "handlers/pdf/redact.h"

#include <algorithm>
#include <numeric>
#include <optional>
#include <set>

#include "handlers/image/scan_copy.h"
#include "handlers/pdf/mupdf_context.h"
#include "handlers/pdf/objects_sweep.h"
#include "handlers/pdf/page_read.h"
#include "handlers/pdf/page_tree.h"
#include "handlers/pdf/redact_filter.h"
#include "handlers/pdf/residual.h"

namespace veilwright {

namespace {

void add_redaction(fz_context* ctx, pdf_page* page, fz_rect rect) {
  pdf_annot* annot = pdf_create_annot(ctx, page, PDF_ANNOT_REDACT);
  fz_try(ctx) { pdf_set_annot_rect(ctx, annot, rect); }
  fz_always(ctx) { pdf_drop_annot(ctx, annot); }
  fz_catch(ctx) { fz_rethrow(ctx); }
}

// The object numbers of the page's content streams.
std::vector<int> content_streams(fz_context* ctx, pdf_page* page) {
  pdf_obj* contents =
      guarded(ctx, [&] { return pdf_dict_get(ctx, page->obj, PDF_NAME(Contents)); });
  if (!guarded(ctx, [&] { return pdf_is_array(ctx, contents); }))
    return {guarded(ctx, [&] { return pdf_to_num(ctx, contents); })};
  std::vector<int> nums;
  const int n = guarded(ctx, [&] { return pdf_array_len(ctx, contents); });
  for (int i = 0; i < n; ++i)
    nums.push_back(guarded(ctx, [&] { return pdf_to_num(ctx, pdf_array_get(ctx, contents, i)); }));
  return nums;
}

// The page dictionary lists annotations (links and form fields included).
bool has_annotations(fz_context* ctx, pdf_obj* page) {
  return guarded(ctx,
                 [&] { return pdf_array_len(ctx, pdf_dict_get(ctx, page, PDF_NAME(Annots))); }) > 0;
}

// MuPDF's redaction of the page under `boxes`: glyphs, the pixels of images
// and the links and annotations over them.
void redact_with_annotations(fz_context* ctx, pdf_document* doc, pdf_page* page,
                             const std::vector<BoxRect>& boxes) {
  for (const BoxRect& b : boxes) {
    const fz_rect rect{b.x0, b.y0, b.x1, b.y1};
    guarded(ctx, [&] { add_redaction(ctx, page, rect); });
  }
  pdf_redact_options opts{1, PDF_REDACT_IMAGE_PIXELS};
  guarded(ctx, [&] { return pdf_redact_page(ctx, doc, page, &opts); });
}

// Cuts every item out of the page's content; returns the number of items
// (none: the page is left as it was). `before` receives the page's text and
// its items.
std::int64_t redact_page_text(fz_context* ctx, pdf_document* doc, pdf_page* page,
                              const RuleEngine& engine, int number, PdfRedactReport& report,
                              PageBefore& before) {
  const PageContent content = read_page(ctx, page, false, true);
  before.text = content.boxes.text();
  if (!content.boxes.has_visible_text()) {
    if (content.has_image) report.pages_without_text.push_back(number);
    return 0;
  }
  const auto detections = engine.detect(content.boxes.text());
  if (detections.empty()) return 0;
  for (const Detection& d : detections) before.items.emplace_back(d.byte_start, d.byte_end);
  std::vector<BoxRect> boxes;
  std::vector<BoxQuad> quads;
  for (const Detection& d : detections) {
    for (const BoxRect& b : content.boxes.span_boxes(d.start, d.end)) boxes.push_back(b);
    for (const BoxQuad& q : content.boxes.span_quads(d.start, d.end)) quads.push_back(q);
  }
  // A page of text alone takes the one-pass cut; images, links and notes
  // under the boxes need MuPDF's whole redaction, also when the cut meets an
  // image that the text pass did not see (the glyphs are gone by then, the
  // redaction takes the rest). MuPDF's redaction knows upright rectangles
  // only, which on a line at a slant take the words beside the item and the
  // lines next to it: items there are always cut by their quadrilaterals.
  const bool whole = content.has_image || has_annotations(ctx, page->obj);
  const bool image_met = whole ? (quads.empty() ? false : cut_text_under(ctx, doc, page, {}, quads))
                               : cut_text_under(ctx, doc, page, boxes, quads);
  if ((whole || image_met) && !boxes.empty()) redact_with_annotations(ctx, doc, page, boxes);
  return distinct_items(engine, content.boxes.text(), detections);
}

// The redacted form of `text`, or "" when it holds no item; counts the items.
std::string redacted_or_empty(const RuleEngine& engine, const char* raw, std::int64_t& items) {
  const std::string text = raw ? raw : "";
  if (text.empty()) return {};
  const auto detections = engine.detect(text);
  if (detections.empty()) return {};
  auto [redacted, findings] = engine.apply_redaction(text, detections);
  items += static_cast<std::int64_t>(findings.size());
  return redacted;
}

// Redacts one text of every annotation of the list that starts at `first`:
// `get` reads it, `set` writes the redacted text; its appearance is then
// drawn anew from it.
template <class Get, class Set>
void redact_annotation_texts(fz_context* ctx, pdf_annot* first,
                             pdf_annot* (*next)(fz_context*, pdf_annot*), Get get, Set set,
                             const RuleEngine& engine, std::int64_t& items) {
  for (pdf_annot* a = first; a; a = guarded(ctx, [&] { return next(ctx, a); })) {
    const std::string redacted =
        redacted_or_empty(engine, guarded(ctx, [&] { return get(ctx, a); }), items);
    if (redacted.empty()) continue;
    const char* c = redacted.c_str();
    guarded(ctx, [&] {
      set(ctx, a, c);
      pdf_update_annot(ctx, a);
    });
  }
}

// Notes and free-text boxes show their contents, form fields their values,
// each through an appearance drawn from it, so neither the value nor its
// picture may keep the item.
void redact_annotations(fz_context* ctx, pdf_document* doc, pdf_page* page,
                        const RuleEngine& engine, PdfRedactReport& report) {
  redact_annotation_texts(ctx, guarded(ctx, [&] { return pdf_first_annot(ctx, page); }),
                          pdf_next_annot, pdf_annot_contents, pdf_set_annot_contents, engine,
                          report.other_items);
  redact_annotation_texts(
      ctx, guarded(ctx, [&] { return pdf_first_widget(ctx, page); }), pdf_next_widget,
      pdf_annot_field_value,
      [doc](fz_context* c, pdf_annot* w, const char* text) {
        pdf_set_annot_field_value(c, doc, w, text, 1);
      },
      engine, report.other_items);
}

pdf_document* open_readable(fz_context* ctx, std::string_view bytes) {
  pdf_document* doc = nullptr;
  try {
    doc = open_pdf_bytes(ctx, bytes);
  } catch (const MupdfError& e) {
    if (e.out_of_memory()) throw;
    throw PdfCopyError(std::string("无法读取或修复 PDF：") + e.what());
  }
  if (guarded(ctx, [&] { return pdf_needs_password(ctx, doc); })) {
    pdf_drop_document(ctx, doc);
    throw PdfCopyError("文档已加密，需要打开密码");
  }
  return doc;
}

int page_count(fz_context* ctx, pdf_document* doc, const PdfRedactLimits& limits) {
  const int pages = guarded(ctx, [&] { return pdf_count_pages(ctx, doc); });
  if (pages > limits.max_pages)
    throw PdfCopyError("页数过多（" + std::to_string(pages) + " 页，上限 " +
                       std::to_string(limits.max_pages) + " 页）");
  return pages;
}

// Items the engine still finds in a written copy: everything each page
// draws (annotations and form fields included) and every text string and
// metadata stream of the file. On a page, text that `before` (the pages as
// the copy was made from them) held outside its items is no residual.
//
// Only the pages marked in `changed` and those with annotations are read
// again. Any other page was read whole before (it has no annotations, so its
// contents are all it draws) and held no item, and the copy gives it the
// same contents: the save renumbers objects and may compress a stream, but
// never changes what a stream decodes to; the redaction of other pages
// writes what it changes as new objects (filtered forms are instanced,
// blacked-out images are new images, the new resources are the page's own),
// except a content stream filtered in place, and a page sharing one with a
// redacted page is marked too; the sweeps change text strings, metadata
// streams and the texts of marked content, which page text is not drawn
// from. Its text in the copy is the text found clean.
std::int64_t residual_items(fz_context* ctx, std::string_view copy, const RuleEngine& engine,
                            const PdfRedactLimits& limits, const std::vector<bool>& changed,
                            const std::vector<PageBefore>& before) {
  OwnedDocument doc(ctx, open_readable(ctx, copy));
  std::int64_t items = 0;
  const int pages = page_count(ctx, doc.get(), limits);
  for (int i = 0; i < pages; ++i) {
    const bool read_again = static_cast<std::size_t>(i) >= changed.size() || changed[i];
    if (!read_again &&
        !has_annotations(ctx, guarded(ctx, [&] { return pdf_lookup_page_obj(ctx, doc.get(), i); })))
      continue;
    OwnedPage page(ctx, guarded(ctx, [&] { return pdf_load_page(ctx, doc.get(), i); }));
    const PageContent content = read_page(ctx, page.get(), true, false);
    static const PageBefore kNothing;
    items +=
        residual_items_on_page(engine, content.boxes.text(),
                               static_cast<std::size_t>(i) < before.size() ? before[i] : kNothing);
  }
  return items + sweep_objects(ctx, doc.get(), engine, false).items;
}

// The bytes of a file as MuPDF's repair reads them: without the pointer to
// the cross-reference table it rebuilds the table from the objects it finds.
std::string without_xref_pointer(std::string_view bytes) {
  std::string out(bytes);
  const std::size_t at = out.rfind("startxref");
  if (at != std::string::npos) out[at] = 'X';
  return out;
}

// With `repair` the document is read as MuPDF's repair finds it and its page
// tree is rebuilt (a file with which reading it as it stands failed).
PdfRedactResult redact_with(fz_context* ctx, std::string_view bytes, const RuleEngine& engine,
                            const PdfRedactLimits& limits, bool repair) {
  PdfRedactResult result;
  PdfRedactReport& report = result.report;
  const std::string repaired_bytes = repair ? without_xref_pointer(bytes) : std::string();
  if (repair) bytes = repaired_bytes;
  std::vector<std::vector<int>> streams;  // per page: its content streams
  std::set<int> redacted_streams;         // content streams of redacted pages
  std::vector<PageBefore> before;         // per page: its text and items
  {
    OwnedDocument doc(ctx, open_readable(ctx, bytes));
    if (repair) rebuild_page_tree(ctx, doc.get());
    report.repaired = repair || guarded(ctx, [&] { return pdf_was_repaired(ctx, doc.get()); }) != 0;
    const int pages = page_count(ctx, doc.get(), limits);
    report.other_items += clean_marked_content(ctx, doc.get(), engine);
    std::optional<ScanItemReader> scans;
    if (limits.ocr) scans.emplace(*limits.ocr);
    for (int i = 0; i < pages; ++i) {
      OwnedPage page(ctx, guarded(ctx, [&] { return pdf_load_page(ctx, doc.get(), i); }));
      streams.push_back(content_streams(ctx, page.get()));
      before.emplace_back();
      report.removed_per_page.push_back(
          redact_page_text(ctx, doc.get(), page.get(), engine, i + 1, report, before.back()));
      if (scans && !report.pages_without_text.empty() &&
          report.pages_without_text.back() == i + 1) {
        // Read by recognition: no longer a page nobody read.
        const ScanItems found = scans->items_on(ctx, page.get(), engine);
        report.pages_without_text.pop_back();
        if (!found.boxes.empty()) redact_with_annotations(ctx, doc.get(), page.get(), found.boxes);
        report.removed_per_page.back() += found.items;
      }
      if (report.removed_per_page.back() > 0)
        redacted_streams.insert(streams.back().begin(), streams.back().end());
      redact_annotations(ctx, doc.get(), page.get(), engine, report);
    }
    const SweepCounts swept = sweep_objects(ctx, doc.get(), engine, true);
    report.other_items += swept.items;
    report.embedded_files_removed = swept.embedded_files;
    report.javascript_removed = swept.javascript;
    result.pdf = write_pdf_bytes(ctx, doc.get());
  }
  std::vector<bool> changed;
  for (const std::vector<int>& page_streams : streams)
    changed.push_back(std::any_of(page_streams.begin(), page_streams.end(),
                                  [&](int num) { return redacted_streams.count(num) > 0; }));
  report.residual_count = residual_items(ctx, result.pdf, engine, limits, changed, before);
  return result;
}

}  // namespace

std::int64_t PdfRedactReport::page_items() const {
  return std::accumulate(removed_per_page.begin(), removed_per_page.end(), std::int64_t{0});
}

PdfRedactResult redact_pdf_copy(std::string_view bytes, const RuleEngine& engine,
                                const PdfRedactLimits& limits) {
  auto attempt = [&](bool repair) {
    try {
      MupdfContext mupdf(limits.memory_bytes);
      PdfRedactResult result = redact_with(mupdf.get(), bytes, engine, limits, repair);
      result.report.peak_memory_bytes = mupdf.peak_bytes();
      return result;
    } catch (const MupdfError& e) {
      if (e.out_of_memory())
        throw PdfCopyError("处理所需内存超出上限（" +
                           std::to_string(limits.memory_bytes / (1024 * 1024)) + " MB）");
      throw;
    }
  };
  try {
    return attempt(false);
  } catch (const MupdfError& first) {
    // MuPDF stops at damage that its repair or a rebuilt page tree gets past.
    try {
      return attempt(true);
    } catch (const MupdfError&) {
      throw PdfCopyError(std::string("PDF 处理失败：") + first.what());
    }
  }
}

std::vector<std::string> pdf_copy_notes(const PdfRedactReport& report, std::int64_t txt_findings) {
  std::vector<std::string> notes;
  if (report.repaired) notes.push_back("PDF 文件已损坏，脱敏 PDF 由修复后的文档写出");
  for (int page : report.pages_without_text)
    notes.push_back("第 " + std::to_string(page) + " 页没有文字层，未做识别");
  if (report.embedded_files_removed > 0)
    notes.push_back("已从脱敏 PDF 移除嵌入文件 " + std::to_string(report.embedded_files_removed) +
                    " 个");
  if (report.javascript_removed > 0)
    notes.push_back("已从脱敏 PDF 移除 JavaScript " + std::to_string(report.javascript_removed) +
                    " 段");
  const std::int64_t on_pages = report.page_items();
  std::string written =
      "已写出脱敏 PDF，移除 " + std::to_string(on_pages + report.other_items) + " 项";
  if (report.other_items > 0)
    written += "（页面 " + std::to_string(on_pages) + " 项，元数据、书签、链接、注释与表单 " +
               std::to_string(report.other_items) + " 项）";
  notes.push_back(written);
  if (on_pages != txt_findings) {
    std::string per_page = "脱敏 PDF 的页面文字与文本副本不同，逐页移除：";
    bool first = true;
    for (std::size_t i = 0; i < report.removed_per_page.size(); ++i) {
      if (report.removed_per_page[i] == 0) continue;
      per_page += (first ? "" : "，") + std::string("第 ") + std::to_string(i + 1) + " 页 " +
                  std::to_string(report.removed_per_page[i]) + " 项";
      first = false;
    }
    if (first) per_page += "无";
    notes.push_back(per_page);
  }
  if (report.residual_count > 0)
    notes.push_back("脱敏 PDF 中仍检出 " + std::to_string(report.residual_count) + " 项残留");
  return notes;
}

}  // namespace veilwright
