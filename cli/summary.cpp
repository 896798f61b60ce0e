/*
 * Turns the driver's return record into the closing output, a Chinese sentence or a JSON object,
 * with both reading their counts from its audit_record.
 */
#include "cli/summary.h"

namespace veilwright {

namespace {

// A missing key or a value that is not a whole number counts as 0, so an incomplete audit record
// still yields a complete line.
std::int64_t count_of(const Json& audit, const char* key) {
  auto it = audit.find(key);
  return it != audit.end() && it->is_number_integer() ? it->get<std::int64_t>() : 0;
}

}  // namespace

std::string summary_line(const Json& ret) {
  // at() throws when audit_record or report_path is absent.
  const Json& audit = ret.at("audit_record");
  return "完成：扫描 " + std::to_string(count_of(audit, "scanned")) + " 个文件，命中 " +
         std::to_string(count_of(audit, "total_findings")) + " 项（跳过 " +
         std::to_string(count_of(audit, "skipped")) + "，错误 " +
         std::to_string(count_of(audit, "errors")) + "）" +
         // Deep runs also say how many copies still held an item.
         (audit.contains("files_with_residuals")
              ? "，残留 " + std::to_string(count_of(audit, "files_with_residuals")) + " 个文件"
              : std::string()) +
         (audit.contains("parts_not_read")
              ? "，未读部件 " + std::to_string(count_of(audit, "parts_not_read")) + " 个"
              : std::string()) +
         "。报告：" + ret.at("report_path").get<std::string>();
}

Json summary_json(const Json& ret) {
  const Json& audit = ret.at("audit_record");
  Json s = Json::object();
  // meta is required here too: at() throws when it is missing.
  s["meta"] = ret.at("meta");
  // Keyed by the status values of the records.
  s["counts"] = Json{{"scanned", count_of(audit, "scanned")},
                     {"skipped", count_of(audit, "skipped")},
                     {"error", count_of(audit, "errors")}};
  s["total_findings"] = count_of(audit, "total_findings");
  // Paths absent from the record become null, so the object always carries all four keys.
  for (const char* key : {"results_path", "report_path", "audit_path", "sarif_path"})
    s[key] = ret.contains(key) ? ret[key] : Json(nullptr);
  return s;
}

}  // namespace veilwright
