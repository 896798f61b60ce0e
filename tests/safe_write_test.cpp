// Writing into the output folder: links on the way, long names and paths,
// whole audit lines, the run lock and the removal of listed leftovers.
#include "core/safe_write.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "core/folder_fd.h"
#include "core/output_lock.h"
#include "core/paths.h"
#include "core/temporary_registry.h"
#include "tests/test_util.h"

namespace veilwright {
namespace {

namespace fs = std::filesystem;
using testing_util::read_file;
using testing_util::TempDir;

// Names in the folder that look like temporaries of ours.
std::vector<std::string> temporaries_in(const fs::path& dir) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(dir))
    if (temporary_owner(e.path().filename().string()) != 0) out.push_back(e.path().filename());
  return out;
}

// A process id that surely belongs to no process any more.
long dead_pid() {
  pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  ::waitpid(child, nullptr, 0);
  return child;
}

TEST(SafeWrite, NothingIsWrittenThroughALinkBelowTheOutputFolder) {
  struct Row {
    const char* name;
    std::function<void(const TempDir&)> plant;  // builds links below OUT
    std::function<void(OutputDir&)> write;
  } rows[] = {
      {"redacted is a link",
       [](const TempDir& d) {
         fs::create_directory_symlink(d.path() / "victim", d.path() / "out/redacted");
       },
       [](OutputDir& o) { o.write_file("redacted/a.txt", "copy"); }},
      {"a sub-folder of redacted is a link",
       [](const TempDir& d) {
         fs::create_directories(d.path() / "out/redacted");
         fs::create_directory_symlink(d.path() / "victim", d.path() / "out/redacted/sub");
       },
       [](OutputDir& o) { o.write_file("redacted/sub/a.txt", "copy"); }},
      {"the copy's own name is a link",
       [](const TempDir& d) {
         fs::create_directories(d.path() / "out/redacted");
         fs::create_symlink(d.path() / "victim/a.txt", d.path() / "out/redacted/a.txt");
       },
       [](OutputDir& o) { o.write_file("redacted/a.txt", "copy"); }},
      {"results.json is a link",
       [](const TempDir& d) {
         fs::create_symlink(d.path() / "victim/a.txt", d.path() / "out/results.json");
       },
       [](OutputDir& o) { o.write_file("results.json", "{}"); }},
      {"audit.log is a link",
       [](const TempDir& d) {
         fs::create_symlink(d.path() / "victim/a.txt", d.path() / "out/audit.log");
       },
       [](OutputDir& o) { o.append_line("audit.log", "{}\n"); }},
      {"the lock file is a link",
       [](const TempDir& d) {
         fs::create_symlink(d.path() / "victim/a.txt", d.path() / "out" / OUTPUT_LOCK_NAME);
       },
       [](OutputDir& o) { OutputLock::try_acquire(o); }},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    TempDir d;
    d.write("victim/a.txt", "original");
    fs::create_directories(d.path() / "out");
    row.plant(d);
    OutputDir out(d.str() + "/out");
    try {
      row.write(out);
      ADD_FAILURE() << "write went through";
    } catch (const OutputLinkError& e) {
      EXPECT_STREQ(e.what(), "输出路径中含有符号链接，已拒绝写入");
    }
    EXPECT_EQ(read_file(d.path() / "victim/a.txt"), "original");
    EXPECT_EQ(std::distance(fs::directory_iterator(d.path() / "victim"), fs::directory_iterator()),
              1);
  }
}

// A shard's copy is given a second name, or moved, below the output folder:
// never through a link on either side, and never leaving a temporary.
TEST(SafeWrite, PlacedFilesAreLinkedOrMovedThroughNoLink) {
  TempDir d;
  d.write("shard/c1.txt", "one");
  d.write("shard/c2.txt", "two");
  d.write("victim/a.txt", "original");
  d.write("out/redacted/c2.txt", "stale");
  fs::create_symlink(d.path() / "shard/c1.txt", d.path() / "shard/ln");
  fs::create_symlink(d.path() / "victim/a.txt", d.path() / "out/redacted/ln.txt");
  OutputDir out(d.str() + "/out");
  UniqueFd shard = open_folder(d.str() + "/shard", false);
  ASSERT_TRUE(shard.valid());

  out.place_file("redacted/c1.txt", shard.get(), "c1.txt", false);
  EXPECT_TRUE(fs::equivalent(d.path() / "out/redacted/c1.txt", d.path() / "shard/c1.txt"));
  out.place_file("redacted/c2.txt", shard.get(), "c2.txt", true);
  EXPECT_EQ(read_file(d.path() / "out/redacted/c2.txt"), "two");
  EXPECT_FALSE(fs::exists(d.path() / "shard/c2.txt"));

  EXPECT_THROW(out.place_file("redacted/x.txt", shard.get(), "ln", false), OutputWriteError);
  EXPECT_FALSE(fs::exists(d.path() / "out/redacted/x.txt"));
  for (bool move : {false, true}) {
    SCOPED_TRACE(move ? "move" : "link");
    EXPECT_THROW(out.place_file("redacted/ln.txt", shard.get(), "c1.txt", move), OutputLinkError);
    EXPECT_EQ(read_file(d.path() / "victim/a.txt"), "original");
    EXPECT_TRUE(fs::exists(d.path() / "shard/c1.txt"));
  }
  EXPECT_TRUE(temporaries_in(d.path() / "out/redacted").empty());
}

// A file standing at the name is replaced whole (its other names keep the
// old bytes); a folder standing there is refused and left as it was.
// Neither leaves a temporary file behind.
TEST(SafeWrite, ReplacesAFileButNeverAFolder) {
  TempDir d;
  OutputDir out(d.str());
  out.write_file("a/copy.txt", "old");
  fs::create_hard_link(d.path() / "a/copy.txt", d.path() / "a/other.txt");
  out.write_file("a/copy.txt", "new bytes");
  EXPECT_EQ(read_file(d.path() / "a/copy.txt"), "new bytes");
  EXPECT_EQ(read_file(d.path() / "a/other.txt"), "old");
  fs::create_directories(d.path() / "a/folder");
  d.write("a/folder/inside.txt", "kept");
  EXPECT_THROW(out.write_file("a/folder", "x"), std::runtime_error);
  EXPECT_TRUE(fs::is_directory(d.path() / "a/folder"));
  EXPECT_EQ(read_file(d.path() / "a/folder/inside.txt"), "kept");
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(d.path() / "a"))
    names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"copy.txt", "folder", "other.txt"}));
}

TEST(SafeWrite, LongNamesAndDeepPaths) {
  TempDir d;
  std::string chinese;
  for (int i = 0; i < 85; ++i) chinese += "脱";  // 255 bytes
  const std::string names[] = {std::string(251, 'n') + ".txt", chinese};
  OutputDir out(d.str() + "/out");
  for (const auto& name : names) {
    SCOPED_TRACE(name.size());
    out.write_file("redacted/" + name, "first");
    out.write_file("redacted/" + name, "second");  // replaces
    EXPECT_EQ(read_file(d.path() / "out/redacted" / name), "second");
  }
  EXPECT_TRUE(temporaries_in(d.path() / "out/redacted").empty());

  // 3,500 bytes of output path, made one level at a time.
  std::string rel = "redacted";
  while (d.str().size() + 5 + rel.size() < 3500) rel += "/" + std::string(120, 'p');
  out.write_file(rel + "/" + chinese, "deep");
  UniqueFd deep = out.open_folder_below(rel);
  ASSERT_TRUE(deep.valid());
  EXPECT_EQ(::faccessat(deep.get(), chinese.c_str(), F_OK, 0), 0);
  std::string deeper = d.str() + "/dirs";
  while (deeper.size() < 3600) deeper += "/" + std::string(150, 'q');
  ensure_dir(deeper);
  ensure_dir(deeper);  // existing is fine
  EXPECT_TRUE(open_folder(deeper, false).valid());
}

TEST(SafeWrite, RelativePathsThatLeaveTheFolderAreRefused) {
  TempDir d;
  OutputDir out(d.str() + "/out");
  for (const char* bad : {"../x.txt", "redacted/../../x.txt", "/etc/x.txt", "./x/../.."}) {
    SCOPED_TRACE(bad);
    EXPECT_THROW(out.write_file(bad, "x"), std::runtime_error);
  }
  EXPECT_FALSE(fs::exists(d.path() / "x.txt"));
}

TEST(SafeWrite, AuditLinesAreNeverTornOrGlued) {
  TempDir d;
  OutputDir out(d.str() + "/out");
  // A line left without its line feed by an earlier failure stays on its own.
  d.write("out/audit.log", "{\"ts\": \"cut");
  out.append_line("audit.log", "{\"a\": 1}\n");
  out.append_line("audit.log", "{\"a\": 2}\n");
  EXPECT_EQ(read_file(d.path() / "out/audit.log"), "{\"ts\": \"cut\n{\"a\": 1}\n{\"a\": 2}\n");

  // A write cut short by the file size limit is taken back whole.
  const std::string before = read_file(d.path() / "out/audit.log");
  pid_t child = ::fork();
  if (child == 0) {
    ::signal(SIGXFSZ, SIG_IGN);
    rlimit lim{static_cast<rlim_t>(before.size() + 4), static_cast<rlim_t>(before.size() + 4)};
    ::setrlimit(RLIMIT_FSIZE, &lim);
    try {
      OutputDir o(d.str() + "/out");
      o.append_line("audit.log", "{\"a\": 3, \"long\": \"enough to pass the limit\"}\n");
    } catch (const std::runtime_error&) {
      ::_exit(7);  // the expected failure
    }
    ::_exit(0);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 7);
  EXPECT_EQ(read_file(d.path() / "out/audit.log"), before);
}

TEST(SafeWrite, TemporaryNames) {
  struct Row {
    std::string name;
    long owner;
  } names[] = {
      {".vw-123-4.tmp", 123}, {".a.txt.vw-tmp-22849-5371", 22849},
      {".vw-123-.tmp", 0},    {"vw-123-4.tmp", 0},
      {".vw-12a-4.tmp", 0},   {"report.txt", 0},
      {".vw-tmp-5-6", 0},     {".vw-probe-77-2", 77},
      {".vw-probe-77", 0},    {".vw-0-1.tmp", 0},
  };
  for (const auto& r : names) EXPECT_EQ(temporary_owner(r.name), r.owner) << r.name;
  EXPECT_EQ(temporary_owner(temporary_name()), static_cast<long>(::getpid()));
  EXPECT_LT(temporary_name().size(), 30u);
}

// Only what a run listed in its lock file is removed after it, and only
// when the file is still a regular file of ours whose run is gone: a user's
// file with the same kind of name is never touched.
TEST(SafeWrite, LeftoverTemporariesAreRemovedOnlyWhenListed) {
  TempDir d;
  const std::string dead = std::to_string(dead_pid());
  const std::string leftover = ".vw-" + dead + "-1.tmp";
  const std::string users = ".vw-" + dead + "-2.tmp";  // same form, never listed
  for (const char* folder : {"out/", "out/redacted/sub/", "out/elsewhere/"}) {
    d.write(std::string(folder) + leftover, "x");
    d.write(std::string(folder) + users, "x");
  }
  d.write("out/redacted/.vw-1-1.tmp", "x");  // listed, but pid 1 lives
  fs::create_directories(d.path() / "out/redacted/.vw-" / (dead + "-3.tmp"));  // listed folder
  d.write("outside/" + leftover, "x");
  fs::create_symlink(d.path() / "outside", d.path() / "out/link");
  {
    OutputDir out(d.str() + "/out");
    auto lock = OutputLock::try_acquire(out);
    ASSERT_TRUE(lock.has_value());
    // What a killed run would have left in its list.
    TemporaryRegistry killed(lock->fd());
    for (const std::string& rel :
         {leftover, "redacted/sub/" + leftover, std::string("redacted/.vw-1-1.tmp"),
          "redacted/.vw-" + dead + "-3.tmp", "link/" + leftover, "../outside/" + leftover,
          std::string("redacted/sub/report.txt")})
      killed.add(rel);
    d.write("out/redacted/sub/report.txt", "the user's");
    EXPECT_EQ(TemporaryRegistry::remove_leftovers(lock->fd(), out.fd()), 2u);
    // The list is emptied: a second pass finds nothing.
    EXPECT_EQ(TemporaryRegistry::remove_leftovers(lock->fd(), out.fd()), 0u);

    // This run's own temporaries are listed as they are made.
    TemporaryRegistry mine(lock->fd());
    out.set_temporary_registry(&mine);
    out.write_file("redacted/sub/a.txt", "copy");
    out.set_temporary_registry(nullptr);
    const std::string list = read_file(d.path() / "out" / OUTPUT_LOCK_NAME);
    EXPECT_EQ(list.rfind("redacted/sub/.vw-" + std::to_string(::getpid()) + "-", 0), 0u) << list;
  }
  EXPECT_FALSE(fs::exists(d.path() / "out" / leftover));
  EXPECT_FALSE(fs::exists(d.path() / "out/redacted/sub" / leftover));
  for (const char* kept :
       {"out/redacted/.vw-1-1.tmp", "outside/", "out/elsewhere/", "out/redacted/sub/report.txt"})
    EXPECT_TRUE(fs::exists(d.path() / kept)) << kept;
  EXPECT_TRUE(fs::exists(d.path() / "out/elsewhere" / leftover));
  EXPECT_TRUE(fs::exists(d.path() / "outside" / leftover));
  EXPECT_TRUE(fs::is_directory(d.path() / "out/redacted/.vw-" / (dead + "-3.tmp")));
  for (const char* folder : {"out/", "out/redacted/sub/", "out/elsewhere/"})
    EXPECT_TRUE(fs::exists(d.path() / (std::string(folder) + users))) << folder;
}

TEST(OutputLockTest, HeldByAnotherProcess) {
  TempDir d;
  OutputDir out(d.str() + "/out");
  int ready[2], release[2];
  ASSERT_EQ(::pipe(ready), 0);
  ASSERT_EQ(::pipe(release), 0);
  pid_t child = ::fork();
  if (child == 0) {
    OutputDir o(d.str() + "/out");
    auto lock = OutputLock::try_acquire(o);
    char c = lock ? 'y' : 'n';
    (void)!::write(ready[1], &c, 1);
    (void)!::read(release[0], &c, 1);
    ::_exit(0);
  }
  char c = 0;
  ASSERT_EQ(::read(ready[0], &c, 1), 1);
  ASSERT_EQ(c, 'y');
  EXPECT_FALSE(OutputLock::try_acquire(out).has_value());
  int waits = 0, asked = 0;
  auto gave_up = OutputLock::acquire(
      out, [&] { ++waits; }, [&] { return ++asked > 2; });
  EXPECT_FALSE(gave_up.has_value());
  EXPECT_EQ(waits, 1);

  (void)!::write(release[1], "x", 1);
  ::waitpid(child, nullptr, 0);
  auto lock = OutputLock::acquire(out, [&] { ++waits; });
  EXPECT_TRUE(lock.has_value());
  EXPECT_EQ(waits, 1);  // free at once: no waiting message
  // While we hold it, a second holder in this process is refused too.
  OutputDir again(d.str() + "/out");
  EXPECT_FALSE(OutputLock::try_acquire(again).has_value());
  // Letting go removes the lock file; the next holder makes a new one.
  lock.reset();
  EXPECT_FALSE(fs::exists(d.path() / "out" / OUTPUT_LOCK_NAME));
  EXPECT_TRUE(OutputLock::try_acquire(again).has_value());
  for (int fd : {ready[0], ready[1], release[0], release[1]}) ::close(fd);
}

}  // namespace
}  // namespace veilwright
