// Display text of file-system names: UTF-8 kept, clean GB18030 decoded,
// anything else in the U+FFFD form.
#include "core/name_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace veilwright {
namespace {

struct NameCase {
  std::string name;
  std::string input;
  std::string expected;
};

// Each component between slashes is decoded on its own: kept if valid UTF-8, else decoded as
// GB18030, else its bad bytes become U+FFFD (EF BF BD); slashes and empty components are kept.
TEST(NameText, DecodesEachComponentByTheFirstEncodingThatFits) {
  const std::vector<NameCase> cases = {
      {"UTF-8 path stays", "/数据/报告 1.txt", "/数据/报告 1.txt"},
      {"GB18030 name", "gbk_\xC4\xE3\xBA\xC3.txt", "gbk_你好.txt"},
      {"GB18030 name under a UTF-8 folder", "/数据/\xCA\xFD\xBE\xDD.csv", "/数据/数据.csv"},
      {"GB18030 four-byte sequence", "a\x90\x30\x81\x30", "a\xF0\x90\x80\x80"},
      {"Latin letter from GB18030", "caf\xA8\xA6", "café"},
      {"truncated GB18030 lead byte", "a\xC4", "a\xEF\xBF\xBD"},
      {"byte that GB18030 lacks", "x\xFF.txt", "x\xEF\xBF\xBD.txt"},
      {"only the bad component falls back", "\xC4\xE3/\xFF", "你/\xEF\xBF\xBD"},
      {"empty components survive", "//a\xC4\xE3//", "//a你//"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(name_text(c.input), c.expected);
  }
}

}  // namespace
}  // namespace veilwright
