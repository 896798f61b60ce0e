/*
 * Builds report.html line by line from the meta record, a tally and a source of per-file rows.
 * render_report does all the layout and hands each line, then the separator, to an output
 * callback; render_report_html collects those pieces into one string, and generate_report_html
 * streams them into report.html through OutputDir. Rows either come ready-made as a TextSource or
 * are formed from an in-memory vector by rows_of, which calls report_row for each record as it is
 * visited. render_report escapes the meta values and rule names it prints, but writes rows exactly
 * as given, so rows must already be escaped HTML, as report_row produces.
 */
#include "run/report.h"

#include <algorithm>
#include <functional>
#include <map>

#include "core/path_rules.h"
#include "run/run_records.h"

namespace veilwright {

// Only these four characters are replaced; a single quote passes through, so the result fits
// element text and double-quoted attributes. Example: a<"b" becomes a&lt;&quot;b&quot;. The
// reserve covers the unescaped size, and entities only make the text longer.
std::string escape_html(std::optional<std::string_view> text) {
  std::string out;
  if (!text) return out;
  out.reserve(text->size());
  for (char c : *text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

namespace {

// A missing key or a value that is not a string (a number, null) gives an empty string instead of
// throwing, so the page shows an empty spot.
std::string meta_text(const Json& meta, const char* key) {
  auto it = meta.find(key);
  if (it == meta.end() || !it->is_string()) return "";
  return escape_html(it->get_ref<const std::string&>());
}

// The rows of records in memory.
TextSource rows_of(const std::vector<FileResult>& results) {
  // The lambda holds `results` by reference, so the vector must outlive every call of the returned
  // source; each visit formats the row again.
  return [&results](const TextVisitor& visit) {
    for (const auto& r : results) visit(report_row(r));
  };
}

}  // namespace

// Column order is path, status, findings count, redacted output path and reason, and must match
// the file table's header in render_report; absent optionals give empty cells.
std::string report_row(const FileResult& r) {
  return "<tr><td><code>" + escape_html(r.relpath) + "</code></td><td>" +
         escape_html(status_zh(r.status)) + "</td><td style=\"text-align:right\">" +
         std::to_string(r.findings_count) + "</td><td>" +
         escape_html(r.redacted_relpath ? std::optional<std::string_view>(*r.redacted_relpath)
                                        : std::nullopt) +
         "</td><td>" +
         escape_html(r.reason ? std::optional<std::string_view>(*r.reason) : std::nullopt) +
         "</td></tr>";
}

void render_report(const Json& meta, const RunTally& tally, const TextSource& rows,
                   std::string_view nl, const std::function<void(std::string_view)>& out) {
  // The per-rule counts are copied into a vector so they can be ordered by count, highest first.
  // stable_sort keeps the map's own iteration order among equal counts: {a:2, b:5, c:2} comes out
  // as b, a, c.
  std::vector<std::pair<std::string, std::int64_t>> rules(tally.per_rule.begin(),
                                                          tally.per_rule.end());
  std::stable_sort(rules.begin(), rules.end(),
                   [](const auto& a, const auto& b) { return a.second > b.second; });

  const std::string name = meta_text(meta, "tool_name");
  // Every line, the last included, is followed by `nl`, so the page ends with a separator.
  auto line = [&](std::string_view s) {
    out(s);
    out(nl);
  };
  line("<!doctype html>");
  line("<html>");
  line("<head>");
  line("<meta charset=\"utf-8\"/>");
  line("<title>" + name + " 报告</title>");
  line("<style>");
  line(
      "body{font-family: system-ui, -apple-system, Segoe UI, Roboto, Arial, sans-serif; "
      "margin:24px;}");
  line("h1{margin:0 0 8px 0;}");
  line(".small{color:#555;}");
  line(".card{border:1px solid #ddd; border-radius:12px; padding:16px; margin:16px 0;}");
  line("table{border-collapse:collapse; width:100%;}");
  line("th,td{border-bottom:1px solid #eee; padding:8px; vertical-align:top;}");
  line("th{text-align:left; background:#fafafa;}");
  line("code{background:#f6f6f6; padding:1px 4px; border-radius:4px;}");
  line(".kv{display:grid; grid-template-columns: 220px 1fr; gap:6px 12px; align-items:start;}");
  line("</style>");
  line("</head>");
  line("<body>");
  line("<h1>" + name + " 扫描与脱敏报告</h1>");
  // A stopped run says so first: its figures cover only the files done.
  auto cancelled = meta.find("cancelled");
  // Only a boolean true counts as cancelled. When files_discovered is missing or not an integer,
  // the total falls back to tally.files, so 40 files done shows as 40/40 rather than 40/120.
  if (cancelled != meta.end() && cancelled->is_boolean() && cancelled->get<bool>()) {
    auto discovered = meta.find("files_discovered");
    std::int64_t of = discovered != meta.end() && discovered->is_number_integer()
                          ? discovered->get<std::int64_t>()
                          : tally.files;
    line("<div class=\"card\"><b>已停止：处理了 " + std::to_string(tally.files) + "/" +
         std::to_string(of) + " 个文件</b></div>");
  }
  line("<div class=\"small\">生成时间：" + meta_text(meta, "generated_at") + "</div>");

  line("<div class=\"card\">");
  line("<h2>摘要</h2>");
  line("<div class=\"kv\">");
  auto figure = [&](const char* label, std::int64_t v) {
    line(std::string("<div>") + label + "</div><div><b>" + std::to_string(v) + "</b></div>");
  };
  auto text = [&](const char* label, const std::string& v) {
    line(std::string("<div>") + label + "</div><div><code>" + v + "</code></div>");
  };
  figure("发现文件总数", tally.files);
  figure("已扫描", tally.scanned);
  figure("已跳过", tally.skipped);
  figure("错误", tally.errors);
  figure("命中总数", tally.total_findings);
  text("输入根目录", meta_text(meta, "input_root"));
  text("输出目录", meta_text(meta, "output_dir"));
  text("工具版本", meta_text(meta, "tool_version"));
  text("配置哈希", meta_text(meta, "config_hash"));
  auto dry = meta.find("dry_run");
  // Anything other than a boolean true, a missing key included, shows as False.
  text("仅扫描模式", dry != meta.end() && dry->is_boolean() && dry->get<bool>() ? "True" : "False");
  // Only a deep run carries the count; other reports stay as they were.
  auto residuals = meta.find("files_with_residuals");
  if (residuals != meta.end() && residuals->is_number_integer())
    figure("残留文件数", residuals->get<std::int64_t>());
  // Same rule as the residual count: shown only when present as an integer.
  auto not_read = meta.find("parts_not_read");
  if (not_read != meta.end() && not_read->is_number_integer())
    figure("未读部件数", not_read->get<std::int64_t>());
  line("</div>");
  line("</div>");

  line("<div class=\"card\">");
  line("<h2>规则命中统计</h2>");
  line("<table>");
  line("<thead><tr><th>规则</th><th style=\"text-align:right\">数量</th></tr></thead>");
  line("<tbody>");
  // With no findings, the rule table still gets one row spanning both columns.
  if (rules.empty()) {
    line("<tr><td colspan='2' class='small'>无命中</td></tr>");
  } else {
    for (const auto& [rule, count] : rules)
      line("<tr><td><code>" + escape_html(rule) + "</code></td><td style='text-align:right'>" +
           std::to_string(count) + "</td></tr>");
  }
  line("</tbody>");
  line("</table>");
  line("</div>");

  line("<div class=\"card\">");
  line("<h2>文件列表</h2>");
  line("<table>");
  line(
      "<thead><tr><th>文件</th><th>状态</th><th style=\"text-align:right\">命中数</th>"
      "<th>脱敏输出</th><th>备注</th></tr></thead>");
  line("<tbody>");
  // `rows` is handed `line`, so each row ends with the same separator as the rest of the page; an
  // empty source leaves the table body empty.
  rows(line);
  line("</tbody>");
  line("</table>");
  line("</div>");
  line("</body>");
  line("</html>");
}

std::string render_report_html(const Json& meta, const std::vector<FileResult>& results,
                               std::string_view nl) {
  std::string h;
  // The tally is made from these same results, so the summary figures match the rows.
  render_report(meta, tally_of(results), rows_of(results), nl,
                [&h](std::string_view s) { h += s; });
  return h;
}

std::string generate_report_html(OutputDir& out, const Json& meta, const RunTally& tally,
                                 const TextSource& rows) {
  // The page is produced inside the callback, one line at a time straight into the sink, with
  // record_line_separator() between lines and Sync::yes for the write.
  out.write_file_streamed(
      "report.html",
      [&](const OutputDir::Sink& sink) {
        render_report(meta, tally, rows, record_line_separator(), sink);
      },
      nullptr, Sync::yes);
  return join_path(out.path(), "report.html", native_platform());
}

std::string generate_report_html(OutputDir& out, const Json& meta,
                                 const std::vector<FileResult>& results) {
  return generate_report_html(out, meta, tally_of(results), rows_of(results));
}

std::string generate_report_html(const std::string& out_dir, const Json& meta,
                                 const std::vector<FileResult>& results) {
  // An OutputDir made for the given folder, for callers that hold only a path.
  OutputDir out(out_dir);
  return generate_report_html(out, meta, results);
}

}  // namespace veilwright
