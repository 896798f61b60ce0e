// The pieces of a run's outputs that stand alone: decoding, output layout,
// the report page and the record writers.
#include <gtest/gtest.h>

#include <filesystem>

#include "core/json_text.h"
#include "run/codecs.h"
#include "run/earlier_results.h"
#include "run/output_layout.h"
#include "run/output_ownership.h"
#include "run/report.h"
#include "run/run_records.h"
#include "run/scan.h"
#include "tests/test_util.h"

namespace veilwright {
namespace {

TEST(Codecs, StrictCascade) {
  struct Row {
    const char* name;
    std::string bytes;
    std::string text;
    TextEncoding enc;
  } rows[] = {
      {"utf8 with bom kept", "\xEF\xBB\xBFhi\r\n", "\xEF\xBB\xBFhi\r\n", TextEncoding::Utf8},
      {"cp1252 e-acute and euro", "caf\xE9 \x80", "café €", TextEncoding::Windows1252},
      {"0x81 falls to latin1", "\x81\xE9", "\xC2\x81\xC3\xA9", TextEncoding::Latin1},
      {"overlong is not utf8", "\xC0\xAF", "\xC3\x80\xC2\xAF", TextEncoding::Windows1252},
      {"surrogate is not utf8", "\xED\xA0\x80", "\xC3\xAD\xC2\xA0\xE2\x82\xAC",
       TextEncoding::Windows1252},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    auto d = decode_text_bytes(r.bytes);
    EXPECT_EQ(d.text, r.text);
    EXPECT_EQ(d.encoding, r.enc);
  }
}

TEST(OutputLayout, CopyAndMirror) {
  EXPECT_EQ(build_output_path("/out", "sub/a.txt", "copy"), "/out/redacted/sub/a.txt");
  EXPECT_EQ(build_output_path("/out/", "sub/a.txt", "mirror"), "/out/sub/a.txt");
  EXPECT_EQ(build_output_path("out", "a.txt", "anything"), "out/redacted/a.txt");
  EXPECT_EQ(output_relpath("sub\\a.pdf.txt", "copy"), "redacted/sub/a.pdf.txt");
  EXPECT_EQ(output_relpath("sub/a.txt", "mirror"), "sub/a.txt");
  for (const char* bad : {"../x", "a/../../x", "/abs", "", "a//b", "./a"})
    EXPECT_FALSE(is_contained_relpath(bad)) << bad;
  EXPECT_TRUE(is_contained_relpath("a/b\\..\\..\\c.txt"));  // "\" is part of a name here
}

FileResult result(std::string rel, std::string status, std::vector<std::string> rules,
                  std::optional<std::string> reason = std::nullopt,
                  std::optional<std::string> out = std::nullopt) {
  FileResult r;
  r.path = "/in/" + rel;
  r.relpath = std::move(rel);
  r.status = std::move(status);
  r.reason = std::move(reason);
  r.redacted_relpath = std::move(out);
  for (auto& id : rules)
    r.findings.push_back(Finding{id, "k", "p", 0.5, 1, 1, std::nullopt, std::nullopt});
  r.findings_count = static_cast<std::int64_t>(r.findings.size());
  return r;
}

Json sample_meta(bool dry) {
  return Json{{"tool_name", "Veil<&>"},
              {"tool_version", "1.4.0"},
              {"generated_at", "2026-01-02T03:04:05Z"},
              {"input_root", "/in"},
              {"output_dir", "/o&\"'"},
              {"config_hash", "0123456789abcdef"},
              {"dry_run", dry},
              {"files_discovered", 2},
              {"xlsx_column_rules_enabled", true},
              {"xlsx_column_rules_count", 2}};
}

TEST(Report, EscapingAndRuleOrder) {
  EXPECT_EQ(escape_html("a&<>\"'"), "a&amp;&lt;&gt;&quot;'");
  EXPECT_EQ(escape_html(std::nullopt), "");
  std::vector<FileResult> rs = {result("a&b.txt", "scanned",
                                       {"EMAIL", "PHONE", "IPV4", "IPV4", "EMAIL", "IPV4", "PHONE",
                                        "EMAIL", "IPV4", "PHONE", "IPV4"},
                                       std::nullopt, "redacted/a&b.txt"),
                                result("x.doc", "skipped", {}, "路径被排除")};
  std::string html = render_report_html(sample_meta(false), rs, "\n");
  EXPECT_EQ(html.rfind("<!doctype html>\n<html>\n<head>\n<meta charset=\"utf-8\"/>\n", 0), 0u);
  EXPECT_NE(html.find("<title>Veil&lt;&amp;&gt; 报告</title>"), std::string::npos);
  EXPECT_NE(html.find("<h1>Veil&lt;&amp;&gt; 扫描与脱敏报告</h1>"), std::string::npos);
  EXPECT_NE(html.find("<div class=\"small\">生成时间：2026-01-02T03:04:05Z</div>"),
            std::string::npos);
  EXPECT_NE(html.find("<div>输出目录</div><div><code>/o&amp;&quot;'</code></div>"),
            std::string::npos);
  EXPECT_NE(html.find("<div>命中总数</div><div><b>11</b></div>"), std::string::npos);
  EXPECT_NE(html.find("<div>仅扫描模式</div><div><code>False</code></div>"), std::string::npos);
  auto ip = html.find("<code>IPV4</code>"), em = html.find("<code>EMAIL</code>"),
       ph = html.find("<code>PHONE</code>");
  EXPECT_LT(ip, em);
  EXPECT_LT(em, ph);
  EXPECT_NE(html.find("<tr><td><code>IPV4</code></td><td style='text-align:right'>5</td></tr>"),
            std::string::npos);
  EXPECT_NE(html.find("<tr><td><code>x.doc</code></td><td>已跳过</td><td "
                      "style=\"text-align:right\">0</td><td></td><td>路径被排除</td></tr>"),
            std::string::npos);
  EXPECT_NE(html.find("<code>a&amp;b.txt</code>"), std::string::npos);
  EXPECT_NE(html.find("body{font-family: system-ui, -apple-system, Segoe UI, Roboto, Arial, "
                      "sans-serif; margin:24px;}\n"
                      "h1{margin:0 0 8px 0;}\n.small{color:#555;}\n"),
            std::string::npos);

  std::string empty = render_report_html(sample_meta(true), {}, "\n");
  EXPECT_NE(empty.find("<tr><td colspan='2' class='small'>无命中</td></tr>"), std::string::npos);
  EXPECT_NE(empty.find("<code>True</code>"), std::string::npos);
  EXPECT_NE(empty.find("<div>发现文件总数</div><div><b>0</b></div>"), std::string::npos);
}

TEST(RunRecords, ResultsAndAuditLayouts) {
  testing_util::TempDir dir;
  std::vector<FileResult> rs = {
      result("a.txt", "scanned", {"EMAIL"}, std::nullopt, "redacted/a.txt"),
      result("b.txt", "error", {}, "读取失败：\"x\"\t")};
  Json meta = sample_meta(false);
  write_results_json(dir.str(), meta, rs);
  std::string text = testing_util::read_file(dir.path() / "results.json");
  EXPECT_EQ(text.substr(0, 41), "{\n  \"meta\": {\n    \"tool_name\": \"Veil<&>\",");
  EXPECT_NE(text.find("      \"reason\": null,\n      \"redacted_relpath\": \"redacted/a.txt\",\n"
                      "      \"findings_count\": 1,\n      \"findings\": [\n        {\n"
                      "          \"rule_id\": \"EMAIL\",\n          \"type\": \"k\",\n"
                      "          \"preview\": \"p\",\n          \"confidence\": 0.5,\n"
                      "          \"line\": 1,\n          \"col\": 1,\n          \"cell\": null\n"
                      "        }\n      ]\n    },"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("\"reason\": \"读取失败：\\\"x\\\"\\t\""), std::string::npos);
  EXPECT_NE(text.find("\"findings\": []\n    }\n  ]\n}"), std::string::npos);
  EXPECT_NE(text.back(), '\n');

  Json audit = build_audit_record(meta, {"/in", "/missing"}, rs);
  append_audit(dir.str(), audit);
  append_audit(dir.str(), audit);
  std::string log = testing_util::read_file(dir.path() / "audit.log");
  std::string line =
      "{\"ts\": \"2026-01-02T03:04:05Z\", \"tool\": \"Veil<&>\", \"ver\": \"1.4.0\", "
      "\"input\": [\"/in\", \"/missing\"], \"input_root\": \"/in\", \"out_dir\": \"/o&\\\"'\", "
      "\"config_hash\": \"0123456789abcdef\", \"dry_run\": false, \"files_discovered\": 2, "
      "\"scanned\": 1, \"skipped\": 0, \"errors\": 1, \"total_findings\": 1, "
      "\"xlsx_column_rules_enabled\": true, \"xlsx_column_rules_count\": 2}\n";
  EXPECT_EQ(log, line + line);
}

TEST(RunRecords, ForeignRecordsInTheOutputFolderStopTheRun) {
  Json meta = sample_meta(false);
  meta["tool_name"] = TOOL_NAME;
  struct Row {
    const char* name;
    const char* file;     // replaced after a run of ours wrote all three
    std::string content;  // "" with link=false: removed
    bool link;
    bool refused;
  } rows[] = {
      {"our own three records", "", "", false, false},
      {"none of them", "*", "", false, false},
      {"user's results.json", "results.json", "{\"meta\": {\"tool_name\": \"Other\"}}", false,
       true},
      {"results.json that is no JSON", "results.json", "name,phone\n", false, true},
      {"empty results.json", "results.json", "", false, false},
      {"user's report.html", "report.html", "<html><title>Quarterly</title></html>", false, true},
      {"user's audit.log", "audit.log", "2026-01-01 backup done\n", false, true},
      {"audit.log with a torn line of ours", "audit.log",
       "{\"ts\": \"2026-01-01T00:00:00Z\", \"tool\": \"Veilwright\"}\n{\"ts\": \"2026-\n", false,
       false},
      {"audit.log of another tool", "audit.log", "{\"ts\": \"x\", \"tool\": \"Other\"}\n", false,
       true},
      {"results.json is a link", "results.json", "", true, true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    testing_util::TempDir dir;
    const std::string out_dir = dir.str() + "/out";
    OutputDir out(out_dir);
    write_results_json(out, meta, std::vector<FileResult>{});
    generate_report_html(out, meta, std::vector<FileResult>{});
    append_audit(out, build_audit_record(meta, {"/in"}, std::vector<FileResult>{}));
    const std::string file = row.file;
    if (file == "*") {
      for (const char* f : {"results.json", "report.html", "audit.log"})
        std::filesystem::remove(std::filesystem::path(out_dir) / f);
    } else if (!file.empty()) {
      std::filesystem::remove(std::filesystem::path(out_dir) / file);
      if (row.link)
        std::filesystem::create_symlink(dir.write("theirs.json", "{}"),
                                        std::filesystem::path(out_dir) / file);
      else
        dir.write("out/" + file, row.content);
    }
    if (row.refused) {
      try {
        check_run_records_are_ours(out);
        ADD_FAILURE() << "not refused";
      } catch (const OutputFolderError& e) {
        EXPECT_NE(std::string(e.what()).find(file), std::string::npos) << e.what();
      }
    } else {
      EXPECT_NO_THROW(check_run_records_are_ours(out));
    }
  }
}

// A re-run reads from the earlier records only whether they are ours and
// the copies they name, by their place in the document.
TEST(RunRecords, EarlierResultsGiveTheirOwnerAndCopies) {
  struct Row {
    const char* name;
    std::string text;
    bool json;
    bool ours;
    std::vector<std::string> copies;
  } rows[] = {
      {"ours with both kinds of copy",
       R"({"meta": {"tool_name": "Veilwright", "x": {"tool_name": "Other"}}, "results": [)"
       R"({"redacted_relpath": "redacted/a.txt", "findings": [{"redacted_relpath": "no"}]},)"
       R"({"redacted_relpath": null, "redacted_pdf_relpath": "b.pdf"}]})",
       true,
       true,
       {"redacted/a.txt", "b.pdf"}},
      {"another tool", R"({"meta": {"tool_name": "Other"}, "results": []})", true, false, {}},
      {"name too deep", R"({"meta": {"x": {"tool_name": "Veilwright"}}})", true, false, {}},
      {"meta a list", R"({"meta": ["tool_name", "Veilwright"]})", true, false, {}},
      {"a list at the top", R"([{"meta": {"tool_name": "Veilwright"}}])", true, false, {}},
      {"results a map",
       R"({"meta": {"tool_name": "Veilwright"}, "results": {"a": )"
       R"({"redacted_relpath": "x"}}})",
       true,
       true,
       {}},
      {"the last meta counts",
       R"({"meta": {"tool_name": "Veilwright"}, "meta": {}})",
       true,
       false,
       {}},
      {"no JSON", "name,phone\n", false, false, {}},
      {"cut short", R"({"meta": {"tool_name": "Veilwright"}, "results": [)", false, false, {}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const auto got = read_earlier_results(row.text);
    ASSERT_EQ(got.has_value(), row.json);
    if (!got) continue;
    EXPECT_EQ(got->ours, row.ours);
    EXPECT_EQ(got->copies, row.copies);
  }
}

}  // namespace
}  // namespace veilwright
