// Drop data to paths, for both platform families.
#include <gtest/gtest.h>

#include "ui/drop_paths.h"

namespace veilwright {
namespace {

// One drop payload, the platform whose rules decode it, and the paths expected from it, in order.
struct DropCase {
  std::string name;
  std::string data;
  Platform platform;
  std::vector<std::string> expected;
};

// The NUL case passes its length of 20 explicitly, because the embedded NULs would otherwise end
// the string; an item holding a NUL, typed or decoded from %00, is dropped whole.
TEST(ParseDroppedPaths, SplitsUnbracesAndDecodesByPlatform) {
  // The UTF-8 bytes of U+FFFD, which each invalid escape decodes to.
  const std::string fffd = "\xEF\xBF\xBD";
  // On Windows slashes become backslashes and a URI host is dropped; on Posix a drive-like path
  // keeps its leading slash; a % that starts no valid escape stays as it is.
  std::vector<DropCase> cases = {
      {"plain paths", "/a/x.txt /b/y.txt", Platform::Posix, {"/a/x.txt", "/b/y.txt"}},
      {"braced path with blanks", "{/a/my file.txt} /b", Platform::Posix, {"/a/my file.txt", "/b"}},
      {"blank items skipped", "{  } /a {}", Platform::Posix, {"/a"}},
      {"uri with escapes",
       "file:///home/u/%E4%B8%AD%20x.txt",
       Platform::Posix,
       {"/home/u/中 x.txt"}},
      {"uri host dropped", "file://server/share/a.txt", Platform::Posix, {"/share/a.txt"}},
      {"uri without a path and empty braces name nothing",
       "file://host {} /a",
       Platform::Posix,
       {"/a"}},
      {"scheme in any case", "FILE:///tmp/a", Platform::Posix, {"/tmp/a"}},
      {"query and fragment dropped", "file:///tmp/a%23b?x=1#frag", Platform::Posix, {"/tmp/a#b"}},
      {"invalid utf-8 escape",
       "file:///tmp/%FFa%C3",
       Platform::Posix,
       {"/tmp/" + fffd + "a" + fffd}},
      {"bad escape kept", "file:///tmp/100%25%zz", Platform::Posix, {"/tmp/100%%zz"}},
      {"unbalanced braces: one item", "{/a b", Platform::Posix, {"{/a b"}},
      {"unix keeps drive-like uri", "file:///C:/data/x.txt", Platform::Posix, {"/C:/data/x.txt"}},
      {"windows drive uri",
       "file:///C:/data/%E6%8A%A5.txt",
       Platform::Windows,
       {"C:\\data\\报.txt"}},
      {"windows slashes in plain path",
       "{C:/My Docs/a.txt}",
       Platform::Windows,
       {"C:\\My Docs\\a.txt"}},
      {"windows short drive uri keeps slash", "file:///C:", Platform::Windows, {"\\C:"}},
      {"windows unc uri", "file://host/share/a.txt", Platform::Windows, {"\\share\\a.txt"}},
      {"windows backslash path", "C:\\\\x\\\\y.txt", Platform::Windows, {"C:\\x\\y.txt"}},
      {"macos like unix", "file:///Users/u/a%20b", Platform::Posix, {"/Users/u/a b"}},
      {"an item holding a NUL names no file",
       std::string("C:/data\0\0\0\x14\\\\a b} /x", 20),
       Platform::Windows,
       {"b}", "\\x"}},
      {"a NUL decoded from a uri", "file:///tmp/a%00b /c", Platform::Posix, {"/c"}},
      {"escape pair beyond U+FFFF",
       "/tmp/\\ud83d\\ude00",
       Platform::Posix,
       {"/tmp/\xF0\x9F\x98\x80"}},
  };
  // `SCOPED_TRACE` puts the case name on any failure inside this iteration.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(parse_dropped_paths(c.data, c.platform), c.expected);
  }
}

}  // namespace
}  // namespace veilwright
