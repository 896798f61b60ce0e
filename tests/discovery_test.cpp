/*
 * Checks how files are found: path_extension picks a name's extension, and gather_files turns
 * input folders and files into a list of absolute file paths plus their common root folder. Most
 * tests build a tree in a TempDir, call gather_files with the default config or an adjusted copy,
 * and compare the results as paths relative to the temp folder. FileList is checked on its own for
 * how it stores paths and anchors and how drop_repeats treats repeats. A forked helper drops
 * privileges so that unreadable folders can be seen in DiscoveryNotes even when the suite runs as
 * root.
 */
#include "handlers/discovery.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "core/config.h"
#include "core/folder_fd.h"
#include "core/system_error.h"
#include "tests/test_util.h"

namespace veilwright {
namespace {

using testing_util::TempDir;

// lexically_relative works on the path text alone, so the expectations hold wherever TempDir puts
// its folder.
std::vector<std::string> rel_list(const std::vector<std::string>& files, const TempDir& d) {
  std::vector<std::string> out;
  for (const auto& f : files)
    out.push_back(std::filesystem::path(f).lexically_relative(d.path()).string());
  return out;
}

TEST(Discovery, ExtensionRule) {
  struct Row {
    const char* path;
    const char* ext;
  } rows[] = {{"/a/Report.PDF", ".pdf"}, {"/a/data.tar.gz", ".gz"}, {"/a/name.", "."},
              {"/a/.env", ""},           {"/a/..env", ""},          {"/a/prod.env", ".env"},
              {"/a.b/noext", ""},        {"NOTES.TXT", ".txt"}};
  // The extension is the lower-cased text from the file name's last dot, dot included ("name."
  // gives "."). Dots in folder names never count, and leading dots start no extension, so both
  // ".env" and "..env" give none.
  for (const auto& r : rows) EXPECT_EQ(path_extension(r.path), r.ext) << r.path;
}

TEST(Discovery, WalkOrderPruningAndFileKinds) {
  TempDir d;
  // One entry per folder keeps the listing order deterministic.
  d.write("top/a.txt", "x");
  d.write("top/sub/b.md", "x");
  d.write("top/sub/deeper/c.py", "x");
  d.write("top/node_modules/skip.js", "x");
  d.write("top/Build/keep.txt", "x");
  d.write("top/other/.env", "x");
  d.write("top/other/NOTES.TXT", "x");
  d.write("top/other/image.png", "x");
  d.write("elsewhere/linked/inside.txt", "x");
  // A folder link inside the walked tree: inside.txt must not show up under top/link, so the walk
  // does not follow links to folders.
  std::filesystem::create_directory_symlink(d.path() / "elsewhere/linked", d.path() / "top/link");
  ::mkfifo((d.path() / "top/other/pipe.txt").c_str(), 0600);

  Json cfg = _default_config();
  // Folder names are matched exactly, so "build" does not prune "Build", which must still give
  // keep.txt.
  cfg["exclude_dirs"] = Json::array({"node_modules", "build"});
  auto [files, root] = gather_files({d.str() + "/top"}, cfg);
  auto rel = rel_list(files, d);
  EXPECT_EQ(root, d.str() + "/top");
  // The folder's own file comes first; every sub-folder's subtree stays together.
  ASSERT_FALSE(rel.empty());
  EXPECT_EQ(rel[0], "top/a.txt");
  // Gives the index of s, or rel.size() when s is absent; the absence checks below compare against
  // that value.
  auto pos = [&](const std::string& s) {
    return std::find(rel.begin(), rel.end(), s) - rel.begin();
  };
  // c.py right after b.md shows that a folder's own file comes before its sub-folders' files and
  // that the subtree is not split up.
  EXPECT_EQ(pos("top/sub/deeper/c.py"), pos("top/sub/b.md") + 1);
  EXPECT_LT(pos("top/other/NOTES.TXT"), static_cast<long>(rel.size()));
  EXPECT_LT(pos("top/Build/keep.txt"), static_cast<long>(rel.size()));  // case-sensitive pruning
  for (const char* absent : {"top/node_modules/skip.js", "top/other/.env", "top/other/image.png",
                             "top/link/inside.txt", "top/other/pipe.txt"})
    EXPECT_EQ(pos(absent), static_cast<long>(rel.size())) << absent;
  // The five are a.txt, b.md, c.py, keep.txt and NOTES.TXT. The FIFO, the linked folder, .env (no
  // extension) and .png (not enabled) are left out.
  EXPECT_EQ(rel.size(), 5u);
}

TEST(Discovery, RootsDuplicatesAndDirectFiles) {
  TempDir d;
  std::string a = d.write("data/a/x.txt", "x");
  std::string b = d.write("data/b.txt", "x");
  std::string nm = d.write("data/node_modules/direct.txt", "x");
  std::string png = d.write("wide/pic.png", "x");
  Json cfg = _default_config();

  // Input: folder data/a (giving x.txt), then b, a and b again. Repeats keep their first place, so
  // the result is {a, b}, and the root is data, the deepest folder holding both.
  auto [files, root] = gather_files({d.str() + "/data/a", b, a, b}, cfg);
  EXPECT_EQ(root, d.str() + "/data");
  EXPECT_EQ(files, (std::vector<std::string>{a, b}));

  // A directly given file is taken even inside an excluded folder name.
  auto direct = gather_files({nm}, cfg);
  // Exclusion by folder name applies only to folders the walk enters, not to a file named
  // directly.
  EXPECT_EQ(direct.first, std::vector<std::string>{nm});

  // A file with a disabled extension adds nothing but widens the root.
  auto widened = gather_files({b, png}, cfg);
  EXPECT_EQ(widened.first, std::vector<std::string>{b});
  // wide/ and data/ share only the temp folder, so the root widens to it even though pic.png
  // itself is not listed.
  EXPECT_EQ(widened.second, d.str());

  auto missing = gather_files({d.str() + "/nothing"}, cfg);
  EXPECT_TRUE(missing.first.empty());
  // With nothing found, the root falls back to the current directory.
  EXPECT_EQ(missing.second, std::filesystem::current_path().string());

  // Relative inputs are made absolute; "." and ".." are resolved lexically.
  auto cwd = std::filesystem::current_path();
  // The working directory belongs to the whole process, so it is set back before the checks, and
  // later tests see the original one.
  std::filesystem::current_path(d.path());
  // "data/a/../b.txt" is resolved lexically to data/b.txt and made absolute against the changed
  // directory.
  auto rel = gather_files({"data/a/../b.txt"}, cfg);
  std::filesystem::current_path(cwd);
  EXPECT_EQ(rel.first, std::vector<std::string>{b});
}

// The compact list gives back each path and anchor as added; a file listed
// again (under any anchor) keeps its first place and anchor.
TEST(Discovery, CompactFileListKeepsPathsAnchorsAndFirstOfRepeats) {
  FileList list;
  struct Added {
    const char* folder;
    const char* anchor;
    const char* name;
  } added[] = {
      {"/in", "/in", "a.txt"},       {"/in", "/in", "b.txt"},
      {"/in/sub", "/in", "c.txt"},   {"/in", "", "a.txt"},             // repeat, direct
      {"/", "", "root.txt"},         {"/in/sub", "/in/sub", "c.txt"},  // repeat
      {"/in", "/in", "中文 名.txt"}, {"/in/sub", "/in", "d.txt"},
  };
  // Eight entries are added, including two repeats of a path under different anchors; add keeps
  // all of them until drop_repeats.
  for (const auto& a : added) list.add(a.folder, a.anchor, a.name);
  ASSERT_EQ(list.size(), std::size(added));
  for (std::size_t i = 0; i < list.size(); ++i) {
    SCOPED_TRACE(i);
    // The path is folder and name joined by POSIX rules, so "/" and "root.txt" give "/root.txt"
    // with no doubled slash.
    EXPECT_EQ(list.path(i), join_path(added[i].folder, added[i].name, Platform::Posix));
    EXPECT_EQ(list.anchor(i), added[i].anchor);
  }
  // Removes the direct repeat of /in/a.txt and the /in/sub repeat of c.txt, leaving six entries in
  // their first order with their first anchors.
  list.drop_repeats();
  std::vector<std::string> kept;
  for (std::size_t i = 0; i < list.size(); ++i) kept.push_back(list.path(i) + "|" + list.anchor(i));
  EXPECT_EQ(kept,
            (std::vector<std::string>{"/in/a.txt|/in", "/in/b.txt|/in", "/in/sub/c.txt|/in",
                                      "/root.txt|", "/in/中文 名.txt|/in", "/in/sub/d.txt|/in"}));
}

TEST(Discovery, ExclusionByPathFragment) {
  TempDir d;
  d.write("Archive/docs/a.txt", "x");
  Json cfg = _default_config();
  // Lower-case "archive" excludes a path under "Archive", so fragments match regardless of case.
  cfg["exclude_paths_contains"] = Json::array({"archive"});
  EXPECT_TRUE(gather_files({d.str() + "/Archive/docs"}, cfg).first.empty());
  // An empty fragment is contained in every path, so nothing is found.
  cfg["exclude_paths_contains"] = Json::array({""});
  EXPECT_TRUE(gather_files({d.str() + "/Archive"}, cfg).first.empty());
  cfg["exclude_paths_contains"] = Json::array({"DOCS/A"});
  EXPECT_TRUE(should_exclude("/x/Docs/A.txt", cfg));
  // The path's backslashes match the fragment's slash, so the same fragment covers both path
  // styles.
  EXPECT_TRUE(should_exclude("C:\\x\\docs\\a.txt", cfg));
  cfg["exclude_paths_contains"] = Json::array({"docs\\a"});
  // A backslash in the fragment does not match the path's backslash.
  EXPECT_FALSE(should_exclude("C:\\x\\docs\\a.txt", cfg));
  cfg["include_exts"] = Json::array({"txt"});
  // The path fragment no longer matches here, yet an include_exts entry without its leading dot
  // still matches no file.
  EXPECT_TRUE(gather_files({d.str()}, cfg).first.empty());
  cfg["include_exts"] = "txt";
  // include_exts must be an array; a plain string makes gather_files throw.
  EXPECT_THROW(gather_files({d.str()}, cfg), std::runtime_error);
}

TEST(Discovery, SizeLimit) {
  TempDir d;
  std::string exact = d.write("exact", std::string(1048576, 'x'));
  std::string over = d.write("over", std::string(1048577, 'x'));
  std::string empty = d.write("empty", "");
  // The limit is in MiB: 1048576 bytes is exactly 1 MiB and passes, and one byte more is too big.
  EXPECT_FALSE(is_too_big(exact, 1));
  EXPECT_TRUE(is_too_big(over, 1));
  // A limit of 0 rejects any non-empty file but lets an empty one through.
  EXPECT_TRUE(is_too_big(exact, 0));
  EXPECT_FALSE(is_too_big(empty, 0));
  // A file that cannot be checked counts as too big.
  EXPECT_TRUE(is_too_big(d.str() + "/missing", 20));
}

TEST(Discovery, DeepTreeAndLinkLoop) {
  TempDir d;
  std::filesystem::path p = d.path() / "deep";
  // 300 nested folders make a deep walk, and bottom.txt must still be found at the bottom.
  for (int i = 0; i < 300; ++i) p /= "d";
  std::filesystem::create_directories(p);
  std::ofstream(p / "bottom.txt") << "x";
  // A link inside the tree that points back at its top; the walk must not loop through it, so only
  // one file is found.
  std::filesystem::create_directory_symlink(d.path() / "deep", d.path() / "deep/d/loop");
  auto [files, root] = gather_files({d.str() + "/deep"}, _default_config());
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(std::filesystem::path(files[0]).filename(), "bottom.txt");
}

TEST(Discovery, BrokenLinksAreListedSpecialFilesAreNot) {
  TempDir d;
  d.write("in/a.txt", "x");
  d.write("in/sub/b.txt", "x");
  std::filesystem::create_symlink(d.path() / "nowhere.txt", d.path() / "in/dangling.txt");
  std::filesystem::create_symlink(d.path() / "in/loop.txt", d.path() / "in/loop.txt");
  std::filesystem::create_symlink("/dev/zero", d.path() / "in/zero.txt");
  ::mkfifo((d.path() / "in/pipe.txt").c_str(), 0600);
  std::filesystem::create_symlink(d.path() / "in/pipe.txt", d.path() / "in/to_pipe.txt");
  std::filesystem::create_symlink(d.path() / "in/a.txt", d.path() / "in/link_to_a.txt");

  DiscoveryNotes notes;
  auto [files, root] =
      gather_files({d.str() + "/in", d.str() + "/in/sub/b.txt"}, _default_config(), &notes);
  auto rel = rel_list(files, d);
  // The entries of in/ come in listing order, which is not fixed, so they are sorted; b.txt from
  // the sub-folder is walked last and stays in place.
  std::sort(rel.begin(), rel.end() - 1);  // the sub-folder's file comes last
  // Links with a missing or looping target are listed like files. Links to /dev/zero or to a FIFO,
  // and the FIFO itself, are not.
  EXPECT_EQ(rel, (std::vector<std::string>{"in/a.txt", "in/dangling.txt", "in/link_to_a.txt",
                                           "in/loop.txt", "in/sub/b.txt"}));
  // Every file found by the walk names the input folder as its anchor.
  ASSERT_EQ(notes.anchors.size(), files.size());
  // b.txt was found by the walk before its direct mention, so it keeps the walk's anchor.
  for (const auto& a : notes.anchors) EXPECT_EQ(a, d.str() + "/in");
  EXPECT_TRUE(notes.unreadable_dirs.empty());

  // A file given directly has no anchor.
  DiscoveryNotes direct;
  gather_files({d.str() + "/in/sub/b.txt"}, _default_config(), &direct);
  EXPECT_EQ(direct.anchors, std::vector<std::string>{""});
}

// Lists `top` as an unprivileged user in a child process (root reads every
// folder) and returns the unreadable folders as "path|reason" lines.
std::string unreadable_as_nobody(const std::string& top) {
  int fds[2];
  // "pipe failed" never equals an expected output, so a failed pipe shows up as a test failure.
  if (::pipe(fds) != 0) return "pipe failed";
  pid_t child = ::fork();
  if (child == 0) {
    ::close(fds[0]);
    // Only root needs to drop privileges. The group goes first, since after setuid the process may
    // no longer change it, and exit 3 leaves the pipe empty, which fails the comparison.
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(3);
    DiscoveryNotes notes;
    auto found = gather_files({top}, _default_config(), &notes);
    // The first line is the number of files found, then one "path|reason" line for each unreadable
    // folder.
    std::string out = std::to_string(found.first.size()) + "\n";
    // The child leaves with _exit after writing, so no test-framework teardown or stdio flush runs
    // twice.
    for (const auto& u : notes.unreadable_dirs) out += u.path + "|" + u.reason + "\n";
    (void)!::write(fds[1], out.data(), out.size());
    ::_exit(0);
  }
  ::close(fds[1]);
  std::string out;
  char buf[4096];
  // The loop reads until end of file, which comes once the child exits; that requires the parent
  // to have closed its own write end first.
  for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;)
    out.append(buf, static_cast<std::size_t>(n));
  ::close(fds[0]);
  ::waitpid(child, nullptr, 0);
  return out;
}

TEST(Discovery, FoldersThatCannotBeListedAreReported) {
  TempDir d;
  d.write("in/a.txt", "x");
  d.write("in/locked/secret.txt", "x");
  d.write("in/open/b.txt", "x");
  // Full rights on the temp folder and on in/ let the unprivileged child reach the tree.
  std::filesystem::permissions(d.path(), std::filesystem::perms::all,
                               std::filesystem::perm_options::add);
  std::filesystem::permissions(d.path() / "in", std::filesystem::perms::all,
                               std::filesystem::perm_options::add);
  std::filesystem::permissions(d.path() / "in/locked", std::filesystem::perms::none);
  const std::string reason = system_error_zh(EACCES);
  // a.txt and open/b.txt are still found, and the locked folder is reported with the EACCES reason
  // from system_error_zh.
  EXPECT_EQ(unreadable_as_nobody(d.str() + "/in"), "2\n" + d.str() + "/in/locked|" + reason + "\n");
  // The input folder itself.
  std::filesystem::permissions(d.path() / "in", std::filesystem::perms::none);
  // With the input folder unreadable, nothing is found and the input folder itself is the one
  // reported.
  EXPECT_EQ(unreadable_as_nobody(d.str() + "/in"), "0\n" + d.str() + "/in|" + reason + "\n");
  std::filesystem::permissions(d.path() / "in", std::filesystem::perms::owner_all);
  // Owner rights are given back so TempDir can remove the tree.
  std::filesystem::permissions(d.path() / "in/locked", std::filesystem::perms::owner_all);
}

}  // namespace
}  // namespace veilwright
