// A run whose output disk fills up: copies stop, every file still gets its
// record, and no copy stays without one. The disk is a small tmpfs, which
// only a test allowed to mount one can make; elsewhere the tests say so and
// skip.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/wait.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <set>

#include "core/config.h"
#include "core/records.h"
#include "core/safe_write.h"
#include "run/record_spool.h"
#include "run/scan.h"
#include "tests/test_util.h"

namespace veilwright {
namespace {

using testing_util::read_file;
using testing_util::TempDir;
namespace fs = std::filesystem;

// A tmpfs of `size` mounted on a folder of its own for the test's lifetime.
class SmallDisk {
 public:
  // Mounting needs privileges. On failure the errno text is kept for the skip message, and the
  // test is skipped rather than failed.
  explicit SmallDisk(const std::string& size) {
    fs::create_directories(dir_.path() / "disk");
    const std::string options = "size=" + size + ",mode=0700";
    if (::mount("tmpfs", path().c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) == 0)
      mounted_ = true;
    else
      why_ = std::strerror(errno);
  }
  ~SmallDisk() {
    // MNT_DETACH unmounts even while files stay open. The destructor body runs before dir_ is
    // destroyed, so the mount is gone before TempDir removes its folder.
    if (mounted_) ::umount2(path().c_str(), MNT_DETACH);
  }
  bool mounted() const { return mounted_; }
  const std::string& why() const { return why_; }
  std::string path() const { return (dir_.path() / "disk").string(); }

 private:
  TempDir dir_;
  bool mounted_ = false;
  std::string why_;
};

// GTEST_SKIP returns from the test body, so the macro only works directly in a TEST. Because the
// if has no braces, the streamed text belongs to the skip.
#define REQUIRE_SMALL_DISK(disk)                                                            \
  if (!(disk).mounted())                                                                    \
  GTEST_SKIP() << "cannot mount a tmpfs here (" << (disk).why() << "); the full-disk case " \
               << "needs one"

// Inputs whose outputs need about twice a disk of 2 MiB.
struct Inputs {
  const char* name;
  int files;
  int items;        // found items per file
  std::size_t pad;  // bytes of plain text per file
};
// 64 files of 64 KiB each make 4 MiB of copies.
constexpr Inputs kCopiesFillIt{"the copies fill the disk", 64, 1, 64 << 10};
// 100 files with 150 items each and no padding make records much larger than the copies.
constexpr Inputs kRecordsFillIt{"the records fill the disk", 100, 150, 0};

void write_inputs(const TempDir& d, const Inputs& in) {
  for (int i = 0; i < in.files; ++i) {
    std::string text;
    for (int k = 0; k < in.items; ++k)
      text += "u" + std::to_string(i) + "_" + std::to_string(k) + "@example.com\n";
    text.append(in.pad, 'x');
    char name[32];
    // Three-digit numbers give names that sort in creation order.
    std::snprintf(name, sizeof name, "in/f%03d.txt", i);
    d.write(name, text);
  }
}

// Every copy below `out` as the records would name it.
std::set<std::string> copies_below(const std::string& out) {
  std::set<std::string> found;
  // Only files whose parent folder is named "redacted" count as copies.
  for (const auto& e : fs::recursive_directory_iterator(out))
    if (e.is_regular_file() && e.path().parent_path().filename() == "redacted")
      found.insert("redacted/" + e.path().filename().string());
  return found;
}

void every_file_keeps_its_record(const SmallDisk& disk, const Inputs& in, std::size_t workers) {
  TempDir d;
  write_inputs(d, in);
  const std::string out = disk.path() + "/out";
  // Every case reuses the one mounted disk, so the previous case's output is removed first.
  fs::remove_all(out);
  RunOptions options;
  options.workers = workers;
  std::vector<std::string> log;
  Json ret = scan_and_redact(
      {d.str() + "/in"}, out, _default_config(), false, nullptr,
      [&](const std::string& line) { log.push_back(line); }, nullptr, options);
  EXPECT_EQ(ret["meta"]["disk_full"], true);
  const Json results = Json::parse(read_file(out + "/results.json"))["results"];
  ASSERT_EQ(results.size(), static_cast<std::size_t>(in.files));
  std::set<std::string> recorded;
  std::size_t scanned = 0, disk_errors = 0;
  // Each record is either scanned, with a copy path, or an error with a null copy path; errors
  // carrying the disk-full reason are counted.
  for (const Json& r : results) {
    if (r["status"] == "scanned") {
      ++scanned;
      recorded.insert(r["redacted_relpath"].get<std::string>());
    } else {
      ASSERT_EQ(r["status"], "error");
      EXPECT_TRUE(r["redacted_relpath"].is_null());
      const std::string reason = r["reason"];
      disk_errors += reason == "已停止写入副本：磁盘空间不足";
    }
  }
  EXPECT_GT(scanned, 0u);
  EXPECT_GT(disk_errors, 0u) << "the files after the disk filled are not marked";
  // Comparing the two sets catches differences both ways: a copy with no record, or a record with
  // no copy.
  EXPECT_EQ(copies_below(out), recorded) << "a copy without its record, or a record without";
  EXPECT_TRUE(fs::exists(out + "/report.html"));
  EXPECT_NE(read_file(out + "/audit.log").find("\"errors\": "), std::string::npos);
  EXPECT_NE(std::find(log.begin(), log.end(), "磁盘空间不足：其余文件不再处理，记录仍会写入"),
            log.end());
  // No entry at the top of the output may still have the ".vw-" prefix after the run.
  for (const auto& e : fs::directory_iterator(out))
    EXPECT_NE(e.path().filename().string().rfind(".vw-", 0), 0u) << e.path();
}

TEST(DiskFull, EveryFileKeepsItsRecordAndNoCopyStaysWithout) {
  SmallDisk disk("2m");
  REQUIRE_SMALL_DISK(disk);
  // Two kinds of input, each with 1 and 3 workers, run one after another on the same disk.
  for (const Inputs& in : {kCopiesFillIt, kRecordsFillIt})
    for (std::size_t workers : {1, 3}) {
      SCOPED_TRACE(std::string(in.name) + ", workers " + std::to_string(workers));
      every_file_keeps_its_record(disk, in, workers);
    }
}

TEST(DiskFull, TheCommandLineEndsWithStatus3AfterWritingTheRecords) {
  SmallDisk disk("2m");
  REQUIRE_SMALL_DISK(disk);
  TempDir d;
  write_inputs(d, kCopiesFillIt);
  const std::string out = disk.path() + "/out";
  // Paths are single-quoted for the shell, and stderr goes to err.txt for the check below.
  const std::string cmd = std::string(VEILWRIGHT_CLI_PATH) + " -q -o '" + out + "' '" + d.str() +
                          "/in' 2>'" + d.str() + "/err.txt'";
  const int st = std::system(cmd.c_str());
  ASSERT_TRUE(WIFEXITED(st));
  EXPECT_EQ(WEXITSTATUS(st), 3);
  EXPECT_NE(read_file(d.str() + "/err.txt").find("磁盘空间不足"), std::string::npos);
  // All 64 files get a record even though the copies filled the disk.
  EXPECT_EQ(Json::parse(read_file(out + "/results.json"))["results"].size(), 64u);
}

// Records the spool cannot put on the disk stay in memory, in order.
TEST(DiskFull, TheRecordSpoolKeepsWhatTheDiskRefuses) {
  SmallDisk disk("64k");
  REQUIRE_SMALL_DISK(disk);
  std::vector<FileResult> records;
  for (int i = 0; i < 400; ++i) {
    FileResult r;
    r.path = "/in/" + std::to_string(i) + ".txt";
    r.relpath = std::to_string(i) + ".txt";
    r.status = "error";
    // 400 records with 300-byte reasons need about 120 KB, well over the 64 KiB disk.
    r.reason = std::string(300, 'r');
    records.push_back(r);
  }
  OutputDir out(disk.path());
  RecordSpool spool(out, 0);  // every record goes for the file at once
  for (const auto& r : records) spool.append(r);
  // The first refused write must be reported as ENOSPC or EDQUOT.
  EXPECT_TRUE(spool.write_failure() == ENOSPC || spool.write_failure() == EDQUOT)
      << spool.write_failure();
  std::size_t i = 0;
  // Every record comes back, in append order, whether it was written to disk or kept in memory.
  spool.records()([&](const FileResult& r) {
    ASSERT_LT(i, records.size());
    EXPECT_EQ(r.relpath, records[i].relpath);
    ++i;
  });
  EXPECT_EQ(i, records.size());
}

}  // namespace
}  // namespace veilwright
