#include "run/run_records.h"

#include "core/json_text.h"
#include "core/path_rules.h"

namespace veilwright {

const char* record_line_separator() {
#ifdef _WIN32
  return "\r\n";
#else
  return "\n";
#endif
}

RecordSource records_of(const std::vector<FileResult>& results) {
  return [&results](const RecordVisitor& visit) {
    for (const auto& r : results) visit(r);
  };
}

void RunTally::add(const FileResult& r) {
  ++files;
  scanned += r.status == "scanned";
  skipped += r.status == "skipped";
  errors += r.status == "error";
  total_findings += r.findings_count;
  files_with_residuals += r.residual_count.value_or(0) > 0;
  if (r.parts_not_read) parts_not_read += static_cast<std::int64_t>(r.parts_not_read->size());
  for (const auto& f : r.findings) ++per_rule[f.rule_id];
}

RunTally tally_of(const std::vector<FileResult>& results) {
  RunTally t;
  for (const auto& r : results) t.add(r);
  return t;
}

namespace {

// `text` (an indented JSON text) with `pad` after every line break, for
// nesting it inside a document that is written piece by piece.
std::string nested(const std::string& text, std::string_view nl, std::string_view pad) {
  std::string out;
  out.reserve(text.size() + text.size() / 8);
  std::size_t start = 0;
  for (std::size_t p; (p = text.find(nl, start)) != std::string::npos; start = p + nl.size()) {
    out.append(text, start, p + nl.size() - start);
    out += pad;
  }
  out.append(text, start);
  return out;
}

}  // namespace

std::string results_entry_text(const FileResult& r) {
  return results_entry_text(file_result_to_json(r));
}

std::string results_entry_text(const Json& entry) {
  const std::string nl = record_line_separator();
  return nested(json_dumps_indented(entry, nl), nl, "    ");
}

// The same bytes as the indented layout of {meta, results} written at once.
std::string write_results_json_entries(OutputDir& out, const Json& meta,
                                       const TextSource& entries) {
  const std::string nl = record_line_separator();
  out.write_file_streamed(
      "results.json",
      [&](const OutputDir::Sink& w) {
        w("{" + nl + "  \"meta\": " + nested(json_dumps_indented(meta, nl), nl, "  ") + "," + nl +
          "  \"results\": ");
        const std::string first_gap = "[" + nl + "    ", gap = "," + nl + "    ";
        bool first = true;
        entries([&](std::string_view entry) {
          w(first ? first_gap : gap);
          first = false;
          w(entry);
        });
        w(first ? "[]" + nl + "}" : nl + "  ]" + nl + "}");
      },
      nullptr, Sync::yes);
  return join_path(out.path(), "results.json", native_platform());
}

std::string write_results_json(OutputDir& out, const Json& meta, const RecordSource& results) {
  return write_results_json_entries(out, meta, [&results](const TextVisitor& visit) {
    results([&visit](const FileResult& r) { visit(results_entry_text(r)); });
  });
}

std::string write_results_json(const std::string& out_dir, const Json& meta,
                               const std::vector<FileResult>& results) {
  OutputDir out(out_dir);
  return write_results_json(out, meta, records_of(results));
}

std::string write_results_json(OutputDir& out, const Json& meta,
                               const std::vector<FileResult>& results) {
  return write_results_json(out, meta, records_of(results));
}

Json build_audit_record(const Json& meta, const std::vector<std::string>& normalized_inputs,
                        const RunTally& tally) {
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
  a["scanned"] = tally.scanned;
  a["skipped"] = tally.skipped;
  a["errors"] = tally.errors;
  a["total_findings"] = tally.total_findings;
  a["xlsx_column_rules_enabled"] = meta["xlsx_column_rules_enabled"];
  a["xlsx_column_rules_count"] = meta["xlsx_column_rules_count"];
  for (const char* key : {"cancelled", "deep_scan", "files_with_residuals", "parts_not_read"})
    if (meta.contains(key)) a[key] = meta[key];
  return a;
}

Json build_audit_record(const Json& meta, const std::vector<std::string>& normalized_inputs,
                        const std::vector<FileResult>& results) {
  return build_audit_record(meta, normalized_inputs, tally_of(results));
}

std::string append_audit(const std::string& out_dir, const Json& audit_record) {
  OutputDir out(out_dir);
  return append_audit(out, audit_record);
}

std::string append_audit(OutputDir& out, const Json& audit_record) {
  out.append_line("audit.log", json_dumps_line(audit_record) + record_line_separator(), Sync::yes);
  return join_path(out.path(), "audit.log", native_platform());
}

}  // namespace veilwright
