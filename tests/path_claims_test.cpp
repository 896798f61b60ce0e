// Inputs that would meet on one path: copies that would land on one file,
// and names the records would show alike. Whatever the number of workers,
// no copy replaces another and every recorded path names one file.
#include "run/path_claims.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <regex>
#include <set>

#include "core/config.h"
#include "run/scan.h"
#include "tests/pdf_fixture.h"
#include "tests/test_util.h"

namespace veilwright {
namespace {

using testing_util::read_file;
using testing_util::TempDir;

// What the record of one input must say.
struct Expect {
  std::string status;
  std::string relpath;        // as recorded
  std::string reason;         // "" for none
  std::string copy_contains;  // text the copy at redacted_relpath holds; "" for no copy
};

struct Case {
  const char* name;
  std::vector<std::pair<std::string, std::string>> files;  // raw name, content
  std::map<std::string, Expect> expected;                  // by raw name
};

const std::string kPdf =
    testing_util::make_pdf({testing_util::pdf_text_lines({"pdf x@example.com"})});

std::vector<Case> cases() {
  return {
      {"a PDF's text copy and a text file of that name",
       {{"a.pdf", kPdf}, {"a.pdf.txt", "text y@example.com"}},
       {{"a.pdf", {"scanned", "a.pdf", "", "pdf x*@example.com"}},
        {"a.pdf.txt", {"error", "a.pdf.txt", "副本路径与 a.pdf 的文本副本相同", ""}}}},
      {"a backslash that becomes a folder",
       {{"x\\y.txt", "first y@example.com"}, {"x/y.txt", "second z@example.com"}},
       // The walk lists a folder's files before its sub-folders.
       {{"x\\y.txt", {"scanned", "x\\x5Cy.txt", "", "first y*@example.com"}},
        {"x/y.txt", {"error", "x/y.txt", "副本路径与 x\\x5Cy.txt 的副本相同", ""}}}},
      {"two names that are not UTF-8",
       {{"n\xFF.txt", "one a@example.com"}, {"n\xFE.txt", "two b@example.com"}},
       {{"n\xFF.txt", {"scanned", "n\\xFF.txt", "", "one a*@example.com"}},
        {"n\xFE.txt", {"scanned", "n\\xFE.txt", "", "two b*@example.com"}}}},
      {"a broken name beside the name it shows as",
       {{"m\xFF.txt", "one a@example.com"}, {"m\xEF\xBF\xBD.txt", "two b@example.com"}},
       {{"m\xFF.txt", {"scanned", "m\\xFF.txt", "", "one a*@example.com"}},
        {"m\xEF\xBF\xBD.txt", {"scanned", "m\xEF\xBF\xBD.txt", "", "two b*@example.com"}}}},
      {"a GB18030 name beside its UTF-8 twin",
       {{"\xD6\xD0.txt", "one a@example.com"}, {"中.txt", "two b@example.com"}},
       {{"\xD6\xD0.txt", {"scanned", "\\xD6\\xD0.txt", "", "one a*@example.com"}},
        {"中.txt", {"scanned", "中.txt", "", "two b*@example.com"}}}},
  };
}

// The records without what differs from one run to the next by design.
std::string without_time(const std::string& text) {
  return std::regex_replace(text, std::regex(R"re("(generated_at|output_dir)": "[^"]*")re"), "");
}

TEST(PathClaims, InputsThatMeetOnOnePathAreToldApartForAnyWorkers) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.name);
    TempDir d;
    for (const auto& [name, content] : c.files) d.write("in/" + name, content);
    std::string first_results;
    for (std::size_t workers : {1, 3}) {
      SCOPED_TRACE(workers);
      const std::string out = d.str() + "/out" + std::to_string(workers);
      RunOptions options;
      options.workers = workers;
      scan_and_redact({d.str() + "/in"}, out, _default_config(), false, nullptr, nullptr, nullptr,
                      options);
      const std::string text = read_file(out + "/results.json");
      const Json results = Json::parse(text)["results"];
      ASSERT_EQ(results.size(), c.files.size());
      std::set<std::string> relpaths, copies;
      for (const Json& r : results) {
        relpaths.insert(r["relpath"].get<std::string>());
        if (!r["redacted_relpath"].is_null()) {
          EXPECT_TRUE(copies.insert(r["redacted_relpath"].get<std::string>()).second)
              << r["redacted_relpath"];
        }
      }
      EXPECT_EQ(relpaths.size(), results.size()) << "two records show one path";
      for (const auto& [raw, want] : c.expected) {
        SCOPED_TRACE(raw);
        const Json* rec = nullptr;
        for (const Json& r : results)
          if (r["relpath"] == want.relpath) rec = &r;
        ASSERT_NE(rec, nullptr) << text;
        EXPECT_EQ((*rec)["status"], want.status) << (*rec)["reason"];
        if (!want.reason.empty()) {
          EXPECT_EQ((*rec)["reason"], want.reason);
        }
        if (want.copy_contains.empty()) {
          EXPECT_TRUE((*rec)["redacted_relpath"].is_null());
          continue;
        }
        // The copy sits at the raw path below the output folder; its text is
        // this input's own.
        std::string copy_rel = "redacted/" + raw;
        for (char& ch : copy_rel)
          if (ch == '\\') ch = '/';
        if (raw.size() > 4 && raw.substr(raw.size() - 4) == ".pdf") copy_rel += ".txt";
        EXPECT_NE(read_file(out + "/" + copy_rel).find(want.copy_contains), std::string::npos);
      }
      if (first_results.empty())
        first_results = without_time(text);
      else
        EXPECT_EQ(without_time(text), first_results);
    }
  }
}

// In scan-only mode no copy is written, so only the shown names matter.
TEST(PathClaims, ScanOnlyRefusesNothingButStillShowsNamesApart) {
  TempDir d;
  d.write("in/a.pdf", kPdf);
  d.write("in/a.pdf.txt", "y@example.com");
  d.write("in/n\xFF.txt", "a@example.com");
  d.write("in/n\xFE.txt", "b@example.com");
  const std::string out = d.str() + "/out";
  scan_and_redact({d.str() + "/in"}, out, _default_config(), true);
  std::set<std::string> relpaths;
  const Json doc = Json::parse(read_file(out + "/results.json"));
  for (const Json& r : doc["results"]) {
    EXPECT_EQ(r["status"], "scanned") << r["relpath"] << r["reason"];
    relpaths.insert(r["relpath"].get<std::string>());
  }
  EXPECT_EQ(relpaths, (std::set<std::string>{"a.pdf", "a.pdf.txt", "n\\xFE.txt", "n\\xFF.txt"}));
}

}  // namespace
}  // namespace veilwright
