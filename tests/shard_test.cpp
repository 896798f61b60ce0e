// Shards of one job (--files-from, --root, --shard) and their merge, run as
// real processes, with GNU parallel as the scheduler.
#include "run/shard.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <map>
#include <set>

#include "cli/file_list.h"
#include "core/json.h"
#include "tests/docx_fixture.h"
#include "tests/pdf_fixture.h"
#include "tests/test_util.h"
#include "tests/xlsx_fixture.h"

namespace veilwright {
namespace {

namespace fs = std::filesystem;
using testing_util::read_file;
using testing_util::TempDir;

// Result of one shell run: the exit status (-1 if the shell did not exit normally), captured
// standard output and captured standard error.
struct Outcome {
  int status;
  std::string out;
  std::string err;
};

// Runs a shell command in `cwd`; "CLI" stands for the tool's path.
Outcome sh(const std::string& cwd, std::string cmd) {
  // Each occurrence of CLI becomes the single-quoted tool path, so a path with spaces survives the
  // shell.
  for (std::size_t p; (p = cmd.find("CLI")) != std::string::npos;)
    cmd.replace(p, 3, std::string("'") + VEILWRIGHT_CLI_PATH + "'");
  const std::string err_file = cwd + "/.stderr";
  // popen captures only standard output. Standard error therefore goes to a file in cwd, which is
  // read and deleted after pclose.
  FILE* p = ::popen(("cd '" + cwd + "' && " + cmd + " 2>'" + err_file + "'").c_str(), "r");
  std::string out;
  std::array<char, 4096> buf;
  for (std::size_t n; (n = std::fread(buf.data(), 1, buf.size(), p)) > 0;)
    out.append(buf.data(), n);
  const int st = ::pclose(p);
  // WIFEXITED is false when the shell ended by a signal. That case is reported as -1, so it never
  // matches an expected exit code.
  Outcome o{WIFEXITED(st) ? WEXITSTATUS(st) : -1, out, read_file(err_file)};
  fs::remove(err_file);
  return o;
}

// Drops every line containing any of the keys, so volatile lines can be removed before two reports
// are compared. Each kept line gets a trailing newline: "a\nb" with key "b" gives "a\n", and a
// last line with no terminator gains one. Both sides of a comparison are normalised the same way.
std::string without_lines_holding(const std::string& text, const std::vector<std::string>& keys) {
  std::string out;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(start, end - start);
    bool drop = false;
    for (const auto& k : keys) drop = drop || line.find(k) != std::string::npos;
    if (!drop) out += line + "\n";
    start = end + 1;
  }
  return out;
}

// Every file below `root` (relative path -> bytes).
std::map<std::string, std::string> files_below(const fs::path& root) {
  std::map<std::string, std::string> out;
  // A missing root yields an empty map, which the --move checks rely on.
  if (!fs::exists(root)) return out;
  for (const auto& e : fs::recursive_directory_iterator(root))
    if (e.is_regular_file()) out[fs::relative(e.path(), root).string()] = read_file(e.path());
  return out;
}

TEST(Shards, SpecsAndTheStableSplit) {
  struct Row {
    const char* text;
    bool ok;
  };
  // By these rows, a valid spec is k/n with 1 <= k <= n. The rows reject zero, k above n, a sign,
  // a space, an extra part, non-digits and the empty string.
  for (const Row& row : std::vector<Row>{{"1/1", true},
                                         {"3/4", true},
                                         {"4/4", true},
                                         {"0/4", false},
                                         {"5/4", false},
                                         {"1/0", false},
                                         {"-1/4", false},
                                         {"1 /4", false},
                                         {"1/4/2", false},
                                         {"a/b", false},
                                         {"14", false},
                                         {"", false}}) {
    SCOPED_TRACE(row.text);
    EXPECT_EQ(parse_shard(row.text).has_value(), row.ok);
  }
  // A parsed spec prints back in its input form.
  EXPECT_EQ(shard_text(*parse_shard("3/4")), "3/4");
  // The split is part of a job's contract between machines and versions: a
  // change here would send files to other shards than a running job expects.
  EXPECT_EQ(shard_of("docs/a.txt", 4), 1u);
  EXPECT_EQ(shard_of("报告/2024 Q1.xlsx", 7), 1u);
  EXPECT_EQ(shard_of("x/y/z.pdf", 7), 6u);
  EXPECT_EQ(shard_of("a", 3), 2u);
  // 4000 paths spread over 37 folders must reach all 4 shards, numbered from 1. Each shard must
  // get more than 850, which is 15% below the even share of 1000.
  std::map<std::size_t, int> counts;
  for (int i = 0; i < 4000; ++i)
    ++counts[shard_of("d" + std::to_string(i % 37) + "/f" + std::to_string(i), 4)];
  ASSERT_EQ(counts.size(), 4u);
  for (const auto& [k, n] : counts) {
    EXPECT_GE(k, 1u);
    EXPECT_LE(k, 4u);
    EXPECT_GT(n, 850) << "shard " << k;
  }
}

TEST(Shards, FileListsByLineOrByNul) {
  struct Row {
    const char* name;
    std::string text;
    bool null;
    std::vector<std::string> want;
  };
  // Line mode strips a trailing CR and drops blank lines. NUL mode splits only on NUL, so a line
  // feed stays part of a name and the empty entry from the last two NULs is dropped. The NUL row
  // is built with an explicit length of 7, because a literal without it would stop at the first
  // NUL.
  const std::vector<Row> rows = {
      {"lines", "a.txt\n/x/b c.txt\n", false, {"a.txt", "/x/b c.txt"}},
      {"crlf and blank lines", "a\r\n\r\n\nb", false, {"a", "b"}},
      {"nul keeps line feeds in names", std::string("a\nb\0c\0\0", 7), true, {"a\nb", "c"}},
      {"empty", "", false, {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(split_file_list(row.text, row.null), row.want);
  }
}

// A tree of a few thousand mixed files: texts with and without items, Word,
// Excel and PDF files, broken documents (errors) and files too big (skipped).
void write_mixed_tree(const TempDir& d) {
  for (int i = 0; i < 1500; ++i) {
    // Files spread over 23 folders. Every fifth file goes one level deeper, into a folder whose
    // name has non-ASCII characters and a space, so paths like these are exercised across shards.
    const std::string dir = "in/d" + std::to_string(i % 23) + (i % 5 == 0 ? "/深 层" : "");
    // i % 3 picks the content: an email address, a digit string for the phone rule, or text with
    // nothing to find.
    const std::string text = i % 3 == 0   ? "mail user" + std::to_string(i) + "@example.com\n"
                             : i % 3 == 1 ? "call 1380013" + std::to_string(1000 + i) + "\n"
                                          : "nothing here " + std::to_string(i) + "\n";
    d.write(dir + "/f" + std::to_string(i) + ".txt", text);
  }
  namespace tu = testing_util;
  // Twelve Word files and twelve PDFs, each carrying one email address.
  for (int i = 0; i < 12; ++i) {
    d.write("in/docs/w" + std::to_string(i) + ".docx",
            tu::docx_bytes(tu::para(tu::run("write to w" + std::to_string(i) + "@example.com"))));
    d.write("in/docs/p" + std::to_string(i) + ".pdf",
            tu::make_pdf({tu::pdf_text_lines({"contact p" + std::to_string(i) + "@example.com"})}));
  }
  for (int i = 0; i < 6; ++i)
    tu::write_xlsx(d.str() + "/in/sheets/t" + std::to_string(i) + ".xlsx",
                   tu::phone_column_workbook());
  // These two files are malformed, so the scan records them as errors.
  d.write("in/docs/broken1.docx", "not a zip");
  d.write("in/sheets/broken2.xlsx", "PK but no");
  // 1100 KiB is over the 1 MB set by max_file_mb, whether a megabyte counts 10^6 or 2^20 bytes, so
  // this file is recorded as skipped. The tree then holds 1500 + 24 + 6 + 3 = 1533 files.
  d.write("in/big/huge.txt", std::string(1100 * 1024, 'x'));
  d.write("cfg.json", R"({"max_file_mb": 1})");
}

TEST(Shards, ParallelShardsMergeIntoTheSingleRun) {
  // The test is skipped, not failed, when GNU parallel is absent.
  if (sh("/", "command -v parallel >/dev/null").status != 0) GTEST_SKIP() << "GNU parallel missing";
  TempDir d;
  write_mixed_tree(d);
  fs::create_directories(d.path() / "single");
  fs::create_directories(d.path() / "merge");
  // find with "$PWD/in" writes absolute, NUL-terminated paths. The runs read them with --null and
  // place them under --root.
  ASSERT_EQ(sh(d.str(), "find \"$PWD/in\" -type f -print0 > list").status, 0);
  // The single run and every shard share this configuration, list and root, so only --shard tells
  // them apart.
  const std::string common = "-q -c ../cfg.json --files-from ../list --null --root ../in";

  Outcome single = sh(d.str() + "/single", "CLI " + common + " --sarif out/results.sarif -o out");
  ASSERT_EQ(single.status, 0) << single.err;
  // parallel puts each of 1 2 3 4 in place of {}, giving four concurrent runs with their own
  // output folders s1 to s4.
  Outcome shards = sh(d.str() + "/merge", "parallel -j4 CLI " + common +
                                              " --shard {}/4 --sarif s{}/results.sarif -o s{} "
                                              "::: 1 2 3 4");
  ASSERT_EQ(shards.status, 0) << shards.err;
  // The shards are passed out of order, so the merged output must not depend on argument order.
  Outcome merged = sh(d.str() + "/merge", "CLI merge -q -o out s3 s1 s4 s2");
  ASSERT_EQ(merged.status, 0) << merged.err;

  // Every shard took a part, and each says which.
  std::int64_t sum = 0;
  for (int k = 1; k <= 4; ++k) {
    const Json r =
        Json::parse(read_file(d.path() / "merge" / ("s" + std::to_string(k)) / "results.json"));
    EXPECT_EQ(r["meta"]["shard"], std::to_string(k) + "/4");
    // 1533 files split evenly give about 383 per shard, so 200 is a loose lower bound.
    EXPECT_GT(r["meta"]["files_discovered"].get<std::int64_t>(), 200);
    sum += r["meta"]["files_discovered"].get<std::int64_t>();
  }
  const std::string one = read_file(d.path() / "single/out/results.json");
  const std::string all = read_file(d.path() / "merge/out/results.json");
  Json one_j = Json::parse(one), all_j = Json::parse(all);
  // The shards' counts must add up to the single run's, so no file was lost or counted twice.
  EXPECT_EQ(sum, one_j["meta"]["files_discovered"].get<std::int64_t>());
  EXPECT_FALSE(one_j["meta"].contains("shard"));
  EXPECT_EQ(all_j["meta"]["merged_shards"], 4);
  // The tree gives every kind of record.
  std::set<std::string> statuses;
  for (const Json& e : one_j["results"]) statuses.insert(e["status"].get<std::string>());
  EXPECT_EQ(statuses, (std::set<std::string>{"scanned", "skipped", "error"}));

  // The records are the single run's, entries byte for byte.
  for (Json* j : {&one_j, &all_j}) {
    (*j)["meta"].erase("generated_at");
    (*j)["meta"].erase("merged_shards");
  }
  // Once the generation time and the merge count are dropped, the merged JSON must equal the
  // single run's.
  EXPECT_EQ(one_j, all_j);
  // The raw text is compared from the results array onward, so the formatting matches too, not
  // just the parsed values.
  EXPECT_EQ(one.substr(one.find("\"results\": [")), all.substr(all.find("\"results\": [")));
  // Lines holding the given key are dropped from both HTML reports before comparing, and
  // endTimeUtc lines from both SARIF files.
  EXPECT_EQ(without_lines_holding(read_file(d.path() / "single/out/report.html"), {"生成时间"}),
            without_lines_holding(read_file(d.path() / "merge/out/report.html"), {"生成时间"}));
  EXPECT_EQ(without_lines_holding(read_file(d.path() / "single/out/results.sarif"), {"endTimeUtc"}),
            without_lines_holding(read_file(d.path() / "merge/out/results.sarif"), {"endTimeUtc"}));

  // The same copies, linked from the shards rather than written again.
  const auto want = files_below(d.path() / "single/out/redacted");
  // More than 1000 redacted copies, so the comparison covers most of the tree.
  EXPECT_GT(want.size(), 1000u);
  EXPECT_EQ(files_below(d.path() / "merge/out/redacted"), want);
  struct stat st {};
  ASSERT_EQ(::stat((d.str() + "/merge/out/redacted/docs/w0.docx").c_str(), &st), 0);
  // A link count of 2 means the merged copy and one shard's copy share an inode: the merge linked
  // the file instead of writing it again.
  EXPECT_EQ(st.st_nlink, 2u);

  // One audit line for the merged run, the shards' lines beside it.
  const Json audit = Json::parse(read_file(d.path() / "merge/out/audit.log"));
  EXPECT_EQ(audit["merged_shards"], 4);
  EXPECT_EQ(audit["files_discovered"], sum);
  EXPECT_EQ(audit["files_from"]["entries"], sum);
  // Input came only from --files-from, so the input list is empty and the entries count equals the
  // discovered total.
  EXPECT_EQ(audit["input"], Json::array());
  const std::string beside = read_file(d.path() / "merge/out/shards-audit.log");
  // Four lines, one per shard.
  EXPECT_EQ(std::count(beside.begin(), beside.end(), '\n'), 4);
  EXPECT_NE(beside.find("\"shard\": \"3/4\""), std::string::npos);
}

TEST(Shards, MergeRefusesWhatIsNotOneJobAndWritesNothing) {
  TempDir d;
  // Twelve text files over three folders, each with one email address.
  for (int i = 0; i < 12; ++i)
    d.write("in/sub" + std::to_string(i % 3) + "/f" + std::to_string(i) + ".txt",
            "mail a" + std::to_string(i) + "@example.com\n");
  d.write("salt.json", R"({"salt": "another salt"})");
  struct Made {
    const char* dir;
    const char* args;
  };
  // Each output differs from s1 and s2 in one respect: salt, mode, root or shard count. plain is a
  // run without --shard.
  for (const Made& m : std::vector<Made>{{"s1", "--shard 1/2"},
                                         {"s2", "--shard 2/2"},
                                         {"salt2", "-c salt.json --shard 2/2"},
                                         {"mirror2", "--mode mirror --shard 2/2"},
                                         {"root2", "--root . --shard 2/2"},
                                         {"three2", "--shard 2/3"},
                                         {"plain", ""}}) {
    Outcome o = sh(d.str(), std::string("CLI -q ") + m.args + " -o " + m.dir + " in");
    ASSERT_EQ(o.status, 0) << m.dir << ": " << o.err;
  }
  // A run without --shard writes no shard.records, which the first refusal row depends on.
  EXPECT_FALSE(fs::exists(d.path() / "plain/shard.records"));
  fs::create_directories(d.path() / "empty");
  // A shard folder whose results a later run without --shard replaced.
  ASSERT_EQ(sh(d.str(), "cp -r s2 rerun2 && sleep 1 && CLI -q -o rerun2 in").status, 0);

  struct Row {
    const char* name;
    const char* dirs;
    const char* message;  // with the folder it names
  };
  // Each row expects exit status 2 and an error containing the given text, which ends with the
  // folder it objects to.
  const std::vector<Row> rows = {
      {"not a shard output", "s1 plain", "不是分片输出（没有可读的 shard.records）：plain"},
      {"an empty folder", "empty s1", "不是分片输出（没有可读的 shard.records）：empty"},
      {"a missing folder", "s1 nowhere", "：nowhere"},
      {"records replaced since", "s1 rerun2", "不属于同一次运行）：rerun2"},
      {"another salt", "s1 salt2", "盐值（salt）与 s1 不同：salt2"},
      {"another configuration", "s1 mirror2", "配置哈希与 s1 不同：mirror2"},
      {"another input root", "s1 root2", "输入根目录与 s1 不同：root2"},
      {"another shard count", "s1 three2", "分片数与 s1 不同：three2"},
      {"a repeated shard", "s1 s1 s2", "分片 1/2 重复：s1 与 s1"},
      {"a missing shard", "s2", "缺少分片 1/2"},
      {"the output among the shards", "s1 s2 --out s2", "输出目录不能是分片目录"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string args = row.dirs;
    // The row that names its own --out must not also get -o out.
    const bool own_out = args.find("--out") != std::string::npos;
    Outcome o = sh(d.str(), "CLI merge " + (own_out ? "" : std::string("-o out ")) + args);
    EXPECT_EQ(o.status, 2) << o.err;
    EXPECT_NE(o.err.find(row.message), std::string::npos) << o.err;
    // No output folder may appear, and no SARIF file may appear inside s2, which was made without
    // --sarif. A refused merge thus writes nothing anywhere.
    EXPECT_FALSE(fs::exists(d.path() / "out"));
    EXPECT_FALSE(fs::exists(d.path() / "s2/results.sarif"));
  }
  // The same shards of one job do merge.
  Outcome ok = sh(d.str(), "CLI merge -q -o out s2 s1");
  // Shard order does not matter, and the two halves together give all 12 records.
  EXPECT_EQ(ok.status, 0) << ok.err;
  EXPECT_EQ(Json::parse(read_file(d.path() / "out/results.json"))["results"].size(), 12u);
  // With --move the copies leave the shard folders for the merged one.
  Outcome moved = sh(d.str(), "CLI merge -q --move -o moved s1 s2");
  EXPECT_EQ(moved.status, 0) << moved.err;
  // The moved copies match those the earlier merge produced. Afterward the shard folders hold
  // none.
  EXPECT_EQ(files_below(d.path() / "moved/redacted"), files_below(d.path() / "out/redacted"));
  EXPECT_EQ(files_below(d.path() / "moved/redacted").size(), 12u);
  EXPECT_TRUE(files_below(d.path() / "s1/redacted").empty());
  EXPECT_TRUE(files_below(d.path() / "s2/redacted").empty());
}

TEST(Shards, ScaleOutFilesParse) {
  const std::string dir = std::string(VEILWRIGHT_SOURCE_DIR) + "/docs/scale";
  // bash -n only checks the script's syntax; nothing runs.
  EXPECT_EQ(sh(dir, "bash -n slurm.sh").status, 0);
  Outcome yaml = sh(dir,
                    "python3 -c \"import yaml; j = yaml.safe_load(open('job.yaml')); "
                    "print(j['kind'], j['\\x73pec']['completionMode'])\"");
  EXPECT_EQ(yaml.status, 0) << yaml.err;
  // The YAML must load, and its kind and completion mode must be exactly the two words printed
  // here.
  EXPECT_EQ(yaml.out, "Job Indexed\n");
  // Every instruction of the Dockerfile is one the format knows, from the
  // image the package is built for.
  const std::string docker = read_file(dir + "/Dockerfile");
  EXPECT_NE(docker.find("FROM debian:bookworm-slim\n"), std::string::npos);
  // Scans the Dockerfile line by line. Blank lines, comments and lines following one that ends in
  // a backslash are skipped. Every other line's first word must be in the allowed set.
  std::size_t start = 0;
  bool continued = false;
  while (start < docker.size()) {
    std::size_t end = docker.find('\n', start);
    if (end == std::string::npos) end = docker.size();
    const std::string line = docker.substr(start, end - start);
    start = end + 1;
    if (!continued && !line.empty() && line[0] != '#') {
      const std::string word = line.substr(0, line.find(' '));
      EXPECT_TRUE((std::set<std::string>{"FROM", "COPY", "RUN", "WORKDIR", "ENTRYPOINT", "ENV"})
                      .count(word))
          << line;
    }
    // Set after the check, so it applies to the next line.
    continued = !line.empty() && line.back() == '\\';
  }
}

}  // namespace
}  // namespace veilwright
