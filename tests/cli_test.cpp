// The command-line tool, run as a real process.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <set>

#include "cli/options.h"
#include "core/json.h"
#include "core/output_lock.h"
#include "core/safe_write.h"
#include "tests/docx_fixture.h"
#include "tests/test_util.h"
#include "tests/xlsx_fixture.h"

namespace veilwright {
namespace {

using testing_util::read_file;
using testing_util::TempDir;

// One finished run of the tool. status is the exit code, or -1 when the process did not end by
// exiting. out and err hold all of its stdout and stderr.
struct Outcome {
  int status;
  std::string out;
  std::string err;
};

// Runs the tool with arguments quoted for the shell; stdout and stderr apart.
Outcome run_cli(const TempDir& d, const std::string& args) {
  // Each call overwrites the same stderr file, so a test reads only the latest run's stderr.
  std::string err_file = d.str() + "/stderr.txt";
  // args is pasted into a shell command as is, so callers wrap each path in single quotes.
  std::string cmd = std::string(VEILWRIGHT_CLI_PATH) + " " + args + " 2>" + err_file;
  FILE* p = ::popen(cmd.c_str(), "r");
  std::string out;
  std::array<char, 4096> buf;
  std::size_t n;
  while ((n = std::fread(buf.data(), 1, buf.size(), p)) > 0) out.append(buf.data(), n);
  int st = ::pclose(p);
  return {WIFEXITED(st) ? WEXITSTATUS(st) : -1, out, read_file(err_file)};
}

// Starts the tool on one input folder with its stderr in `err_file`; the
// caller waits for it.
// With `config`, the tool reads that configuration file.
pid_t spawn_cli(const std::string& out, const std::string& in, const std::string& err_file,
                const std::string& config = "") {
  pid_t pid = ::fork();
  // In the child, stderr goes to err_file and stdout is discarded, then the tool replaces the
  // process. _exit(127) is reached only when execl fails, and it skips the test's exit handlers.
  if (pid == 0) {
    std::freopen(err_file.c_str(), "w", stderr);
    std::freopen("/dev/null", "w", stdout);
    if (config.empty())
      ::execl(VEILWRIGHT_CLI_PATH, VEILWRIGHT_CLI_PATH, "-o", out.c_str(), in.c_str(),
              static_cast<char*>(nullptr));
    else
      ::execl(VEILWRIGHT_CLI_PATH, VEILWRIGHT_CLI_PATH, "-c", config.c_str(), "-o", out.c_str(),
              in.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  // In the parent this is the child's pid, or -1 when fork failed, which callers check with
  // ASSERT_GE.
  return pid;
}

TEST(Cli, RunsAndReportsWithExitCodes) {
  TempDir d;
  d.write("in/a.txt", "call 13800138000\n");
  d.write("clean/b.txt", "nothing here\n");

  // Without -o, the output goes to _redacted_out inside the single input folder.
  Outcome ok = run_cli(d, "'" + d.str() + "/in'");
  EXPECT_EQ(ok.status, 0) << ok.err;
  std::string report = d.str() + "/in/_redacted_out/report.html";
  // The final summary goes to stdout and the progress lines go to stderr.
  EXPECT_EQ(ok.out, "完成：扫描 1 个文件，命中 1 项（跳过 0，错误 0）。报告：" + report + "\n");
  EXPECT_NE(ok.err.find("[1/1] 扫描："), std::string::npos);
  EXPECT_NE(ok.err.find("    完成，命中 1 项"), std::string::npos);
  // The phone number keeps its first three digits, and the other eight become asterisks.
  EXPECT_EQ(read_file(d.str() + "/in/_redacted_out/redacted/a.txt"), "call 138********\n");

  // Exit 1 means findings were made while --fail-on-findings was given; -q leaves stderr empty.
  Outcome gate = run_cli(d, "-q --fail-on-findings -o '" + d.str() + "/o1' '" + d.str() + "/in'");
  EXPECT_EQ(gate.status, 1);
  EXPECT_EQ(gate.err, "");

  Outcome clean =
      run_cli(d, "--quiet --fail-on-findings --out='" + d.str() + "/o2' '" + d.str() + "/clean'");
  // A clean input exits 0 even with --fail-on-findings. --out= takes its value inline.
  EXPECT_EQ(clean.status, 0);

  Outcome scan =
      run_cli(d, "-q --scan-only --mode mirror -o '" + d.str() + "/o3' '" + d.str() + "/in'");
  EXPECT_EQ(scan.status, 0);
  // --scan-only writes the records but no copy of a.txt.
  EXPECT_FALSE(std::filesystem::exists(d.str() + "/o3/a.txt"));
  EXPECT_TRUE(std::filesystem::exists(d.str() + "/o3/results.json"));
}

TEST(Cli, UsageConfigurationAndRunFailures) {
  TempDir d;
  d.write("in/a.txt", "x\n");
  std::string bad_cfg = d.write("bad.json", "[1]");
  // Each row gives arguments, an expected exit status and a phrase that stderr must contain. Usage
  // and configuration errors give 2, and the failed run gives 3.
  struct Row {
    const char* name;
    std::string args;
    int status;
    const char* in_stderr;
  } rows[] = {
      {"no input", "-q", 2, "缺少输入"},
      {"unknown option", "--frobnicate x", 2, "未知选项：--frobnicate"},
      {"bad mode", "--mode tree x", 2, "--mode"},
      {"missing value", "x -o", 2, "需要一个值"},
      {"bad config", "-c '" + bad_cfg + "' -o '" + d.str() + "/o' '" + d.str() + "/in'", 2,
       "配置错误"},
      {"no existing input", "'" + d.str() + "/missing'", 2, "--out"},
      {"output is a file", "-o '" + bad_cfg + "/sub' '" + d.str() + "/in'", 3, "执行失败"},
      {"output folder holding the user's results.json",
       "-o '" + d.str() + "/in' '" + d.str() + "/in'", 2, "输出目录错误"},
  };
  // This is written before any row runs, so the last row finds a results.json the tool did not
  // make in its output folder, which is also its input.
  d.write("in/results.json", "{\"mine\": 1}");
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    Outcome o = run_cli(d, r.args);
    EXPECT_EQ(o.status, r.status);
    EXPECT_NE(o.err.find(r.in_stderr), std::string::npos) << o.err;
    // No refused start prints a summary on stdout.
    EXPECT_EQ(o.out, "");
  }
  // The bad-config row names o as its output, and that folder must not have been created.
  EXPECT_FALSE(std::filesystem::exists(d.str() + "/o"));

  // Values only the run reads are configuration errors too, before anything
  // is written; per-file errors leave exit 0 unless asked otherwise.
  for (const char* text :
       {R"({"max_file_mb": "abc"})", R"({"rules": []})", R"({"max_file_mb": false})"}) {
    SCOPED_TRACE(text);
    // Every iteration uses the same output path o, so each existence check also proves that no
    // earlier iteration created it.
    std::string cfg = d.write("run.json", text);
    Outcome o = run_cli(d, "-q -c '" + cfg + "' -o '" + d.str() + "/o' '" + d.str() + "/in'");
    EXPECT_EQ(o.status, 2);
    EXPECT_NE(o.err.find("配置错误"), std::string::npos) << o.err;
    EXPECT_FALSE(std::filesystem::exists(d.str() + "/o"));
  }
  // a.txt gives a finding and the fake a.pdf gives a per-file error record.
  d.write("err/a.txt", "x@example.com");
  d.write("err/a.pdf", "not a pdf");
  EXPECT_EQ(run_cli(d, "-q -o '" + d.str() + "/e1' '" + d.str() + "/err'").status, 0);
  // Exit 4 comes only when --fail-on-errors asks for it.
  EXPECT_EQ(run_cli(d, "-q --fail-on-errors -o '" + d.str() + "/e2' '" + d.str() + "/err'").status,
            4);

  EXPECT_EQ(run_cli(d, "--version").out, "Veilwright 1.4.0\n");
  Outcome help = run_cli(d, "--help");
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("--fail-on-findings"), std::string::npos);
  EXPECT_NE(help.out.find("--fail-on-errors"), std::string::npos);
}

TEST(Cli, DeepOptionCleansEveryPartAndReportsResiduals) {
  TempDir d;
  // The phone number sits only in the document-properties part, not in the body.
  d.write("in/a.docx",
          testing_util::docx_bytes(testing_util::para(testing_util::run("body")),
                                   {{"docProps/core.xml", "<core><c>13800138000</c></core>"}}));
  struct Row {
    const char* name;
    const char* option;
    bool deep;
  } rows[] = {{"default", "", false}, {"deep", "--deep", true}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    std::string out = d.str() + "/o_" + r.name;
    Outcome o =
        run_cli(d, std::string("-q ") + r.option + " -o '" + out + "' '" + d.str() + "/in'");
    EXPECT_EQ(o.status, 0) << o.err;
    Json results = Json::parse(read_file(out + "/results.json"));
    // Only --deep reads that part, so the count is 1 with it and 0 without. meta gains deep_scan
    // and the summary reports residuals.
    EXPECT_EQ(results["results"][0]["findings_count"], r.deep ? 1 : 0);
    EXPECT_EQ(results["meta"].contains("deep_scan"), r.deep);
    EXPECT_EQ(o.out.find("残留 0 个文件") != std::string::npos, r.deep) << o.out;
  }
  // --deep takes no value, so an inline one is a usage error.
  Outcome inline_value = run_cli(d, "--deep=1 x");
  EXPECT_EQ(inline_value.status, 2);
  EXPECT_NE(run_cli(d, "--help").out.find("--deep"), std::string::npos);
}

TEST(Cli, OcrOptionFindsPicturesAndRefusesUnknownLanguages) {
  TempDir d;
  d.write("in/a.txt", "nothing");
  // A PNG signature followed by junk.
  d.write("in/broken.png", "\x89PNG\r\n\x1a\n cut short");
  const std::string off = d.str() + "/off", on = d.str() + "/on";
  EXPECT_EQ(run_cli(d, "-q -o '" + off + "' '" + d.str() + "/in'").status, 0);
  // Without --ocr the picture is not discovered at all, so only a.txt is counted.
  EXPECT_EQ(Json::parse(read_file(off + "/results.json"))["meta"]["files_discovered"], 1);
  // A damaged picture is one error record; the run goes on.
  Outcome o = run_cli(d, "-q --ocr -o '" + on + "' '" + d.str() + "/in'");
  EXPECT_EQ(o.status, 0) << o.err;
  Json results = Json::parse(read_file(on + "/results.json"));
  // With --ocr, both files get a record.
  ASSERT_EQ(results["results"].size(), 2u);
  Json png;
  for (const Json& r : results["results"])
    if (r["relpath"] == "broken.png") png = r;
  EXPECT_EQ(png["status"], "error");
  // rfind at position 0 checks that the reason starts with the prefix.
  EXPECT_EQ(png["reason"].get<std::string>().rfind("图片识别失败：", 0), 0u) << png["reason"];
  // A language without data is a configuration error before anything is written.
  const std::string cfg = d.write("c.json", R"({"ocr_languages": "chi_sim+klingon"})");
  const std::string bad = d.str() + "/bad";
  o = run_cli(d, "-q --ocr -c '" + cfg + "' -o '" + bad + "' '" + d.str() + "/in'");
  EXPECT_EQ(o.status, 2);
  EXPECT_NE(o.err.find("klingon"), std::string::npos) << o.err;
  EXPECT_FALSE(std::filesystem::exists(bad));
}

TEST(Cli, MoreFormatsOptionDiscoversMacroAndTemplateFiles) {
  TempDir d;
  d.write("in/a.txt", "plain\n");
  // A macro-enabled document, discovered only with --more-formats. Its mail address is the only
  // finding.
  d.write("in/b.docm",
          testing_util::docx_bytes(testing_util::para(testing_util::run("ab@example.com"))));
  for (bool on : {false, true}) {
    SCOPED_TRACE(on);
    std::string out = d.str() + (on ? "/on" : "/off");
    Outcome o = run_cli(d, std::string("-q ") + (on ? "--more-formats" : "") + " -o '" + out +
                               "' '" + d.str() + "/in'");
    EXPECT_EQ(o.status, 0) << o.err;
    Json results = Json::parse(read_file(out + "/results.json"));
    EXPECT_EQ(results["meta"]["files_discovered"], on ? 2 : 1);
    std::int64_t found = 0;
    for (const Json& r : results["results"]) found += r["findings_count"].get<std::int64_t>();
    EXPECT_EQ(found, on ? 1 : 0);
  }
  // The switch takes no inline value either.
  EXPECT_EQ(run_cli(d, "--more-formats=1 x").status, 2);
  EXPECT_NE(run_cli(d, "--help").out.find("--more-formats"), std::string::npos);
}

TEST(Cli, InterruptWritesTheRecordsOfTheFilesDone) {
  TempDir d;
  // 400 files of 200000 bytes each keep the run busy long enough to be interrupted midway.
  for (int i = 0; i < 400; ++i)
    d.write("in/f" + std::to_string(i) + ".txt", std::string(200000, 'a'));
  std::string out = d.str() + "/out";
  std::string err_file = d.str() + "/stderr.txt";
  // The child's stderr is polled for the second progress line before the signal is sent.
  pid_t pid = spawn_cli(out, d.str() + "/in", err_file);
  ASSERT_GE(pid, 0);
  // Interrupt once the run is under way.
  for (int i = 0; i < 2000 && read_file(err_file).find("[2/400]") == std::string::npos; ++i)
    ::usleep(5000);
  ::kill(pid, SIGINT);
  int st = 0;
  ::waitpid(pid, &st, 0);
  ASSERT_TRUE(WIFEXITED(st));
  // 130 is the interrupt status. The tool must exit with it rather than be ended by the signal.
  EXPECT_EQ(WEXITSTATUS(st), 130) << read_file(err_file);
  Json doc = Json::parse(read_file(out + "/results.json"));
  EXPECT_EQ(doc["meta"]["cancelled"], true);
  // The records cover the files done before the interrupt, fewer than all 400.
  EXPECT_GE(doc["results"].size(), 1u);
  EXPECT_LT(doc["results"].size(), 400u);
  // The audit log is still written after an interrupt.
  EXPECT_TRUE(std::filesystem::exists(out + "/audit.log"));
}

// A run killed outright leaves its temporaries behind, listed in the lock
// file (but for any the kill caught between its making and its listing);
// the next run into the folder removes the listed ones and no other.
TEST(Cli, TheNextRunRemovesWhatAKilledRunLeft) {
  TempDir d;
  for (int i = 0; i < 400; ++i)
    d.write("in/f" + std::to_string(i) + ".txt", std::string(200000, 'a'));
  const std::string out = d.str() + "/out";
  const std::string err_file = d.str() + "/stderr.txt";
  pid_t pid = spawn_cli(out, d.str() + "/in", err_file);
  ASSERT_GE(pid, 0);
  for (int i = 0; i < 2000 && read_file(err_file).find("[2/400]") == std::string::npos; ++i)
    ::usleep(5000);
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
  // Gives the paths, relative to out, of every entry whose name starts with the temporaries'
  // prefix .vw-.
  auto ours = [&] {
    std::set<std::string> found;
    for (const auto& e : std::filesystem::recursive_directory_iterator(out))
      if (e.path().filename().string().rfind(".vw-", 0) == 0)
        found.insert(e.path().string().substr(out.size() + 1));
    return found;
  };
  // The lock file holds relative paths, each followed by a NUL byte, so a path counts as listed
  // only when rel plus '\0' occurs in it.
  const std::string list = read_file(out + "/" + OUTPUT_LOCK_NAME);
  std::set<std::string> listed, unlisted;
  for (const std::string& rel : ours())
    (list.find(rel + '\0') != std::string::npos ? listed : unlisted).insert(rel);
  // Guards against a kill that came before any listing, which would make the final check say
  // nothing.
  ASSERT_FALSE(listed.empty()) << "the killed run left nothing listed";
  EXPECT_EQ(run_cli(d, "-q -o '" + out + "' '" + d.str() + "/in'").status, 0);
  // Only the unlisted leftovers survive the next run: the listed ones are removed and the others
  // are left alone.
  EXPECT_EQ(ours(), unlisted);
}

// An interrupt that comes while the configuration loads ends with the
// interrupt's status, whichever of the two signals it is, and nothing is
// written. A long configuration keeps the tool loading for a while.
TEST(Cli, AnInterruptWhileTheConfigurationLoadsEndsWithStatus130) {
  TempDir d;
  d.write("in/a.txt", "x@example.com");
  // 400000 padding strings keep the tool loading the configuration long enough to be signalled.
  std::string config = "{\"padding\": [";
  for (int i = 0; i < 400000; ++i) config += (i ? ", " : "") + std::string("\"pad\"");
  config += "]}";
  const std::string config_path = d.write("big.json", config);
  for (int sig : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(sig);
    const std::string out = d.str() + "/out" + std::to_string(sig);
    const std::string err_file = d.str() + "/stderr.txt";
    pid_t pid = spawn_cli(out, d.str() + "/in", err_file, config_path);
    ASSERT_GE(pid, 0);
    // As soon as the program catches both signals, which should be its
    // first step; at the latest after two seconds.
    const std::string status = "/proc/" + std::to_string(pid) + "/status";
    // SigCgt in /proc/<pid>/status is a hex mask of caught signals, with bit n-1 for signal n.
    const unsigned long long both = (1ull << (SIGINT - 1)) | (1ull << (SIGTERM - 1));
    // Polls up to 20000 times at 100 µs, about two seconds, then signals anyway.
    for (int i = 0; i < 20000; ++i) {
      const std::string text = read_file(status);
      const std::size_t at = text.find("SigCgt:");
      if (at != std::string::npos && (std::stoull(text.substr(at + 7), nullptr, 16) & both) == both)
        break;
      ::usleep(100);
    }
    ::kill(pid, sig);
    int st = 0;
    ::waitpid(pid, &st, 0);
    // With the default handler the process would end by the signal and WIFEXITED would be false.
    ASSERT_TRUE(WIFEXITED(st)) << "ended by the signal itself";
    EXPECT_EQ(WEXITSTATUS(st), 130) << read_file(err_file);
    EXPECT_FALSE(std::filesystem::exists(out)) << "the run began before the interrupt was seen";
  }
}

// Lines of results.json without the run's time stamp.
std::string without_time(const std::string& results) {
  // Every line naming generated_at is dropped whole, so comparisons ignore the run's time stamp. A
  // last line without a newline gains one.
  std::string out;
  std::size_t start = 0;
  while (start < results.size()) {
    std::size_t end = results.find('\n', start);
    if (end == std::string::npos) end = results.size();
    std::string line = results.substr(start, end - start);
    if (line.find("\"generated_at\"") == std::string::npos) out += line + "\n";
    start = end + 1;
  }
  return out;
}

TEST(Cli, SarifLogLocatesEveryFindingWithoutTheItems) {
  TempDir d;
  // The space in the name exercises URI encoding, and alice's address appears again in other.txt.
  d.write("in/sub/a b.txt", "mail alice@example.com\nip 10.1.2.3 and bob@example.com\n");
  d.write("in/other.txt", "again alice@example.com\n");
  const testing_util::WorkbookFixture book = testing_util::phone_column_workbook();
  testing_util::write_xlsx(d.str() + "/in/t.xlsx", book);
  // The only file that fails, which later becomes the single execution notification.
  d.write("in/broken.docx", "not a zip");
  const std::string in = "'" + d.str() + "/in'";

  Outcome with =
      run_cli(d, "-q -o '" + d.str() + "/o1' --sarif '" + d.str() + "/ci/log.sarif' " + in);
  ASSERT_EQ(with.status, 0) << with.err;
  Outcome without = run_cli(d, "-q -o '" + d.str() + "/o2' " + in);
  ASSERT_EQ(without.status, 0) << without.err;

  // The switch changes no record and no copy.
  const std::string results_text = read_file(d.str() + "/o1/results.json");
  std::string other = read_file(d.str() + "/o2/results.json");
  // Turns every /o2 into /o1 so that output paths written into the records compare equal.
  for (std::size_t p; (p = other.find("/o2")) != std::string::npos;) other.replace(p, 3, "/o1");
  EXPECT_EQ(without_time(results_text), without_time(other));
  EXPECT_EQ(read_file(d.str() + "/o1/redacted/sub/a b.txt"),
            read_file(d.str() + "/o2/redacted/sub/a b.txt"));

  const std::string sarif_text = read_file(d.str() + "/ci/log.sarif");
  const Json sarif = Json::parse(sarif_text);
  const Json results = Json::parse(results_text)["results"];
  // One SARIF result per finding, in record order, pointing back at its file.
  std::vector<std::pair<std::string, Json>> expected;
  for (const auto& r : results)
    for (const auto& f : r["findings"]) expected.push_back({r["relpath"].get<std::string>(), f});
  const Json& got = sarif["runs"][0]["results"];
  ASSERT_EQ(got.size(), expected.size());
  // a b.txt alone gives three findings and other.txt one, so there are at least four.
  ASSERT_GE(got.size(), 4u);
  for (std::size_t i = 0; i < got.size(); ++i) {
    SCOPED_TRACE(expected[i].first);
    const Json& f = expected[i].second;
    const Json& r = got[i];
    EXPECT_EQ(r["ruleId"], f["rule_id"]);
    const Json& loc = r["locations"][0];
    const std::string uri = loc["physicalLocation"]["artifactLocation"]["uri"];
    // Only the spaced name needs encoding: the space becomes %20.
    EXPECT_EQ(uri, expected[i].first == "sub/a b.txt" ? "sub/a%20b.txt" : expected[i].first);
    // Findings without a line come from cells and are located by a logical location named after
    // the cell.
    if (f["line"].is_null()) {
      EXPECT_EQ(loc["logicalLocations"][0]["fullyQualifiedName"], f["cell"]);
    } else {
      EXPECT_EQ(loc["physicalLocation"]["region"]["startLine"], f["line"]);
      EXPECT_EQ(loc["physicalLocation"]["region"]["startColumn"], f["col"]);
    }
    const std::string token = r["partialFingerprints"]["itemToken/v1"];
    // The fingerprint must start with the rule id followed by "_".
    EXPECT_EQ(token.rfind(f["rule_id"].get<std::string>() + "_", 0), 0u) << token;
  }
  // Equal items share a fingerprint, in any file; different items do not.
  std::vector<Json> mail_tokens;
  for (const auto& r : got)
    if (r["ruleId"] == "EMAIL") mail_tokens.push_back(r["partialFingerprints"]);
  ASSERT_EQ(mail_tokens.size(), 3u);
  // Three mail findings, alice twice and bob once, give exactly two distinct fingerprints.
  EXPECT_EQ(std::set<Json>(mail_tokens.begin(), mail_tokens.end()).size(), 2u);
  // No item text appears anywhere in the log.
  for (const char* item : {"alice@example.com", "bob@example.com", "10.1.2.3", "13800138000"})
    EXPECT_EQ(sarif_text.find(item), std::string::npos) << item;
  const Json& notes = sarif["runs"][0]["invocations"][0]["toolExecutionNotifications"];
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_EQ(notes[0]["locations"][0]["physicalLocation"]["artifactLocation"]["uri"], "broken.docx");
}

TEST(Cli, SarifNeverReplacesAnInputFile) {
  TempDir d;
  std::string input = d.write("in/a.txt", "mail alice@example.com\n");
  // The SARIF path names an input file. The run fails with exit 3, the input is left unchanged,
  // and no audit log is written.
  Outcome o = run_cli(d, "-q -o '" + d.str() + "/o' --sarif '" + input + "' '" + d.str() + "/in'");
  EXPECT_EQ(o.status, 3);
  EXPECT_NE(o.err.find("SARIF"), std::string::npos) << o.err;
  EXPECT_EQ(read_file(input), "mail alice@example.com\n");
  EXPECT_FALSE(std::filesystem::exists(d.str() + "/o/audit.log"));
}

TEST(Cli, JsonSummaryIsOneObjectOnStdout) {
  TempDir d;
  // a.txt and d.txt are scanned, b.doc is skipped, c.docx is an error, and a.txt holds two phone
  // numbers.
  d.write("in/a.txt", "call 13800138000 or 13900139000\n");
  d.write("in/b.doc", "x");
  d.write("in/c.docx", "not a zip");
  d.write("in/d.txt", "nothing\n");
  const std::string cfg =
      d.write("cfg.json", "{\"include_exts\": [\".txt\", \".doc\", \".docx\"]}");
  Outcome o = run_cli(d, "-q --json -c '" + cfg + "' -o '" + d.str() + "/o' '" + d.str() + "/in'");
  ASSERT_EQ(o.status, 0) << o.err;
  // A single newline: the whole summary is one JSON line.
  ASSERT_EQ(std::count(o.out.begin(), o.out.end(), '\n'), 1) << o.out;
  const Json s = Json::parse(o.out);
  EXPECT_EQ(s["counts"], Json({{"scanned", 2}, {"skipped", 1}, {"error", 1}}));
  EXPECT_EQ(s["total_findings"], 2);
  EXPECT_EQ(s["meta"], Json::parse(read_file(d.str() + "/o/results.json"))["meta"]);
  EXPECT_EQ(s["report_path"], d.str() + "/o/report.html");
  // sarif_path is null when --sarif was not given.
  EXPECT_EQ(s["sarif_path"], nullptr);
  // Without --json the summary line stays as it was.
  Outcome line = run_cli(d, "-q -c '" + cfg + "' -o '" + d.str() + "/o' '" + d.str() + "/in'");
  EXPECT_EQ(line.out, "完成：扫描 2 个文件，命中 2 项（跳过 1，错误 1）。报告：" + d.str() +
                          "/o/report.html\n");
}

TEST(Cli, WaitsWithAMessageWhileAnotherRunHoldsTheOutputFolder) {
  TempDir d;
  d.write("in/a.txt", "a@example.com");
  const std::string out = d.str() + "/out";
  const std::string err_file = d.str() + "/stderr.txt";
  OutputDir out_dir(out);
  // This test process holds the output folder's lock, so the tool has to wait for it.
  auto held = OutputLock::try_acquire(out_dir);
  ASSERT_TRUE(held.has_value());
  pid_t pid = spawn_cli(out, d.str() + "/in", err_file);
  ASSERT_GE(pid, 0);
  const std::string waiting = "输出目录正被另一个任务使用，等待其结束…";
  for (int i = 0; i < 2000 && read_file(err_file).find(waiting) == std::string::npos; ++i)
    ::usleep(5000);
  EXPECT_NE(read_file(err_file).find(waiting), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(out + "/redacted"));  // nothing written while it waits
  // Releasing the lock lets the waiting run go on and finish with 0.
  held.reset();
  int st = 0;
  ::waitpid(pid, &st, 0);
  ASSERT_TRUE(WIFEXITED(st));
  EXPECT_EQ(WEXITSTATUS(st), 0) << read_file(err_file);
  EXPECT_EQ(read_file(out + "/redacted/a.txt"), "a*@example.com");
}

TEST(Cli, ListsRulesExplainsTextsAndTakesAllowedValues) {
  TempDir d;
  std::string cfg = d.write("rules.json",
                            R"({"rules": {"enable_bank_card": true},
          "custom_rules": [{"id": "TICKET", "type": "ticket", "pattern": "T-[0-9]+", "mode": "fixed"}]})");
  // --list-rules prints a fixed-width table holding BANK_CARD, enabled by the configuration, and
  // the custom TICKET rule.
  Outcome list = run_cli(d, "--list-rules -c '" + cfg + "'");
  EXPECT_EQ(list.status, 0) << list.err;
  EXPECT_EQ(list.out.substr(0, list.out.find('\n')),
            "规则 ID            类型               启用  方式         来源");
  EXPECT_NE(list.out.find("BANK_CARD          bank_card          是    fixed        内置\n"),
            std::string::npos)
      << list.out;
  EXPECT_NE(list.out.find("TICKET             ticket             是    fixed        自定义\n"),
            std::string::npos)
      << list.out;

  Outcome explain = run_cli(d, "-c '" + cfg + "' --explain '工单 T-7 电话 13800138000'");
  EXPECT_EQ(explain.status, 0) << explain.err;
  // Columns count characters from 1. In "工单 T-7 电话 13800138000", T is the 4th character and the
  // phone number starts at the 11th.
  EXPECT_EQ(explain.out,
            "命中 2 项：\n"
            "  TICKET（ticket）第 1 行第 4 列：T-7\n"
            "  PHONE（phone）第 1 行第 11 列：13800138000\n"
            "脱敏结果：\n"
            "工单 [REDACTED:TICKET] 电话 138********\n");

  d.write("in/a.txt", "mail ops@example.com and bob@example.com\n");
  Outcome run = run_cli(
      d, "-q --allow ops@example.com --allow=x -o '" + d.str() + "/o' '" + d.str() + "/in'");
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(read_file(d.str() + "/o/redacted/a.txt"), "mail ops@example.com and bo*@example.com\n");

  std::string bad = d.write("bad.json", R"({"custom_rules": [{"id": "X", "pattern": "(a"}]})");
  // An invalid custom pattern is refused with exit 2 before o2 is created.
  Outcome refused = run_cli(d, "-c '" + bad + "' -o '" + d.str() + "/o2' '" + d.str() + "/in'");
  EXPECT_EQ(refused.status, 2);
  EXPECT_NE(refused.err.find("配置错误：自定义规则 X：正则表达式无效"), std::string::npos)
      << refused.err;
  EXPECT_FALSE(std::filesystem::exists(d.str() + "/o2"));
}

TEST(Cli, ReRunOverItsOwnOutputWarnsOnceOnStderr) {
  TempDir d;
  d.write("p/a.txt", "alice@example.com\n");
  const std::string in = d.str() + "/p";
  // The first run makes p/_redacted_out inside the input, which later runs then find among their
  // inputs.
  Outcome first = run_cli(d, "-q '" + in + "'");
  ASSERT_EQ(first.status, 0) << first.err;
  EXPECT_EQ(first.err.find("上次的输出目录"), std::string::npos);

  Outcome again = run_cli(d, "'" + in + "'");
  ASSERT_EQ(again.status, 0) << again.err;
  // With -q even this warning is not printed.
  EXPECT_EQ(run_cli(d, "-q '" + in + "'").err, "");  // quiet stays quiet
  const std::string warning = "输入中包含上次的输出目录（" + in + "/_redacted_out）";
  const std::size_t at = again.err.find(warning);
  ASSERT_NE(at, std::string::npos) << again.err;
  // The warning appears once, not once per file found in the old output.
  EXPECT_EQ(again.err.find(warning, at + 1), std::string::npos);
}

TEST(Cli, DefaultOutputFolderFollowsExistingInputs) {
  TempDir d;
  std::string a = d.write("x/a/f.txt", "1");
  d.write("x/b/g.txt", "1");
  // A folder and a file under x give x/_redacted_out, and the missing path is ignored.
  EXPECT_EQ(default_output_dir({d.str() + "/x/a", d.str() + "/x/b/g.txt", d.str() + "/nope"}),
            d.str() + "/x/_redacted_out");
  // A single folder input gets its output folder inside itself.
  EXPECT_EQ(default_output_dir({a}), d.str() + "/x/a/_redacted_out");
  // With no existing input the result is empty, matching the usage error asking for --out in the
  // rows above.
  EXPECT_EQ(default_output_dir({d.str() + "/nope"}), "");
}

}  // namespace
}  // namespace veilwright
