// process_xlsx: column rules by letter and header, the engine on every other
// cell, the findings it reports and the copy it writes.
#include "handlers/xlsx/xlsx.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <optional>

#include "core/config.h"
#include "handlers/xlsx/column_rules.h"
#include "handlers/xlsx/coords.h"
#include "handlers/xlsx/workbook.h"
#include "tests/test_util.h"
#include "tests/xlsx_checks.h"

namespace veilwright {
namespace {

using namespace testing_util;

// Builds one enabled column-rule object in the shape the configuration stores, with keep_suffix
// defaulting to 0 and "*" as mask. Counts are Json so that cases can pass text, fractions,
// booleans or arrays.
Json rule(const char* match_type, const char* match, const char* kind, Json keep_prefix,
          Json keep_suffix = 0) {
  return Json{{"enabled", true}, {"match_type", match_type},   {"match", match},
              {"kind", kind},    {"keep_prefix", keep_prefix}, {"keep_suffix", keep_suffix},
              {"mask_char", "*"}};
}

// Replaces only the xlsx column rules and header row of the default configuration, so the engine's
// own rules and every other setting stay at their defaults; header_row may be a number, text or
// null.
Json config_with(Json rules, Json header_row = 1) {
  Json cfg = _default_config();
  cfg["xlsx"]["column_rules"] = std::move(rules);
  cfg["xlsx"]["header_row"] = std::move(header_row);
  return cfg;
}

// Cell texts of the copy, keyed "{title}!{coordinate}".
std::map<std::string, std::string> texts_of(const std::string& path) {
  // Reopens the written copy and reads each stored cell back through the sheet's text, so
  // expectations compare what a user would see rather than raw XML.
  XlsxWorkbook wb(path, package_limits_for(20));
  std::map<std::string, std::string> out;
  for (const XlsxSheet& s : wb.sheets())
    for (const XlsxCell& c : s.cells())
      out[s.title() + "!" + cell_coordinate(c.row, c.col)] = s.text(c);
  return out;
}

// "cell rule_id" per finding, in order.
std::vector<std::string> summary(const std::vector<Finding>& findings) {
  std::vector<std::string> out;
  // A finding without a cell shows as "?", so a missing cell reference stands out in a failed
  // comparison instead of throwing.
  for (const Finding& f : findings) out.push_back(f.cell.value_or("?") + " " + f.rule_id);
  return out;
}

struct Outcome {
  HandlerResult result;
  std::map<std::string, std::string> texts;  // of the copy
};

Outcome run(const TempDir& dir, const WorkbookFixture& book, const Json& cfg) {
  // One counter shared by all calls gives each run its own input and output names, so a loop of
  // cases over one TempDir never reads a file left by an earlier case.
  static int n = 0;
  std::string in = write_xlsx(dir.str() + "/in" + std::to_string(++n) + ".xlsx", book);
  std::string out = dir.str() + "/out" + std::to_string(n) + ".xlsx";
  RuleEngine engine(cfg);
  // The final false selects a full run that writes the copy; the copy is read back only after
  // process_xlsx returns.
  Outcome r{process_xlsx(in, out, engine, cfg, false), {}};
  r.texts = texts_of(out);
  // Every run also hands the input, the copy and the findings to expect_cells_kept, so each case
  // exercises that check as well.
  expect_cells_kept(read_file(in), read_file(out), r.result.findings);
  return r;
}

TEST(ProcessXlsx, DefaultRuleMasksThePhoneColumnByItsHeader) {
  WorkbookFixture book;
  book.sheets.push_back(
      {"名单",
       sheet_data(row(1, text_cell("A1", "姓名") + text_cell("B1", " 电话 ") +
                             text_cell("C1", "联系 a@b.cn")) +
                  row(2, text_cell("A2", "张三") + text_cell("B2", "138-1234-5678"))),
       ""});
  TempDir dir;
  Outcome r = run(dir, book, _default_config());
  // The phone kind works on digits alone: the two dashes drop, 11 digits remain, the first 3 stay
  // and the other 8 become stars. The header matched although the cell holds blanks around 电话.
  EXPECT_EQ(r.texts["名单!B2"], "138********");
  EXPECT_EQ(r.texts["名单!A2"], "张三");
  EXPECT_EQ(r.texts["名单!C1"], "联系 a*@b.cn");  // header cells are scanned like any other
  EXPECT_EQ(r.texts["名单!B1"], " 电话 ");
  // Findings follow row then column order, so the engine's match in header cell C1 comes before
  // the column-rule finding in B2. A2 keeps its text because, by default, only the 电话 header
  // carries a rule.
  ASSERT_EQ(summary(r.result.findings),
            (std::vector<std::string>{"名单!C1 EMAIL", "名单!B2 XLSX_COL_RULE"}));
  const Finding& f = r.result.findings[1];
  EXPECT_EQ(f.type, "xlsx_column");
  EXPECT_EQ(f.preview, "138-1234-5678");
  // A column-rule finding carries type xlsx_column, the original text as preview and a fixed
  // confidence of 0.95, with no line or column because it covers the whole cell.
  EXPECT_DOUBLE_EQ(f.confidence, 0.95);
  EXPECT_FALSE(f.line.has_value());
  EXPECT_FALSE(f.col.has_value());
  const Finding& e = r.result.findings[0];
  // Engine findings count from 1 in characters: the two Chinese characters and the blank before
  // the address make three, so it starts at column 4, not at byte 8 as UTF-8 would give.
  EXPECT_EQ(e.line, 1);
  EXPECT_EQ(e.col, 4);
}

TEST(ProcessXlsx, AllowListedCellItemsStayAndAreNotRecorded) {
  WorkbookFixture book;
  book.sheets.push_back(
      {"S",
       sheet_data(row(1, text_cell("A1", "support@example.com") +
                             text_cell("B1", "support@example.com; bob@example.com"))),
       ""});
  Json cfg = _default_config();
  // An allow-listed value is exempt wherever it stands: alone in A1 it yields nothing, and in B1
  // only the other address is masked and recorded, leaving the allowed one in place in the same
  // cell.
  cfg["allow_list"] = {{"values", {"support@example.com"}}};
  TempDir dir;
  Outcome r = run(dir, book, cfg);
  EXPECT_EQ(r.texts["S!A1"], "support@example.com");
  EXPECT_EQ(r.texts["S!B1"], "support@example.com; bo*@example.com");
  EXPECT_EQ(summary(r.result.findings), std::vector<std::string>{"S!B1 EMAIL"});
}

TEST(ProcessXlsx, HeaderRowDecidesWhichRowsTakeRules) {
  // Row 1 holds the headers; B has a letter rule, the column headed 电话 a
  // header rule.
  WorkbookFixture book;
  book.sheets.push_back(
      {"S",
       sheet_data(row(1, text_cell("A1", "电话") + text_cell("B1", "abcdef")) +
                  row(2, text_cell("A2", "13812345678") + text_cell("B2", "ghijkl"))),
       ""});
  // The header rule keeps 3 digits of the phone column; the letter rule keeps 1 character of text
  // in column B.
  const Json rules =
      Json::array({rule("header", "电话", "phone", 3), rule("letter", "b", "text", 1)});
  struct Case {
    const char* name;
    Json header_row;
    std::map<std::string, std::string> texts;
    std::vector<std::string> findings;
  };
  // With the header row at 1, that row is never masked and rules act from row 2: A2 through its 电话
  // header, B2 through the letter rule keeping only "g".
  const std::map<std::string, std::string> by_row1 = {
      {"S!A1", "电话"}, {"S!B1", "abcdef"}, {"S!A2", "138********"}, {"S!B2", "g*****"}};
  const std::vector<std::string> rules_row2 = {"S!A2 XLSX_COL_RULE", "S!B2 XLSX_COL_RULE"};
  // 0, empty text and null fall back to 1, and text holding a number is trimmed and read as it. A
  // header row past the data leaves no row below it, so no rule fires and the engine alone masks
  // A2 as PHONE, giving the same text a phone rule would. -1 turns header lookup off but lets
  // letter rules reach row 1, so B1 is masked too.
  const std::vector<Case> cases = {
      {"1", 1, by_row1, rules_row2},
      {"0 counts as 1", 0, by_row1, rules_row2},
      {"empty text counts as 1", "", by_row1, rules_row2},
      {"null counts as 1", nullptr, by_row1, rules_row2},
      {"text holding a number", " 1 ", by_row1, rules_row2},
      {"3, past the last row: no header map, no rules",
       3,
       {{"S!A1", "电话"}, {"S!B1", "abcdef"}, {"S!A2", "138********"}, {"S!B2", "ghijkl"}},
       {"S!A2 PHONE"}},
      {"-1: letter rules from row 1, header rules never",
       -1,
       {{"S!A1", "电话"}, {"S!B1", "a*****"}, {"S!A2", "138********"}, {"S!B2", "g*****"}},
       {"S!B1 XLSX_COL_RULE", "S!A2 PHONE", "S!B2 XLSX_COL_RULE"}},
  };
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Outcome r = run(dir, book, config_with(rules, c.header_row));
    EXPECT_EQ(r.texts, c.texts);
    EXPECT_EQ(summary(r.result.findings), c.findings);
  }
}

TEST(ProcessXlsx, ChoosesTheRuleForAColumn) {
  WorkbookFixture book;
  book.sheets.push_back({"S",
                         sheet_data(row(1, text_cell("A1", "Phone") + text_cell("B1", "Phone") +
                                               text_cell("AA1", " 名字 ")) +
                                    row(2, text_cell("A2", "abcdef") + text_cell("B2", "uvwxyz") +
                                               text_cell("AA2", "王小明"))),
                         ""});
  struct Case {
    const char* name;
    Json rules;
    std::string a2, b2, aa2;
  };
  // A disabled rule for a header that does exist, so the ignored-entries case shows it is skipped
  // by its flag, not by failing to match.
  Json disabled = rule("header", "Phone", "text", 0);
  disabled["enabled"] = false;
  // Letter matches ignore case and must be letters alone, so "A1" matches nothing. Header matches
  // trim blanks on both sides, as does the match type, yet keep case, so "phone" misses "Phone".
  // When a letter rule and a header rule name one column the letter rule wins; among rules of one
  // kind the later one wins. Disabled rules, blank matches and entries that are not objects are
  // skipped without error.
  const std::vector<Case> cases = {
      {"letter AA", Json::array({rule("letter", "aa", "text", 1)}), "abcdef", "uvwxyz", "王**"},
      {"letters with a row never match", Json::array({rule("letter", "A1", "text", 0)}), "abcdef",
       "uvwxyz", "王小明"},
      {"duplicate headers both match", Json::array({rule("header", "Phone", "text", 2)}), "ab****",
       "uv****", "王小明"},
      {"header match keeps case", Json::array({rule("header", "phone", "text", 0)}), "abcdef",
       "uvwxyz", "王小明"},
      {"header match after trimming", Json::array({rule(" HEADER ", " 名字 ", "address", 0)}),
       "abcdef", "uvwxyz", "***"},
      {"letter rule before header rule",
       Json::array({rule("header", "Phone", "text", 3), rule("letter", "A", "text", 1)}), "a*****",
       "uvw***", "王小明"},
      {"later rule wins",
       Json::array({rule("header", "Phone", "text", 1), rule("header", "Phone", "text", 4)}),
       "abcd**", "uvwx**", "王小明"},
      {"ignored entries",
       Json::array({disabled, rule("header", "  ", "text", 0), "text", 5, nullptr}), "abcdef",
       "uvwxyz", "王小明"},
  };
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Outcome r = run(dir, book, config_with(c.rules));
    EXPECT_EQ(r.texts["S!A2"], c.a2);
    EXPECT_EQ(r.texts["S!B2"], c.b2);
    EXPECT_EQ(r.texts["S!AA2"], c.aa2);
  }
}

TEST(ProcessXlsx, RuleThatChangesNothingLeavesTheCellToTheEngine) {
  struct Case {
    const char* name;
    Json rule;
    bool priority;
    const char* cell;
    std::string expected;
    std::vector<std::string> findings;
  };
  // A rule whose output equals its input counts as not applied: no XLSX_COL_RULE finding, and the
  // engine scans the cell as if no rule existed. "12-34" loses its dash under the phone kind, so
  // that rule counts as applied though every digit is kept. With the country code 13 digits
  // remain: 3 stay, 10 are masked.
  const std::vector<Case> cases = {
      {"counts cover the text",
       rule("letter", "A", "text", 3, 3),
       true,
       "x@y.cn",
       "x*@y.cn",
       {"S!A2 EMAIL"}},
      {"phone rule on text without digits",
       rule("letter", "A", "phone", 3),
       true,
       "无号码 ab@y.cn",
       "无号码 a*@y.cn",
       {"S!A2 EMAIL"}},
      {"phone rule on a number with country code",
       rule("letter", "A", "phone", 3),
       true,
       "+86 138 1234 5678",
       "861**********",
       {"S!A2 XLSX_COL_RULE"}},
      {"phone rule whose counts cover the digits",
       rule("letter", "A", "phone", 4),
       true,
       "12-34",
       "1234",
       {"S!A2 XLSX_COL_RULE"}},
      {"priority on: what the rule keeps is not scanned",
       rule("letter", "A", "text", 7),
       true,
       "a@b.com yyyy",
       "a@b.com*****",
       {"S!A2 XLSX_COL_RULE"}},
      {"priority off: the engine scans the masked text",
       rule("letter", "A", "text", 7),
       false,
       "a@b.com yyyy",
       "a*@b.com*****",
       {"S!A2 XLSX_COL_RULE", "S!A2 EMAIL"}},
  };
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WorkbookFixture book;
    book.sheets.push_back(
        {"S", sheet_data(row(1, text_cell("A1", "h")) + row(2, text_cell("A2", c.cell))), ""});
    Json cfg = config_with(Json::array({c.rule}));
    // column_rules_priority decides whether the engine also scans a cell a rule has already
    // masked; when off, an address the rule kept whole is masked again and recorded as a second
    // finding.
    cfg["xlsx"]["column_rules_priority"] = c.priority;
    Outcome r = run(dir, book, cfg);
    EXPECT_EQ(r.texts["S!A2"], c.expected);
    EXPECT_EQ(summary(r.result.findings), c.findings);
    // Whenever the column rule fired, its finding's preview is the cell's original text, not the
    // masked one.
    if (!r.result.findings.empty() && r.result.findings[0].rule_id == "XLSX_COL_RULE") {
      EXPECT_EQ(r.result.findings[0].preview, c.cell);
    }
  }
}

TEST(ProcessXlsx, EngineScansEveryCellAsText) {
  WorkbookFixture book;
  // The address follows 90 characters of filler, so the engine must find it well past the
  // 80-character preview length.
  std::string long_text(90, 'x');
  book.sheets.push_back(
      {"S",
       sheet_data(row(1, text_cell("A1", "电话") + text_cell("B1", "note")) +
                  row(2, text_cell("A2", "13812345678") + num_cell("B2", "13912345678", 3) +
                             text_cell("C2", "   ") + text_cell("D2", "first\nsecond c@d.cn") +
                             text_cell("E2", long_text + " e@f.cn"))),
       ""});
  TempDir dir;
  Json cfg = _default_config();
  // With column rules off, even the 电话 column is left to the engine, which still finds the mobile
  // number as PHONE; C2's blanks stay and yield nothing.
  cfg["xlsx"]["enable_column_rules"] = false;
  Outcome r = run(dir, book, cfg);
  EXPECT_EQ(summary(r.result.findings),
            (std::vector<std::string>{"S!A2 PHONE", "S!B2 PHONE", "S!D2 EMAIL", "S!E2 EMAIL"}));
  // A number cell holding a mobile number is written back as text.
  EXPECT_EQ(r.texts["S!B2"], "139********");
  EXPECT_EQ(r.texts["S!C2"], "   ");
  const Finding& multi = r.result.findings[2];
  EXPECT_EQ(multi.line, 2);
  EXPECT_EQ(multi.col, 8);
}

TEST(ProcessXlsx, ColumnRuleFindingPreviewIsClipped) {
  WorkbookFixture book;
  std::string long_text(100, 'z');
  book.sheets.push_back(
      {"S", sheet_data(row(1, text_cell("A1", "h")) + row(2, text_cell("A2", long_text))), ""});
  TempDir dir;
  Outcome r = run(dir, book, config_with(Json::array({rule("letter", "A", "text", 1)})));
  ASSERT_EQ(r.result.findings.size(), 1u);
  // A preview is cut to 80 characters, 79 from the cell plus one ellipsis, so the 100-character
  // original never appears whole.
  EXPECT_EQ(r.result.findings[0].preview, std::string(79, 'z') + "…");
}

TEST(ProcessXlsx, FindingsFollowSheetsThenRowsThenColumns) {
  WorkbookFixture book;
  // Rows and cells are written out of order and sheet Z precedes A, yet findings follow workbook
  // sheet order, then row, then column, neither XML order nor sheet titles.
  book.sheets.push_back({"Z",
                         sheet_data(row(2, text_cell("B2", "a@b.cn")) +
                                    row(1, text_cell("C1", "c@d.cn") + text_cell("A1", "e@f.cn"))),
                         ""});
  book.sheets.push_back({"A", sheet_data(row(1, text_cell("A1", "g@h.cn"))), ""});
  TempDir dir;
  Outcome r = run(dir, book, _default_config());
  EXPECT_EQ(summary(r.result.findings),
            (std::vector<std::string>{"Z!A1 EMAIL", "Z!C1 EMAIL", "Z!B2 EMAIL", "A!A1 EMAIL"}));
}

TEST(ProcessXlsx, ScanOnlyFindsTheSameAndWritesNothing) {
  WorkbookFixture book;
  book.sheets.push_back(
      {"S",
       sheet_data(row(1, text_cell("A1", "电话")) + row(2, text_cell("A2", "13812345678 a@b.cn"))),
       ""});
  TempDir dir;
  std::string in = write_xlsx(dir.str() + "/in.xlsx", book);
  Json cfg = _default_config();
  RuleEngine engine(cfg);
  // Scan and full run share one engine and one input; the scan passes true, reports the same
  // findings and does not even create its output directory.
  HandlerResult scan = process_xlsx(in, dir.str() + "/new/out.xlsx", engine, cfg, true);
  HandlerResult full = process_xlsx(in, dir.str() + "/full/out.xlsx", engine, cfg, false);
  EXPECT_EQ(summary(scan.findings), summary(full.findings));
  // The whole cell under 电话 goes to the column rule, so the address inside it yields no separate
  // EMAIL finding.
  EXPECT_EQ(summary(scan.findings), (std::vector<std::string>{"S!A2 XLSX_COL_RULE"}));
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "new"));
  EXPECT_TRUE(std::filesystem::exists(dir.path() / "full/out.xlsx"));
}

TEST(ProcessXlsx, SavesACopyEvenWithoutFindingsAndLeavesUntouchedPartsAlone) {
  WorkbookFixture book;
  book.sheets.push_back({"S", sheet_data(row(1, text_cell("A1", "nothing here"))), ""});
  TempDir dir;
  std::string in = write_xlsx(dir.str() + "/in.xlsx", book);
  // The output sits two directories deep that do not exist yet, so writing must create them.
  std::string out = dir.str() + "/a/b/out.xlsx";
  Json cfg = _default_config();
  RuleEngine engine(cfg);
  HandlerResult r = process_xlsx(in, out, engine, cfg, false);
  EXPECT_TRUE(r.findings.empty());
  ASSERT_TRUE(std::filesystem::exists(out));
  // Nothing is found, yet the copy is written and every entry of the input reads back identically
  // from it.
  for (const std::string& name : zip_names(in)) {
    SCOPED_TRACE(name);
    EXPECT_EQ(zip_read_raw(out, name), zip_read_raw(in, name));
  }
}

TEST(ProcessXlsx, FailuresToOpenBecomeAnErrorTextAndWriteNothing) {
  TempDir dir;
  struct Case {
    const char* name;
    std::string bytes;
    const char* message;
  };
  WorkbookFixture bad_sst;
  bad_sst.shared_strings = {"one"};
  bad_sst.sheets.push_back({"S", sheet_data(row(1, sst_cell("A1", 7))), ""});
  // Each message starts with a fixed prefix and a reason; the damaged-cell reason names the
  // worksheet by its place among the zip entries, and an entry name climbing out with ../ is
  // refused as unsafe.
  const Case cases[] = {
      {"not a zip", "plain text", "Excel 打开失败：不是有效的 zip 文件"},
      {"zip without a workbook", make_zip({ZipEntry("a.txt", "x")}),
       "Excel 打开失败：缺少工作簿部件"},
      {"damaged cell", make_zip(xlsx_entries(bad_sst)),
       "Excel 打开失败：工作表部件 第 5 个条目：单元格 A1 的共享字符串索引超出范围"},
      {"traversal name", make_zip({ZipEntry("../../x", "x")}),
       "Excel 打开失败：zip 条目名称不安全"},
  };
  Json cfg = _default_config();
  RuleEngine engine(cfg);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string in = dir.write(std::string(c.name) + ".xlsx", c.bytes);
    std::string out = dir.str() + "/out/" + c.name + ".xlsx";
    const std::string error = thrown_text([&] { process_xlsx(in, out, engine, cfg, false); });
    // rfind at position 0 tests that the error begins with the expected text, leaving room for
    // detail after it.
    EXPECT_EQ(error.rfind(c.message, 0), 0u) << error;
    EXPECT_FALSE(std::filesystem::exists(out));
  }
}

TEST(ProcessXlsx, UnusableSettingsFailTheWorkbookOnlyWhereTheyAreRead) {
  WorkbookFixture book;
  book.sheets.push_back(
      {"S", sheet_data(row(1, text_cell("A1", "h")) + row(2, text_cell("A2", "abc"))), ""});
  TempDir dir;
  std::string in = write_xlsx(dir.str() + "/in.xlsx", book);
  std::string out = dir.str() + "/out.xlsx";
  auto process = [&](const Json& cfg) {
    RuleEngine engine(cfg);
    return process_xlsx(in, out, engine, cfg, false);
  };
  // Text that holds no number fails both as header row and as a count, as does an array given as a
  // count; each throws std::runtime_error and no copy is written.
  EXPECT_THROW(process(config_with(Json::array(), "abc")), std::runtime_error);
  EXPECT_THROW(process(config_with(Json::array({rule("letter", "A", "text", "two")}))),
               std::runtime_error);
  EXPECT_THROW(process(config_with(Json::array({rule("letter", "A", "text", Json::array({1}))}))),
               std::runtime_error);
  EXPECT_FALSE(std::filesystem::exists(out));
  // The same rule on a column without values is never read.
  HandlerResult r = process(config_with(Json::array({rule("letter", "Q", "text", "two")})));
  // Counts given as true, a fraction and a text with blanks.
  Outcome ok = run(dir, book, config_with(Json::array({rule("letter", "A", "text", true, " 1 ")})));
  EXPECT_EQ(ok.texts["S!A2"], "a*c");
  // A fractional count is cut toward zero: 2.9 keeps two characters.
  Outcome frac = run(dir, book, config_with(Json::array({rule("letter", "A", "text", 2.9)})));
  EXPECT_EQ(frac.texts["S!A2"], "ab*");
}

TEST(ProcessXlsx, ALongStringSharedByManyCellsCannotDemandEndlessWork) {
  // 65 cells share one string of 1 MiB: 65 MiB of cell text from a file of
  // a few kilobytes, past the cap for a size limit of 1 MB.
  WorkbookFixture book;
  book.shared_strings = {std::string(1 << 20, 'x')};
  std::string rows;
  for (int r = 1; r <= 65; ++r) rows += row(r, sst_cell(cell_coordinate(r, 1), 0));
  book.sheets.push_back({"S", sheet_data(rows), ""});
  TempDir dir;
  std::string in = write_xlsx(dir.str() + "/in.xlsx", book);
  Json cfg = _default_config();
  // With max_file_mb at 1, the handler must fail with an error containing 上限 and write no copy,
  // though the file is only a few kilobytes.
  cfg["max_file_mb"] = 1;
  RuleEngine engine(cfg);
  try {
    process_xlsx(in, dir.str() + "/out.xlsx", engine, cfg, false);
    ADD_FAILURE() << "processed";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("上限"), std::string::npos) << e.what();
  }
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "out.xlsx"));
}

TEST(ProcessXlsx, DamagedPartsNeverCrashOrEscapeAsSomethingElse) {
  // Every few bytes of the worksheet and shared strings, one character is
  // replaced by markup or the part is cut off there: each run either
  // succeeds or reports a failure, as an error text or an exception.
  WorkbookFixture book;
  book.shared_strings = {"电话", "13812345678", "a@b.cn"};
  book.sheets.push_back(
      {"S",
       sheet_data(
           row(1, sst_cell("A1", 0) + text_cell("B1", "x &amp; y")) +
           row(2,
               sst_cell("A2", 1) + num_cell("B2", "45306", 1) +
                   "<c r=\"C2\"><f t=\"shared\" ref=\"C2:C3\" si=\"0\">A2&amp;B2</f><v>1</v></c>") +
           row(3, sst_cell("A3", 2) + "<c r=\"C3\"><f t=\"shared\" si=\"0\"/></c>")) +
           "<mergeCells><mergeCell ref=\"B3:C4\"/></mergeCells>",
       ""});
  std::vector<ZipEntry> entries = xlsx_entries(book);
  // Entries are written without deflate, so each patched character sits in the zip as written.
  for (ZipEntry& e : entries) e.deflate = false;
  TempDir dir;
  Json cfg = _default_config();
  RuleEngine engine(cfg);
  int runs = 0, failures = 0;
  for (const char* part : {"xl/worksheets/sheet1.xml", "xl/sharedStrings.xml"}) {
    auto it = std::find_if(entries.begin(), entries.end(),
                           [&](const ZipEntry& e) { return e.name == part; });
    const std::string original = it->data;
    // Each fifth position gets three one-character replacements and one cut, so every part
    // produces four runs per step.
    for (std::size_t pos = 0; pos < original.size(); pos += 5) {
      for (const std::string& patch :
           {std::string("<"), std::string("\""), std::string("&"), std::string()}) {
        it->data = patch.empty() ? original.substr(0, pos)
                                 : original.substr(0, pos) + patch + original.substr(pos + 1);
        std::string in = write_zip(dir.str() + "/in.xlsx", entries);
        ++runs;
        // Any exception derived from std::exception counts as a reported failure; a crash or
        // another exception type would end the test.
        try {
          process_xlsx(in, dir.str() + "/out.xlsx", engine, cfg, false);
        } catch (const std::exception&) {
          ++failures;
        }
      }
    }
    // The part is restored before the next is damaged, so every run has exactly one damaged part.
    it->data = original;
  }
  // At least one run must fail and at least one succeed, so the patches both break the XML and
  // leave readable variants.
  EXPECT_GT(failures, 0);
  EXPECT_LT(failures, runs);
}

TEST(ProcessXlsx, ARedactedValueLingersNowhereElseInTheCopy) {
  // The address sits in a shared string, behind a mailto link, in the
  // cached result of a formula and in a cell under a merged range.
  WorkbookFixture book;
  book.shared_strings = {"someone@corp.cn", "plain"};
  book.sheets.push_back(
      {"S",
       sheet_data(row(1, sst_cell("A1", 0) + sst_cell("B1", 1)) +
                  row(2, "<c r=\"A2\" t=\"str\"><f>A1</f><v>someone@corp.cn</v></c>" +
                             text_cell("B2", "visible") + text_cell("C2", "someone@corp.cn"))) +
           "<mergeCells><mergeCell ref=\"B2:C2\"/></mergeCells>"
           "<hyperlinks><hyperlink ref=\"A1\" r:id=\"rId1\"/><hyperlink ref=\"B1\" r:id=\"rId2\"/>"
           "</hyperlinks>",
       ""});
  std::vector<ZipEntry> entries = xlsx_entries(book);
  // The relationship part pairs rId1, linked from A1, with a mailto target holding the address,
  // and rId2, linked from B1, with an unrelated web target.
  entries.emplace_back(
      "xl/worksheets/_rels/sheet1.xml.rels",
      "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
      "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/"
      "relationships/hyperlink\" Target=\"mailto:someone@corp.cn\" TargetMode=\"External\"/>"
      "<Relationship Id=\"rId2\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/"
      "relationships/hyperlink\" Target=\"https://example.org/\" TargetMode=\"External\"/>"
      "</Relationships>");
  TempDir dir;
  auto [in, out, r] = run_package(dir, entries);
  // Only A1 and C2 are findings: A2's stored formula result and A1's link leave the copy without
  // being reported separately.
  EXPECT_EQ(summary(r.findings), (std::vector<std::string>{"S!A1 EMAIL", "S!C2 EMAIL"}));
  for (const std::string& name : zip_names(out)) {
    SCOPED_TRACE(name);
    EXPECT_EQ(zip_read(out, name).find("someone@corp.cn"), std::string::npos);
  }
  std::string sheet = zip_read(out, "xl/worksheets/sheet1.xml");
  // Only A1's link goes; B1's hyperlink, whose cell was not changed, and its relationship stay.
  EXPECT_NE(sheet.find("<hyperlinks><hyperlink ref=\"B1\" r:id=\"rId2\"/></hyperlinks>"),
            std::string::npos);
  EXPECT_NE(zip_read(out, "xl/worksheets/_rels/sheet1.xml.rels").find("rId2"), std::string::npos);
  std::map<std::string, std::string> texts = texts_of(out);
  EXPECT_EQ(texts["S!A1"], "so*****@corp.cn");
  // A formula cell reads as its formula text, so A2 shows =A1 whatever its stored result was.
  EXPECT_EQ(texts["S!A2"], "=A1");
}

TEST(ProcessXlsx, OnlyWholeNumbersGoToTheEngine) {
  // A computed amount such as 19444.444444444445 looks like a phone number
  // as digits; it keeps its value. Column rules still mask fractions.
  WorkbookFixture book;
  book.sheets.push_back(
      {"S",
       sheet_data(row(1, text_cell("A1", "h")) +
                  row(2, num_cell("A2", "13812345678") + num_cell("B2", "19444.444444444445") +
                             num_cell("C2", "1.3812345678E10") + num_cell("D2", "12345.5") +
                             num_cell("E2", "-0.5"))),
       ""});
  TempDir dir;
  Json cfg = config_with(Json::array({rule("letter", "D", "text", 2)}));
  Outcome r = run(dir, book, cfg);
  // C2 holds the same mobile number written with an exponent and is found as a whole number; the
  // fractions in B2 and E2 are not scanned, yet the letter rule on D keeps 2 of the 7 characters
  // of 12345.5.
  EXPECT_EQ(summary(r.result.findings),
            (std::vector<std::string>{"S!A2 PHONE", "S!C2 PHONE", "S!D2 XLSX_COL_RULE"}));
  const std::map<std::string, std::string> expected = {
      {"S!A1", "h"},           {"S!A2", "138********"}, {"S!B2", "19444.444444444445"},
      {"S!C2", "138********"}, {"S!D2", "12*****"},     {"S!E2", "-0.5"}};
  EXPECT_EQ(r.texts, expected);
}

TEST(ProcessXlsx, StoredFormulaResultsStayUnlessTheyHoldAnItem) {
  struct Case {
    const char* name;
    std::string cells;              // row 1; B1 is the formula cell
    std::optional<std::string> b1;  // B1's stored result in the copy; absent: dropped
    bool recalculation;             // the copy asks for recalculation on load
  };
  // A stored text result holding an item is masked in place, while a stored number holding one is
  // dropped, leaving the formula without a result. Any change to a stored result, or to a cell
  // formulas may read, asks for full recalculation on load; a fractional result only reads in its
  // shortest form, so its parts stay byte-identical.
  const std::vector<Case> cases = {
      {"nothing found", num_cell("A1", "2") + "<c r=\"B1\"><f>A1*2</f><v>4</v></c>", "4", false},
      {"text result holding an item",
       num_cell("A1", "2") + "<c r=\"B1\" t=\"str\"><f>\"someone@\"&amp;\"corp.cn\"</f>"
                             "<v>someone@corp.cn</v></c>",
       "so*****@corp.cn", true},
      {"number result holding an item",
       num_cell("A1", "6906172839.5") + "<c r=\"B1\"><f>A1*2</f><v>13812345679</v></c>",
       std::nullopt, true},
      {"fractional result",
       num_cell("A1", "2") + "<c r=\"B1\"><f>A1/3</f><v>0.66666666666666663</v></c>",
       "0.6666666666666666", false},
      {"a changed cell that formulas may read",
       text_cell("A1", "a@b.cn") + "<c r=\"B1\"><f>LEN(A1)</f><v>6</v></c>", "6", true},
  };
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WorkbookFixture book;
    book.sheets.push_back({"S", sheet_data(row(1, c.cells)), ""});
    auto [in, out, r] = run_package(dir, xlsx_entries(book));
    XlsxWorkbook copy(out, package_limits_for(20));
    const XlsxSheet& sheet = copy.sheets()[0];
    auto b1 = std::find_if(sheet.cells().begin(), sheet.cells().end(),
                           [](const XlsxCell& x) { return x.col == 2; });
    ASSERT_NE(b1, sheet.cells().end());
    EXPECT_EQ(b1->kind, CellKind::formula);
    // stored_result gives the formula's cached value as a cell of its own, with empty kind when
    // the copy holds none.
    XlsxCell stored = sheet.stored_result(*b1);
    if (c.b1) {
      EXPECT_NE(stored.kind, CellKind::empty);
      EXPECT_EQ(sheet.text(stored), *c.b1);
    } else {
      EXPECT_EQ(stored.kind, CellKind::empty);
    }
    std::string workbook = zip_read(out, "xl/workbook.xml");
    EXPECT_EQ(workbook.find("fullCalcOnLoad=\"1\"") != std::string::npos, c.recalculation);
    if (!c.recalculation) {
      EXPECT_EQ(workbook, zip_read(in, "xl/workbook.xml"));
      EXPECT_EQ(zip_read(out, "xl/worksheets/sheet1.xml"),
                zip_read(in, "xl/worksheets/sheet1.xml"));
    }
  }
}

TEST(ProcessXlsx, ReadsEmptyCellsAndSheetsAsOfficeProgramsDo) {
  // An empty shared-string index is an empty cell; a sheet entry without a
  // part is an empty sheet, left in the workbook as it is.
  WorkbookFixture book;
  book.shared_strings = {"x@y.cn"};
  book.sheets.push_back(
      {"S", sheet_data(row(1, "<c r=\"A1\" t=\"s\"><v/></c>" + sst_cell("B1", 0))), ""});
  std::vector<ZipEntry> entries = xlsx_entries(book);
  // Only the workbook part is rewritten, adding a second sheet whose r:id is empty so it points at
  // no part.
  for (ZipEntry& e : entries)
    if (e.name == "xl/workbook.xml")
      e.data =
          "<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
          "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">"
          "<sheets><sheet name=\"S\" sheetId=\"1\" r:id=\"rId1\"/>"
          "<sheet name=\"Empty\" sheetId=\"2\" r:id=\"\"/></sheets></workbook>";
  TempDir dir;
  auto [in, out, r] = run_package(dir, entries);
  EXPECT_EQ(summary(r.findings), (std::vector<std::string>{"S!B1 EMAIL"}));
  EXPECT_EQ(texts_of(out), (std::map<std::string, std::string>{{"S!A1", ""}, {"S!B1", "x*@y.cn"}}));
  EXPECT_EQ(zip_read(out, "xl/workbook.xml"), zip_read(in, "xl/workbook.xml"));
}

TEST(ColumnRules, ReadsRuleObjectsWithTheirDefaults) {
  ColumnRule empty = ColumnRule::from_json(Json::object());
  EXPECT_TRUE(empty.enabled);
  EXPECT_EQ(empty.match_type, "header");
  EXPECT_EQ(empty.kind, "text");
  EXPECT_EQ(empty.mask_char, "*");
  // Kind is trimmed and lower-cased, a mask of several characters keeps only its first, and null
  // or false counts read as 0, so the phone rule masks all 11 digits.
  ColumnRule r = ColumnRule::from_json(Json{{"kind", " PHONE "},
                                            {"mask_char", "某某"},
                                            {"keep_prefix", nullptr},
                                            {"keep_suffix", false}});
  EXPECT_EQ(r.kind, "phone");
  EXPECT_EQ(r.mask_char, "某");
  EXPECT_EQ(_mask_by_column_rule("138-1234-5678", r), "某某某某某某某某某某某");
  // A mask that is not text falls back to "*", while a single blank is kept as a mask of its own.
  EXPECT_EQ(ColumnRule::from_json(Json{{"mask_char", 0}}).mask_char, "*");
  EXPECT_EQ(ColumnRule::from_json(Json{{"mask_char", " "}}).mask_char, " ");
  EXPECT_EQ(ColumnRule::from_json(r.to_json()).to_json(), r.to_json());

  // Letter rules are keyed by upper-cased letters, header rules by header text with blanks
  // trimmed; the match type is read without regard to case.
  XlsxColumnRuleMaps maps = _build_xlsx_column_rule_maps(
      Json{{"column_rules",
            Json::array({rule("LETTER", "ab", "text", 0), rule("header", " 电话 ", "phone", 3)})}});
  EXPECT_EQ(maps.letter.count("AB"), 1u);
  EXPECT_EQ(maps.header.count("电话"), 1u);
  // _normalize_header also trims the ideographic space U+3000 and tabs.
  EXPECT_EQ(_normalize_header("\u3000 电话\t"), "电话");
}

// The window writes rules made by ColumnRule::make and the handler reads them
// back with from_json: a rule must come back as itself, and a hand-written
// object must read as the rule that acts like it.
TEST(ColumnRules, ConfigurationObjectsAndMadeRulesNormaliseAlike) {
  // Each row pairs a hand-written object with the rule ColumnRule::make builds for the same
  // behaviour; fields left out of the object take from_json's defaults.
  struct Row {
    const char* name;
    Json obj;
    ColumnRule expected;
  } rows[] = {
      {"letters upper-cased, type lower-cased",
       Json{{"match_type", " Letter "}, {"match", " ab "}, {"kind", "Phone"}},
       ColumnRule::make(true, "letter", "AB", "phone", 0, 0, "*")},
      {"header keeps case", Json{{"match", " Phone "}, {"keep_prefix", 2}},
       ColumnRule::make(true, "header", "Phone", "text", 2, 0, "*")},
      {"negative counts read as 0",
       Json{{"match", "x"}, {"keep_prefix", -3}, {"keep_suffix", "-1"}},
       ColumnRule::make(true, "header", "x", "text", 0, 0, "*")},
      {"fraction cut, mask cut to one character",
       Json{{"match", "x"}, {"keep_suffix", 2.9}, {"mask_char", "#x"}},
       ColumnRule::make(true, "header", "x", "text", 0, 2, "#")},
      {"disabled rule", Json{{"enabled", 0}, {"match", "x"}},
       ColumnRule::make(false, "header", "x", "text", 0, 0, "*")},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    ColumnRule read = ColumnRule::from_json(r.obj);
    EXPECT_EQ(read, r.expected);
    // A rule's own JSON must read back as the same rule, so a rule the window saves survives
    // reloading.
    EXPECT_EQ(ColumnRule::from_json(read.to_json()), read);
  }
  // make keeps a blank mask but replaces an empty one with "*".
  EXPECT_EQ(ColumnRule::make(true, "header", "x", "text", 0, 0, " ").mask_char, " ");
  EXPECT_EQ(ColumnRule::make(true, "header", "x", "text", 0, 0, "").mask_char, "*");
}

}  // namespace
}  // namespace veilwright

namespace veilwright {
namespace {

TEST(ProcessXlsx, ChineseHeaderColumnsAreMaskedByTheirLabelsKind) {
  WorkbookFixture book;
  book.sheets.push_back(
      {"客户",
       sheet_data(row(1, text_cell("A1", "客户姓名") + text_cell("B1", "家庭住址：") +
                             text_cell("C1", "工作单位") + text_cell("D1", "电话") +
                             text_cell("E1", "备注")) +
                  row(2, text_cell("A2", "张三丰") +
                             text_cell("B2", "浙江省杭州市西湖区文三路90号") +
                             text_cell("C2", "某某科技有限公司") +
                             text_cell("D2", "0571-87654321") + text_cell("E2", "老客户"))),
       ""});
  TempDir dir;
  // Off: only the default 电话 rule masks a column.
  Outcome off = run(dir, book, _default_config());
  EXPECT_EQ(off.texts["客户!A2"], "张三丰");
  EXPECT_EQ(off.texts["客户!B2"], "浙江省杭州市西湖区文三路90号");

  Json cfg = _default_config();
  // enable_cn_header_columns lives under rules, not xlsx; when on, a header's label chooses how
  // its column is masked.
  cfg["rules"]["enable_cn_header_columns"] = true;
  // An explicit rule for a header wins over the one its label implies.
  cfg["xlsx"]["column_rules"].push_back(rule("header", "工作单位", "text", 2));
  Outcome on = run(dir, book, cfg);
  // The three-character name keeps its first character; the fifteen-character address, under a
  // label ending in a full-width colon, keeps its first six and masks the other nine.
  EXPECT_EQ(on.texts["客户!A2"], "张**");
  EXPECT_EQ(on.texts["客户!B2"], "浙江省杭州市*********");
  // The explicit text rule keeps 2 of the 8 characters, in place of whatever the 工作单位 label would
  // imply.
  EXPECT_EQ(on.texts["客户!C2"], "某某******");
  // With its dash dropped the number has 12 digits: 3 stay and 9 are masked.
  EXPECT_EQ(on.texts["客户!D2"], "057*********");  // the default 电话 rule
  EXPECT_EQ(on.texts["客户!E2"], "老客户");        // 备注 names no personal item
  // The header row itself is never masked.
  EXPECT_EQ(on.texts["客户!A1"], "客户姓名");
}

}  // namespace
}  // namespace veilwright
