#include "handlers/pdf/pdf.h"

#include <exception>
#include <stdexcept>
#include <utility>

#include "handlers/image/pdf_scans.h"
#include "handlers/pdf/mupdf_text.h"
#include "handlers/pdf/text.h"

namespace veilwright {

namespace {

std::string join_pages(const std::vector<std::string>& pages) {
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

// One log line for the pages that the page tree announces but does not lead
// to; the copy holds an empty text in their place.
std::string unreadable_pages_note(const std::vector<int>& pages) {
  constexpr std::size_t kListed = 10;
  std::string list;
  for (std::size_t i = 0; i < pages.size() && i < kListed; ++i)
    list += (i ? "、" : "") + std::to_string(pages[i]);
  if (pages.size() > kListed) list += "…";
  return "有 " + std::to_string(pages.size()) + " 页无法读取（第 " + list + " 页），按空白页处理";
}

}  // namespace

HandlerResult process_pdf(const HandlerInput& in) {
  try {
    ensure_pdf_support();
  } catch (const std::exception& e) {
    throw std::runtime_error(std::string("缺少 PDF 支持：") + e.what());
  }
  HandlerResult result;
  try {
    std::vector<int> unreadable;
    std::vector<std::string> pages;
    try {
      pages = pdf_page_texts_of(in.bytes, &unreadable);
    } catch (const std::runtime_error& e) {
      // MuPDF repairs what the extractor gives up on; its error stands
      // when MuPDF cannot read the file either.
      auto by_mupdf = pdf_page_texts_by_mupdf(in.bytes);
      if (!by_mupdf) throw;
      pages = std::move(*by_mupdf);
      result.notes.push_back(std::string("PDF 文字提取失败（") + e.what() +
                             "），已改用 MuPDF 的结构化文本");
    }
    // Pages that are only a picture: recognised in recognition mode, and
    // never passed off as empty otherwise.
    read_scanned_pages(in, pages, result);
    const std::string text = join_pages(pages);
    if (!unreadable.empty()) result.notes.push_back(unreadable_pages_note(unreadable));
    auto [redacted, findings] = in.engine.apply_redaction(text, in.engine.detect(text));
    result.findings = std::move(findings);
    if (!in.dry_run) result.copy = std::move(redacted);
  } catch (const std::exception& e) {
    throw std::runtime_error(std::string("PDF 解析失败：") + e.what());
  } catch (...) {
    throw std::runtime_error("PDF 解析失败：未知错误");
  }
  return result;
}

HandlerResult process_pdf(const std::string& in_path, const std::string& out_txt_path,
                          const RuleEngine& engine, bool dry_run) {
  try {
    return process_file(process_pdf, in_path, out_txt_path, engine, Json::object(), dry_run);
  } catch (const std::exception& e) {
    const std::string what = e.what();
    // The handler's own failures already say what failed.
    if (what.starts_with("PDF 解析失败：") || what.starts_with("缺少 PDF 支持：")) throw;
    throw std::runtime_error("PDF 解析失败：" + what);
  }
}

}  // namespace veilwright
