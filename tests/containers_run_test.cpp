// Archives and messages in a run: discovered only with `more_formats`, read
// apart, findings naming their member, and a hostile archive an error
// record with nothing written outside the output folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "core/config.h"
#include "run/scan.h"
#include "tests/test_util.h"
#include "tests/zip_builder.h"

namespace veilwright {
namespace {

using namespace testing_util;
namespace fs = std::filesystem;

std::vector<std::string> files_under(const fs::path& root) {
  std::vector<std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(root))
    if (e.is_regular_file()) out.push_back(fs::relative(e.path(), root).generic_string());
  std::sort(out.begin(), out.end());
  return out;
}

TEST(ContainersInARun, OnlyTheSwitchFindsThemAndNothingLandsOutsideTheOutput) {
  TempDir d;
  const std::string fixture = std::string(VEILWRIGHT_SOURCE_DIR) + "/tests/mail/mail_fixture.py";
  ASSERT_EQ(std::system(("python3 '" + fixture + "' make '" + d.str() + "/in/a.eml'").c_str()), 0);
  d.write("in/good.zip", make_zip({{"名单.txt", "ab@example.com\n"}, {"b.txt", "x\n"}}));
  d.write("in/evil.zip", make_zip({{"../../evil.txt", "ab@example.com\n"}, {"ok.txt", "x"}}));
  d.write("in/a.txt", "plain\n");
  const std::vector<std::string> inputs = files_under(d.str() + "/in");
  for (const bool on : {false, true}) {
    SCOPED_TRACE(on);
    Json cfg = _default_config();
    if (on) cfg["more_formats"] = true;
    const std::string out = d.str() + (on ? "/out-on" : "/out-off");
    scan_and_redact({d.str() + "/in"}, out, cfg, false);
    Json results = Json::parse(read_file(out + "/results.json"));
    EXPECT_EQ(results["meta"]["files_discovered"], on ? 4 : 1);
    for (const Json& r : results["results"]) {
      const std::string rel = r["relpath"];
      SCOPED_TRACE(rel);
      if (rel == "good.zip") {
        EXPECT_EQ(r["status"], "scanned");
        ASSERT_EQ(r["findings_count"], 1);
        EXPECT_EQ(r["findings"][0]["member"], "名单.txt");
      } else if (rel == "evil.zip") {
        EXPECT_EQ(r["status"], "error");
        EXPECT_NE(r["reason"].get<std::string>().find("不安全"), std::string::npos);
      } else if (rel == "a.eml") {
        EXPECT_EQ(r["status"], "scanned");
        EXPECT_EQ(r["findings_count"], 9);
        EXPECT_EQ(r["parts_not_read"], Json::array({"data.bin"}));
      }
    }
    if (on) {
      EXPECT_EQ(zip_names(out + "/redacted/good.zip").size(), 2u);
      EXPECT_TRUE(fs::exists(out + "/redacted/a.eml"));
    }
  }
  // The inputs are as they were, and nothing escaped beside them.
  EXPECT_EQ(files_under(d.str() + "/in"), inputs);
  EXPECT_FALSE(fs::exists(d.str() + "/evil.txt"));
  EXPECT_FALSE(fs::exists(d.path().parent_path() / "evil.txt"));
}

}  // namespace
}  // namespace veilwright
