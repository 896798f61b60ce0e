#include "run/run_records.h"

#include "core/json_text.h"

namespace veilwright {

const char* record_line_separator() {
#ifdef _WIN32
  return "\r\n";
#else
  return "\n";
#endif
}

std::int64_t count_files_with_residuals(const std::vector<FileResult>& results) {
  std::int64_t n = 0;
  for (const auto& r : results) n += r.residual_count.value_or(0) > 0;
  return n;
}

std::string join_out(const std::string& dir, const char* name) {
  if (dir.empty() || dir.back() == '/') return dir + name;
  return dir + "/" + name;
}

std::string write_results_json(const std::string& out_dir, const Json& meta,
                               const std::vector<FileResult>& results) {
  OutputDir out(out_dir);
  return write_results_json(out, meta, results);
}

std::string write_results_json(OutputDir& out, const Json& meta,
                               const std::vector<FileResult>& results) {
  Json doc = Json::object();
  doc["meta"] = meta;
  Json list = Json::array();
  for (const auto& r : results) list.push_back(file_result_to_json(r));
  doc["results"] = std::move(list);
  out.write_file("results.json", json_dumps_indented(doc, record_line_separator()));
  return join_out(out.path(), "results.json");
}

Json build_audit_record(const Json& meta, const std::vector<std::string>& normalized_inputs,
                        const std::vector<FileResult>& results) {
  std::int64_t scanned = 0, skipped = 0, errors = 0, total = 0;
  for (const auto& r : results) {
    scanned += r.status == "scanned";
    skipped += r.status == "skipped";
    errors += r.status == "error";
    total += r.findings_count;
  }
  Json a = Json::object();
  a["ts"] = meta["generated_at"];
  a["tool"] = meta["tool_name"];
  a["ver"] = meta["tool_version"];
  a["input"] = normalized_inputs;
  a["input_root"] = meta["input_root"];
  a["out_dir"] = meta["output_dir"];
  a["config_hash"] = meta["config_hash"];
  a["dry_run"] = meta["dry_run"];
  a["files_discovered"] = meta["files_discovered"];
  a["scanned"] = scanned;
  a["skipped"] = skipped;
  a["errors"] = errors;
  a["total_findings"] = total;
  a["xlsx_column_rules_enabled"] = meta["xlsx_column_rules_enabled"];
  a["xlsx_column_rules_count"] = meta["xlsx_column_rules_count"];
  for (const char* key : {"deep_scan", "files_with_residuals"})
    if (meta.contains(key)) a[key] = meta[key];
  return a;
}

std::string append_audit(const std::string& out_dir, const Json& audit_record) {
  OutputDir out(out_dir);
  return append_audit(out, audit_record);
}

std::string append_audit(OutputDir& out, const Json& audit_record) {
  out.append_line("audit.log", json_dumps_line(audit_record) + record_line_separator());
  return join_out(out.path(), "audit.log");
}

}  // namespace veilwright
