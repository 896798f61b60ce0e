// The rows of the window's list of files with findings.
#include <gtest/gtest.h>

#include "ui/findings_rows.h"

namespace veilwright {
namespace {

// Builds a result for one file with the given status, count and copy path; `std::nullopt` as the
// copy stands for a scan-only run.
FileResult record(const std::string& status, std::int64_t count, std::optional<std::string> copy) {
  FileResult r;
  r.path = "/in/sub/a.txt";
  r.relpath = "sub/a.txt";
  r.status = status;
  r.findings_count = count;
  r.redacted_relpath = std::move(copy);
  return r;
}

TEST(FindingsRows, OneRowPerFileWithFindingsNamingItsCopyAndKinds) {
  // The copy is the output folder joined with the copy's relative path, and the kinds are shown as
  // labels with their counts, joined by a full-width comma.
  auto row = findings_row(record("scanned", 4, "sub/a.txt"),
                          {{"PHONE", 1}, {"EMAIL", 2}, {"JWT", 1}}, "/out");
  ASSERT_TRUE(row);
  EXPECT_EQ(row->relpath, "sub/a.txt");
  EXPECT_EQ(row->original, "/in/sub/a.txt");
  EXPECT_EQ(row->copy, "/out/sub/a.txt");
  EXPECT_EQ(row->kinds, "邮箱 2，手机号 1，密钥 1");
  EXPECT_EQ(row->count, 4);

  // A scan-only run names no copy.
  row = findings_row(record("scanned", 1, std::nullopt), {{"EMAIL", 1}}, "/out");
  ASSERT_TRUE(row);
  EXPECT_EQ(row->copy, "");

  // No row for a file without findings, or one that was skipped or failed.
  EXPECT_FALSE(findings_row(record("scanned", 0, "sub/a.txt"), {}, "/out"));
  EXPECT_FALSE(findings_row(record("error", 3, std::nullopt), {{"EMAIL", 3}}, "/out"));
  EXPECT_FALSE(findings_row(record("skipped", 1, std::nullopt), {{"EMAIL", 1}}, "/out"));
}

// Rows pass through JSON, and the reading side drops entries that do not have the row's shape.
TEST(FindingsRows, SurviveTheQueueAndDropEntriesOfAnotherShape) {
  std::vector<FindingsRow> rows = {{"a.txt", "/in/a.txt", "/out/a.txt", "邮箱 1", 1},
                                   {"b 空格.docx", "/in/b 空格.docx", "", "手机号 2", 2}};
  Json wire = findings_rows_to_json(rows);
  // Each appended entry breaks the shape in a different way: four elements, a number where text
  // belongs, and a count given as text.
  wire.push_back(Json::array({"c.txt", "/in/c.txt", "", "邮箱 1"}));       // too short
  wire.push_back(Json::array({"d.txt", 4, "", "邮箱 1", 1}));              // not a text
  wire.push_back(Json::array({"e.txt", "/in/e.txt", "", "邮箱 1", "1"}));  // count as text
  auto back = findings_rows_from_json(wire);
  // Only the two original rows come back, in their order and with every field intact.
  ASSERT_EQ(back.size(), 2u);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(back[i].relpath, rows[i].relpath);
    EXPECT_EQ(back[i].original, rows[i].original);
    EXPECT_EQ(back[i].copy, rows[i].copy);
    EXPECT_EQ(back[i].kinds, rows[i].kinds);
    EXPECT_EQ(back[i].count, rows[i].count);
  }
  // A JSON object rather than an array yields no rows.
  EXPECT_TRUE(findings_rows_from_json(Json::object()).empty());
}

}  // namespace
}  // namespace veilwright
