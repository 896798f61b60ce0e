// The main window on a real Tk interpreter: start-up state, Start's checks,
// runs through a fake run service, the input list, the automatic output
// folder and dropping.
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <optional>

#include "core/config.h"
#include "core/output_lock.h"
#include "core/safe_write.h"
#include "tests/test_util.h"
#include "tests/ui_window_fixture.h"

namespace veilwright::ui_test {
namespace {

namespace fs = std::filesystem;
using testing_util::TempDir;

// The controls a run locks (the drop-down lists apart).
std::vector<std::string> locked_controls(const App& a) {
  // Builds the list of controls that a run must disable and re-enable: fourteen single widgets
  // plus every box in chk_cn_rules. The lock, failure and refusal tests walk this list, so a
  // control added to the run lock must also be added here or those tests stop covering it.
  std::vector<std::string> c = {a.btn_add_files,     a.btn_add_folder,    a.btn_remove_selected,
                                a.btn_clear,         a.btn_choose_output, a.btn_restore_auto,
                                a.btn_choose_config, a.btn_clear_config,  a.chk_auto_output,
                                a.chk_dry_run,       a.chk_pdf_copy,      a.entry_output,
                                a.entry_config,      a.chk_deep_scan};
  // The rule boxes are appended rather than listed by name, so the list follows however many boxes
  // the App builds (a later test expects six).
  c.insert(c.end(), a.chk_cn_rules.begin(), a.chk_cn_rules.end());
  return c;
}

// With no input yet, the window must show the placeholder row, keep both Open buttons disabled,
// leave Start enabled, and leave the output field empty even though automatic output is ticked,
// because the automatic folder is derived only from listed inputs.
TEST_F(WindowTest, OpensWithPlaceholderRowDisabledOpenButtonsAndReadyStatus) {
  // The title is the fixed program name, two spaces, then the publisher macro.
  EXPECT_EQ(call({"wm", "title", "."}),
            std::string("墨砾本地敏感信息处理工具  ") + VEILWRIGHT_PUBLISHER_URL);
  // Tk answers "wm minsize" with width and height separated by one space.
  EXPECT_EQ(call({"wm", "minsize", "."}), "1180 980");
  // tree_rows returns the text of each row; with an empty input list the only row is the drop
  // hint.
  EXPECT_EQ(app().tree_rows(),
            std::vector<std::string>{"（可直接拖入文件/文件夹到此列表，或点击上方按钮添加）"});
  EXPECT_TRUE(disabled(app().btn_open_out));
  EXPECT_TRUE(disabled(app().btn_open_report));
  EXPECT_FALSE(disabled(app().btn_start));
  EXPECT_EQ(status(), "就绪");
  EXPECT_EQ(app().output_dir.get(), "");
  EXPECT_TRUE(app().auto_output.get());
  EXPECT_EQ(log_text(), "");
  // The three drop-down lists are readonly, not disabled: the user may pick from them but not type
  // into them. The lock test later sees them disabled during a run and readonly again afterwards.
  for (const auto& w : {app().mode_cb, app().cb_match, app().cb_kind}) {
    EXPECT_TRUE(readonly(w)) << w;
  }
  // The window opens no narrower than the minimum and no narrower than its rows need.
  int reqw = std::stoi(call({"winfo", "reqwidth", "."}));
  int width = std::stoi(call({"winfo", "width", "."}));
  EXPECT_GE(width, 1180);
  EXPECT_GE(width, reqw);
  // Height is only checked against the minimum.
  EXPECT_GE(std::stoi(call({"winfo", "height", "."})), 980);
}

TEST_F(WindowTest, LogLinesCarryLocalTimeAndScrollToTheEnd) {
  // A zone eight hours east of UTC that needs no time zone data.
  std::string old_tz = std::getenv("TZ") ? std::getenv("TZ") : "";
  setenv("TZ", "CST-8", 1);
  // tzset makes the C library reread TZ; without it localtime could keep using the zone it cached
  // before setenv.
  tzset();
  // The clock is read before logging, so the logged stamp can only be equal to or later than this
  // value. The check below allows up to five seconds between the two.
  std::time_t before = std::time(nullptr);
  // TZ is restored straight after logging and before any ASSERT, so an early return from a failed
  // assertion cannot leave the changed zone to later tests.
  for (int i = 0; i < 40; ++i) app().log_line("第 " + std::to_string(i) + " 行");
  if (old_tz.empty())
    unsetenv("TZ");
  else
    setenv("TZ", old_tz.c_str(), 1);
  tzset();
  // update runs pending Tk work, so the scrolling done after the last log line is in place before
  // the view is read.
  tk().update();

  std::string text = log_text();
  // Every log line starts "[HH:MM:SS] ", which is 1 + 8 + 2 = 11 characters before the message.
  ASSERT_GE(text.size(), 11u);
  ASSERT_EQ(text[0], '[');
  ASSERT_EQ(text.substr(9, 2), "] ");
  // Converts the stamp to seconds since midnight; for example "[13:05:09]" gives 13*3600 + 5*60 +
  // 9 = 47109.
  int logged = std::stoi(text.substr(1, 2)) * 3600 + std::stoi(text.substr(4, 2)) * 60 +
               std::stoi(text.substr(7, 2));
  // The expected local time of day is UTC epoch seconds plus eight hours, modulo a day. If before
  // % 86400 is 18000 (05:00 UTC), expected is 46800 (13:00).
  int expected = static_cast<int>((before + 8 * 3600) % 86400);
  // Adding 86400 before the modulo keeps a stamp taken just past midnight positive. With logged 2
  // and expected 86399: (2 - 86399 + 86400) % 86400 = 3.
  int diff = (logged - expected + 86400) % 86400;
  EXPECT_LE(diff, 5) << text.substr(0, 10);
  EXPECT_EQ(last_log(), "第 39 行");
  // The end is visible: the view reaches the last line.
  auto view = split_tcl_list(call({app().log, "yview"}));
  ASSERT_TRUE(view && view->size() == 2);
  EXPECT_EQ(std::stod((*view)[1]), 1.0);
}

// One row of the refusal table: a name for the trace, a setup that puts the fresh App into the
// failing state, the box Start must show, and the paths Start must log as ignored.
struct RefusalCase {
  std::string name;
  // setup receives the new App and a per-case temporary folder; none of the cases here use the
  // WindowTest reference.
  std::function<void(WindowTest&, App&, const TempDir&)> setup;
  ShownBox box;  // message compared as a prefix
  // Inputs logged as missing, relative to the test's temporary folder.
  std::vector<std::string> ignored = {};
};

TEST_F(WindowTest, StartRefusesWithTheBoxOfTheFirstFailingCheck) {
  // Declared outside the table, so a lock taken inside a setup lasts through the Start click. It
  // is reset after the checks, before that case's folder is removed.
  std::optional<OutputLock> held;  // another run's hold on an output folder
  // Most setups list one real input file, so the input checks pass and only the check the case
  // aims at fails. The first case fails on the very first check, before any input exists.
  std::vector<RefusalCase> cases = {
      {"empty input list",
       [](WindowTest&, App&, const TempDir&) {},
       {"warning", "提示", "请先添加文件或文件夹。"}},
      {"automatic output and no input on disk",
       [](WindowTest&, App& a, const TempDir& d) { a.inputs = {d.str() + "/gone.txt"}; },
       {"warning", "提示", "列表中的输入都已不存在。"},
       {"/gone.txt"}},
      {"every input gone after the output folder followed them",
       [](WindowTest&, App& a, const TempDir& d) {
         // Both inputs are missing. The output field points below one of them, and the later check
         // that no "gone" folder exists shows the refusal came before any folder was created.
         a.inputs = {d.str() + "/gone", d.str() + "/gone/x.txt"};
         a.output_dir.set(d.str() + "/gone/_redacted_out");
       },
       {"warning", "提示", "列表中的输入都已不存在。"},
       {"/gone", "/gone/x.txt"}},
      {"automatic output off and empty field",
       [](WindowTest&, App& a, const TempDir& d) {
         a.inputs = {d.write("in/a.txt", "x")};
         a.auto_output.set(false);
         // A field of blanks counts as empty, so Start asks for an output folder instead of trying
         // to create "   ".
         a.output_dir.set("   ");
       },
       {"warning", "提示", "请先设置输出目录。"}},
      {"configuration file that is no JSON",
       [](WindowTest&, App& a, const TempDir& d) {
         a.inputs = {d.write("in/a.txt", "x")};
         // Bad JSON and a missing file both give the same box prefix, so only the prefix of the
         // message is compared, not the parser's detail.
         a.config_path.set("  " + d.write("bad.json", "{ not json") + "  ");
       },
       {"error", "配置错误", "读取配置失败："}},
      {"missing configuration file",
       [](WindowTest&, App& a, const TempDir& d) {
         a.inputs = {d.write("in/a.txt", "x")};
         a.config_path.set(d.str() + "/missing.json");
       },
       {"error", "配置错误", "读取配置失败："}},
      {"redaction that is a text",
       [](WindowTest&, App& a, const TempDir& d) {
         a.inputs = {d.write("in/a.txt", "x")};
         // A known key with the wrong JSON type is refused just like a syntax error.
         a.config_path.set(d.write("red.json", R"({"redaction": "mask"})"));
       },
       {"error", "配置错误", "读取配置失败："}},
      {"size limit that is false",
       [](WindowTest&, App& a, const TempDir& d) {
         a.inputs = {d.write("in/a.txt", "x")};
         // Here the expected prefix also names the offending key.
         a.config_path.set(d.write("mb.json", R"({"max_file_mb": false})"));
       },
       {"error", "配置错误", "读取配置失败：max_file_mb"}},
      {"phone count that is no number",
       [](WindowTest&, App& a, const TempDir& d) {
         a.inputs = {d.write("in/a.txt", "x")};
         a.phone_keep_prefix.set(0);
         // set_var writes the Tcl variable by name and bypasses the typed setter, so the variable
         // holds text that no integer read can parse.
         a.master.set_var(a.phone_keep_prefix.name(), "abc");
       },
       {"error", "配置错误", "读取配置失败："}},
      {"empty phone count",
       [](WindowTest&, App& a, const TempDir& d) {
         a.inputs = {d.write("in/a.txt", "x")};
         // An empty string in the same variable must also end in the configuration box, not in a
         // run.
         a.master.set_var(a.phone_keep_suffix.name(), "");
       },
       {"error", "配置错误", "读取配置失败："}},
      {"output folder where a file is",
       [](WindowTest&, App& a, const TempDir& d) {
         a.inputs = {d.write("in/a.txt", "x")};
         a.auto_output.set(false);
         // A plain file named blocker stands where a parent folder is needed, so creating
         // "blocker/out" fails.
         a.output_dir.set(d.write("blocker", "x") + "/out");
       },
       {"error", "输出目录错误", "无法创建输出目录："}},
      {"output folder holding the user's own results.json",
       [](WindowTest&, App& a, const TempDir& d) {
         a.inputs = {d.write("in/a.txt", "x")};
         a.auto_output.set(false);
         // A results.json whose content the tool does not recognise as its own makes Start refuse
         // the whole folder.
         d.write("proj/results.json", "{\"budget\": 1}");
         a.output_dir.set(d.str() + "/proj");
       },
       {"error", "输出目录错误", "输出目录中已有不是本工具生成的 results.json"}},
      {"output folder in use by another run",
       [&held](WindowTest&, App& a, const TempDir& d) {
         a.inputs = {d.write("in/a.txt", "x")};
         a.auto_output.set(false);
         a.output_dir.set(d.str() + "/busy");
         // The optional returned by try_acquire is dereferenced without a check, so this case
         // relies on the lock being free. The busy folder produces a warning, not an error.
         held.emplace(*OutputLock::try_acquire(OutputDir(d.str() + "/busy")));
       },
       {"warning", "提示", "输出目录正被另一个任务使用"}},
      {"existing output folder in which no file can be made",
       [](WindowTest&, App& a, const TempDir& d) {
         a.inputs = {d.write("in/a.txt", "x")};
         // A system folder that exists but rejects file creation even for root, so the write probe
         // is exercised whatever user runs the test. The full message is compared through its end.
         a.output_dir.set("/sys/fs");
       },
       {"error", "输出目录错误", "无法写入输出目录：无法在此目录中写入文件 /sys/fs：权限不足"}},
  };
  // A read-only folder stops only a user other than root.
  if (::geteuid() != 0) {
    // Each array holds a case name, an output path relative to the temporary folder, and the
    // expected message prefix.
    for (const auto& [name, out, message] : std::vector<std::array<std::string, 3>>{
             {"below a read-only folder", "/ro/out", "无法创建输出目录："},
             {"read-only output folder that exists", "/ro", "无法写入输出目录："}}) {
      cases.push_back({name,
                       [out](WindowTest&, App& a, const TempDir& d) {
                         a.inputs = {d.write("in/a.txt", "x")};
                         fs::create_directories(d.path() / "ro");
                         // Owner read and execute only: the folder can be listed and entered, but
                         // nothing can be created in it.
                         fs::permissions(d.path() / "ro",
                                         fs::perms::owner_read | fs::perms::owner_exec);
                         // "/ro/out" fails at folder creation; "/ro" exists but fails the write
                         // probe. That gives the two different messages.
                         a.output_dir.set(d.str() + out);
                       },
                       {"error", "输出目录错误", message}});
    }
  }
  // Each case rebuilds the App with the fixture's Tk interpreter, fake dialogs and a fresh fake
  // service, so state from the previous case cannot leak in.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    app_.reset();
    dialogs_.shown.clear();
    AppOptions options;
    app_ = std::make_unique<App>(tk(), dialogs_, make_service(), options);
    TempDir dir;
    c.setup(*this, app(), dir);
    invoke(app().btn_start);
    // Exactly one box: Start stops at the first failing check, and the checks after it show
    // nothing.
    ASSERT_EQ(dialogs_.shown.size(), 1u);
    EXPECT_EQ(dialogs_.shown[0].kind, c.box.kind);
    EXPECT_EQ(dialogs_.shown[0].title, c.box.title);
    // rfind with position 0 only searches at the start, so a result of 0 is a starts-with test.
    EXPECT_EQ(dialogs_.shown[0].message.rfind(c.box.message, 0), 0u) << dialogs_.shown[0].message;
    // Nothing else changed: no run, no lock, no log line but the missing
    // inputs, no folder.
    EXPECT_EQ(fake_->runs, 0);
    EXPECT_FALSE(app().polling());
    EXPECT_FALSE(disabled(app().btn_start));
    EXPECT_FALSE(disabled(app().btn_add_files));
    EXPECT_EQ(status(), "就绪");
    std::vector<std::string> ignored;
    // Expected ignore lines are built from this case's temporary folder plus the relative paths,
    // in table order.
    for (const auto& rel : c.ignored) ignored.push_back("输入不存在，已忽略：" + dir.str() + rel);
    EXPECT_EQ(log_messages(), ignored);
    // For the input in/a.txt the automatic folder would be in/_redacted_out; its absence shows
    // Start created nothing before refusing.
    EXPECT_FALSE(fs::exists(dir.path() / "in" / "_redacted_out"));
    held.reset();
    EXPECT_FALSE(fs::exists(dir.path() / "gone"));
    // Restores owner rights so the TempDir can remove "ro" and its contents when it goes out of
    // scope.
    if (fs::exists(dir.path() / "ro")) fs::permissions(dir.path() / "ro", fs::perms::owner_all);
  }
}

TEST_F(WindowTest, FullRunOverAFolderEndsWithTotalsAndOpenButtons) {
  TempDir dir;
  dir.write("data/a.txt", "a");
  dir.write("data/sub/b.txt", "b");
  std::string folder = (dir.path() / "data").string();
  // dir_answers queues the value the fake folder dialog returns next.
  dialogs_.dir_answers = {folder};
  invoke(app().btn_add_folder);
  // For a single folder input, the automatic output folder lies inside that folder.
  std::string out = folder + "/_redacted_out";
  EXPECT_EQ(app().output_dir.get(), out);
  // The fake reports three findings per file, so two files give six in the totals.
  fake_->findings_per_file = 3;
  app().dry_run.set(true);

  run_to_end();

  EXPECT_EQ(status(), "完成：扫描 2 个文件，命中 6 项");
  EXPECT_FALSE(disabled(app().btn_open_out));
  EXPECT_FALSE(disabled(app().btn_open_report));
  EXPECT_FALSE(disabled(app().btn_start));
  // The progress bar ends full: its value equals its maximum.
  EXPECT_EQ(call({app().progress, "cget", "-value"}), call({app().progress, "cget", "-maximum"}));
  // The output folder is created even for a scan-only run.
  EXPECT_TRUE(fs::is_directory(out));
  // The service receives the listed folder itself; finding the files inside it is left to the run.
  EXPECT_EQ(fake_->inputs, std::vector<std::string>{folder});
  EXPECT_EQ(fake_->out_dir, out);
  EXPECT_TRUE(fake_->dry_run);
  EXPECT_EQ(fake_->cfg["output_mode"], "copy");
  EXPECT_EQ(app().last_out_dir, out);
  EXPECT_EQ(app().last_report_path, out + "/report.html");

  auto lines = log_messages();
  std::vector<std::string> expected_tail = {"开始执行",         "已处理：a.txt",
                                            "已处理：b.txt",    "执行完成",
                                            "输出目录：" + out, "扫描文件：2 个，命中：6 项"};
  ASSERT_GE(lines.size(), expected_tail.size());
  // Only the last six lines are compared, so the earlier add-folder line does not matter.
  std::vector<std::string> tail(lines.end() - static_cast<long>(expected_tail.size()), lines.end());
  // The walk order of the two files is the file system's.
  std::sort(tail.begin() + 1, tail.begin() + 3);
  EXPECT_EQ(tail, expected_tail);

  invoke(app().btn_open_report);
  invoke(app().btn_open_out);
  EXPECT_EQ(dialogs_.opened, (std::vector<std::string>{out + "/report.html", out}));

  // The output folder of the run is opened even after the field changed.
  app().output_dir.set("/elsewhere");
  // open_error makes the fake opener fail with this text; the box quotes it in full-width
  // parentheses after the path.
  dialogs_.open_error = "无法启动 xdg-open：No such file or directory";
  invoke(app().btn_open_out);
  ASSERT_FALSE(dialogs_.shown.empty());
  EXPECT_EQ(dialogs_.shown.back().kind, "error");
  EXPECT_EQ(dialogs_.shown.back().title, "打开失败");
  EXPECT_EQ(dialogs_.shown.back().message,
            "无法打开：" + out + "（无法启动 xdg-open：No such file or directory）");

  // The report is removed after the run. The report button looks for the file at click time and
  // shows an information box instead of opening anything.
  fs::remove(out + "/report.html");
  invoke(app().btn_open_report);
  EXPECT_EQ(dialogs_.shown.back().kind, "info");
  EXPECT_EQ(dialogs_.shown.back().message, "还没有可打开的报告。");
}

TEST_F(WindowTest, OcrBoxSitsBesideTheDeepBoxAndReachesTheRunOnlyWhenTicked) {
  const std::string box = app().chk_ocr;
  EXPECT_EQ(call({box, "cget", "-text"}), "识别扫描件和图片（OCR）");
  // Both boxes sit in the same parent frame.
  EXPECT_EQ(call({"winfo", "parent", box}), call({"winfo", "parent", app().chk_deep_scan}));
  EXPECT_FALSE(app().ocr.get());
  TempDir dir;
  app().inputs = {dir.write("in/a.txt", "a")};
  // Inputs assigned directly skip the add actions, so the automatic output folder is refreshed by
  // hand before the run.
  app()._refresh_output_dir_if_auto();
  run_to_end();
  // An unticked box leaves the key out of the run's configuration entirely, rather than writing
  // false.
  EXPECT_FALSE(fake_->cfg.contains("ocr"));
  // invoke on a checkbutton toggles its variable and runs its command, just as a click would.
  invoke(box);
  run_to_end();
  EXPECT_EQ(fake_->cfg["ocr"], true);
}

TEST_F(WindowTest, DeepCleaningBoxSitsOnTheScanOnlyRowAndReachesTheRunOnlyWhenTicked) {
  const std::string box = app().chk_deep_scan;
  EXPECT_EQ(call({box, "cget", "-text"}), "深度清理（页眉页脚、批注、文本框、文档属性等）");
  // The added switches share one frame in the row of the scan-only box.
  const std::string extras = call({"winfo", "parent", box});
  // The box's frame and the scan-only box share one parent, so the frame sits inside the same
  // panel.
  EXPECT_EQ(call({"winfo", "parent", extras}), call({"winfo", "parent", app().chk_dry_run}));
  EXPECT_EQ(call({"winfo", "parent", app().chk_pdf_copy}), extras);
  EXPECT_EQ(call({"winfo", "parent", app().btn_custom_rules}), extras);
  // Reads one widget's cell as "row,column" from the flat option/value text that "grid info"
  // returns; a key that is missing gives "?".
  auto cell = [&](const std::string& w) {
    std::string info = call({"grid", "info", w});
    auto field = [&](const std::string& key) {
      // Searching for the key followed by a space keeps "-row " from matching "-rowspan". With
      // "-column 1 -row 1 -rowspan 1", the value after "-row " runs up to the next space and is
      // "1".
      std::size_t at = info.find(key + " ");
      return at == std::string::npos
                 ? std::string("?")
                 : info.substr(at + key.size() + 1,
                               info.find(' ', at + key.size() + 1) - (at + key.size() + 1));
    };
    return field("-row") + "," + field("-column");
  };
  // The other widgets of the panel keep their cells.
  EXPECT_EQ(cell(app().chk_dry_run), "1,0");
  EXPECT_EQ(cell(app().mode_cb), "1,2");
  EXPECT_EQ(cell(app().btn_choose_config), "0,2");
  EXPECT_EQ(cell(app().btn_clear_config), "0,3");
  // The frame shares the stretching cell with the right-aligned label, left of it.
  EXPECT_EQ(cell(extras), "1,1");
  // Geometry is computed only when Tk processes pending work, so update runs before winfo x and
  // width are read.
  call({"update"});
  const std::string label = call({"winfo", "parent", extras}) + ".mode_label";
  auto number = [&](const char* what, const std::string& w) {
    return std::stoi(call({"winfo", what, w}));
  };
  // The frame's right edge must lie left of the label's x, so the two never overlap in the shared
  // cell.
  EXPECT_LT(number("x", extras) + number("width", extras), number("x", label));
  EXPECT_FALSE(app().deep_scan.get());

  TempDir dir;
  app().inputs = {dir.write("in/a.txt", "a")};
  app()._refresh_output_dir_if_auto();
  run_to_end();
  EXPECT_FALSE(fake_->cfg.contains("deep_scan"));
  invoke(box);
  EXPECT_TRUE(app().deep_scan.get());
  run_to_end();
  EXPECT_EQ(fake_->cfg["deep_scan"], true);
}

TEST_F(WindowTest, RunLocksTheListedControlsUntilItEnds) {
  TempDir dir;
  app().inputs = {dir.write("in/a.txt", "a")};
  app()._refresh_output_dir_if_auto();
  // A closed gate holds the fake run inside the service until it is released, so the window can be
  // inspected mid-run.
  fake_->gate.close();
  invoke(app().btn_start);
  // wait_until keeps checking until the status shows the one pending file and the service has been
  // called once.
  ASSERT_TRUE(wait_until([&] { return status() == "待处理文件：1 个" && fake_->runs == 1; }));

  EXPECT_TRUE(disabled(app().btn_start));
  EXPECT_TRUE(disabled(app().btn_open_out));
  EXPECT_TRUE(disabled(app().btn_open_report));
  for (const auto& w : locked_controls(app())) EXPECT_TRUE(disabled(w)) << w;
  for (const auto& w : {app().mode_cb, app().cb_match, app().cb_kind}) {
    EXPECT_TRUE(disabled(w)) << w;
  }
  // The list, its selection and the other panels stay usable.
  EXPECT_FALSE(disabled(app().tree));

  // A second Start while the worker lives is refused.
  app().on_start();
  ASSERT_EQ(dialogs_.shown.size(), 1u);
  EXPECT_EQ(dialogs_.shown[0].kind, "info");
  EXPECT_EQ(dialogs_.shown[0].message, "任务正在运行中。");

  // Closing asks first and says what happens; cancelling keeps the window and the run.
  app().on_close();
  EXPECT_EQ(dialogs_.shown.back().message,
            "任务正在运行中，确定要退出吗？\n"
            "将在当前文件处理完后停止，写出已处理文件的结果、报告和审计记录，然后退出。");
  // The fake confirm answer has not been set to true yet, so the close is declined and nothing
  // quits.
  EXPECT_TRUE(quits_.empty());
  // The Stop button stays enabled, which shows the run goes on after the declined close.
  EXPECT_FALSE(disabled(app().btn_stop));

  fake_->gate.release();
  ASSERT_TRUE(wait_until([&] { return !app().polling(); }));
  EXPECT_FALSE(disabled(app().btn_start));
  for (const auto& w : locked_controls(app())) EXPECT_FALSE(disabled(w)) << w;
  for (const auto& w : {app().mode_cb, app().cb_match, app().cb_kind}) {
    // After the run the drop-down lists go back to readonly, not to normal.
    EXPECT_TRUE(readonly(w)) << w;
  }
  EXPECT_EQ(status(), "完成：扫描 1 个文件，命中 1 项");

  // A second run disables both Open buttons again until it ends.
  fake_->gate.close();
  invoke(app().btn_start);
  ASSERT_TRUE(wait_until([&] { return fake_->runs == 2; }));
  EXPECT_TRUE(disabled(app().btn_open_out));
  EXPECT_TRUE(disabled(app().btn_open_report));
  // A close confirmed during a run waits for the run to stop.
  dialogs_.confirm = true;
  // A confirmed close during a run quits nothing yet: the quit waits until the worker has stopped.
  app().on_close();
  EXPECT_TRUE(quits_.empty());
  fake_->gate.release();
  ASSERT_TRUE(wait_until([&] { return !app().polling(); }));
  // One quit is recorded, with the same false flag as a close without a run. A second close while
  // stopping records true instead, as the next test but one shows.
  EXPECT_EQ(quits_, std::vector<bool>{false});
}

TEST_F(WindowTest, StopEndsTheRunAfterTheCurrentFileWithTheRecordsOfTheFilesDone) {
  TempDir dir;
  for (const char* f : {"in/a.txt", "in/b.txt", "in/c.txt"}) dir.write(f, "x");
  // A folder holding three files with an explicit output folder, so the stopped run has a known
  // total of three.
  app().inputs = {dir.str() + "/in"};
  std::string out = dir.str() + "/out";
  app().output_dir.set(out);
  EXPECT_TRUE(disabled(app().btn_stop));
  fake_->gate.close();
  invoke(app().btn_start);
  ASSERT_TRUE(wait_until([&] { return fake_->runs == 1; }));
  EXPECT_FALSE(disabled(app().btn_stop));

  // Stop disables itself at once, so a stop cannot be requested twice.
  invoke(app().btn_stop);
  EXPECT_TRUE(disabled(app().btn_stop));
  fake_->gate.release();
  ASSERT_TRUE(wait_until([&] { return !app().polling(); }));

  // The fake finished one file before it saw the stop, giving 1/3.
  EXPECT_EQ(status(), "已停止：已处理 1/3 个文件");
  auto lines = log_messages();
  ASSERT_GE(lines.size(), 3u);
  std::vector<std::string> tail(lines.end() - 3, lines.end());
  // After a stop the last three log lines repeat the status, name the output folder, and count
  // only the processed file.
  EXPECT_EQ(tail, (std::vector<std::string>{"已停止：已处理 1/3 个文件", "输出目录：" + out,
                                            "扫描文件：1 个，命中：1 项"}));
  EXPECT_TRUE(disabled(app().btn_stop));
  EXPECT_FALSE(disabled(app().btn_start));
  EXPECT_FALSE(disabled(app().btn_open_out));
  EXPECT_FALSE(disabled(app().btn_open_report));
  EXPECT_TRUE(quits_.empty());

  // The next run starts with a fresh request: it runs to its end.
  run_to_end();
  // The fake reports one finding per file by default, so three files give three findings.
  EXPECT_EQ(status(), "完成：扫描 3 个文件，命中 3 项");
}

TEST_F(WindowTest, ConfirmedCloseStopsTheRunThenQuitsAndASecondCloseQuitsAtOnce) {
  TempDir dir;
  for (const char* f : {"in/a.txt", "in/b.txt"}) dir.write(f, "x");
  app().inputs = {dir.str() + "/in"};
  app()._refresh_output_dir_if_auto();
  // Both passes use the same App, so the service call count reaches 2 on the second pass.
  for (bool close_again : {false, true}) {
    SCOPED_TRACE(close_again ? "closed again while stopping" : "closed once");
    quits_.clear();
    fake_->gate.close();
    invoke(app().btn_start);
    ASSERT_TRUE(wait_until([&] { return fake_->runs == (close_again ? 2 : 1); }));
    dialogs_.confirm = true;
    app().on_close();
    EXPECT_TRUE(quits_.empty());
    // A confirmed close disables Stop the same way pressing Stop does.
    EXPECT_TRUE(disabled(app().btn_stop));
    if (close_again) {
      std::size_t asked = dialogs_.shown.size();
      app().on_close();
      // The second close shows no new box while the run is stopping.
      EXPECT_EQ(dialogs_.shown.size(), asked);
    }
    fake_->gate.release();
    ASSERT_TRUE(wait_until([&] { return !app().polling(); }));
    // The program quits once, at once or after the run stopped.
    EXPECT_EQ(quits_, std::vector<bool>{close_again});
    if (!close_again) {
      // After a single close the run still stops cleanly after one of the two files and writes its
      // final tally.
      EXPECT_EQ(last_log(), "扫描文件：1 个，命中：1 项");
      EXPECT_EQ(status(), "已停止：已处理 1/2 个文件");
    }
  }
}

TEST_F(WindowTest, ClosingWithoutARunQuitsWithoutAsking) {
  app().on_close();
  EXPECT_TRUE(dialogs_.shown.empty());
  EXPECT_EQ(quits_, std::vector<bool>{false});
}

TEST_F(WindowTest, FailingRunShowsTheErrorAndUnlocks) {
  TempDir dir;
  app().inputs = {dir.write("in/a.txt", "a")};
  for (bool in_discovery : {false, true}) {
    SCOPED_TRACE(in_discovery ? "discovery fails" : "run fails");
    // Each pass sets exactly one failure mode and clears the other, because an empty string means
    // no failure.
    fake_->fail_with = in_discovery ? "" : "无法写入 results.json";
    fake_->discovery_fails = in_discovery ? "输入在不同的驱动器上" : "";
    run_to_end();
    EXPECT_EQ(status(), "执行失败");
    EXPECT_EQ(last_log(),
              in_discovery ? "错误：输入在不同的驱动器上" : "错误：无法写入 results.json");
    // After a failure both Open buttons stay disabled, since the run left no records to open.
    EXPECT_TRUE(disabled(app().btn_open_out));
    EXPECT_TRUE(disabled(app().btn_open_report));
    EXPECT_FALSE(disabled(app().btn_start));
    for (const auto& w : locked_controls(app())) EXPECT_FALSE(disabled(w)) << w;
  }
}

TEST_F(WindowTest, QueueMessagesDriveProgressAndStatus) {
  struct Row {
    std::string name;
    RunMessage message;
    std::string status;
    // Maximum and value are compared as numbers, since Tk may format them differently from these
    // strings.
    std::string maximum, value;
  };
  // Progress data is [done, total, path]. A total of zero sets the bar's maximum to 1.0, so the
  // bar never has an empty range. An empty path shows only the counts, and a non-empty path shows
  // just its last component.
  std::vector<Row> rows = {
      {"count", {"progress_init", 3}, "待处理文件：3 个", "3.0", "0.0"},
      {"no files", {"progress_init", 0}, "待处理文件：0 个", "1.0", "0.0"},
      {"before a file",
       {"progress", Json::array({1, 3, "/data/子目录/报告.txt"})},
       "处理中：报告.txt（1/3）",
       "3.0",
       "1.0"},
      {"last message", {"progress", Json::array({3, 3, ""})}, "处理中：3/3", "3.0", "3.0"},
      {"empty run", {"progress", Json::array({0, 0, ""})}, "处理中：0/0", "1.0", "0.0"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    // Messages are put and drained in the test thread, so each row's effect is visible right after
    // the poll.
    app()._queue->put(r.message);
    app()._poll_queue();
    EXPECT_EQ(status(), r.status);
    EXPECT_EQ(std::stod(call({app().progress, "cget", "-maximum"})), std::stod(r.maximum));
    EXPECT_EQ(std::stod(call({app().progress, "cget", "-value"})), std::stod(r.value));
    // The worker has ended and the queue is empty: polling stops.
    EXPECT_FALSE(app().polling());
  }
  // A record without a report path enables only the folder button; unknown kinds and
  // malformed messages are passed over.
  app()._queue->put({"unknown", 1});
  app()._queue->put({"progress", "malformed"});
  // Only scanned is given, so findings count as 0. Without a report path the folder button is
  // enabled but the report button stays disabled.
  app()._queue->put({"done", Json{{"audit_record", {{"scanned", 4}}}}});
  app()._poll_queue();
  EXPECT_EQ(status(), "完成：扫描 4 个文件，命中 0 项");
  EXPECT_FALSE(disabled(app().btn_open_out));
  EXPECT_TRUE(disabled(app().btn_open_report));
}

TEST_F(WindowTest, FinalLinesTellSkippedAndFailedFilesWhenThereAreAny) {
  struct Row {
    std::string name;
    Json audit;
    std::string tally;
  };
  std::vector<Row> rows = {
      {"none", {{"scanned", 5}, {"total_findings", 7}, {"skipped", 0}, {"errors", 0}}, ""},
      {"absent counts", {{"scanned", 5}, {"total_findings", 7}}, ""},
      {"skipped only",
       {{"scanned", 5}, {"total_findings", 7}, {"skipped", 2}, {"errors", 0}},
       "（跳过 2，错误 0）"},
      {"errors only",
       {{"scanned", 5}, {"total_findings", 7}, {"skipped", 0}, {"errors", 3}},
       "（跳过 0，错误 3）"},
      {"both",
       {{"scanned", 5}, {"total_findings", 7}, {"skipped", 1}, {"errors", 4}},
       "（跳过 1，错误 4）"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    app()._queue->put({"done", Json{{"audit_record", r.audit}}});
    app()._poll_queue();
    // The same suffix ends both the status line and the last log line.
    EXPECT_EQ(status(), "完成：扫描 5 个文件，命中 7 项" + r.tally);
    EXPECT_EQ(last_log(), "扫描文件：5 个，命中：7 项" + r.tally);
  }
}

TEST_F(WindowTest, DeepRunWithResidualsSaysSoOnTheFinalLogLine) {
  TempDir dir;
  app().inputs = {dir.write("in/a.txt", "a"), dir.write("in/b.txt", "b")};
  app()._refresh_output_dir_if_auto();
  fake_->files_with_residuals = 1;
  run_to_end();
  // The residual count appears only on the log line, never in the status. A count of zero adds no
  // suffix.
  EXPECT_EQ(last_log(), "扫描文件：2 个，命中：2 项（残留 1 个文件）");
  EXPECT_EQ(status(), "完成：扫描 2 个文件，命中 2 项");

  fake_->files_with_residuals = 0;
  run_to_end();
  EXPECT_EQ(last_log(), "扫描文件：2 个，命中：2 项");
}

TEST_F(WindowTest, StartIgnoresInputsThatNoLongerExistAndSaysSo) {
  TempDir dir;
  std::string kept = dir.write("in/a.txt", "a");
  std::string gone = dir.str() + "/in/b.txt";
  app().inputs = {gone, kept};
  app()._refresh_output_dir_if_auto();
  run_to_end();
  // Only the input that still exists reaches the service.
  EXPECT_EQ(fake_->inputs, std::vector<std::string>{kept});
  auto lines = log_messages();
  ASSERT_GE(lines.size(), 2u);
  // Ignore lines are logged in list order, before the run's start line.
  EXPECT_EQ(lines[0], "输入不存在，已忽略：" + gone);
  EXPECT_EQ(lines[1], "开始执行");
  EXPECT_EQ(status(), "完成：扫描 1 个文件，命中 1 项");
  // The list itself is left as the user made it.
  EXPECT_EQ(app().inputs, (std::vector<std::string>{gone, kept}));
}

struct OpenCase {
  std::string name;
  bool report;          // "打开报告" rather than "打开输出目录"
  std::string script;   // sh script; $1 names a file, the path to open comes last
  std::string failure;  // "" or the expected box message after "无法打开：{path}"
};

TEST_F(WindowTest, OpenButtonsDoNotWaitForTheOpenerAndReportItsFailure) {
  TempDir dir;
  std::string out = dir.str() + "/out";
  fs::create_directories(out);
  // A real report file is needed, because the report button checks for the file before opening.
  std::ofstream(out + "/report.html") << "<html></html>";
  // The last run's paths are set directly and both buttons are enabled by hand, so no run is
  // needed first.
  app().last_out_dir = out;
  app().last_report_path = out + "/report.html";
  for (const auto& b : {app().btn_open_out, app().btn_open_report})
    call({b, "configure", "-state", "normal"});
  // The waiting opener ends by itself after ten seconds at most, so that a
  // window that waits for it fails the test instead of hanging it.
  const std::string waits =
      "i=0; while [ ! -e \"$1\" ] && [ $i -lt 200 ]; do sleep 0.05; i=$((i+1)); done;"
      " touch \"$1.ended\"";
  std::vector<OpenCase> cases = {
      {"folder opener that waits", false, waits, ""},
      {"report opener that waits", true, waits, ""},
      {"no method available", false, "exit 3", "（sh 以状态 3 结束）"},
      {"report without a browser", true, "exit 3", "（sh 以状态 3 结束）"},
      {"opener killed", false, "kill -9 $$", "（sh 被信号 9 终止）"},
  };
  // n numbers the release files, so each case waits on a file of its own.
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    dialogs_.shown.clear();
    std::string release = dir.str() + "/release" + std::to_string(++n);
    // "sh -c script sh release" makes "sh" the script's $0 and the release path its $1; the path
    // to open is appended after them.
    dialogs_.open_argv = {"sh", "-c", c.script, "sh", release};
    invoke(c.report ? app().btn_open_report : app().btn_open_out);
    // The window answers while the opener runs: the command returned before
    // the opener ended, and the event loop still serves the log.
    EXPECT_FALSE(fs::exists(release + ".ended"));
    app().log_line("仍可操作");
    tk().update();
    EXPECT_EQ(last_log(), "仍可操作");
    // Creating the release file lets a waiting opener end. The failing scripts never look at it.
    std::ofstream(release) << "";
    // Once the window stops polling, the opener's exit has been handled and any failure box is
    // already shown, which the checks below rely on.
    ASSERT_TRUE(wait_until([&] { return !app().polling(); }));
    std::string path = c.report ? out + "/report.html" : out;
    if (c.failure.empty()) {
      EXPECT_TRUE(dialogs_.shown.empty());
    } else {
      ASSERT_EQ(dialogs_.shown.size(), 1u);
      EXPECT_EQ(dialogs_.shown[0].kind, "error");
      EXPECT_EQ(dialogs_.shown[0].title, "打开失败");
      EXPECT_EQ(dialogs_.shown[0].message, "无法打开：" + path + c.failure);
    }
  }
  // The first waiting opener ran to its end instead of being killed, because its ".ended" file
  // exists.
  EXPECT_TRUE(fs::exists(dir.str() + "/release1.ended"));
}

TEST_F(WindowTest, InputListActionsAndTheAutomaticOutputFolder) {
  TempDir dir;
  std::string a = dir.write("proj/a/x.txt", "x");
  std::string b = dir.write("proj/b/y.txt", "y");
  std::string proj = (dir.path() / "proj").string();

  // file_answers queues one list of paths for each file dialog opened.
  dialogs_.file_answers = {{a}};
  invoke(app().btn_add_files);
  EXPECT_EQ(dialogs_.asked_titles.back(), "选择文件（可多选）");
  // A single file's automatic folder lies beside it, in its own folder.
  EXPECT_EQ(app().output_dir.get(), proj + "/a/_redacted_out");
  EXPECT_EQ(last_log(), "添加文件：1 个");

  dialogs_.file_answers = {{a, b}};
  invoke(app().btn_add_files);
  // a is already listed, so only b is added and the log counts one.
  EXPECT_EQ(last_log(), "添加文件：1 个");
  EXPECT_EQ(app().tree_rows(), (std::vector<std::string>{a, b}));
  // Inputs in proj/a and proj/b share proj, so the automatic folder moves up there.
  EXPECT_EQ(app().output_dir.get(), proj + "/_redacted_out");

  // Cancelled dialogs and a folder already listed change and log nothing.
  std::size_t lines = log_messages().size();
  // The file queue is empty, so the dialog returns nothing, as if cancelled.
  invoke(app().btn_add_files);
  dialogs_.dir_answers = {proj};
  invoke(app().btn_add_folder);
  EXPECT_EQ(dialogs_.asked_titles.back(), "选择文件夹");
  EXPECT_EQ(last_log(), "添加文件夹：" + proj);
  dialogs_.dir_answers = {proj};
  invoke(app().btn_add_folder);
  invoke(app().btn_add_folder);  // cancelled
  EXPECT_EQ(log_messages().size(), lines + 1);
  // A typed folder that does not exist is refused with a box, not listed.
  dialogs_.dir_answers = {proj + "/typo"};
  invoke(app().btn_add_folder);
  EXPECT_EQ(dialogs_.shown.back().message, "文件夹不存在：" + proj + "/typo");
  EXPECT_EQ(app().inputs, (std::vector<std::string>{a, b, proj}));
  EXPECT_EQ(log_messages().size(), lines + 1);

  // Remove the second row (b).
  auto ids = split_tcl_list(call({app().tree, "children", ""})).value();
  call({app().tree, "selection", "set", ids[1]});
  invoke(app().btn_remove_selected);
  EXPECT_EQ(last_log(), "移除：1 项");
  EXPECT_EQ(app().inputs, (std::vector<std::string>{a, proj}));
  EXPECT_EQ(app().output_dir.get(), proj + "/_redacted_out");

  // Typed text is replaced by the next refresh while automatic.
  app().output_dir.set("/typed");
  // Removing the proj row leaves only a, so the refresh replaces the typed "/typed" with a's own
  // folder.
  call({app().tree, "selection", "set", split_tcl_list(call({app().tree, "children", ""}))->at(1)});
  invoke(app().btn_remove_selected);
  EXPECT_EQ(app().output_dir.get(), proj + "/a/_redacted_out");

  // Choosing by hand unticks automatic mode; list changes leave the field alone.
  dialogs_.dir_answers = {"/chosen/out"};
  invoke(app().btn_choose_output);
  EXPECT_EQ(dialogs_.asked_titles.back(), "选择输出目录");
  EXPECT_EQ(last_log(), "输出目录已设置：/chosen/out");
  EXPECT_FALSE(app().auto_output.get());
  EXPECT_TRUE(app().user_set_output);
  dialogs_.file_answers = {{b}};
  invoke(app().btn_add_files);
  EXPECT_EQ(app().output_dir.get(), "/chosen/out");
  // Clearing the list keeps a folder chosen by hand.
  invoke(app().btn_clear);
  EXPECT_EQ(last_log(), "已清空待处理列表");
  EXPECT_EQ(app().output_dir.get(), "/chosen/out");

  dialogs_.file_answers = {{b}};
  invoke(app().btn_add_files);
  // Restoring automatic mode recomputes the field from the list, which now holds only b.
  invoke(app().btn_restore_auto);
  EXPECT_EQ(last_log(), "已恢复自动输出目录");
  EXPECT_TRUE(app().auto_output.get());
  EXPECT_FALSE(app().user_set_output);
  EXPECT_EQ(app().output_dir.get(), proj + "/b/_redacted_out");

  // The check box: clearing keeps the field; ticking recomputes it.
  invoke(app().chk_auto_output);
  EXPECT_FALSE(app().auto_output.get());
  EXPECT_EQ(last_log(), "已关闭自动输出目录");
  app().output_dir.set("/typed");
  // Ticking the box again throws away the typed text and recomputes the folder.
  invoke(app().chk_auto_output);
  EXPECT_EQ(last_log(), "已启用自动输出目录");
  EXPECT_EQ(app().output_dir.get(), proj + "/b/_redacted_out");

  invoke(app().btn_clear);
  // With automatic mode on and no input, the field empties and the placeholder row returns.
  EXPECT_EQ(app().output_dir.get(), "");
  EXPECT_EQ(app().tree_rows(),
            std::vector<std::string>{"（可直接拖入文件/文件夹到此列表，或点击上方按钮添加）"});

  // Only the placeholder selected: nothing removed, placeholder shown again.
  call({app().tree, "selection", "set", split_tcl_list(call({app().tree, "children", ""}))->at(0)});
  // Selecting only the placeholder removes nothing but still logs a count of zero, and the
  // placeholder is shown again.
  invoke(app().btn_remove_selected);
  EXPECT_EQ(last_log(), "移除：0 项");
  EXPECT_EQ(app().tree_rows().size(), 1u);
  // Without a selection nothing happens.
  lines = log_messages().size();
  // With no selection at all, nothing is logged, unlike the placeholder case above.
  invoke(app().btn_remove_selected);
  EXPECT_EQ(log_messages().size(), lines);
}

TEST_F(WindowTest, DroppedBracesAndFileUrisBecomeInputs) {
  // The drop binding exists only when tkdnd loaded.
  if (!DND_ENABLED) GTEST_SKIP() << "tkdnd is not installed";
  TempDir dir;
  std::string spaced = dir.write("with blank/a b.txt", "x");
  std::string chinese = dir.write("中文/报告.txt", "y");
  // The file:// form of `chinese`, percent-encoded, with a host.
  std::string uri = "file://localhost" + dir.str() + "/%E4%B8%AD%E6%96%87/%E6%8A%A5%E5%91%8A.txt";
  // A Tcl list holding a path with blanks (braced), a file URI with a host, a missing file, a
  // duplicate and a blank entry. Only two inputs should survive.
  std::string data = merge_tcl_list({spaced, uri, dir.str() + "/missing.txt", spaced, "   "});

  // The drop arrives as tkdnd delivers it: the binding script with %D replaced.
  std::string script = call({"bind", app().tree, "<<Drop>>"});
  ASSERT_FALSE(script.empty());
  std::string substituted = script;
  // The first %D is replaced by the data quoted as a single list element, so the script receives
  // it as one word.
  substituted.replace(substituted.find("%D"), 2, merge_tcl_list({data}));
  // uplevel #0 runs the script at global level, the way an event binding runs. The returned
  // "break" stops further bindings on the drop.
  EXPECT_EQ(call({"uplevel", "#0", substituted}), "break");

  // The URI is turned back into the Chinese path; the missing, duplicate and blank entries are
  // dropped.
  EXPECT_EQ(app().inputs, (std::vector<std::string>{spaced, chinese}));
  EXPECT_EQ(last_log(), "拖入添加：2 项");
  // The "with blank" and "中文" folders share the temporary folder as parent.
  EXPECT_EQ(app().output_dir.get(), dir.str() + "/_redacted_out");

  // Nothing new: nothing changes, nothing is logged.
  std::size_t lines = log_messages().size();
  // on_drop_files also takes a Tcl list and returns "break" even when it adds nothing.
  EXPECT_EQ(app().on_drop_files(merge_tcl_list({spaced, dir.str() + "/nope"})), "break");
  EXPECT_EQ(log_messages().size(), lines);
  EXPECT_EQ(app().inputs.size(), 2u);
}

TEST_F(WindowTest, SwitchBoxesStartOffAndPutTheirKeyIntoTheRunOnlyWhenTicked) {
  TempDir dir;
  dir.write("data/a.pdf", "a");
  dialogs_.dir_answers = {(dir.path() / "data").string()};
  invoke(app().btn_add_folder);
  // Box holds references into the App, which stay valid for the loop because app() is not rebuilt.
  struct Box {
    const std::string& widget;
    BoolVar& var;
    const char* key;
    const char* text;
  };
  const Box boxes[] = {
      {app().chk_pdf_copy, app().pdf_redacted_copy, "pdf_redacted_copy", "同时输出脱敏 PDF"},
      {app().chk_more_formats, app().more_formats, "more_formats",
       "更多格式（pptx、odt、zip、eml 等）"},
  };
  for (const Box& box : boxes) {
    SCOPED_TRACE(box.key);
    EXPECT_EQ(call({box.widget, "cget", "-text"}), box.text);
    EXPECT_FALSE(box.var.get());
    run_to_end();
    EXPECT_FALSE(fake_->cfg.contains(box.key));

    invoke(box.widget);
    EXPECT_TRUE(box.var.get());
    run_to_end();
    EXPECT_EQ(fake_->cfg.at(box.key), true);
    // Unticks the box again, so the next box's first run starts with this one off.
    invoke(box.widget);
  }
}

TEST_F(WindowTest, ChineseNumberBoxesStartOffWithAHintAndEachWritesOnlyItsOwnKey) {
  ASSERT_EQ(app().chk_cn_rules.size(), 6u);
  // The hint is gridded from the start; "winfo manager" names its geometry manager.
  EXPECT_EQ(call({"winfo", "manager", app().cn_rules_hint}), "grid");
  EXPECT_NE(call({app().cn_rules_hint, "cget", "-text"}).find("身份证号"), std::string::npos);
  TempDir dir;
  app().inputs = {dir.write("in/a.txt", "a")};
  app()._refresh_output_dir_if_auto();
  run_to_end();
  // Untouched boxes leave the default tree's rules exactly as they are.
  EXPECT_EQ(fake_->cfg["rules"], load_config(std::nullopt)["rules"]);

  struct Row {
    const char* label;
    const char* key;
  };
  const Row rows[] = {
      {"身份证号", "enable_cn_resident_id"},      {"统一社会信用代码", "enable_cn_uscc"},
      {"银行卡号", "enable_bank_card"},           {"姓名地址等字段", "enable_cn_labeled_fields"},
      {"表格表头列", "enable_cn_header_columns"}, {"固话护照车牌", "enable_cn_numbers"}};
  for (std::size_t i = 0; i < 6; ++i) {
    SCOPED_TRACE(rows[i].label);
    const std::string box = app().chk_cn_rules[i];
    EXPECT_EQ(call({box, "cget", "-text"}), rows[i].label);
    invoke(box);
    run_to_end();
    EXPECT_EQ(fake_->cfg["rules"][rows[i].key], true);
    for (const Row& other : rows) {
      // This compares const char pointers, which works only because both come from the same rows
      // array, so equal pointers mean the same row.
      if (other.key != rows[i].key) {
        EXPECT_FALSE(fake_->cfg["rules"].contains(other.key));
      }
    }
    invoke(box);
  }
  // Hiding the hint removes it from the grid, so its manager becomes empty.
  app()._show_cn_rules_hint(false);
  EXPECT_EQ(call({"winfo", "manager", app().cn_rules_hint}), "");
}

TEST_F(WindowTest, LogKeepsTheLatestLinesAndShowsLineBreaksInNamesInsideOneLine) {
  // LOG_MAX_LINES + 3 direct lines plus two queued ones make LOG_MAX_LINES + 5 in all. Keeping
  // LOG_MAX_LINES drops five, so the oldest line left is "行 5".
  for (int i = 0; i < LOG_MAX_LINES + 3; ++i) app().log_line("行 " + std::to_string(i));
  // Lines that arrive through the queue are trimmed at the end of the drain.
  for (const char* name : {"扫描：a\nb.txt", "扫描：c\r\nd.txt"})
    app()._queue->put({"log", std::string(name)});
  app()._poll_queue();
  auto lines = log_messages();
  ASSERT_EQ(lines.size(), static_cast<std::size_t>(LOG_MAX_LINES));
  EXPECT_EQ(lines.front(), "行 5");
  // Both "\n" and "\r\n" become a single ⏎, so each entry stays on one line.
  EXPECT_EQ(lines[lines.size() - 2], "扫描：a⏎b.txt");
  EXPECT_EQ(lines.back(), "扫描：c⏎d.txt");
}

TEST_F(WindowTest, CommandLinePathsThatExistBecomeAbsoluteInputs) {
  TempDir dir;
  std::string file = dir.write("sub/a.txt", "x");
  std::string folder = dir.str() + "/sub";
  app().add_start_paths(
      {file, dir.str() + "/missing.txt", "", dir.str() + "/sub/../sub/a.txt", folder});
  EXPECT_EQ(app().inputs, (std::vector<std::string>{file, folder}));
  EXPECT_EQ(last_log(), "命令行添加：2 项");
  // The file in sub and the folder sub share sub, so the automatic folder lands inside it.
  EXPECT_EQ(app().output_dir.get(), folder + "/_redacted_out");

  // Nothing that exists and is new: nothing changes, nothing is logged.
  std::size_t lines = log_messages().size();
  app().add_start_paths({file, dir.str() + "/nope"});
  EXPECT_EQ(log_messages().size(), lines);
  EXPECT_EQ(app().inputs.size(), 2u);
}

TEST_F(WindowTest, FindingsListOpensTheSelectedCopyAndTheOriginalsFolder) {
  TempDir dir;
  dir.write("data/a.txt", "a");
  std::string folder = (dir.path() / "data").string();
  dialogs_.dir_answers = {folder};
  invoke(app().btn_add_folder);
  const std::string out = folder + "/_redacted_out";
  fake_->findings_per_file = 2;
  // The findings button stays disabled until a run reports findings.
  EXPECT_TRUE(disabled(app().btn_findings));

  run_to_end();

  ASSERT_FALSE(disabled(app().btn_findings));
  invoke(app().btn_findings);
  FindingsDialog& list = *app().findings_dialog;
  ASSERT_TRUE(list.is_open());
  // One file with findings gives one row, "row0".
  EXPECT_EQ(call({list.table, "children", ""}), "row0");
  // The values are a Tcl list: the file name, the kind and its count as one braced element, then
  // the total.
  EXPECT_EQ(call({list.table, "item", "row0", "-values"}), "a.txt {邮箱 2} 2");
  invoke(list.btn_open_copy);
  invoke(list.btn_open_folder);
  // Open copy opens the redacted copy in the output folder; open folder opens the folder that
  // holds the original.
  EXPECT_EQ(dialogs_.opened, (std::vector<std::string>{out + "/a.txt", folder}));

  // A scan-only run makes no copies: the list says so instead of opening.
  app().dry_run.set(true);
  run_to_end();
  invoke(app().btn_findings);
  invoke(app().findings_dialog->btn_open_copy);
  // In a scan-only run the copy button opens nothing, so the opened count stays at two and a box
  // explains why.
  EXPECT_EQ(dialogs_.opened.size(), 2u);
  ASSERT_FALSE(dialogs_.shown.empty());
  EXPECT_EQ(dialogs_.shown.back().message, "这个文件没有副本（仅扫描时不写副本）。");

  // A run without findings leaves the button off.
  fake_->findings_per_file = 0;
  run_to_end();
  // A run with no findings leaves the findings button disabled.
  EXPECT_TRUE(disabled(app().btn_findings));
}

}  // namespace
}  // namespace veilwright::ui_test
