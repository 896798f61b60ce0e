/*
 * Converts Finding and FileResult records to and from their JSON form, and supplies small text
 * helpers for reports: clipping a preview, Chinese status names and the current UTC time. Writing
 * keeps a fixed member order. Core members are always written, with null for absent values, while
 * feature members appear only when set. Reading mirrors this and treats a missing or null member
 * as absent. It attaches each finding's fingerprint by index from a separate array, since
 * finding_to_json never writes it.
 */
#include "core/records.h"

#include <ctime>
#include <stdexcept>

namespace veilwright {

Json finding_to_json(const Finding& f) {
  Json j = Json::object();
  j["rule_id"] = f.rule_id;
  j["type"] = f.type;
  j["preview"] = f.preview;
  j["confidence"] = f.confidence;
  // line, col and cell are always present, null when unset, whereas member, part, page and box are
  // left out entirely when unset.
  j["line"] = f.line ? Json(*f.line) : Json(nullptr);
  j["col"] = f.col ? Json(*f.col) : Json(nullptr);
  j["cell"] = f.cell ? Json(*f.cell) : Json(nullptr);
  if (f.member) j["member"] = *f.member;
  if (f.part) j["part"] = *f.part;
  if (f.page) j["page"] = *f.page;
  if (f.box)
    j["box"] = {
        {"x", f.box->x}, {"y", f.box->y}, {"width", f.box->width}, {"height", f.box->height}};
  return j;
}

Json file_result_to_json(const FileResult& r) {
  Json j = Json::object();
  j["path"] = r.path;
  j["relpath"] = r.relpath;
  j["file_hash"] = r.file_hash;
  j["size_bytes"] = r.size_bytes;
  j["status"] = r.status;
  j["reason"] = r.reason ? Json(*r.reason) : Json(nullptr);
  j["redacted_relpath"] = r.redacted_relpath ? Json(*r.redacted_relpath) : Json(nullptr);
  // findings_count comes from its own field, not from findings.size(), so the two are stored
  // independently.
  j["findings_count"] = r.findings_count;
  Json list = Json::array();
  for (const auto& f : r.findings) list.push_back(finding_to_json(f));
  j["findings"] = std::move(list);
  if (r.redacted_pdf_relpath) j["redacted_pdf_relpath"] = *r.redacted_pdf_relpath;
  if (r.residual_count) j["residual_count"] = *r.residual_count;
  if (r.pages_without_text) j["pages_without_text"] = *r.pages_without_text;
  if (r.pdf_copy_error) j["pdf_copy_error"] = *r.pdf_copy_error;
  if (r.parts_not_read) j["parts_not_read"] = *r.parts_not_read;
  if (r.ocr_pages) j["ocr_pages"] = *r.ocr_pages;
  if (r.ocr_low_confidence_pages) j["ocr_low_confidence_pages"] = *r.ocr_low_confidence_pages;
  return j;
}

namespace {

std::optional<std::string> optional_text(const Json& j, const char* key) {
  auto it = j.find(key);
  // A missing key and an explicit null both read as absent; a value of the wrong type throws
  // Json::exception, which file_result_from_json turns into runtime_error.
  if (it == j.end() || it->is_null()) return std::nullopt;
  return it->get<std::string>();
}

std::optional<std::int64_t> optional_number(const Json& j, const char* key) {
  auto it = j.find(key);
  if (it == j.end() || it->is_null()) return std::nullopt;
  return it->get<std::int64_t>();
}

}  // namespace

FileResult file_result_from_json(const Json& j, const Json& fingerprints) {
  try {
    FileResult r;
    r.path = j.at("path").get<std::string>();
    r.relpath = j.at("relpath").get<std::string>();
    r.file_hash = j.at("file_hash").get<std::string>();
    r.size_bytes = j.at("size_bytes").get<std::int64_t>();
    r.status = j.at("status").get<std::string>();
    r.reason = optional_text(j, "reason");
    r.redacted_relpath = optional_text(j, "redacted_relpath");
    r.findings_count = j.at("findings_count").get<std::int64_t>();
    const Json& list = j.at("findings");
    r.findings.reserve(list.size());
    for (std::size_t i = 0; i < list.size(); ++i) {
      const Json& fj = list[i];
      Finding f;
      f.rule_id = fj.at("rule_id").get<std::string>();
      f.type = fj.at("type").get<std::string>();
      f.preview = fj.at("preview").get<std::string>();
      f.confidence = fj.at("confidence").get<double>();
      f.line = optional_number(fj, "line");
      f.col = optional_number(fj, "col");
      f.cell = optional_text(fj, "cell");
      f.member = optional_text(fj, "member");
      f.part = optional_text(fj, "part");
      f.page = optional_number(fj, "page");
      if (auto b = fj.find("box"); b != fj.end() && !b->is_null())
        f.box = PixelBox{b->at("x").get<std::int64_t>(), b->at("y").get<std::int64_t>(),
                         b->at("width").get<std::int64_t>(), b->at("height").get<std::int64_t>()};
      // Fingerprints match findings by position. A non-array, a shorter array or a non-string
      // entry leaves that finding without one.
      if (fingerprints.is_array() && i < fingerprints.size() && fingerprints[i].is_string())
        f.fingerprint = fingerprints[i].get<std::string>();
      r.findings.push_back(std::move(f));
    }
    r.redacted_pdf_relpath = optional_text(j, "redacted_pdf_relpath");
    r.residual_count = optional_number(j, "residual_count");
    r.pages_without_text = optional_number(j, "pages_without_text");
    r.pdf_copy_error = optional_text(j, "pdf_copy_error");
    if (auto it = j.find("parts_not_read"); it != j.end() && !it->is_null())
      r.parts_not_read = it->get<std::vector<std::string>>();
    r.ocr_pages = optional_number(j, "ocr_pages");
    r.ocr_low_confidence_pages = optional_number(j, "ocr_low_confidence_pages");
    return r;
  } catch (const Json::exception& e) {
    throw std::runtime_error(std::string("记录格式不符：") + e.what());
  }
}

std::string clip(std::optional<std::string_view> text, std::size_t limit) {
  std::string_view s = text.value_or(std::string_view{});
  std::string out;
  out.reserve(s.size());
  std::size_t count = 0, cut_at = std::string::npos;
  for (std::size_t i = 0; i < s.size(); ++i) {
    auto c = static_cast<unsigned char>(s[i]);
    // Only bytes that are not UTF-8 continuation bytes (10xxxxxx) start a code point, so count is
    // measured in code points, not bytes.
    if ((c & 0xC0) != 0x80) {
      ++count;
      if (count == limit) cut_at = out.size();  // byte offset of code point #limit
    }
    // Line feeds become spaces so that a preview stays on one line.
    out += c == '\n' ? ' ' : s[i];
  }
  // For example, with limit 3 and "abcde", cut_at is set to 2 when "c" is counted third, and count
  // reaches 5 > 3. The text is cut to "ab" and the ellipsis is appended, making three code points
  // in all.
  if (count <= limit) return out;
  out.resize(cut_at);
  out += "\xE2\x80\xA6";
  return out;
}

std::string status_zh(std::string_view status) {
  if (status == "scanned") return "已扫描";
  if (status == "skipped") return "已跳过";
  if (status == "error") return "错误";
  return std::string(status);
}

std::string utc_iso_now() {
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  // gmtime_r fills the local tm rather than the shared static result of std::gmtime.
  gmtime_r(&t, &tm);
  char buf[32];
  // The 32-byte buffer holds the 20-character result and its terminator.
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return buf;
}

}  // namespace veilwright
