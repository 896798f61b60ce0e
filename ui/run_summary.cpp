/*
 * Builds the texts the window shows when a run ends, from the run's return record. Counts are read
 * from the "audit_record" and "meta" sections, and an absent or wrongly typed value reads as 0
 * rather than throwing. run_end_text combines the stopped text, the skip and error tally, the
 * per-kind findings line and the residual note into one status line and an ordered list of log
 * lines. kinds_text folds counts per rule into counts per kind through a fixed table, and
 * progress_rate_text gives the live rate and the time left for the status line.
 */
#include "ui/run_summary.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <map>
#include <utility>
#include <vector>

namespace veilwright {

namespace {

// A count of a run record as text: 0 when absent.
std::string record_count(const Json& record, const char* section, const char* key) {
  // A record that is not an object, or that lacks the section, still renders: the count shows as
  // "0".
  if (!record.is_object() || !record.contains(section)) return "0";
  const Json& s = record[section];
  if (!s.is_object() || !s.contains(key)) return "0";
  const Json& v = s[key];
  // Integers print exactly. Other numbers use the JSON text (3.5 prints as "3.5"), and a count
  // held as a string is shown as it stands.
  if (v.is_number_integer()) return std::to_string(v.get<std::int64_t>());
  if (v.is_number()) return v.dump();
  if (v.is_string()) return v.get<std::string>();
  return "0";
}

// "（跳过 {n}，错误 {m}）" when the run skipped or failed files, else "".
std::string skipped_and_failed(const Json& record) {
  std::string skipped = record_count(record, "audit_record", "skipped");
  std::string errors = record_count(record, "audit_record", "errors");
  // The tally is empty only when both texts are exactly "0", which is also what absent counts read
  // as.
  if (skipped == "0" && errors == "0") return "";
  return "（跳过 " + skipped + "，错误 " + errors + "）";
}

// A whole-number count of a run record; 0 when absent or of another kind.
std::int64_t record_int(const Json& record, const char* section, const char* key) {
  const Json* v = nullptr;
  if (record.is_object() && record.contains(section) && record[section].is_object() &&
      record[section].contains(key))
    v = &record[section][key];
  // Unlike record_count, a real or string count reads as 0 here, because the value is used in
  // arithmetic.
  return v && v->is_number_integer() ? v->get<std::int64_t>() : 0;
}

// "已停止：已处理 {i}/{total} 个文件" for a run that was stopped, else "".
std::string stopped_text(const Json& record) {
  // Only a "cancelled" member equal to true marks a stopped run; a missing member, false or any
  // other value gives "".
  if (!record.is_object() || !record.contains("meta") || !record["meta"].is_object() ||
      record["meta"].value("cancelled", Json(false)) != Json(true))
    return "";
  // The records hold exactly the files that were done.
  std::int64_t done = record_int(record, "audit_record", "scanned") +
                      record_int(record, "audit_record", "skipped") +
                      record_int(record, "audit_record", "errors");
  // Example: scanned 7, skipped 2, errors 1 and files_discovered 20 make done 10, and the text
  // reads 10/20.
  return "已停止：已处理 " + std::to_string(done) + "/" +
         std::to_string(record_int(record, "meta", "files_discovered")) + " 个文件";
}

// "（残留 {n} 个文件）" when copies of a deep run still hold items, else "".
std::string residual_note(const Json& record) {
  std::int64_t files = record_int(record, "meta", "files_with_residuals");
  // A count of zero or less, including an absent one, adds nothing.
  if (files <= 0) return "";
  return "（残留 " + std::to_string(files) + " 个文件）";
}

}  // namespace

std::string kinds_text(const std::map<std::string, std::int64_t>& per_rule) {
  // Several rules map to one kind, such as the four secret rules that share a label. The table's
  // order is the first-appearance order that the stable sort keeps for ties.
  static const std::vector<std::pair<std::string, std::string>> KIND_OF_RULE = {
      {"EMAIL", "邮箱"},
      {"PHONE", "手机号"},
      {"IPV4", "IP 地址"},
      {"ID_LIKE", "疑似证件号"},
      {"CN_RESIDENT_ID", "身份证号"},
      {"CN_USCC", "统一社会信用代码"},
      {"BANK_CARD", "银行卡号"},
      {"CN_LANDLINE", "固定电话"},
      {"CN_SERVICE_NUMBER", "服务热线"},
      {"CN_PASSPORT", "护照号"},
      {"CN_TRAVEL_PERMIT", "通行证号"},
      {"CN_PLATE", "车牌号"},
      {"CN_PERSON_NAME", "姓名"},
      {"CN_ADDRESS", "地址"},
      {"CN_ORGANIZATION", "单位名称"},
      {"CN_LABELED_NUMBER", "证件编号"},
      {"AWS_ACCESS_KEY", "密钥"},
      {"JWT", "密钥"},
      {"API_KEY", "密钥"},
      {"PRIVATE_KEY_BLOCK", "密钥"},
      {"PASSWORD_ASSIGN", "密码"},
      {"XLSX_COL_RULE", "Excel 列规则"},
  };
  std::vector<std::pair<std::string, std::int64_t>> kinds;  // in order of first appearance
  // A linear search merges a repeated kind into its first entry, so each kind appears once and
  // keeps the position where it first appeared.
  auto add = [&](const std::string& kind, std::int64_t n) {
    for (auto& k : kinds)
      if (k.first == kind) {
        k.second += n;
        return;
      }
    kinds.emplace_back(kind, n);
  };
  // Known rules go in table order, not the map's alphabetical order.
  for (const auto& [rule, kind] : KIND_OF_RULE) {
    auto it = per_rule.find(rule);
    if (it != per_rule.end()) add(kind, it->second);
  }
  // Rules absent from the table come after every known kind, named by their own id, in the map's
  // key order.
  for (const auto& [rule, n] : per_rule) {
    bool known = false;
    for (const auto& entry : KIND_OF_RULE) known = known || entry.first == rule;
    if (!known) add(rule, n);
  }
  // Sorts by count, most first; ties keep first-appearance order. Example: EMAIL 5, JWT 2 and
  // API_KEY 4 give the shared secret kind 6 ahead of email 5.
  std::stable_sort(kinds.begin(), kinds.end(),
                   [](const auto& a, const auto& b) { return a.second > b.second; });
  std::string line;
  for (const auto& [kind, n] : kinds) {
    // Kinds totalling 0 or less are dropped, so counts that are all zero give "".
    if (n <= 0) continue;
    line += (line.empty() ? "" : "，") + kind + " " + std::to_string(n);
  }
  return line;
}

std::string findings_by_kind_line(const Json& record) {
  if (!record.is_object() || !record.contains("findings_by_rule") ||
      !record["findings_by_rule"].is_object())
    return "";
  std::map<std::string, std::int64_t> per_rule;
  const Json& by_rule = record["findings_by_rule"];
  for (auto it = by_rule.begin(); it != by_rule.end(); ++it)
    if (it->is_number_integer()) per_rule[it.key()] = it->get<std::int64_t>();
  std::string line = kinds_text(per_rule);
  // The prefix is added only when some kind remains.
  return line.empty() ? "" : "命中分类：" + line;
}

std::string progress_rate_text(std::int64_t done, std::int64_t total, double elapsed_s) {
  // Before 3 seconds there is no text. Requiring done > 0 keeps the rate positive for the division
  // below.
  if (elapsed_s < 3.0 || done <= 0) return "";
  double rate = static_cast<double>(done) / elapsed_s;
  char shown[32];
  // One decimal below 10 per second, whole numbers from 10 up: 4.26 shows "4.3", 12.6 shows "13".
  std::snprintf(shown, sizeof shown, rate < 10 ? "%.1f" : "%.0f", rate);
  auto left = static_cast<std::int64_t>(
      static_cast<double>(std::max<std::int64_t>(0, total - done)) / rate + 0.5);
  std::string time_left =
      left >= 60 ? std::to_string(left / 60) + " 分 " + std::to_string(left % 60) + " 秒"
                 : std::to_string(left) + " 秒";
  return std::string("，") + shown + " 个/秒，剩余约 " + time_left;
}

RunEndText run_end_text(const Json& record, const std::string& out_dir) {
  std::string scanned = record_count(record, "audit_record", "scanned");
  std::string hits = record_count(record, "audit_record", "total_findings");
  std::string tally = skipped_and_failed(record);
  std::string stopped = stopped_text(record);
  RunEndText out;
  // For a stopped run, the stopped text takes the place of the completion message.
  out.log_lines = {stopped.empty() ? "执行完成" : stopped, "输出目录：" + out_dir};
  // The kinds come before the totals, so that the totals stay the last line.
  std::string kinds = findings_by_kind_line(record);
  if (!kinds.empty()) out.log_lines.push_back(kinds);
  out.log_lines.push_back("扫描文件：" + scanned + " 个，命中：" + hits + " 项" + tally +
                          residual_note(record));
  // A stopped run's status is the stopped text alone, with no totals or tally. The residual note
  // appears only in the log line.
  out.status =
      stopped.empty() ? "完成：扫描 " + scanned + " 个文件，命中 " + hits + " 项" + tally : stopped;
  return out;
}

}  // namespace veilwright
