#include "ui/run_summary.h"

#include <cstdint>

namespace veilwright {

namespace {

// A count of a run record as text: 0 when absent.
std::string record_count(const Json& record, const char* section, const char* key) {
  if (!record.is_object() || !record.contains(section)) return "0";
  const Json& s = record[section];
  if (!s.is_object() || !s.contains(key)) return "0";
  const Json& v = s[key];
  if (v.is_number_integer()) return std::to_string(v.get<std::int64_t>());
  if (v.is_number()) return v.dump();
  if (v.is_string()) return v.get<std::string>();
  return "0";
}

// "（跳过 {n}，错误 {m}）" when the run skipped or failed files, else "".
std::string skipped_and_failed(const Json& record) {
  std::string skipped = record_count(record, "audit_record", "skipped");
  std::string errors = record_count(record, "audit_record", "errors");
  if (skipped == "0" && errors == "0") return "";
  return "（跳过 " + skipped + "，错误 " + errors + "）";
}

// A whole-number count of a run record; 0 when absent or of another kind.
std::int64_t record_int(const Json& record, const char* section, const char* key) {
  const Json* v = nullptr;
  if (record.is_object() && record.contains(section) && record[section].is_object() &&
      record[section].contains(key))
    v = &record[section][key];
  return v && v->is_number_integer() ? v->get<std::int64_t>() : 0;
}

// "已停止：已处理 {i}/{total} 个文件" for a run that was stopped, else "".
std::string stopped_text(const Json& record) {
  if (!record.is_object() || !record.contains("meta") || !record["meta"].is_object() ||
      record["meta"].value("cancelled", Json(false)) != Json(true))
    return "";
  // The records hold exactly the files that were done.
  std::int64_t done = record_int(record, "audit_record", "scanned") +
                      record_int(record, "audit_record", "skipped") +
                      record_int(record, "audit_record", "errors");
  return "已停止：已处理 " + std::to_string(done) + "/" +
         std::to_string(record_int(record, "meta", "files_discovered")) + " 个文件";
}

// "（残留 {n} 个文件）" when copies of a deep run still hold items, else "".
std::string residual_note(const Json& record) {
  std::int64_t files = record_int(record, "meta", "files_with_residuals");
  if (files <= 0) return "";
  return "（残留 " + std::to_string(files) + " 个文件）";
}

}  // namespace

RunEndText run_end_text(const Json& record, const std::string& out_dir) {
  std::string scanned = record_count(record, "audit_record", "scanned");
  std::string hits = record_count(record, "audit_record", "total_findings");
  std::string tally = skipped_and_failed(record);
  std::string stopped = stopped_text(record);
  RunEndText out;
  out.log_lines = {
      stopped.empty() ? "执行完成" : stopped, "输出目录：" + out_dir,
      "扫描文件：" + scanned + " 个，命中：" + hits + " 项" + tally + residual_note(record)};
  out.status =
      stopped.empty() ? "完成：扫描 " + scanned + " 个文件，命中 " + hits + " 项" + tally : stopped;
  return out;
}

}  // namespace veilwright
