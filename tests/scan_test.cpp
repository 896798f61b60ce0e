// Whole runs of the driver over small folders built in the test.
#include "run/scan.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <regex>

#include "core/config.h"
#include "core/hashing.h"
#include "core/json_text.h"
#include "core/output_lock.h"
#include "core/paths.h"
#include "core/safe_write.h"
#include "core/system_error.h"
#include "run/output_ownership.h"
#include "tests/pdf_fixture.h"
#include "tests/test_util.h"
#include "tests/xlsx_fixture.h"
#include "tests/zip_builder.h"

namespace veilwright {
namespace {

using testing_util::read_file;
using testing_util::TempDir;
namespace fs = std::filesystem;

// Records what the run's callbacks heard, in call order: each log line, and each progress call as
// (done, total, current path).
struct Calls {
  std::vector<std::string> log;
  std::vector<std::tuple<std::int64_t, std::int64_t, std::string>> progress;
};

// When calls is null, both callbacks stay empty std::function objects, so the driver runs with no
// listeners.
Json run(const std::vector<std::string>& inputs, const std::string& out, const Json& cfg,
         bool dry = false, Calls* calls = nullptr) {
  ProgressCallback p;
  LogCallback l;
  if (calls) {
    p = [calls](std::int64_t a, std::int64_t b, const std::string& s) {
      calls->progress.emplace_back(a, b, s);
    };
    l = [calls](const std::string& s) { calls->log.push_back(s); };
  }
  return scan_and_redact(inputs, out, cfg, dry, p, l);
}

// Replaces every second-precision UTC timestamp of the form used in the records with "TIME".
// Outputs written at different moments then compare equal.
std::string normalized_time(std::string s) {
  return std::regex_replace(s, std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ)"), "TIME");
}

// Finds a result by linear search on relpath. It returns nullptr when absent, so callers ASSERT_NE
// before dereferencing.
const Json* result_for(const Json& results, const std::string& rel) {
  for (const auto& r : results)
    if (r["relpath"] == rel) return &r;
  return nullptr;
}

TEST(ScanAndRedact, ResultsFileMatchesLiteralText) {
  TempDir d;
  std::string a = d.write("in/a.txt", "mail ab@example.com\n");
  std::string out = d.str() + "/out";
  Calls calls;
  Json cfg = _default_config();
  Json ret = run({d.str() + "/in"}, out, cfg, false, &calls);

  // Pins the exact text: key order, two-space indent, and null for reason and cell. size_bytes 20
  // is 4 + 1 + 14 + 1 for "mail", the space, the address and the newline. col 6 is the 1-based
  // column after "mail ". The column-rule count of 2 comes from _default_config.
  std::string expected =
      "{\n"
      "  \"meta\": {\n"
      "    \"tool_name\": \"Veilwright\",\n"
      "    \"tool_version\": \"1.4.0\",\n"
      "    \"generated_at\": \"TIME\",\n"
      "    \"input_root\": \"" +
      d.str() +
      "/in\",\n"
      "    \"output_dir\": \"" +
      out +
      "\",\n"
      "    \"config_hash\": \"" +
      config_hash(cfg) +
      "\",\n"
      "    \"dry_run\": false,\n"
      "    \"files_discovered\": 1,\n"
      "    \"xlsx_column_rules_enabled\": true,\n"
      "    \"xlsx_column_rules_count\": 2\n"
      "  },\n"
      "  \"results\": [\n"
      "    {\n"
      "      \"path\": \"" +
      a +
      "\",\n"
      "      \"relpath\": \"a.txt\",\n"
      "      \"file_hash\": \"" +
      sha256_bytes("mail ab@example.com\n") +
      "\",\n"
      "      \"size_bytes\": 20,\n"
      "      \"status\": \"scanned\",\n"
      "      \"reason\": null,\n"
      "      \"redacted_relpath\": \"redacted/a.txt\",\n"
      "      \"findings_count\": 1,\n"
      "      \"findings\": [\n"
      "        {\n"
      "          \"rule_id\": \"EMAIL\",\n"
      "          \"type\": \"email\",\n"
      "          \"preview\": \"ab@example.com\",\n"
      "          \"confidence\": 0.95,\n"
      "          \"line\": 1,\n"
      "          \"col\": 6,\n"
      "          \"cell\": null\n"
      "        }\n"
      "      ]\n"
      "    }\n"
      "  ]\n"
      "}";
  EXPECT_EQ(normalized_time(read_file(out + "/results.json")), expected);
  // The local part keeps its first character and masks the rest, so "ab" becomes "a*".
  EXPECT_EQ(read_file(out + "/redacted/a.txt"), "mail a*@example.com\n");

  // Each file produces one log line before it is read and one after it, giving its finding count.
  EXPECT_EQ(calls.log, (std::vector<std::string>{"[1/1] 扫描：" + a, "    完成，命中 1 项"}));
  ASSERT_EQ(calls.progress.size(), 2u);
  // Progress reports (0, 1, path) before the file is read and a final (1, 1, "") once all files
  // are done.
  EXPECT_EQ(calls.progress[0], std::make_tuple(std::int64_t{0}, std::int64_t{1}, a));
  EXPECT_EQ(calls.progress[1], std::make_tuple(std::int64_t{1}, std::int64_t{1}, std::string()));

  EXPECT_EQ(ret["results_path"], out + "/results.json");
  EXPECT_EQ(ret["report_path"], out + "/report.html");
  EXPECT_EQ(ret["audit_path"], out + "/audit.log");
  EXPECT_EQ(ret["audit_record"]["scanned"], 1);
  EXPECT_EQ(ret["audit_record"]["total_findings"], 1);
  EXPECT_EQ(ret["meta"]["output_dir"], out);
  std::string audit = read_file(out + "/audit.log");
  // The audit log gains one JSON line per run. A single run leaves exactly one newline, and the
  // line records the inputs as they were given.
  EXPECT_EQ(std::count(audit.begin(), audit.end(), '\n'), 1);
  EXPECT_EQ(Json::parse(audit)["input"], Json::array({d.str() + "/in"}));
}

TEST(ScanAndRedact, EveryOutcomeAndReason) {
  TempDir d;
  // big.txt is one byte over 1 MiB and exact.txt is exactly 1 MiB. With max_file_mb 1.9 the rows
  // expect exact.txt scanned and big.txt skipped with a reason naming 1MB. The limit therefore
  // acts as whole mebibytes.
  d.write("in/big.txt", std::string(1048577, 'x'));
  d.write("in/exact.txt", std::string(1048576, 'x'));
  // .doc is added to include_exts but has no handler. The file is still hashed, then skipped as an
  // unsupported type.
  d.write("in/legacy.doc", "x");
  // This file is also passed as a separate input. The exclusion "SECRET_DIR" must still match the
  // lower-case folder name, so matching ignores letter case, and the file is never hashed.
  std::string excluded = d.write("in/secret_dir/e.txt", "x");
  std::string unreadable = d.write("in/locked.txt", "x");
  // The 0xE9 byte is not UTF-8, and the lines end in CR LF. The mobile number keeps its first
  // three digits in the copy.
  d.write("in/sub/win.txt", "caf\xE9 13800138000\r\nnext\r\n");
  // With the BOM counted, "ip " takes columns 2 to 4, so the IP address starts at column 5 rather
  // than 4.
  d.write("in/sub/bom.txt", "\xEF\xBB\xBFip 10.0.0.1");
  d.write("in/w.docx", "not really");
  ::chmod(unreadable.c_str(), 0);
  Json cfg = _default_config();
  cfg["max_file_mb"] = 1.9;
  cfg["include_exts"].push_back(".doc");
  cfg["exclude_paths_contains"] = Json::array({"SECRET_DIR"});
  std::string out = d.str() + "/out";
  Calls calls;
  run({d.str() + "/in", excluded}, out, cfg, false, &calls);

  Json results = Json::parse(read_file(out + "/results.json"))["results"];
  struct Row {
    const char* rel;
    const char* status;
    std::string reason_prefix;
    bool hashed;
  } rows[] = {
      {"big.txt", "skipped", "文件过大（>1MB）", false},
      {"exact.txt", "scanned", "", true},
      {"legacy.doc", "skipped", "类型不支持", true},
      {"secret_dir/e.txt", "skipped", "路径被排除", false},
      {"sub/win.txt", "scanned", "", true},
      {"sub/bom.txt", "scanned", "", true},
      {"w.docx", "error", "", true},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.rel);
    const Json* j = result_for(results, r.rel);
    ASSERT_NE(j, nullptr);
    EXPECT_EQ((*j)["status"], r.status);
    if (r.reason_prefix.empty() && std::string(r.status) == "scanned")
      EXPECT_TRUE((*j)["reason"].is_null());
    else if (r.reason_prefix.empty())
      EXPECT_FALSE((*j)["reason"].get<std::string>().empty());
    else
      EXPECT_EQ((*j)["reason"].get<std::string>().rfind(r.reason_prefix, 0), 0u) << (*j)["reason"];
    // Hashed files carry a 64-character hex SHA-256. Files skipped before reading, for size or
    // exclusion, carry an empty hash.
    EXPECT_EQ((*j)["file_hash"].get<std::string>().size(), r.hashed ? 64u : 0u);
  }
  if (::geteuid() != 0) {
    const Json* j = result_for(results, "locked.txt");
    ASSERT_NE(j, nullptr);
    EXPECT_EQ((*j)["status"], "error");
    EXPECT_EQ((*j)["reason"].get<std::string>().rfind("哈希失败：", 0), 0u);
  }
  // Windows-1252 comes back as UTF-8 with its CR LF kept; the mark stays and counts.
  EXPECT_EQ(read_file(out + "/redacted/sub/win.txt"), "café 138********\r\nnext\r\n");
  EXPECT_EQ(read_file(out + "/redacted/sub/bom.txt"), "\xEF\xBB\xBFip [REDACTED:IP]");
  const Json* bom = result_for(results, "sub/bom.txt");
  EXPECT_EQ((*bom)["findings"][0]["col"], 5);
  EXPECT_FALSE(fs::exists(out + "/redacted/w.docx"));
  const Json* docx = result_for(results, "w.docx");
  EXPECT_NE(std::find(calls.log.begin(), calls.log.end(),
                      "    错误：" + (*docx)["reason"].get<std::string>()),
            calls.log.end());
}

// A file with more findings than the cap is an error saying so, without a
// copy; files at the cap are worked on as usual.
TEST(ScanAndRedact, FilesPastTheFindingsCapAreErrors) {
  TempDir d;
  d.write("in/at.txt", "a@example.com b@example.com");
  d.write("in/past.txt", "a@example.com b@example.com 10.0.0.1");
  Json cfg = _default_config();
  // With a cap of 2, at.txt has two addresses and sits exactly at the cap. past.txt adds an IP
  // address for three findings and goes past it.
  cfg["max_findings_per_file"] = 2;
  const std::string out = d.str() + "/out";
  run({d.str() + "/in"}, out, cfg);
  Json results = Json::parse(read_file(out + "/results.json"))["results"];
  const Json* at = result_for(results, "at.txt");
  const Json* past = result_for(results, "past.txt");
  ASSERT_NE(at, nullptr);
  ASSERT_NE(past, nullptr);
  EXPECT_EQ((*at)["status"], "scanned");
  EXPECT_EQ((*at)["findings_count"], 2);
  EXPECT_EQ((*past)["status"], "error");
  EXPECT_EQ((*past)["findings_count"], 0);
  EXPECT_TRUE((*past)["findings"].empty());
  EXPECT_NE((*past)["reason"].get<std::string>().find("max_findings_per_file"), std::string::npos);
  EXPECT_TRUE(fs::exists(out + "/redacted/at.txt"));
  EXPECT_FALSE(fs::exists(out + "/redacted/past.txt"));
}

TEST(ScanAndRedact, ScanOnlyMirrorAndEmptyRuns) {
  TempDir d;
  d.write("in/sub/a.txt", "1.2.3.4");
  std::string out = d.str() + "/out";
  Json cfg = _default_config();
  // A dry run still writes results.json, but with a null redacted_relpath and no redacted folder.
  run({d.str() + "/in"}, out, cfg, /*dry=*/true);
  Json doc = Json::parse(read_file(out + "/results.json"));
  EXPECT_TRUE(doc["results"][0]["redacted_relpath"].is_null());
  EXPECT_EQ(doc["results"][0]["findings_count"], 1);
  EXPECT_FALSE(fs::exists(out + "/redacted"));
  EXPECT_TRUE(doc["meta"]["dry_run"].get<bool>());

  // Mirror mode places the copy at the output root under its own relative path, with no redacted/
  // prefix. The audit log of the reused folder now holds two lines.
  cfg["output_mode"] = "mirror";
  run({d.str() + "/in"}, out, cfg);
  EXPECT_EQ(read_file(out + "/sub/a.txt"), "[REDACTED:IP]");
  EXPECT_EQ(Json::parse(read_file(out + "/results.json"))["results"][0]["redacted_relpath"],
            "sub/a.txt");
  std::string audit = read_file(out + "/audit.log");
  EXPECT_EQ(std::count(audit.begin(), audit.end(), '\n'), 2);

  Calls calls;
  std::string out2 = d.str() + "/out2";
  // The input does not exist. There is no log line and one progress call (0, 0, ""), and the
  // records and report are still written with empty content.
  Json ret = run({d.str() + "/nothing"}, out2, cfg, false, &calls);
  EXPECT_TRUE(calls.log.empty());
  ASSERT_EQ(calls.progress.size(), 1u);
  EXPECT_EQ(calls.progress[0], std::make_tuple(std::int64_t{0}, std::int64_t{0}, std::string()));
  EXPECT_NE(read_file(out2 + "/results.json").find("\"results\": []"), std::string::npos);
  EXPECT_NE(read_file(out2 + "/report.html").find("无命中"), std::string::npos);
  EXPECT_EQ(ret["audit_record"]["input"], Json::array({d.str() + "/nothing"}));
  EXPECT_EQ(ret["audit_record"]["files_discovered"], 0);
}

TEST(ScanAndRedact, NeverWritesOverInputsOrOutsideTheOutputFolder) {
  TempDir d;
  std::string a = d.write("in/a.txt", "x@example.com\n");
  // On POSIX the backslashes are part of one file name. The recorded path treats them as
  // separators, so "..\\..\\escape.txt" climbs two levels above the output folder.
  std::string tricky = d.write("in/..\\..\\escape.txt", "y@example.com");
  Json cfg = _default_config();
  cfg["output_mode"] = "mirror";
  // The output folder is the input folder in mirror mode, so a.txt's copy would land on a.txt
  // itself. The run records an error instead.
  run({d.str() + "/in"}, d.str() + "/in", cfg);
  EXPECT_EQ(read_file(a), "x@example.com\n");  // untouched
  Json results = Json::parse(read_file(d.str() + "/in/results.json"))["results"];
  const Json* ra = result_for(results, "a.txt");
  ASSERT_NE(ra, nullptr);
  EXPECT_EQ((*ra)["status"], "error");
  EXPECT_NE((*ra)["reason"].get<std::string>().find("输入文件"), std::string::npos);

  // A "\\" in a name is a separator of the recorded path, where the copy
  // goes: here it would climb out of the output folder, so nothing is written.
  std::string out = d.str() + "/deep/out";
  run({tricky}, out, cfg);
  EXPECT_FALSE(fs::exists(d.str() + "/escape.txt"));
  EXPECT_FALSE(fs::exists(d.str() + "/deep/escape.txt"));
  EXPECT_FALSE(fs::exists(out + "/..\\..\\escape.txt"));
  Json tricky_result = Json::parse(read_file(out + "/results.json"))["results"][0];
  EXPECT_EQ(tricky_result["status"], "error");
  EXPECT_EQ(tricky_result["reason"], "输出路径会超出输出目录，已拒绝写入");

  // Inside the output folder the recorded path is the copy's path.
  d.write("bs/a\\b.txt", "z@example.com");
  std::string out2 = d.str() + "/out2";
  run({d.str() + "/bs"}, out2, _default_config());
  Json bs = Json::parse(read_file(out2 + "/results.json"))["results"][0];
  EXPECT_EQ(bs["redacted_relpath"], "redacted/a/b.txt");
  EXPECT_EQ(read_file(out2 + "/redacted/a/b.txt"), "z*@example.com");
  // No temporary file is left behind.
  for (const auto& e : fs::recursive_directory_iterator(out))
    EXPECT_EQ(e.path().filename().string().find(".vw-"), std::string::npos);
}

TEST(ScanAndRedact, ReRunsRefreshEarlierCopiesButNeverOriginals) {
  TempDir d;
  std::string a = d.write("in/sub/a.txt", "x@example.com\n");
  // The output folder lies inside the input. Each run therefore scans the previous run's outputs
  // as input files too.
  const std::string out = d.str() + "/in/_redacted_out";
  for (int round = 1; round <= 3; ++round) {
    SCOPED_TRACE(round);
    // An item added between runs must reach the fresh copy.
    if (round == 2) d.write("in/sub/a.txt", "x@example.com\nyy@example.com\n");
    run({d.str() + "/in"}, out, _default_config());
    Json results = Json::parse(read_file(out + "/results.json"))["results"];
    // Scanning the earlier outputs, including results.json and the report, must not produce an
    // error record in any round.
    for (const auto& r : results) EXPECT_NE(r["status"], "error") << r.dump();
    EXPECT_EQ(read_file(out + "/redacted/sub/a.txt"),
              round == 1 ? "x*@example.com\n" : "x*@example.com\ny*@example.com\n");
  }
  // Each run's copies went one level deeper in the next.
  EXPECT_TRUE(fs::exists(out + "/redacted/_redacted_out/redacted/sub/a.txt"));
  EXPECT_TRUE(
      fs::exists(out + "/redacted/_redacted_out/redacted/_redacted_out/redacted/sub/a.txt"));

  // Mirror layout with the output folder inside the inputs: an original that
  // stands where a copy would go is never replaced, in any run.
  TempDir m;
  m.write("in/x.txt", "a@example.com\n");
  std::string user_file = m.write("in/o/x.txt", "mine\n");
  Json cfg = _default_config();
  cfg["output_mode"] = "mirror";
  for (int round = 1; round <= 2; ++round) {
    SCOPED_TRACE(round);
    // in/o/x.txt is a user's file standing exactly where the mirror copy of in/x.txt would go. It
    // must survive both runs, including the second, where in/o also holds the first run's outputs.
    run({m.str() + "/in"}, m.str() + "/in/o", cfg);
    EXPECT_EQ(read_file(user_file), "mine\n");
    Json results = Json::parse(read_file(m.str() + "/in/o/results.json"))["results"];
    const Json* rx = result_for(results, "x.txt");
    ASSERT_NE(rx, nullptr);
    EXPECT_EQ((*rx)["reason"], "输出路径与输入文件相同，已拒绝覆盖原文件");
  }

  // Mirror layout with the output folder outside the inputs, where another
  // name of an input (a hard link) stands where a copy would go: refused too,
  // also when several workers look the inputs up side by side.
  for (int workers : {1, 2}) {
    SCOPED_TRACE(workers);
    TempDir h;
    h.write("in/x.txt", "a@example.com\n");
    h.write("in/y.txt", "b@example.com\n");
    const std::string keep = h.write("in/keep.txt", "mine\n");
    fs::create_directories(h.path() / "out");
    // out/x.txt is a second name of in/keep.txt, not a copy. The refusal must therefore compare
    // file identity, not path text.
    fs::create_hard_link(keep, h.path() / "out/x.txt");
    Json with_workers = cfg;
    // One and two workers are both tried, so the identity check holds when inputs are looked up
    // concurrently.
    with_workers["workers"] = workers;
    run({h.str() + "/in"}, h.str() + "/out", with_workers);
    EXPECT_EQ(read_file(h.path() / "out/x.txt"), "mine\n");
    const Json hard = Json::parse(read_file(h.str() + "/out/results.json"))["results"];
    const Json* hx = result_for(hard, "x.txt");
    ASSERT_NE(hx, nullptr);
    EXPECT_EQ((*hx)["reason"], "输出路径与输入文件相同，已拒绝覆盖原文件");
  }
}

TEST(ScanAndRedact, VanishedFilesAndStopRequests) {
  TempDir d;
  std::vector<std::string> files = {d.write("in/a.txt", "1"), d.write("in/b.txt", "2"),
                                    d.write("in/c.txt", "3")};
  std::atomic<bool> stop{false};
  std::vector<std::int64_t> progress;
  // The other files vanish while the first is processed; a stop is asked
  // while the second is.
  auto on_progress = [&](std::int64_t i, std::int64_t, const std::string& current) {
    progress.push_back(i);
    if (i == 0)
      for (const auto& f : files)
        if (f != current) fs::remove(f);
    if (i == 1) stop = true;
  };
  std::string out = d.str() + "/out";
  Json ret = scan_and_redact({d.str() + "/in"}, out, _default_config(), false, on_progress, nullptr,
                             &stop);
  // A stopped run makes no final (total, total, "") progress call.
  EXPECT_EQ(progress, (std::vector<std::int64_t>{0, 1}));  // no final call
  Json doc = Json::parse(read_file(out + "/results.json"));
  EXPECT_EQ(doc["meta"]["cancelled"], true);
  EXPECT_EQ(doc["meta"]["files_discovered"], 3);
  // Only two records exist: the first file, scanned, and the vanished second, skipped with size 0.
  // The third is never reached, though all three were discovered.
  ASSERT_EQ(doc["results"].size(), 2u);
  EXPECT_EQ(doc["results"][1]["status"], "skipped");
  EXPECT_EQ(doc["results"][1]["reason"], "无法读取文件大小：文件或文件夹不存在");
  EXPECT_EQ(doc["results"][1]["size_bytes"], 0);
  // Only the first file produced a copy, so the redacted folder holds one entry.
  EXPECT_EQ(std::distance(fs::directory_iterator(out + "/redacted"), fs::directory_iterator()), 1);
  EXPECT_NE(read_file(out + "/audit.log").find("\"skipped\": 1"), std::string::npos);
  EXPECT_EQ(ret["audit_record"]["cancelled"], true);
  EXPECT_NE(read_file(out + "/audit.log").find("\"cancelled\": true"), std::string::npos);
  EXPECT_NE(read_file(out + "/report.html").find("已停止：处理了 2/3 个文件"), std::string::npos);

  // A run that is not stopped says nothing about it.
  d.write("in/a.txt", "1");
  std::string out2 = d.str() + "/out2";
  run({d.str() + "/in"}, out2, _default_config());
  EXPECT_FALSE(Json::parse(read_file(out2 + "/results.json"))["meta"].contains("cancelled"));
  EXPECT_EQ(read_file(out2 + "/audit.log").find("cancelled"), std::string::npos);
  EXPECT_EQ(read_file(out2 + "/report.html").find("已停止"), std::string::npos);
}

TEST(ScanAndRedact, NonUtf8FileNamesKeepRecordsValid) {
  struct Row {
    std::string name;
    // Each row pairs the name's bytes on disk with the UTF-8 text the records, paths and progress
    // reports must show.
    std::string file;      // bytes of the name on disk
    std::string recorded;  // its text in the records
  };
  const std::vector<Row> rows = {
      {"neither UTF-8 nor GB18030", "caf\xE9.txt", "caf\xEF\xBF\xBD.txt"},
      {"GB18030", "gbk_\xC4\xE3\xBA\xC3.txt", "gbk_你好.txt"},
      {"GB18030 folder", "\xCA\xFD\xBE\xDD/a.txt", "数据/a.txt"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    TempDir d;
    d.write("in/" + r.file, "z@example.com");
    std::string out = d.str() + "/out";
    Calls calls;
    run({d.str() + "/in"}, out, _default_config(), false, &calls);
    // The parse succeeding is itself the check that every recorded name is valid UTF-8.
    Json doc = Json::parse(read_file(out + "/results.json"));  // throws on invalid UTF-8
    ASSERT_EQ(doc["results"].size(), 1u);
    EXPECT_EQ(doc["results"][0]["relpath"], r.recorded);
    EXPECT_EQ(doc["results"][0]["path"], d.str() + "/in/" + r.recorded);
    EXPECT_EQ(doc["results"][0]["redacted_relpath"], "redacted/" + r.recorded);
    EXPECT_EQ(doc["results"][0]["status"], "scanned");
    ASSERT_FALSE(calls.progress.empty());
    EXPECT_EQ(std::get<2>(calls.progress[0]), d.str() + "/in/" + r.recorded);
    // The copy keeps the name's own bytes.
    EXPECT_EQ(read_file(out + "/redacted/" + r.file), "z*@example.com");
  }
}

// A PDF yields its extracted text in a ".pdf.txt" file next to where the PDF would be. The PDF
// itself is not copied, and its record points at the text file.
TEST(ScanAndRedact, PdfYieldsItsTextBesideTheLayout) {
  TempDir d;
  d.write("in/资料/报告.pdf",
          testing_util::make_pdf({testing_util::pdf_text_lines({"mail ab@example.com"})}));
  // A file with a .pdf name but no PDF content becomes an error with the parse-failure prefix,
  // rather than being skipped.
  d.write("in/bad.pdf", "not a pdf");
  std::string out = d.str() + "/out";
  run({d.str() + "/in"}, out, _default_config());
  EXPECT_EQ(read_file(out + "/redacted/资料/报告.pdf.txt"), "mail a*@example.com");
  EXPECT_FALSE(fs::exists(out + "/redacted/资料/报告.pdf"));
  Json results = Json::parse(read_file(out + "/results.json"))["results"];
  const Json* ok = result_for(results, "资料/报告.pdf");
  ASSERT_NE(ok, nullptr);
  EXPECT_EQ((*ok)["redacted_relpath"], "redacted/资料/报告.pdf.txt");
  const Json* bad = result_for(results, "bad.pdf");
  ASSERT_NE(bad, nullptr);
  EXPECT_EQ((*bad)["status"], "error");
  EXPECT_EQ((*bad)["reason"].get<std::string>().rfind("PDF 解析失败：", 0), 0u);
}

TEST(ScanAndRedact, OfficeDocumentsGoToTheirHandlersWithTheRunSettings) {
  TempDir d;
  const testing_util::WorkbookFixture book = testing_util::phone_column_workbook();
  testing_util::write_xlsx(d.str() + "/in/t.xlsx", book);
  const char* ns = "http://schemas.openxmlformats.org/wordprocessingml/2006/main";
  testing_util::write_zip(
      d.str() + "/in/w.docx",
      {{"[Content_Types].xml",
        "<?xml version=\"1.0\"?><Types xmlns=\"http://schemas.openxmlformats.org/package/2006/"
        "content-types\"><Default Extension=\"xml\" ContentType=\"application/xml\"/></Types>"},
       {"word/document.xml", std::string("<?xml version=\"1.0\"?><w:document xmlns:w=\"") + ns +
                                 "\"><w:body><w:p><w:r><w:t>mail ab@example.com</w:t></w:r></w:p>"
                                 "</w:body></w:document>"}});
  Json cfg = _default_config();
  // The run setting reaches the workbook handler: with keep_prefix 2, the 11-digit number keeps
  // "13" and masks the other nine digits.
  cfg["xlsx"]["column_rules"][0]["keep_prefix"] = 2;
  std::string out = d.str() + "/out";
  run({d.str() + "/in"}, out, cfg);
  Json results = Json::parse(read_file(out + "/results.json"))["results"];
  const Json* x = result_for(results, "t.xlsx");
  ASSERT_NE(x, nullptr);
  EXPECT_EQ((*x)["status"], "scanned") << (*x)["reason"];
  ASSERT_EQ((*x)["findings"].size(), 1u);
  EXPECT_EQ((*x)["findings"][0]["rule_id"], "XLSX_COL_RULE");
  // For workbooks, the cell field names the sheet and cell instead of line and column.
  EXPECT_EQ((*x)["findings"][0]["cell"], "名单!A2");
  EXPECT_NE(testing_util::zip_read(out + "/redacted/t.xlsx", "xl/worksheets/sheet1.xml")
                .find("13*********"),
            std::string::npos);
  const Json* w = result_for(results, "w.docx");
  ASSERT_NE(w, nullptr);
  EXPECT_EQ((*w)["status"], "scanned") << (*w)["reason"];
  EXPECT_NE(testing_util::zip_read(out + "/redacted/w.docx", "word/document.xml")
                .find("mail a*@example.com"),
            std::string::npos);
}

// Every file below `dir` (relative path -> bytes).
std::map<std::string, std::string> files_below(const fs::path& dir) {
  // Keyed by relative path, so the comparison of two runs does not depend on directory iteration
  // order.
  std::map<std::string, std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(dir))
    if (e.is_regular_file()) out[fs::relative(e.path(), dir).string()] = read_file(e.path());
  return out;
}

TEST(ScanAndRedact, FourWorkersGiveTheOutputsOfOne) {
  TempDir d;
  // Files of very different sizes, so that they finish out of order, with
  // findings, skips and failures among them.
  for (int i = 0; i < 60; ++i) {
    std::string text;
    // (i % 7) * 40 + 1 gives between 1 and 241 lines per file. The large size differences make the
    // four workers finish out of order.
    for (int k = 0; k < (i % 7) * 40 + 1; ++k)
      text += "row " + std::to_string(k) + " mail u" + std::to_string(i) +
              "@example.com tel 1380013" + std::to_string(1000 + i) + "\n";
    d.write("in/d" + std::to_string(i % 5) + "/f" + std::to_string(i) + ".txt", text);
  }
  d.write("in/d1/skip.doc", "x");
  d.write("in/d2/broken.docx", "not a zip");
  // big.log is one byte over 2 MiB, just past the max_file_mb of 2 set below.
  d.write("in/d3/big.log", std::string(2 * 1024 * 1024 + 1, 'a'));
  const testing_util::WorkbookFixture book = testing_util::phone_column_workbook();
  testing_util::write_xlsx(d.str() + "/in/d4/t.xlsx", book);
  Json cfg = load_config(std::nullopt);
  cfg["include_exts"].push_back(".doc");
  cfg["max_file_mb"] = 2;

  // Both runs write to the same folder name, so paths in the records agree.
  const std::string out = d.str() + "/out";
  std::map<std::string, std::string> outputs[2];
  Calls calls[2];
  std::vector<std::string> told[2];  // what the record callback heard, in order
  // What the count callback heard, with the progress calls made before it.
  std::vector<std::pair<std::int64_t, std::size_t>> found[2];
  const std::size_t workers[2] = {1, 4};
  for (int k = 0; k < 2; ++k) {
    // Both runs use the same emptied folder, so paths written into the records are identical.
    fs::remove_all(out);
    ProgressCallback p = [&calls, k](std::int64_t a, std::int64_t b, const std::string& s) {
      calls[k].progress.emplace_back(a, b, s);
    };
    LogCallback l = [&calls, k](const std::string& s) { calls[k].log.push_back(s); };
    RunOptions options;
    options.workers = workers[k];
    // The SARIF file goes next to the output folder with a different name per run. It is compared
    // separately and is kept out of files_below.
    options.sarif_path = out + "/../run" + std::to_string(k) + ".sarif";
    options.on_record = [&told, k](const FileResult& r,
                                   const std::map<std::string, std::int64_t>& per_rule) {
      std::int64_t sum = 0;
      for (const auto& [rule, n] : per_rule) sum += n;
      told[k].push_back(r.relpath + " " + r.status + " " + std::to_string(r.findings_count) + " " +
                        std::to_string(sum));
    };
    options.on_files_found = [&found, &calls, k](std::int64_t n) {
      found[k].emplace_back(n, calls[k].progress.size());
    };
    scan_and_redact({d.str() + "/in"}, out, cfg, false, p, l, nullptr, options);
    // Timestamps are normalised in every output file and in the SARIF before the two runs are
    // compared.
    for (auto& [rel, bytes] : files_below(out)) outputs[k][rel] = normalized_time(bytes);
    outputs[k]["sarif"] = normalized_time(read_file(options.sarif_path));
  }
  ASSERT_GT(outputs[0].size(), 60u);
  EXPECT_EQ(outputs[0].count("results.json"), 1u);
  EXPECT_EQ(outputs[0].count("report.html"), 1u);
  EXPECT_EQ(outputs[0].count("audit.log"), 1u);
  // No temporary file is left behind.
  for (const auto& [rel, bytes] : outputs[1]) EXPECT_NE(rel[0], '.') << rel;
  // Outputs, log lines and progress calls must all be identical with one and with four workers.
  // Results are therefore emitted in a fixed order, not in completion order.
  EXPECT_EQ(outputs[0], outputs[1]);
  EXPECT_EQ(calls[0].log, calls[1].log);
  EXPECT_EQ(calls[0].progress, calls[1].progress);
  EXPECT_NE(outputs[1]["results.json"].find("\"reason\": \"类型不支持\""), std::string::npos);
  // Every record reaches the callback once, in the records' order, with
  // counts by rule that add up to the record's.
  EXPECT_EQ(told[0], told[1]);
  Json results = Json::parse(outputs[1]["results.json"])["results"];
  // The count is told once, before any progress, and is the records' count.
  for (const auto& heard : found) {
    // Each run reports the file count exactly once, with zero progress calls before it, and the
    // count equals the number of records.
    const std::vector<std::pair<std::int64_t, std::size_t>> once{
        {static_cast<std::int64_t>(results.size()), 0}};
    EXPECT_EQ(heard, once);
  }
  ASSERT_EQ(told[1].size(), results.size());
  for (std::size_t i = 0; i < results.size(); ++i) {
    const std::string count = std::to_string(results[i]["findings_count"].get<std::int64_t>());
    // Each record reaches on_record in results.json order, and the per-rule counts sum to the
    // record's findings_count.
    EXPECT_EQ(told[1][i], results[i]["relpath"].get<std::string>() + " " +
                              results[i]["status"].get<std::string>() + " " + count + " " + count);
  }
}

TEST(ScanAndRedact, SyncedCopiesAreTheCopiesOfAnOrdinaryRun) {
  TempDir d;
  d.write("in/a.txt", "mail ab@example.com\n");
  d.write("in/sub/b.txt", "tel 13800138000\n");
  std::map<std::string, std::string> copies[2];
  for (int k = 0; k < 2; ++k) {
    Json cfg = load_config(std::nullopt);
    // sync_outputs must not change the bytes of any copy.
    if (k == 1) cfg["sync_outputs"] = true;
    const std::string out = d.str() + "/out" + std::to_string(k);
    scan_and_redact({d.str() + "/in"}, out, cfg, false);
    for (auto& [rel, bytes] : files_below(out + "/redacted")) copies[k][rel] = bytes;
  }
  EXPECT_EQ(copies[0].size(), 2u);
  EXPECT_EQ(copies[0], copies[1]);
}

TEST(ScanAndRedact, WholeRunFailures) {
  TempDir d;
  d.write("in/a.txt", "x");
  Json cfg = _default_config();
  // A string where a number is expected makes the configuration unusable. The run throws
  // ConfigError before creating the output folder.
  cfg["max_file_mb"] = "lots";
  // A configuration the run cannot use fails before the output folder exists.
  EXPECT_THROW(run({d.str() + "/in"}, d.str() + "/out", cfg), ConfigError);
  EXPECT_FALSE(fs::exists(d.str() + "/out"));
  std::string file = d.write("file", "x");
  // The output folder's parent is a regular file, so the folder cannot be created and the run
  // throws.
  EXPECT_THROW(run({d.str() + "/in"}, file + "/out", _default_config()), std::runtime_error);
}

// The folders links are pointed at during a run: "outside" holds files of
// the names below in/sub, "victim" is empty.
void plant_link_targets(const TempDir& d) {
  // outside holds files with the same names as those under in/sub. Reading through a link would
  // then bring "from outside" text into the outputs.
  d.write("outside/a.txt", "secret@example.com from outside");
  d.write("outside/b.txt", "secret@example.com from outside");
  fs::create_directories(d.path() / "victim");
}

// Nothing of the run reached the folder a link points to (victim), and no
// output holds the content of the folder that stands behind a link
// (outside).
void expect_nothing_through_links(const TempDir& d) {
  // victim stays empty only if no write followed a link placed in the output tree.
  EXPECT_TRUE(fs::is_empty(d.path() / "victim"));
  for (const auto& e : fs::recursive_directory_iterator(d.path() / "out")) {
    if (!e.is_regular_file()) continue;
    EXPECT_EQ(read_file(e.path()).find("from outside"), std::string::npos) << e.path();
  }
}

// Files swapped while the run is under way: the progress report of a file
// comes before the file is read, so the swap happens after the walk.
TEST(ScanAndRedact, SwapsAndLinksDuringTheRun) {
  struct Row {
    const char* name;
    const char* file;  // relative to the input folder; swapped when its turn comes
    std::function<void(const TempDir&)> swap;
    const char* reason;
  } rows[] = {
      {"file swapped for a FIFO", "a.txt",
       [](const TempDir& d) {
         fs::remove(d.path() / "in/a.txt");
         ::mkfifo((d.path() / "in/a.txt").c_str(), 0600);
       },
       "不是普通文件"},
      {"document swapped for a link to /dev/zero", "w.docx",
       [](const TempDir& d) {
         fs::remove(d.path() / "in/w.docx");
         // /dev/zero never ends, so following this link would read without end. The run must
         // refuse it as not a regular file.
         fs::create_symlink("/dev/zero", d.path() / "in/w.docx");
       },
       "不是普通文件"},
      {"folder swapped for a link after the walk", "sub/b.txt",
       [](const TempDir& d) {
         // The walk already listed in/sub as a real folder. The link planted now must be noticed
         // when b.txt is opened.
         fs::rename(d.path() / "in/sub", d.path() / "in/sub_moved");
         fs::create_directory_symlink(d.path() / "outside", d.path() / "in/sub");
       },
       "符号链接"},
      {"output sub-folder becomes a link", "sub/b.txt",
       [](const TempDir& d) {
         fs::create_directories(d.path() / "out/redacted");
         // The output's sub folder becomes a link to victim before b.txt's copy is written, and
         // the write must be refused.
         fs::create_directory_symlink(d.path() / "victim", d.path() / "out/redacted/sub");
       },
       "输出路径中含有符号链接，已拒绝写入"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    TempDir d;
    d.write("in/a.txt", "a@example.com");
    d.write("in/w.docx", "PK not really");
    d.write("in/sub/b.txt", "b@example.com");
    plant_link_targets(d);
    const std::string target = d.str() + "/in/" + row.file;
    bool swapped = false;
    ProgressCallback p = [&](std::int64_t, std::int64_t, const std::string& path) {
      // The flag makes each swap run once, even if the target path is reported again.
      if (path == target && !swapped) row.swap(d), swapped = true;
    };
    const auto start = std::chrono::steady_clock::now();
    scan_and_redact({d.str() + "/in"}, d.str() + "/out", _default_config(), false, p);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(60));
    ASSERT_TRUE(swapped);
    Json results = Json::parse(read_file(d.path() / "out/results.json"))["results"];
    const Json* r = result_for(results, row.file);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ((*r)["status"], "error");
    EXPECT_NE((*r)["reason"].get<std::string>().find(row.reason), std::string::npos)
        << (*r)["reason"];
    expect_nothing_through_links(d);
  }
}

// A folder replaced by a link after the run entered it for an earlier file
// (its descriptor kept for the next one): the next file is still read from,
// and its copy written to, the folder that was entered, never the link's
// target.
TEST(ScanAndRedact, FoldersReplacedAfterTheyWereEnteredAreNeverFollowed) {
  struct Row {
    const char* name;
    std::function<void(const TempDir&)> swap;
  } rows[] = {
      {"input folder",
       [](const TempDir& d) {
         fs::rename(d.path() / "in/sub", d.path() / "in/sub_moved");
         fs::create_directory_symlink(d.path() / "outside", d.path() / "in/sub");
       }},
      {"output folder",
       [](const TempDir& d) {
         fs::rename(d.path() / "out/redacted/sub", d.path() / "out/redacted/sub_moved");
         fs::create_directory_symlink(d.path() / "victim", d.path() / "out/redacted/sub");
       }},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    TempDir d;
    d.write("in/sub/a.txt", "a@example.com");
    d.write("in/sub/b.txt", "b@example.com");
    plant_link_targets(d);
    // The second file of the folder is announced before it is read.
    int seen = 0;
    // seen counts progress calls for files under in/sub. The swap happens on the second, after the
    // first file was read and copied, so both folders are already open.
    ProgressCallback p = [&](std::int64_t, std::int64_t, const std::string& path) {
      if (path.find("/in/sub/") != std::string::npos && ++seen == 2) row.swap(d);
    };
    scan_and_redact({d.str() + "/in"}, d.str() + "/out", _default_config(), false, p);
    ASSERT_EQ(seen, 2);
    expect_nothing_through_links(d);
  }
}

TEST(ScanAndRedact, LongNamesAndDeepOutputPaths) {
  TempDir d;
  std::string chinese;
  // 83 copies of a three-byte character give 249 bytes, and ".txt" makes the name 253 bytes.
  for (int i = 0; i < 83; ++i) chinese += "档";  // with ".txt", 253 bytes
  std::string deep = "in";
  while (deep.size() < 3300) deep += "/" + std::string(150, 'k');
  ensure_dir(d.str() + "/" + deep);
  OutputDir(d.str() + "/" + deep).write_file(chinese + ".txt", "c@example.com");
  // 251 bytes plus ".txt" make a 255-byte name.
  d.write("in/" + std::string(251, 'n') + ".txt", "n@example.com");
  // 249 + 6 bytes make a 255-byte name without an extension. It is not taken, which leaves exactly
  // two records.
  d.write("in/" + chinese + "档档", "x@example.com");  // 255 bytes, no extension: not taken
  const std::string out = d.str() + "/out";
  run({d.str() + "/in"}, out, _default_config());
  Json results = Json::parse(read_file(out + "/results.json"))["results"];
  ASSERT_EQ(results.size(), 2u);
  for (const auto& r : results) {
    SCOPED_TRACE(r["relpath"].get<std::string>().size());
    EXPECT_EQ(r["status"], "scanned") << r["reason"];
    const std::string rel = r["redacted_relpath"].get<std::string>();
    // The deep file's relpath is 3575 bytes, so its output path must pass 3400 bytes. For the
    // short file the bound is 0.
    EXPECT_GT(out.size() + rel.size(), r["relpath"].get<std::string>().size() > 3000 ? 3400u : 0u);
    std::string name;
    OutputDir o(out);
    // The copy is checked by opening its folder with open_folder_below and calling fstatat on the
    // last name relative to that descriptor.
    UniqueFd dir = o.open_folder_below(rel.substr(0, rel.rfind('/')));
    struct stat st {};
    EXPECT_EQ(::fstatat(dir.get(), rel.substr(rel.rfind('/') + 1).c_str(), &st, 0), 0);
    // Both copies, "c*@example.com" and "n*@example.com", are 14 bytes.
    EXPECT_EQ(st.st_size, 14);  // "c*@example.com"
  }
}

TEST(ScanAndRedact, ForeignRecordsStopTheRunBeforeAnyWrite) {
  TempDir d;
  d.write("proj/a.txt", "a@example.com");
  d.write("proj/results.json", "{\"mine\": true}");
  // A results.json the tool did not write marks the folder as another's. The run throws
  // OutputFolderError and leaves every existing file as it was.
  EXPECT_THROW(run({d.str() + "/proj"}, d.str() + "/proj", _default_config()), OutputFolderError);
  EXPECT_EQ(read_file(d.path() / "proj/results.json"), "{\"mine\": true}");
  EXPECT_FALSE(fs::exists(d.path() / "proj/redacted"));
  EXPECT_FALSE(fs::exists(d.path() / "proj/audit.log"));
  EXPECT_FALSE(fs::exists(d.path() / "proj/report.html"));
}

// A killed run leaves its temporaries listed in the lock file; the next run
// removes exactly those. Files that only look like ours stay.
TEST(ScanAndRedact, LeftoversOfAKilledRunGoAndLookalikesStay) {
  TempDir d;
  d.write("in/sub/a.txt", "a@example.com");
  // The child exits at once, so after waitpid its pid names a process that no longer runs. The
  // temporaries below carry that pid.
  pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  ::waitpid(child, nullptr, 0);
  const std::string dead = std::to_string(child);
  const std::string listed = ".vw-" + dead + "-3.tmp", unlisted = ".vw-" + dead + "-4.tmp";
  const std::string old_form = ".a.txt.vw-tmp-" + dead + "-9";
  for (const std::string& name : {listed, unlisted}) {
    d.write("out/" + name, "x");
    d.write("out/redacted/sub/" + name, "x");
  }
  d.write("out/redacted/sub/" + old_form, "x");
  d.write("out/redacted/sub/sheet14.xlsx.kjck90", "not recognisably ours");
  // The lock file lists each temporary by its path relative to the output folder, each followed by
  // a NUL byte.
  const std::string list = listed + '\0' + "redacted/sub/" + listed + '\0';
  d.write(std::string("out/") + OUTPUT_LOCK_NAME, list);
  run({d.str() + "/in"}, d.str() + "/out", _default_config());
  // Only the listed names are removed. The unlisted name with the same pid, the older naming form
  // and the lookalike all stay.
  EXPECT_FALSE(fs::exists(d.path() / "out" / listed));
  EXPECT_FALSE(fs::exists(d.path() / "out/redacted/sub" / listed));
  for (const std::string& kept :
       {"out/" + unlisted, "out/redacted/sub/" + unlisted, "out/redacted/sub/" + old_form,
        std::string("out/redacted/sub/sheet14.xlsx.kjck90")})
    EXPECT_TRUE(fs::exists(d.path() / kept)) << kept;
  EXPECT_EQ(read_file(d.path() / "out/redacted/sub/a.txt"), "a*@example.com");
  EXPECT_FALSE(fs::exists(d.path() / "out" / OUTPUT_LOCK_NAME));  // no file of the lock stays
}

// Runs `body` in a child process as an unprivileged user (root reads every
// folder); returns its exit status.
int as_nobody(const std::function<int()>& body) {
  pid_t child = ::fork();
  if (child == 0) {
    // As root, the child switches to uid and gid 65534 so folder permissions apply to it. Exit 90
    // means the switch failed.
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(90);
    int code = 91;
    try {
      code = body();
    } catch (...) {
    }
    ::_exit(code);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  // 91 means body threw, and 92 means the child did not exit normally.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 92;
}

TEST(ScanAndRedact, UnreadableFoldersAreLoggedAndRecorded) {
  TempDir d;
  d.write("in/a.txt", "a@example.com");
  d.write("in/locked/b.txt", "b@example.com");
  // Opening d and in to every user lets the unprivileged child walk them and create the output
  // folder.
  for (const char* p : {"", "/in"})
    fs::permissions(d.str() + p, fs::perms::all, fs::perm_options::add);
  const std::string out = d.str() + "/out";

  run({d.str() + "/in"}, out, _default_config());
  // With every folder readable, meta has no unreadable_dirs key.
  EXPECT_FALSE(Json::parse(read_file(out + "/results.json"))["meta"].contains("unreadable_dirs"));
  fs::remove_all(out);

  fs::permissions(d.path() / "in/locked", fs::perms::none);
  const std::string locked = d.str() + "/in/locked";
  // The log line names the folder and the EACCES message text, and must appear exactly once.
  const std::string line =
      "无法读取文件夹，已跳过：" + locked + "（" + system_error_zh(EACCES) + "）";
  int code = as_nobody([&] {
    Calls calls;
    run({d.str() + "/in"}, out, _default_config(), false, &calls);
    return std::count(calls.log.begin(), calls.log.end(), line) == 1 ? 0 : 1;
  });
  // Permissions are restored as soon as the child ends, before any assertion can return early.
  fs::permissions(d.path() / "in/locked", fs::perms::owner_all);
  EXPECT_EQ(code, 0) << "log line missing: " << line;
  Json doc = Json::parse(read_file(out + "/results.json"));
  EXPECT_EQ(doc["meta"]["unreadable_dirs"], Json::array({locked}));
  // Only a.txt is discovered, because b.txt lies in the skipped folder.
  EXPECT_EQ(doc["meta"]["files_discovered"], 1);
}

TEST(ScanAndRedact, WaitsWhileAnotherRunHoldsTheOutputFolder) {
  TempDir d;
  d.write("in/a.txt", "a@example.com");
  const std::string out = d.str() + "/out";
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  pid_t holder = ::fork();
  if (holder == 0) {
    // The holder process takes the output lock, reports "y" over the pipe, and keeps the lock for
    // 600 ms.
    OutputDir o(out);
    auto lock = OutputLock::try_acquire(o);
    (void)!::write(ready[1], lock ? "y" : "n", 1);
    ::usleep(600 * 1000);
    ::_exit(0);
  }
  char c = 0;
  ASSERT_EQ(::read(ready[0], &c, 1), 1);
  ASSERT_EQ(c, 'y');

  // A stopped run gives up waiting and writes nothing.
  std::atomic<bool> stop{true};
  EXPECT_THROW(
      scan_and_redact({d.str() + "/in"}, out, _default_config(), false, nullptr, nullptr, &stop),
      std::runtime_error);
  EXPECT_FALSE(fs::exists(out + "/results.json"));

  Calls calls;
  // This run waits for the holder to exit, logs the waiting message first, then completes
  // normally.
  run({d.str() + "/in"}, out, _default_config(), false, &calls);
  ::waitpid(holder, nullptr, 0);
  ASSERT_FALSE(calls.log.empty());
  EXPECT_EQ(calls.log[0], "输出目录正被另一个任务使用，等待其结束…");
  EXPECT_EQ(read_file(out + "/redacted/a.txt"), "a*@example.com");
  ::close(ready[0]);
  ::close(ready[1]);
}

}  // namespace
}  // namespace veilwright
