// The common folder of the inputs and the automatic output folder.
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/test_util.h"
#include "ui/input_root.h"

namespace veilwright {
namespace {

// Input folders, the platform whose path rules apply, and the common folder expected.
struct RootCase {
  std::string name;
  std::vector<std::string> folders;
  Platform platform;
  std::string expected;
};

// Components are compared whole, so "/data/ab" and "/data/abc" share only "/data". Windows ignores
// case but keeps the first input's spelling, different drives give the first input, and an empty
// list gives "".
TEST(CommonFolder, ComparesWholeComponentsByPlatformRules) {
  std::vector<RootCase> cases = {
      {"siblings", {"/data/a", "/data/b"}, Platform::Unix, "/data"},
      {"prefix is not a component", {"/data/ab", "/data/abc"}, Platform::Unix, "/data"},
      {"nested", {"/data/a/b", "/data/a"}, Platform::Unix, "/data/a"},
      {"only the root", {"/x", "/y"}, Platform::Unix, "/"},
      {"case counts on unix", {"/Data/a", "/data/a"}, Platform::Unix, "/"},
      {"windows ignores case, spelled as the first",
       {"C:\\Data\\A\\x", "c:/data/a/y"},
       Platform::Windows,
       "C:\\Data\\A"},
      {"windows different drives: first", {"D:\\in", "C:\\in"}, Platform::Windows, "D:\\in"},
      {"windows drive root", {"C:\\a", "C:\\b"}, Platform::Windows, "C:\\"},
      {"windows unc share",
       {"\\\\srv\\share\\a", "\\\\srv\\share\\b"},
       Platform::Windows,
       "\\\\srv\\share\\"},
      {"empty", {}, Platform::Unix, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(common_folder(c.folders, c.platform), c.expected);
  }
}

// A separator is added only when the base does not already end in one, so "/" and "C:\\" are not
// doubled.
TEST(JoinPath, AddsOneSeparatorByPlatform) {
  EXPECT_EQ(join_path("/data", "_redacted_out", Platform::Unix), "/data/_redacted_out");
  EXPECT_EQ(join_path("/", "_redacted_out", Platform::Unix), "/_redacted_out");
  EXPECT_EQ(join_path("C:\\", "_redacted_out", Platform::Windows), "C:\\_redacted_out");
  EXPECT_EQ(join_path("C:\\in", "_redacted_out", Platform::Windows), "C:\\in\\_redacted_out");
  // `path_basename` treats backslash as a separator only under Windows rules.
  EXPECT_EQ(path_basename("C:\\in\\a.txt", Platform::Windows), "a.txt");
  EXPECT_EQ(path_basename("C:\\in\\a.txt", Platform::Unix), "C:\\in\\a.txt");
}

// A file contributes its parent folder and a folder counts as itself; missing paths are ignored,
// and only missing paths give "".
TEST(GuessInputRoot, UsesFoldersOfExistingInputsOnly) {
  testing_util::TempDir dir;
  std::string a = dir.write("p/a/x.txt", "x");
  std::string b = dir.write("p/b/y.txt", "y");
  std::string p = (dir.path() / "p").string();
  EXPECT_EQ(guess_input_root({a}, Platform::Unix), p + "/a");
  EXPECT_EQ(guess_input_root({a, b, p + "/gone"}, Platform::Unix), p);
  EXPECT_EQ(guess_input_root({p + "/a"}, Platform::Unix), p + "/a");
  EXPECT_EQ(guess_input_root({p + "/gone"}, Platform::Unix), "");

  // No inputs gives an empty but present result, only missing inputs give `std::nullopt`, and
  // otherwise the result is the common root joined with _redacted_out.
  EXPECT_EQ(automatic_output_dir({}, Platform::Unix), std::optional<std::string>(""));
  EXPECT_EQ(automatic_output_dir({p + "/gone"}, Platform::Unix), std::nullopt);
  EXPECT_EQ(automatic_output_dir({a, b}, Platform::Unix), p + "/_redacted_out");

  // Relative inputs count from the working directory.
  auto cwd = std::filesystem::current_path();
  // The working directory moves into the temp folder so the relative input resolves there; the
  // EXPECT does not stop the test, so the line after it always restores the old directory.
  std::filesystem::current_path(dir.path());
  EXPECT_EQ(guess_input_root({"p/a/x.txt"}, Platform::Unix), p + "/a");
  std::filesystem::current_path(cwd);
}

}  // namespace
}  // namespace veilwright
