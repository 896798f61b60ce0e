// The window's end-of-run texts from a run's return record, without a window.
#include <gtest/gtest.h>

#include "ui/run_summary.h"

namespace veilwright {
namespace {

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
    RunEndText t = run_end_text(Json{{"meta", r.meta}, {"audit_record", r.audit}}, "/out");
    ASSERT_EQ(t.log_lines.size(), 3u);
    EXPECT_EQ(t.log_lines[0], "执行完成");
    EXPECT_EQ(t.log_lines[1], "输出目录：/out");
    EXPECT_EQ(t.log_lines[2], r.scan_line);
    // The status line keeps its form; the residual count is for the log.
    EXPECT_EQ(t.status.find("残留"), std::string::npos);
  }
}

TEST(RunEndText, StoppedRunSaysHowFarItCame) {
  Json rec = {{"meta", {{"cancelled", true}, {"files_discovered", 9}, {"files_with_residuals", 1}}},
              {"audit_record", {{"scanned", 3}, {"skipped", 1}, {"errors", 0}}}};
  RunEndText t = run_end_text(rec, "/out");
  EXPECT_EQ(t.status, "已停止：已处理 4/9 个文件");
  ASSERT_EQ(t.log_lines.size(), 3u);
  EXPECT_EQ(t.log_lines[0], "已停止：已处理 4/9 个文件");
  EXPECT_EQ(t.log_lines[2], "扫描文件：3 个，命中：0 项（跳过 1，错误 0）（残留 1 个文件）");
}

}  // namespace
}  // namespace veilwright
