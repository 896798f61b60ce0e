// Desktop rules that differ by platform.
#include <gtest/gtest.h>

#include "ui/platform.h"

namespace veilwright {
namespace {

// Windows splits on both '/' and '\\' and after a drive's colon; a trailing separator leaves an
// empty name.
TEST(PathBasename, SplitsByThePlatformsSeparators) {
  struct Row {
    std::string path;
    Platform platform;
    std::string expected;
  };
  std::vector<Row> rows = {
      {"/data/子目录/报告.txt", Platform::Posix, "报告.txt"},
      {"C:\\in\\a.txt", Platform::Windows, "a.txt"},
      {"C:/in\\b.txt", Platform::Windows, "b.txt"},
      {"C:c.txt", Platform::Windows, "c.txt"},
      {"C:\\in\\a.txt", Platform::Posix, "C:\\in\\a.txt"},
      {"/data/", Platform::Posix, ""},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.path);
    EXPECT_EQ(path_basename(r.path, r.platform), r.expected);
  }
  // macOS desktops use Posix path rules.
  EXPECT_EQ(path_platform(Desktop::Windows), Platform::Windows);
  EXPECT_EQ(path_platform(Desktop::MacOS), Platform::Posix);
}

// Roots are kept ("/a.txt" gives "/", "C:\\a.txt" gives "C:\\", "C:c.txt" gives "C:"), a doubled
// separator collapses, and a name with no separator has parent "".
TEST(PathParent, KeepsRootsAndSplitsByThePlatformsSeparators) {
  struct Row {
    std::string path;
    Platform platform;
    std::string expected;
  };
  std::vector<Row> rows = {
      {"/data/子目录/报告.txt", Platform::Posix, "/data/子目录"},
      {"/a.txt", Platform::Posix, "/"},
      {"a.txt", Platform::Posix, ""},
      {"/data//a.txt", Platform::Posix, "/data"},
      {"C:\\in\\a.txt", Platform::Windows, "C:\\in"},
      {"C:/in\\b.txt", Platform::Windows, "C:/in"},
      {"C:\\a.txt", Platform::Windows, "C:\\"},
      {"C:c.txt", Platform::Windows, "C:"},
      {"C:\\in\\a.txt", Platform::Posix, ""},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.path);
    EXPECT_EQ(path_parent(r.path, r.platform), r.expected);
  }
}

}  // namespace
}  // namespace veilwright
