// The window's end-of-run texts from a run's return record, without a window.
#include <gtest/gtest.h>

#include "ui/run_summary.h"

namespace veilwright {
namespace {

// The scan line ends with "（残留 N 个文件）" only when meta.files_with_residuals is a positive number; a
// string "3" counts as 0, and the skipped/error parenthesis, when audit_record has those counts,
// comes before the residual one.
TEST(RunEndText, FinalLineNamesFilesWithResidualsOnlyWhenThereAreAny) {
  const Json counts = {{"scanned", 5}, {"total_findings", 7}};
  struct Row {
    const char* name;
    Json meta;
    Json audit;
    std::string scan_line;
  } rows[] = {
      {"default run: no residual key", Json::object(), counts, "扫描文件：5 个，命中：7 项"},
      {"deep run without residuals",
       {{"deep_scan", true}, {"files_with_residuals", 0}},
       counts,
       "扫描文件：5 个，命中：7 项"},
      {"deep run with residuals",
       {{"deep_scan", true}, {"files_with_residuals", 2}},
       counts,
       "扫描文件：5 个，命中：7 项（残留 2 个文件）"},
      {"residuals after skipped and failed files",
       {{"files_with_residuals", 1}},
       {{"scanned", 5}, {"total_findings", 7}, {"skipped", 1}, {"errors", 2}},
       "扫描文件：5 个，命中：7 项（跳过 1，错误 2）（残留 1 个文件）"},
      {"a count of another kind counts as 0",
       {{"files_with_residuals", "3"}},
       counts,
       "扫描文件：5 个，命中：7 项"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    // The record needs only meta and audit_record here; the output directory given goes into the
    // second log line.
    RunEndText t = run_end_text(Json{{"meta", r.meta}, {"audit_record", r.audit}}, "/out");
    ASSERT_EQ(t.log_lines.size(), 3u);
    EXPECT_EQ(t.log_lines[0], "执行完成");
    EXPECT_EQ(t.log_lines[1], "输出目录：/out");
    EXPECT_EQ(t.log_lines[2], r.scan_line);
    // The status line keeps its form; the residual count is for the log.
    EXPECT_EQ(t.status.find("残留"), std::string::npos);
  }
}

// Progress counts every handled file: scanned 3 + skipped 1 + errors 0 = 4 of the 9 discovered,
// shown in both the status and the first log line; with no total_findings the hit count reads 0.
TEST(RunEndText, StoppedRunSaysHowFarItCame) {
  Json rec = {{"meta", {{"cancelled", true}, {"files_discovered", 9}, {"files_with_residuals", 1}}},
              {"audit_record", {{"scanned", 3}, {"skipped", 1}, {"errors", 0}}}};
  RunEndText t = run_end_text(rec, "/out");
  EXPECT_EQ(t.status, "已停止：已处理 4/9 个文件");
  ASSERT_EQ(t.log_lines.size(), 3u);
  EXPECT_EQ(t.log_lines[0], "已停止：已处理 4/9 个文件");
  EXPECT_EQ(t.log_lines[2], "扫描文件：3 个，命中：0 项（跳过 1，错误 0）（残留 1 个文件）");
}

TEST(RunEndText, KindsLineAddsUpTheRulesOfOneKindMostFirst) {
  struct Row {
    const char* name;
    Json by_rule;  // null: the record has none
    std::string line;
  };
  // No counts and empty counts both give an empty line. In the third row JWT 1 and API_KEY 2 add
  // up to 密钥 3, EMP_NO has no Chinese name so its id is shown, and the kinds run 5, 3, 3, 2 by
  // count.
  const Row rows[] = {
      {"no counts in the record", nullptr, ""},
      {"nothing found", Json::object(), ""},
      {"kinds ordered by count, secrets added up, own rules by id",
       {{"EMAIL", 2}, {"PHONE", 5}, {"JWT", 1}, {"API_KEY", 2}, {"EMP_NO", 3}},
       "命中分类：手机号 5，密钥 3，EMP_NO 3，邮箱 2"},
      {"a zero count is left out", {{"EMAIL", 0}, {"CN_RESIDENT_ID", 4}}, "命中分类：身份证号 4"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Json rec = {{"meta", Json::object()}, {"audit_record", {{"scanned", 1}}}};
    // The key is set only for rows with counts, so the first row checks a record lacking it.
    if (!row.by_rule.is_null()) rec["findings_by_rule"] = row.by_rule;
    EXPECT_EQ(findings_by_kind_line(rec), row.line);
    RunEndText t = run_end_text(rec, "/out");
    // The totals stay the last line; the kinds stand just before them.
    EXPECT_EQ(t.log_lines.back().rfind("扫描文件：", 0), 0u);
    if (!row.line.empty()) EXPECT_EQ(t.log_lines[t.log_lines.size() - 2], row.line);
  }
}

// The expectations fit rate = done/elapsed and time left = (total − done)/rate: 10 in 4.0 s gives
// 2.5/s and 90/2.5 = 36 s; 3 in 3.0 s leaves 997 s, shown as 16 分 37 秒. At 2.9 s, or with nothing
// done, the text is empty.
TEST(ProgressRateText, ShowsRateAndTimeLeftOnlyAfterAFewSeconds) {
  struct Row {
    std::int64_t done, total;
    double elapsed;
    std::string text;
  };
  const Row rows[] = {
      {10, 100, 2.9, ""},
      {0, 100, 10.0, ""},
      {10, 100, 4.0, "，2.5 个/秒，剩余约 36 秒"},
      {100, 1000, 5.0, "，20 个/秒，剩余约 45 秒"},
      {3, 1000, 3.0, "，1.0 个/秒，剩余约 16 分 37 秒"},
      {50, 50, 9.0, "，5.6 个/秒，剩余约 0 秒"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(std::to_string(r.done) + "/" + std::to_string(r.total));
    EXPECT_EQ(progress_rate_text(r.done, r.total, r.elapsed), r.text);
  }
}

}  // namespace
}  // namespace veilwright
