// The SARIF log: the fields that CI tools read, the escaping of locations,
// and item fingerprints that never reveal the item.
#include "run/sarif.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "core/config.h"
#include "core/json_text.h"
#include "engine/rule_engine.h"
#include "run/scan.h"
#include "tests/docx_fixture.h"
#include "tests/test_util.h"
#include "tests/xlsx_fixture.h"

namespace veilwright {
namespace {

// Sets only rule, type, preview and confidence; position, cell, part and fingerprint keep their
// defaults.
Finding finding(const char* rule, const char* type, const char* preview, double confidence) {
  Finding f;
  f.rule_id = rule;
  f.type = type;
  f.preview = preview;
  f.confidence = confidence;
  return f;
}

// The input root holds a blank and Chinese characters, so it checks the escaping of the INPUT_ROOT
// base URI. generated_at reappears as the invocation's endTimeUtc.
Json sample_meta() {
  return Json{{"tool_name", "Veilwright"},
              {"tool_version", "1.4.0"},
              {"generated_at", "2026-01-02T03:04:05Z"},
              {"input_root", "/data/报告 1"},
              {"output_dir", "/out"},
              {"config_hash", "0123456789abcdef"},
              {"dry_run", false},
              {"files_discovered", 3}};
}

// Two files with findings (a text file with positions, a workbook with
// cells) and one failed file.
std::vector<FileResult> sample_results() {
  FileResult text;
  // The blank and '#' must come out as %20 and %23 in the artifact URI.
  text.relpath = "sub/a b#1.txt";
  text.status = "scanned";
  Finding mail = finding("EMAIL", "email", "alice@example.com", 0.95);
  mail.line = 3;
  mail.col = 7;
  // Only this finding and the workbook cell carry a fingerprint; results for the others must have
  // no partialFingerprints key at all.
  mail.fingerprint = "EMAIL_0123456789";
  Finding phone = finding("PHONE", "phone", "13800138000", 0.8);
  phone.line = 4;
  phone.col = 1;
  // A second EMAIL finding, so the rule list must hold EMAIL once while both results point at it.
  Finding mail2 = finding("EMAIL", "email", "bob@example.com", 0.95);
  mail2.line = 9;
  mail2.col = 2;
  text.findings = {mail, phone, mail2};

  FileResult book;
  book.relpath = "名单.xlsx";
  book.status = "scanned";
  Finding cell = finding("XLSX_COL_RULE", "xlsx_column", "张三 13900139000", 0.95);
  // The expected logical location takes "B7", the part after the last '!', as its name, and the
  // whole string as fullyQualifiedName.
  cell.cell = "Q1!结果!B7";
  cell.fingerprint = "XLSX_COL_RULE_ABCDEF0123";
  book.findings = {cell};

  // A deep-mode finding in a comment of a spreadsheet cell.
  Finding comment = finding("EMAIL", "email", "carol@example.com", 0.95);
  // With both a part and a cell set, logicalLocations[0] is the part (kind "resource") and
  // logicalLocations[1] carries the cell.
  comment.part = "comments1";
  comment.cell = "名单!C2";
  book.findings.push_back(comment);

  FileResult bad;
  bad.relpath = "bad.pdf";
  bad.status = "error";
  // Becomes the notification text, joined to the relpath by a full-width colon.
  bad.reason = "PDF 解析失败：broken";
  return {text, book, bad};
}

Json sample_log() {
  SarifLog log(sample_meta());
  for (const auto& r : sample_results()) log.add(r);
  return log.to_json();
}

TEST(Sarif, OneResultPerFindingWithRuleMetadataAndLocations) {
  Json log = sample_log();
  EXPECT_EQ(log["version"], "2.1.0");
  EXPECT_EQ(log["$schema"], SARIF_SCHEMA);
  ASSERT_EQ(log["runs"].size(), 1u);
  const Json& run = log["runs"][0];
  EXPECT_EQ(run["tool"]["driver"]["name"], "Veilwright");
  EXPECT_EQ(run["tool"]["driver"]["version"], "1.4.0");
  EXPECT_EQ(run["columnKind"], "unicodeCodePoints");
  // Each UTF-8 byte of the Chinese folder name is percent-escaped, the blank becomes %20, and a
  // trailing slash marks the root as a folder.
  EXPECT_EQ(run["originalUriBaseIds"]["INPUT_ROOT"]["uri"], "file:///data/%E6%8A%A5%E5%91%8A%201/");

  const Json& rules = run["tool"]["driver"]["rules"];
  // Five findings use three distinct rule ids, so the rules are listed once each, in order of
  // first appearance.
  ASSERT_EQ(rules.size(), 3u);  // EMAIL, PHONE, XLSX_COL_RULE, each once
  const Json& results = run["results"];
  // Three text findings plus two workbook findings; the failed file adds no result.
  ASSERT_EQ(results.size(), 5u);

  struct Row {
    const char* name;
    std::size_t index;
    const char* rule;
    const char* type;
    double confidence;
    const char* uri;
    // A null expectation means the key must be absent, not merely empty.
    Json region;       // null: none
    Json logical;      // null: none
    Json fingerprint;  // null: none
  } rows[] = {
      {"text with position", 0, "EMAIL", "email", 0.95, "sub/a%20b%231.txt",
       Json{{"startLine", 3}, {"startColumn", 7}}, nullptr, "EMAIL_0123456789"},
      {"second rule", 1, "PHONE", "phone", 0.8, "sub/a%20b%231.txt",
       Json{{"startLine", 4}, {"startColumn", 1}}, nullptr, nullptr},
      {"rule seen before", 2, "EMAIL", "email", 0.95, "sub/a%20b%231.txt",
       Json{{"startLine", 9}, {"startColumn", 2}}, nullptr, nullptr},
      {"cell", 3, "XLSX_COL_RULE", "xlsx_column", 0.95, "%E5%90%8D%E5%8D%95.xlsx", nullptr,
       Json{{"name", "B7"}, {"fullyQualifiedName", "Q1!结果!B7"}, {"kind", "element"}},
       "XLSX_COL_RULE_ABCDEF0123"},
      {"part and cell", 4, "EMAIL", "email", 0.95, "%E5%90%8D%E5%8D%95.xlsx", nullptr,
       Json{{"name", "comments1"}, {"kind", "resource"}}, nullptr},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const Json& r = results[row.index];
    EXPECT_EQ(r["ruleId"], row.rule);
    // ruleIndex must point back to the rule whose id equals the result's ruleId.
    const Json& rule = rules[r["ruleIndex"].get<std::size_t>()];
    EXPECT_EQ(rule["id"], row.rule);
    EXPECT_EQ(rule["properties"]["type"], row.type);
    EXPECT_EQ(rule["properties"]["confidence"], row.confidence);
    // The message must not be empty, but its words are not checked.
    EXPECT_FALSE(r["message"]["text"].get<std::string>().empty());
    ASSERT_EQ(r["locations"].size(), 1u);
    const Json& loc = r["locations"][0];
    EXPECT_EQ(loc["physicalLocation"]["artifactLocation"]["uri"], row.uri);
    EXPECT_EQ(loc["physicalLocation"]["artifactLocation"]["uriBaseId"], "INPUT_ROOT");
    if (row.region.is_null())
      EXPECT_FALSE(loc["physicalLocation"].contains("region"));
    else
      EXPECT_EQ(loc["physicalLocation"]["region"], row.region);
    if (row.logical.is_null())
      EXPECT_FALSE(loc.contains("logicalLocations"));
    else
      EXPECT_EQ(loc["logicalLocations"][0], row.logical);
    if (row.fingerprint.is_null())
      EXPECT_FALSE(r.contains("partialFingerprints"));
    else
      EXPECT_EQ(r["partialFingerprints"], Json({{"itemToken/v1", row.fingerprint}}));
  }

  // The failed file is a notification of the invocation, not a result.
  const Json& inv = run["invocations"][0];
  EXPECT_EQ(inv["executionSuccessful"], true);
  EXPECT_EQ(inv["endTimeUtc"], "2026-01-02T03:04:05Z");
  // Result 4 is the comment finding; its second logical location carries the cell's qualified
  // name.
  EXPECT_EQ(run["results"][4]["locations"][0]["logicalLocations"][1]["fullyQualifiedName"],
            "名单!C2");
  ASSERT_EQ(inv["toolExecutionNotifications"].size(), 1u);
  const Json& n = inv["toolExecutionNotifications"][0];
  EXPECT_EQ(n["level"], "error");
  EXPECT_EQ(n["message"]["text"], "bad.pdf：PDF 解析失败：broken");
  EXPECT_EQ(n["locations"][0]["physicalLocation"]["artifactLocation"]["uri"], "bad.pdf");
}

// The log written record by record has the bytes of the whole log laid out
// at once.
TEST(Sarif, WrittenRecordByRecordLikeTheWholeLog) {
  // all[2] is the failed file, so the second row yields notifications only.
  const auto all = sample_results();
  Json stopped = sample_meta();
  stopped["cancelled"] = true;
  struct Row {
    const char* name;
    Json meta;
    std::vector<FileResult> records;
  } rows[] = {{"none", sample_meta(), {}},
              {"only a failed file", sample_meta(), {all[2]}},
              {"stopped, all kinds", stopped, all}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    testing_util::TempDir d;
    const std::string path = d.str() + "/log.sarif";
    // write_sarif writes record by record. It must produce the bytes of the whole SarifLog dumped
    // indented, followed by one line feed.
    write_sarif(path, row.meta, row.records);
    SarifLog whole(row.meta);
    for (const auto& r : row.records) whole.add(r);
    EXPECT_EQ(testing_util::read_file(path), json_dumps_indented(whole.to_json()) + "\n");
  }
}

TEST(Sarif, AStoppedRunIsNotASuccessfulInvocation) {
  Json meta = sample_meta();
  meta["cancelled"] = true;
  SarifLog log(meta);
  // A meta object marked cancelled turns executionSuccessful false; the earlier test shows it true
  // without that key.
  EXPECT_EQ(log.to_json()["runs"][0]["invocations"][0]["executionSuccessful"], false);
}

// Searches the entire serialized log, so a preview leaking into any field fails the test.
TEST(Sarif, TheLogNeverHoldsAPreview) {
  const std::string text = json_dumps_indented(sample_log());
  for (const auto& r : sample_results())
    for (const auto& f : r.findings) {
      SCOPED_TRACE(f.preview);
      EXPECT_EQ(text.find(f.preview), std::string::npos);
    }
}

TEST(Sarif, PathsBecomeUriReferences) {
  struct Row {
    const char* name;
    const char* in;
    const char* relative;
    const char* root;
  } rows[] = {
      {"plain", "sub/a.txt", "sub/a.txt", "file:///sub/a.txt/"},
      {"blank and Chinese", "a b/中.txt", "a%20b/%E4%B8%AD.txt", "file:///a%20b/%E4%B8%AD.txt/"},
      {"reserved characters", "x:y?#[%].txt", "x%3Ay%3F%23%5B%25%5D.txt",
       "file:///x%3Ay%3F%23%5B%25%5D.txt/"},
      {"unreserved kept", "A-z_0.9~", "A-z_0.9~", "file:///A-z_0.9~/"},
      {"parent folder", "../up.txt", "../up.txt", "file:///../up.txt/"},
      {"absolute root", "/home/u/", "/home/u/", "file:///home/u/"},
      {"filesystem root", "/", "/", "file:///"},
      {"windows root", "C:\\Users\\李", "C%3A%5CUsers%5C%E6%9D%8E", "file:///C:/Users/%E6%9D%8E/"},
      {"backslash inside a name", "a\\b.txt", "a%5Cb.txt", "file:///a%5Cb.txt/"},
      {"backslash inside a folder's name", "/home/a\\b", "/home/a%5Cb", "file:///home/a%5Cb/"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(uri_path_escape(row.in), row.relative);
    EXPECT_EQ(root_file_uri(row.in), row.root);
  }
}

TEST(Sarif, ABackslashInANameStaysInTheNameOfItsUri) {
  FileResult named;
  named.path = "/data/报告 1/sub/a\\b.txt";
  // The record's relpath has lost the backslash, so it cannot be told apart from a real folder
  // "a".
  named.relpath = "sub/a/b.txt";  // the record's form: "\\" written as "/"
  named.status = "error";
  named.reason = "x";
  // Only when `path` lies under the input root is the URI rebuilt from `path`; otherwise the
  // relpath is used as it stands.
  FileResult outside = named;  // a path the root does not lead to keeps its relpath
  outside.path = "/elsewhere/a\\b.txt";
  SarifLog log(sample_meta());
  log.add(named);
  log.add(outside);
  const Json notes = log.to_json()["runs"][0]["invocations"][0]["toolExecutionNotifications"];
  auto uri = [&](int k) {
    return notes[k]["locations"][0]["physicalLocation"]["artifactLocation"]["uri"];
  };
  EXPECT_EQ(uri(0), "sub/a%5Cb.txt");
  EXPECT_EQ(uri(1), "sub/a/b.txt");
}

TEST(Sarif, EngineFingerprintsItemsOnlyWhenAskedAndWithTheSalt) {
  Json cfg = Json{{"salt", "s1"}, {"rules", Json::object()}};
  cfg["rules"]["enable_ip"] = true;
  const std::string text = "a 10.1.2.3 b";
  struct Row {
    const char* name;
    Json salt;
    bool on;
    std::optional<std::string> expected;
  } rows[] = {
      {"off", "s1", false, std::nullopt},
      {"on", "s1", true, stable_token("10.1.2.3", "s1", "IPV4")},
      {"other salt", "s2", true, stable_token("10.1.2.3", "s2", "IPV4")},
      {"salt not text", 7, true, std::nullopt},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    cfg["salt"] = row.salt;
    // The fingerprint is made only when item_fingerprints is set, and it equals stable_token of
    // the matched text, the salt and the "IPV4" label.
    RuleEngine engine(cfg, EngineOptions{.item_fingerprints = row.on});
    auto detections = engine.detect(text);
    auto [redacted, findings] = engine.apply_redaction(text, detections);
    ASSERT_EQ(findings.size(), 1u);
    EXPECT_EQ(findings[0].fingerprint, row.expected);
    EXPECT_EQ(redacted, "a [REDACTED:IP] b");
  }
}

TEST(Sarif, FingerprintsStayOutOfResultsJson) {
  Finding f = finding("EMAIL", "email", "x", 0.95);
  f.fingerprint = "EMAIL_0123456789";
  EXPECT_FALSE(finding_to_json(f).contains("fingerprint"));
  // finding_to_json writes exactly seven keys, and the fingerprint is not one of them.
  EXPECT_EQ(finding_to_json(f).size(), 7u);
}

// Debian's Python, where python3-jsonschema installs (another python3 on the
// PATH may not see it).
constexpr const char* kDebianPython = "/usr/bin/python3";

// Runs `cmd` and gives its exit status and what it printed.
std::pair<int, std::string> run_command(const std::string& cmd) {
  std::string out;
  // Redirecting stderr into stdout lets a failing validator's messages reach the assertion output.
  FILE* p = ::popen((cmd + " 2>&1").c_str(), "r");
  if (!p) return {-1, "popen failed"};
  char buf[4096];
  // Reads until fread returns 0, at end of output or on error.
  for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
  // pclose gives the raw wait status rather than the exit code; 0 still means a clean exit.
  return {::pclose(p), out};
}

// The log of a real deep run over a text file (lines and columns), a
// workbook (a cell), a Word document with an item in its page header (a
// part) and a file that fails (a notification) must satisfy the published
// SARIF 2.1.0 schema; a log broken on purpose must not, so the check is
// known to bite.
TEST(Sarif, TheLogOfARealDeepRunSatisfiesThePublishedSchema) {
  // Skips rather than fails when the jsonschema module cannot be imported.
  if (run_command(std::string(kDebianPython) + " -c 'import jsonschema'").first != 0)
    GTEST_SKIP() << "python3-jsonschema is not installed (scripts/deps.sh installs it)";
  using namespace testing_util;
  TempDir d;
  d.write("in/notes.txt", "mail alice@example.com\nphone 13800138000\n");
  write_xlsx(d.str() + "/in/book.xlsx", phone_column_workbook());
  const std::string header =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?><w:hdr xmlns:w=\""
      "http://schemas.openxmlformats.org/wordprocessingml/2006/main\">" +
      para(run("call 13800138001")) + "</w:hdr>";
  // Links rId1 to header1.xml; without this relationship the header part would not be reached from
  // the document.
  const std::string rels =
      "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
      "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/"
      "relationships/header\" Target=\"header1.xml\"/></Relationships>";
  d.write("in/letter.docx",
          docx_bytes(para(run("body text")),
                     {{"word/_rels/document.xml.rels", rels}, {"word/header1.xml", header}}));
  // Not a zip archive, so this file fails and becomes the single expected notification.
  d.write("in/broken.docx", "not a zip");
  Json cfg = _default_config();
  // Deep scan makes the header part and the workbook cell yield findings with part and cell
  // locations.
  cfg["deep_scan"] = true;
  RunOptions options;
  options.sarif_path = d.str() + "/log.sarif";
  scan_and_redact({d.str() + "/in"}, d.str() + "/out", cfg, false, nullptr, nullptr, nullptr,
                  options);

  // The log holds every kind of location the schema is asked about.
  const Json log = Json::parse(read_file(d.path() / "log.sarif"));
  // Each flag is set once any result shows its location kind: a line region, a cell element, or
  // the header1 part.
  bool line = false, cell = false, part = false;
  for (const auto& r : log["runs"][0]["results"]) {
    const Json& loc = r["locations"][0];
    line = line || loc["physicalLocation"].contains("region");
    for (const auto& l : loc.value("logicalLocations", Json::array())) {
      cell = cell || l.value("kind", "") == "element";
      part = part || l.value("name", "") == "header1";
    }
  }
  EXPECT_TRUE(line && cell && part) << json_dumps_indented(log);
  ASSERT_EQ(log["runs"][0]["invocations"][0]["toolExecutionNotifications"].size(), 1u);

  Json broken = log;
  // A startLine of 0 breaks the schema's minimum of 1, giving exactly one error for the broken
  // log.
  broken["runs"][0]["results"][0]["locations"][0]["physicalLocation"]["region"]["startLine"] = 0;
  d.write("broken.sarif", json_dumps_indented(broken));
  // The script first checks that the schema itself is valid Draft 7. It then prints, for each log,
  // the file name, the error count and the first sorted error message.
  d.write("check.py",
          "import json, sys, jsonschema\n"
          "schema = json.load(open(sys.argv[1], encoding='utf-8'))\n"
          "jsonschema.Draft7Validator.check_schema(schema)\n"
          "v = jsonschema.Draft7Validator(schema, "
          "format_checker=jsonschema.Draft7Validator.FORMAT_CHECKER)\n"
          "for path in sys.argv[2:]:\n"
          "    errors = sorted(v.iter_errors(json.load(open(path, encoding='utf-8'))), key=str)\n"
          "    print(path.rsplit('/', 1)[-1], len(errors), errors[0].message if errors else '')\n");
  // The schema is read from the source tree, so the check needs no network.
  const std::string schema =
      std::string(VEILWRIGHT_SOURCE_DIR) + "/tests/data/sarif-schema-2.1.0.json";
  auto [status, out] =
      run_command(std::string(kDebianPython) + " '" + d.str() + "/check.py' '" + schema + "' '" +
                  d.str() + "/log.sarif' '" + d.str() + "/broken.sarif'");
  ASSERT_EQ(status, 0) << out;
  // The space before the line feed is there because a valid log prints an empty message.
  EXPECT_NE(out.find("log.sarif 0 \n"), std::string::npos) << out;
  EXPECT_NE(out.find("broken.sarif 1 0 is less than the minimum of 1"), std::string::npos) << out;
}

}  // namespace
}  // namespace veilwright
