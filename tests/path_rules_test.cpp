#include "core/path_rules.h"

#include <gtest/gtest.h>

namespace veilwright {
namespace {

TEST(PathRules, NormalizeAbsoluteForBothPlatforms) {
  struct Row {
    const char* name;
    Platform p;
    const char* path;
    const char* cwd;
    const char* expect;
  } rows[] = {
      {"posix relative", Platform::Posix, "a/./b//c/", "/home/u", "/home/u/a/b/c"},
      {"posix dotdot", Platform::Posix, "/x/y/../z", "/", "/x/z"},
      {"posix root", Platform::Posix, "/", "/a", "/"},
      {"posix backslash is a name", Platform::Posix, "a\\b", "/w", "/w/a\\b"},
      {"windows mixed separators", Platform::Windows, "C:/data\\a/", "D:\\w", "C:\\data\\a"},
      {"windows relative", Platform::Windows, "sub\\f.txt", "D:\\w", "D:\\w\\sub\\f.txt"},
      {"windows drive root", Platform::Windows, "C:\\", "D:\\w", "C:\\"},
      {"windows rooted", Platform::Windows, "\\x", "D:\\w", "D:\\x"},
      {"windows unc", Platform::Windows, "\\\\srv\\share\\a\\..\\b", "C:\\", "\\\\srv\\share\\b"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(normalize_absolute(r.path, r.cwd, r.p), r.expect);
  }
}

TEST(PathRules, CommonPathComparesWholeComponents) {
  struct Row {
    const char* name;
    Platform p;
    std::vector<std::string> paths;
    std::optional<std::string> expect;
  } rows[] = {
      {"posix siblings", Platform::Posix, {"/data/ab", "/data/abc"}, "/data"},
      {"posix root only", Platform::Posix, {"/a", "/b"}, "/"},
      {"posix case counts", Platform::Posix, {"/D/x", "/d/x"}, "/"},
      {"windows prefix is not a component", Platform::Windows, {"C:\\ab", "C:\\abc"}, "C:\\"},
      {"windows case folded, first spelling",
       Platform::Windows,
       {"C:\\Data\\a", "c:\\DATA\\b.txt"},
       "C:\\Data"},
      {"windows case folded beyond ASCII",
       Platform::Windows,
       {"C:\\Ärger\\Ω\\a", "c:\\ärger\\ω\\b"},
       "C:\\Ärger\\Ω"},
      {"windows file and folder", Platform::Windows, {"C:\\data\\a", "C:\\data"}, "C:\\data"},
      {"windows two drives", Platform::Windows, {"C:\\a", "D:\\b"}, std::nullopt},
      {"windows two shares", Platform::Windows, {"\\\\s\\x\\a", "\\\\s\\y\\a"}, std::nullopt},
      {"empty", Platform::Posix, {}, std::nullopt},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(common_path(r.paths, r.p), r.expect);
  }
}

TEST(PathRules, JoinPathAddsOneSeparatorAndKeepsAnEmptyFolderRelative) {
  struct Row {
    const char* name;
    Platform p;
    const char* dir;
    const char* expect;
  } rows[] = {
      {"posix folder", Platform::Posix, "/out", "/out/results.json"},
      {"posix trailing separator", Platform::Posix, "/out/", "/out/results.json"},
      {"posix root", Platform::Posix, "/", "/results.json"},
      {"posix backslash is a name", Platform::Posix, "out\\", "out\\/results.json"},
      {"empty folder is the current one", Platform::Posix, "", "results.json"},
      {"windows folder", Platform::Windows, "C:\\out", "C:\\out\\results.json"},
      {"windows forward slash counts", Platform::Windows, "C:/out/", "C:/out/results.json"},
      {"windows drive root", Platform::Windows, "C:\\", "C:\\results.json"},
      {"windows empty folder", Platform::Windows, "", "results.json"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(join_path(r.dir, "results.json", r.p), r.expect);
  }
}

}  // namespace
}  // namespace veilwright
