// Reading input files through one descriptor: what is read, what is refused,
// and that nothing blocks or reads without end.
#include "core/safe_read.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <functional>

#include "core/hashing.h"
#include "core/paths.h"
#include "core/safe_write.h"
#include "tests/test_util.h"

namespace veilwright {
namespace {

namespace fs = std::filesystem;
using testing_util::TempDir;

// Each case builds its files below `in` (the walk's anchor) and names the
// file to read; an empty `error` means the read must succeed with `bytes`.
struct ReadCase {
  // Shown through SCOPED_TRACE, so a failure names the row it came from.
  const char* name;
  // Gets the scratch folder and the anchor path, builds whatever the row needs, and returns the
  // path that both read functions are then given.
  std::function<std::string(const TempDir&, const std::string& in)> setup;
  // Byte ceiling passed to both read functions; the "exactly the limit" and "one byte over" rows
  // show that a file of exactly `limit` bytes is accepted.
  std::int64_t limit;
  // Only a substring: the catch branch checks that it occurs in the exception text rather than
  // matching the whole message.
  const char* error;
  std::string bytes;
};

TEST(SafeRead, LinksSwapsAndLimits) {
  const ReadCase rows[] = {
      {"regular file",
       [](const TempDir& d, const std::string&) { return d.write("in/sub/a.txt", "hello"); }, 100,
       "", "hello"},
      {"file of exactly the limit",
       [](const TempDir& d, const std::string&) { return d.write("in/a.txt", "12345"); }, 5, "",
       "12345"},
      {"file one byte over the limit",
       [](const TempDir& d, const std::string&) { return d.write("in/a.txt", "123456"); }, 5,
       "超过大小上限", ""},
      {"fifo in place of the file",
       [](const TempDir&, const std::string& in) {
         // The anchor folder does not exist yet, and mkfifo, unlike `TempDir::write`, does not
         // create parent folders.
         ensure_dir(in);
         ::mkfifo((in + "/a.txt").c_str(), 0600);
         return in + "/a.txt";
       },
       100, "不是普通文件", ""},
      {"link to /dev/zero in place of the file",
       [](const TempDir&, const std::string& in) {
         ensure_dir(in);
         // /dev/zero never reaches end of file, so with -1 as the limit only the refusal of a
         // non-regular file keeps the read from running without end.
         fs::create_symlink("/dev/zero", in + "/a.docx");
         return in + "/a.docx";
       },
       -1, "不是普通文件", ""},
      {"folder in place of the file",
       [](const TempDir&, const std::string& in) {
         ensure_dir(in + "/a.txt");
         return in + "/a.txt";
       },
       100, "不是普通文件", ""},
      {"folder swapped for a link after the walk",
       [](const TempDir& d, const std::string& in) {
         d.write("outside/a.txt", "secret from outside");
         ensure_dir(in);
         // The folder link sits below the anchor, so the read must refuse it even though the final
         // file is a regular one; compare the following row, where a link that is the file itself
         // is followed.
         fs::create_directory_symlink(d.path() / "outside", in + "/sub");
         return in + "/sub/a.txt";
       },
       100, "符号链接", ""},
      {"file that is a link to a regular file is followed",
       [](const TempDir& d, const std::string& in) {
         std::string target = d.write("elsewhere/t.txt", "linked");
         ensure_dir(in);
         fs::create_symlink(target, in + "/a.txt");
         return in + "/a.txt";
       },
       100, "", "linked"},
      {"missing file", [](const TempDir&, const std::string& in) { return in + "/none.txt"; }, 100,
       "无法打开文件", ""},
  };
  // A fresh TempDir per row keeps files planted by one row out of the next.
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    TempDir d;
    const std::string in = d.str() + "/in";
    const std::string path = row.setup(d, in);
    // Started before both passes, so the 20-second bound at the end covers them together.
    const auto start = std::chrono::steady_clock::now();
    // Both entry points run on the same path and must agree on the error or on the bytes, size and
    // SHA-256.
    for (bool whole : {true, false}) {
      SCOPED_TRACE(whole ? "read" : "hash only");
      try {
        std::string hash;
        if (whole) {
          FileContent c = read_regular_file(path, row.limit, in);
          EXPECT_EQ(c.bytes, row.bytes);
          hash = c.sha256;
        } else {
          FileDigest h = hash_regular_file(path, row.limit, in);
          EXPECT_EQ(h.size, static_cast<std::int64_t>(row.bytes.size()));
          hash = h.sha256;
        }
        // Reached only when no exception was thrown, which is a failure for any row that expected
        // an error.
        EXPECT_STREQ(row.error, "") << "read succeeded";
        EXPECT_EQ(hash, sha256_bytes(row.bytes));
      } catch (const std::runtime_error& e) {
        // A row that expected success fails here, and the exception text is printed with it.
        EXPECT_NE(std::string(row.error), "") << e.what();
        EXPECT_NE(std::string(e.what()).find(row.error), std::string::npos) << e.what();
      }
    }
    // A FIFO or a device must neither block nor read without end.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
  }
}

TEST(SafeRead, AnchorItselfMayBeALinkTheUserGave) {
  TempDir d;
  d.write("real/sub/a.txt", "x");
  fs::create_directory_symlink(d.path() / "real", d.path() / "given");
  const std::string anchor = d.str() + "/given";
  EXPECT_EQ(read_regular_file(anchor + "/sub/a.txt", 10, anchor).bytes, "x");
  // Without an anchor the file's own folders are the user's path.
  EXPECT_EQ(read_regular_file(anchor + "/sub/a.txt", 10).bytes, "x");
}

// The loop appends 200-byte components until the path passes 4200 bytes. The big file is 3 *
// 1048576 + 5 = 3145733 bytes, and it is hashed with -1 as the limit.
TEST(SafeRead, PathLongerThanTheKernelTakesWhole) {
  TempDir d;
  std::string dir = d.str();
  while (dir.size() < 4200) dir += "/" + std::string(200, 'd');
  ensure_dir(dir);
  // Written through OutputDir rather than by path, because the full path is too long for a single
  // path-based call.
  OutputDir(dir).write_file("a.txt", "deep");
  std::string big(3 * 1048576 + 5, 'z');
  OutputDir(dir).write_file("big.txt", big);
  EXPECT_EQ(read_regular_file(dir + "/a.txt", 100, d.str()).bytes, "deep");
  EXPECT_EQ(read_regular_file(dir + "/a.txt", 100).bytes, "deep");
  FileDigest h = hash_regular_file(dir + "/big.txt", -1, d.str());
  EXPECT_EQ(h.size, static_cast<std::int64_t>(big.size()));
  EXPECT_EQ(h.sha256, sha256_bytes(big));
}

}  // namespace
}  // namespace veilwright
