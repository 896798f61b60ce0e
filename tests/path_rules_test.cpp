/*
 * Table tests for the path helpers that take a Platform argument, so POSIX and Windows rules are
 * both checked on any host: making a path absolute and normal, finding the shared folder of
 * several paths, joining a file name to a folder, expressing a path against a root, and measuring
 * a path's root. Each test loops over rows and hands the row's name or path to SCOPED_TRACE, so a
 * failed expectation names the row that broke.
 */
#include "core/path_rules.h"

#include <gtest/gtest.h>

namespace veilwright {
namespace {

// Relative paths are resolved against the row's cwd. A Windows path that starts with one backslash
// keeps the cwd's drive ("\x" under "D:\w" gives "D:\x"). ".." is resolved inside a UNC share, and
// a trailing separator is dropped except at a root.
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

// Paths are compared a whole component at a time, so "/data/ab" and "/data/abc" share "/data", not
// "/data/ab". Windows folds case, including beyond ASCII, and returns the first path's spelling.
// Two drives, two shares or no paths at all give nullopt.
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

// Exactly one separator is inserted. An existing trailing separator counts only if the platform
// treats it as one: on POSIX "out\" gets a slash, on Windows "C:/out/" does not. An empty folder
// yields the bare name.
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

// When the path lies on another Windows drive or share, the result is the file name alone, since
// no relative form exists there.
TEST(PathRules, RelativePathOrNameByPlatform) {
  struct {
    const char* name;
    Platform p;
    const char* path;
    const char* root;
    const char* expect;
  } rows[] = {
      {"posix below", Platform::Posix, "/x/y/z.txt", "/x", "y/z.txt"},
      {"posix same", Platform::Posix, "/x", "/x/", "."},
      {"posix outside", Platform::Posix, "/x/a.txt", "/x/y", "../a.txt"},
      {"posix case counts", Platform::Posix, "/X/a.txt", "/x", "../X/a.txt"},
      {"posix relative against cwd", Platform::Posix, "sub/a.txt", "/w", "sub/a.txt"},
      {"windows below", Platform::Windows, "C:\\data\\a\\f.txt", "C:\\data", "a\\f.txt"},
      {"windows case ignored", Platform::Windows, "c:\\DATA\\f.txt", "C:\\data", "f.txt"},
      {"windows both separators", Platform::Windows, "C:/data/a\\f.txt", "C:\\data/", "a\\f.txt"},
      {"windows same folder", Platform::Windows, "C:\\Data", "c:\\data", "."},
      {"windows outside", Platform::Windows, "C:\\a.txt", "C:\\data\\x", "..\\..\\a.txt"},
      {"windows other drive gives the name", Platform::Windows, "D:\\data\\f.txt", "C:\\data",
       "f.txt"},
      {"windows other share gives the name", Platform::Windows, "\\\\s\\y\\f.txt", "\\\\s\\x",
       "f.txt"},
      {"windows relative against cwd", Platform::Windows, "sub\\f.txt", "W:\\w", "sub\\f.txt"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    // Each platform gets its own cwd, so that relative inputs such as "sub/a.txt" are resolved
    // first. Because the cwd equals the root, they come back unchanged.
    const char* cwd = r.p == Platform::Windows ? "W:\\w" : "/w";
    EXPECT_EQ(relative_or_name(r.path, r.root, cwd, r.p), r.expect);
  }
}

// The result is the number of leading characters that form the root. "C:\a" gives 3 and the
// drive-relative "C:a" gives 2. "\\srv\share\a" gives 12, covering two slashes, "srv", a slash,
// "share" and the slash after it. "//srv/share" gives 11, its whole length.
TEST(PathRules, RootLengthByPlatform) {
  struct {
    Platform p;
    const char* path;
    std::size_t expect;
  } rows[] = {
      {Platform::Posix, "/a/b", 1},
      {Platform::Posix, "a/b", 0},
      {Platform::Posix, "C:\\a", 0},
      {Platform::Windows, "C:\\a", 3},
      {Platform::Windows, "C:/a", 3},
      {Platform::Windows, "C:a", 2},
      {Platform::Windows, "\\a", 1},
      {Platform::Windows, "a\\b", 0},
      {Platform::Windows, "\\\\srv\\share\\a", 12},
      {Platform::Windows, "//srv/share", 11},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.path);
    EXPECT_EQ(root_length(r.path, r.p), r.expect);
  }
}

}  // namespace
}  // namespace veilwright
