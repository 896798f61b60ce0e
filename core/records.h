// The two records a run produces: one found item (Finding) and the outcome
// for one file (FileResult), with their JSON forms and small helpers.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"

namespace veilwright {

// A rectangle of a picture in pixels, from its top-left corner.
struct PixelBox {
  std::int64_t x = 0, y = 0, width = 0, height = 0;
  bool operator==(const PixelBox&) const = default;
};

struct Finding {
  std::string rule_id;
  std::string type;
  std::string preview;
  double confidence = 0.0;
  std::optional<std::int64_t> line;
  std::optional<std::int64_t> col;
  std::optional<std::string> cell;
  // Where in a document the item was found when that is more than the body
  // (e.g. "header1", "comments", "docProps/core"); only deep mode sets it.
  std::optional<std::string> part = std::nullopt;
  // Items inside an archive or a message: the member or attachment that
  // holds them, outermost first ("报表/2024.xlsx", "附件.zip/名单.txt").
  std::optional<std::string> member = std::nullopt;
  // Recognised pictures only: the 1-based page (multi-page pictures, PDF
  // pages) and the item's pixel rectangle on it.
  std::optional<std::int64_t> page = std::nullopt;
  std::optional<PixelBox> box = std::nullopt;
  // A salted token of the item (RuleEngine::item_fingerprint) for logs that
  // track findings across runs; never written to results.json.
  std::optional<std::string> fingerprint = std::nullopt;
};

struct FileResult {
  std::string path;
  std::string relpath;
  std::string file_hash;
  std::int64_t size_bytes = 0;
  std::string status;  // "scanned", "skipped" or "error"
  std::optional<std::string> reason;
  std::vector<Finding> findings;
  std::optional<std::string> redacted_relpath;
  std::int64_t findings_count = 0;
  // Written only by the features that set them, so records of a run without
  // those features keep their members exactly.
  std::optional<std::string> redacted_pdf_relpath;  // the redacted PDF copy
  std::optional<std::int64_t> residual_count;       // items still found in the copy
  std::optional<std::int64_t> pages_without_text;   // PDF copy: pages that are only an image
  std::optional<std::string> pdf_copy_error;        // why no redacted PDF copy was made
  // Deep mode: the parts of a package nobody read (pictures, objects in a
  // format of their own), which the copy holds as they were.
  std::optional<std::vector<std::string>> parts_not_read;
  // Recognition (`ocr`): the pages read from pictures, and those of them
  // whose words were recognised with a low mean confidence.
  std::optional<std::int64_t> ocr_pages;
  std::optional<std::int64_t> ocr_low_confidence_pages;
};

// Members in record order; absent values as null. `part`, `page` and `box`
// are written only when set.
Json finding_to_json(const Finding& f);
// Members in the order of a results.json entry; `redacted_pdf_relpath`,
// `residual_count`, `pages_without_text`, `pdf_copy_error`,
// `parts_not_read`, `ocr_pages` and `ocr_low_confidence_pages` are written
// only when set.
Json file_result_to_json(const FileResult& r);

// The record back from file_result_to_json's form, with each finding's
// fingerprint from `fingerprints` (same order, null for none) when given.
// Throws std::runtime_error when a member has the wrong type.
FileResult file_result_from_json(const Json& j, const Json& fingerprints = nullptr);

// Line feeds become blanks; longer than `limit` code points: the first
// limit-1 followed by "…". An absent text counts as empty.
std::string clip(std::optional<std::string_view> text, std::size_t limit = 80);

// "已扫描", "已跳过", "错误"; any other status unchanged.
std::string status_zh(std::string_view status);

// Current UTC time as YYYY-MM-DDTHH:MM:SSZ (fraction cut off).
std::string utc_iso_now();

}  // namespace veilwright
