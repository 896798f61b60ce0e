/*
 * Reads a PDF's text page by page, joins the pages with blank lines, detects and redacts over the
 * whole text, and writes it as a text file unless dry_run. Any failure comes back as a message in
 * the result, with no findings.
 */
#include "handlers/pdf.h"

#include <exception>
#include <utility>

#include "core/text_file.h"
#include "handlers/pdf_text.h"

namespace veilwright {

namespace {

std::string join_pages(const std::vector<std::string>& pages) {
  // Two separator bytes for each gap between pages, so three 10-byte pages reserve 34.
  std::size_t size = pages.empty() ? 0 : 2 * (pages.size() - 1);
  for (const auto& p : pages) size += p.size();
  std::string text;
  text.reserve(size);
  for (std::size_t i = 0; i < pages.size(); ++i) {
    if (i > 0) text += "\n\n";
    text += pages[i];
  }
  return text;
}

}  // namespace

HandlerResult process_pdf(const std::string& in_path, const std::string& out_txt_path,
                          const RuleEngine& engine, bool dry_run) {
  try {
    ensure_pdf_support();
  } catch (const std::exception& e) {
    return {{}, std::string("缺少 PDF 支持：") + e.what()};
  }
  try {
    const std::string text = join_pages(pdf_page_texts(in_path));
    auto [redacted, findings] = engine.apply_redaction(text, engine.detect(text));
    if (!dry_run) write_text_file(out_txt_path, redacted);
    return {std::move(findings), {}};
  } catch (const std::exception& e) {
    return {{}, std::string("PDF 解析失败：") + e.what()};
  } catch (...) {
    return {{}, "PDF 解析失败：未知错误"};
  }
}

}  // namespace veilwright
