// The window over the real run driver: a small folder from Start to the
// totals, with the window's settings winning over the configuration file.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "tests/test_util.h"
#include "tests/ui_window_fixture.h"

namespace veilwright::ui_test {
namespace {

namespace fs = std::filesystem;
using testing_util::read_file;

// The same window fixture, but the service runs the real driver in place of the fake one.
class RealRunWindowTest : public WindowTest {
 protected:
  RunService make_service() override { return real_run_service(); }
};

TEST_F(RealRunWindowTest, RunsTheDriverAndShowsItsTotals) {
  testing_util::TempDir dir;
  dir.write("in/a.txt", "联系 alice@example.com\n");
  dir.write("in/sub/b.log", "手机 13812345678\n");
  std::string in = (dir.path() / "in").string();
  app().inputs = {in};
  // Refreshing the tree and the automatic output folder puts the output at in/_redacted_out before
  // the run starts.
  app()._refresh_tree();
  app()._refresh_output_dir_if_auto();
  // The file asks for mirror output; the window's own copy mode must win, as the layout checks
  // further down show.
  app().config_path.set(dir.write("cfg.json", R"({"output_mode": "mirror"})"));

  run_to_end();

  fs::path out = fs::path(in) / "_redacted_out";
  std::string audit = read_file(out / "audit.log");
  ASSERT_FALSE(audit.empty());
  // audit.log holds one JSON record per line; the first line is this run's record.
  Json record = Json::parse(audit.substr(0, audit.find('\n')));
  std::int64_t scanned = record["scanned"].get<std::int64_t>();
  std::int64_t hits = record["total_findings"].get<std::int64_t>();
  EXPECT_EQ(scanned, 2);
  // Each file holds one value to find, so there are at least 2 hits; the driver may report more.
  EXPECT_GE(hits, 2);
  EXPECT_EQ(status(), "完成：扫描 2 个文件，命中 " + std::to_string(hits) + " 项");
  EXPECT_EQ(last_log(), "扫描文件：2 个，命中：" + std::to_string(hits) + " 项");
  EXPECT_FALSE(disabled(app().btn_open_out));
  EXPECT_FALSE(disabled(app().btn_open_report));
  EXPECT_TRUE(fs::is_regular_file(app().last_report_path));
  EXPECT_EQ(fs::path(app().last_out_dir), out);

  // The window's copy layout, not the file's mirror layout.
  ASSERT_TRUE(fs::is_regular_file(out / "redacted" / "a.txt"));
  EXPECT_FALSE(fs::exists(out / "a.txt"));
  EXPECT_EQ(read_file(out / "redacted" / "a.txt").find("alice@example.com"), std::string::npos);

  // Starting again over the same folder would scan the old output: the
  // window asks first, and 取消 starts nothing.
  const std::string warning = "输入中包含上次的输出目录（" + out.string() + "）";
  // With `confirm` false the ask dialog is answered as 取消.
  dialogs_.confirm = false;
  invoke(app().btn_start);
  ASSERT_FALSE(dialogs_.shown.empty());
  EXPECT_EQ(dialogs_.shown.back().kind, "ask");
  // The message must begin with the warning that names the earlier output folder.
  EXPECT_EQ(dialogs_.shown.back().message.rfind(warning, 0), 0u) << dialogs_.shown.back().message;
  EXPECT_EQ(last_log(), "已取消：输入中包含上次的输出目录");
  // An unchanged audit.log shows that the cancelled Start ran nothing.
  EXPECT_EQ(read_file(out / "audit.log"), audit);
  dialogs_.confirm = true;
  run_to_end();
  const std::string audit2 = read_file(out / "audit.log");
  // The confirmed run appended a second record, so the file now ends two lines.
  EXPECT_EQ(std::count(audit2.begin(), audit2.end(), '\n'), 2);
}

// The real run, held by a gate so that Stop can be pressed before the driver does any work.
class StoppedRealRunWindowTest : public WindowTest {
 protected:
  // The real run, held at its start until the test releases it.
  RunService make_service() override {
    RunService s = real_run_service();
    // `fake_` is captured by value as a pointer, because the lambda runs on the run's thread and
    // outlives this call.
    s.scan_and_redact = [real = s.scan_and_redact, fake = fake_](
                            const std::vector<std::string>& inputs, const std::string& out,
                            const Json& cfg, bool dry_run, ProgressCallback progress,
                            LogCallback log, const std::atomic<bool>* stop,
                            FilesFoundCallback on_files_found, RecordCallback on_record) {
      ++fake->runs;
      // Blocks until the test releases the gate; `runs` is raised first, so the test knows the run
      // has reached this point.
      fake->gate.wait();
      return real(inputs, out, cfg, dry_run, std::move(progress), std::move(log), stop,
                  std::move(on_files_found), std::move(on_record));
    };
    return s;
  }
};

TEST_F(StoppedRealRunWindowTest, StopReachesTheDriverWhichRecordsACancelledRun) {
  testing_util::TempDir dir;
  for (const char* f : {"in/a.txt", "in/b.txt", "in/c.txt"}) dir.write(f, "alice@example.com\n");
  app().inputs = {(dir.path() / "in").string()};
  std::string out = (dir.path() / "out").string();
  app().output_dir.set(out);
  // The gate is closed before Start so the run waits inside the wrapper.
  fake_->gate.close();
  invoke(app().btn_start);
  ASSERT_TRUE(wait_until([&] { return fake_->runs == 1; }));
  // Stop sets the flag the driver is given; releasing the gate afterwards lets the driver start
  // with the flag already set.
  invoke(app().btn_stop);
  fake_->gate.release();
  // The window stops polling once the run has ended and its totals are shown.
  ASSERT_TRUE(wait_until([&] { return !app().polling(); }));

  Json doc = Json::parse(read_file(fs::path(out) / "results.json"));
  EXPECT_EQ(doc["meta"]["cancelled"], true);
  std::size_t done = doc["results"].size();
  // Fewer than 3 of the files were processed, and the status, bar, report and audit log all agree
  // on that count.
  EXPECT_LT(done, 3u);
  EXPECT_EQ(status(), "已停止：已处理 " + std::to_string(done) + "/3 个文件");
  // The bar stays where the run stopped.
  EXPECT_EQ(std::stod(call({app().progress, "cget", "-value"})), static_cast<double>(done));
  EXPECT_EQ(std::stod(call({app().progress, "cget", "-maximum"})), 3.0);
  EXPECT_NE(read_file(fs::path(out) / "report.html")
                .find("已停止：处理了 " + std::to_string(done) + "/3 个文件"),
            std::string::npos);
  EXPECT_NE(read_file(fs::path(out) / "audit.log").find("\"cancelled\": true"), std::string::npos);
}

}  // namespace
}  // namespace veilwright::ui_test
