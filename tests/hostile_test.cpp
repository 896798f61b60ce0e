// A whole run of the command-line tool over a generated folder of hostile
// inputs: it must finish in bounded time and memory, give every damaged file
// an error record with a message, write only inside its output folder and
// leave every input as it was.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>

#include "core/hashing.h"
#include "core/json.h"
#include "tests/test_util.h"
#include "tests/zip_builder.h"

namespace veilwright {
namespace {

namespace fs = std::filesystem;
using testing_util::read_file;
using testing_util::TempDir;

// Records a SHA-256 for every regular file under root and the link text for every symlink, keyed
// by full path. A changed file, target or set of names therefore makes two snapshots differ. Other
// entries, such as folders and FIFOs, get no key.
std::map<std::string, std::string> checksums(const fs::path& root) {
  std::map<std::string, std::string> sums;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator();
       ++it) {
    if (it->is_symlink()) {
      sums[it->path().string()] = "link:" + fs::read_symlink(it->path()).string();
      // The link's own text is recorded, and recursion is turned off so the walk never passes
      // through a link to a folder. A link loop in the corpus is then read once and never walked.
      it.disable_recursion_pending();
    } else if (it->is_regular_file()) {
      sums[it->path().string()] = sha256_file(it->path().string());
    }
  }
  return sums;
}

// Runs a command (argument vector) and returns its exit status and peak
// resident memory in KiB.
std::pair<int, long> run_measured(const std::vector<std::string>& argv) {
  // Both the child and the parent use the same fork, so the measured memory is the child's alone.
  // execv does not search PATH, so argv[0] must be a full path to the program.
  pid_t pid = ::fork();
  if (pid == 0) {
    // The pointers point into argv's strings, which outlive the exec. The const_cast only meets
    // execv's signature, which takes char* const[].
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    ::execv(args[0], args.data());
    ::_exit(127);
  }
  // A child that dies on a signal, or exits 127 because execv failed, never reports 0. Every
  // caller asserts a status of 0, so either case fails the test.
  int status = 0;
  rusage usage{};
  ::wait4(pid, &status, 0, &usage);
  // wait4 fills usage for this child only. ru_maxrss is its peak resident set, which is in KiB on
  // Linux.
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, usage.ru_maxrss};
}

// The corpus script builds the hostile folder, the inputs are fingerprinted, and the tool runs
// once. The records, the inputs and the temporary folder are then checked against that run.
TEST(HostileInputs, RunFinishesWithAnErrorRecordForEveryDamagedFile) {
  TempDir d;
  const std::string in = d.str() + "/in", out = d.str() + "/out";
  std::string make = std::string("python3 '") + VEILWRIGHT_SOURCE_DIR +
                     "/tests/hostile/make_corpus.py' '" + in + "'";
  ASSERT_EQ(std::system(make.c_str()), 0);
  // This snapshot must be taken before the run so that any write into an input shows up at the
  // end.
  auto before = checksums(in);

  auto start = std::chrono::steady_clock::now();
  auto [status, max_rss_kib] = run_measured({VEILWRIGHT_CLI_PATH, "-q", "-o", out, in});
  auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  ASSERT_EQ(status, 0);
  EXPECT_LT(seconds, 240.0);  // a hang guard, not a performance figure
#if !defined(__SANITIZE_ADDRESS__)
  // 1024 × 1024 KiB sets the ceiling at 1 GiB of peak resident memory for the whole run.
  EXPECT_LT(max_rss_kib, 1024L * 1024L);  // sanitizers add their own memory
#endif

  Json results = Json::parse(read_file(out + "/results.json"))["results"];
  std::map<std::string, Json> by_name;
  // Records are keyed by relpath, so each name checked below must have a record under exactly that
  // spelling.
  for (const auto& r : results) by_name[r["relpath"].get<std::string>()] = r;

  for (const char* damaged : {"bomb.docx", "bomb.xlsx", "not_a_zip.docx", "not_a_zip.xlsx",
                              "truncated_xml.docx", "duplicates.docx", "not_a.pdf"}) {
    SCOPED_TRACE(damaged);
    ASSERT_TRUE(by_name.count(damaged));
    EXPECT_EQ(by_name[damaged]["status"], "error");
  }
  // These names carry a newline, markup characters or unusual bytes. The tool must still scan each
  // one and report it under the same name.
  for (const char* text :
       {"digits_1mb.txt", "at_1mb.txt", "dots_at_1mb.txt", "eyj_1mb.txt", "password_1mb.txt",
        "begin_1mb.txt", "begin_no_end.txt", "single_line_19mb.txt", "new\nline.txt",
        "amp&<tag>.txt", "bad\xEF\xBF\xBD\xEF\xBF\xBD.txt"}) {
    SCOPED_TRACE(text);
    ASSERT_TRUE(by_name.count(text));
    EXPECT_EQ(by_name[text]["status"], "scanned");
  }
  for (const auto& r : results) {
    SCOPED_TRACE(r["relpath"].get<std::string>());
    if (r["status"] != "scanned") {
      EXPECT_FALSE(r["reason"].get<std::string>().empty());
    }
  }
  // Links to folders are not entered, so the loop adds nothing twice.
  for (const auto& [name, r] : by_name) EXPECT_EQ(name.find("loop"), std::string::npos) << name;

  EXPECT_EQ(checksums(in), before);
  // Only in and out may exist at the top of the temporary folder, so a write that escaped the
  // output folder would leave a stray entry here.
  for (const auto& e : fs::directory_iterator(d.path()))
    EXPECT_TRUE(e.path().filename() == "in" || e.path().filename() == "out") << e.path();
  EXPECT_FALSE(fs::exists("/tmp/veilwright-abs.txt"));
}

// The same corpus with redacted PDF copies on: the damaged PDFs get no PDF
// copy but leave the run and the PDF records as they were without it.
TEST(HostileInputs, PdfCopiesLeaveTheRunAndTheRecordsAsWithoutThem) {
  TempDir d;
  const std::string in = d.str() + "/in";
  std::string make = std::string("python3 '") + VEILWRIGHT_SOURCE_DIR +
                     "/tests/hostile/make_corpus.py' '" + in + "'";
  ASSERT_EQ(std::system(make.c_str()), 0);
  auto before = checksums(in);
  std::map<std::string, std::string> status_without;
  // false must run first: the second pass compares against the statuses the first pass stored. A
  // PDF missing from the first pass reads back as an empty string and fails the comparison.
  for (const bool pdf_copy : {false, true}) {
    SCOPED_TRACE(pdf_copy ? "with PDF copies" : "without");
    const std::string out = d.str() + (pdf_copy ? "/out_pdf" : "/out");
    std::vector<std::string> argv = {VEILWRIGHT_CLI_PATH, "-q", "-o", out, in};
    // The flag goes straight after the program path, ahead of the other options.
    if (pdf_copy) argv.insert(argv.begin() + 1, "--pdf-copy");
    auto start = std::chrono::steady_clock::now();
    auto [status, max_rss_kib] = run_measured(argv);
    auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ASSERT_EQ(status, 0);
    EXPECT_LT(seconds, 240.0);  // a hang guard, not a performance figure
    Json results = Json::parse(read_file(out + "/results.json"))["results"];
    for (const auto& r : results) {
      const std::string rel = r["relpath"].get<std::string>();
      // Names shorter than four characters are skipped before substr, which keeps the suffix test
      // in range.
      if (rel.size() < 4 || rel.substr(rel.size() - 4) != ".pdf") continue;
      SCOPED_TRACE(rel);
      if (!pdf_copy) {
        status_without[rel] = r["status"].get<std::string>();
        continue;
      }
      EXPECT_EQ(r["status"], status_without[rel]);
      // A scanned PDF has its redacted copy or the reason it has none.
      EXPECT_EQ(r.contains("pdf_copy_error"),
                r["status"] == "scanned" && !r.contains("redacted_pdf_relpath"));
      if (r.contains("redacted_pdf_relpath")) {
        EXPECT_TRUE(fs::exists(out + "/" + r["redacted_pdf_relpath"].get<std::string>()));
        EXPECT_EQ(r["residual_count"], 0);
      }
    }
  }
  // An empty map would mean no PDF record was ever compared, so the test would prove nothing.
  EXPECT_FALSE(status_without.empty());
  EXPECT_EQ(checksums(in), before);
}

TEST(HostileInputs, DeepModeRefusesTheSameWordDocumentsWithTheSameMessages) {
  TempDir d;
  const std::string all = d.str() + "/all", in = d.str() + "/in";
  std::string make = "python3 '" + std::string(VEILWRIGHT_SOURCE_DIR) +
                     "/tests/hostile/make_corpus.py' '" + all + "' >/dev/null";
  ASSERT_EQ(std::system(make.c_str()), 0);
  fs::create_directories(in);
  // Only the Word files are copied in, so both modes judge the same set of documents.
  for (const auto& e : fs::directory_iterator(all))
    if (e.is_regular_file() && e.path().extension() == ".docx")
      fs::copy_file(e.path(), in + "/" + e.path().filename().string());

  std::map<std::string, std::map<std::string, Json>> by_mode;
  for (const char* mode : {"default", "deep"}) {
    const std::string out = d.str() + "/out_" + mode;
    std::vector<std::string> argv = {VEILWRIGHT_CLI_PATH, "-q", "-o", out, in};
    if (std::string(mode) == "deep") argv.insert(argv.begin() + 1, "--deep");
    ASSERT_EQ(run_measured(argv).first, 0) << mode;
    const Json results = Json::parse(read_file(out + "/results.json"));
    for (const auto& r : results["results"]) by_mode[mode][r["relpath"].get<std::string>()] = r;
  }
  // At least five documents keeps the comparison meaningful if the corpus shrinks.
  ASSERT_GE(by_mode["default"].size(), 5u);
  for (const auto& [name, normal] : by_mode["default"]) {
    SCOPED_TRACE(name);
    // A name missing from the deep run yields a null record here, so its status check fails rather
    // than being skipped.
    const Json& deep = by_mode["deep"][name];
    EXPECT_EQ(deep["status"], normal["status"]);
    EXPECT_EQ(deep["reason"], normal["reason"]);
    if (normal["status"] == "scanned") {
      EXPECT_EQ(deep["residual_count"], 0);
    }
  }
}

// Small Word and Excel files whose zip records claim sizes or places the
// file cannot hold: each is refused at once, in default and deep mode, and
// the run stays small and quick (one such file once cost 4 GB and 17 s).
TEST(HostileInputs, ClaimedSizesBeyondTheFileCostNeitherMemoryNorTime) {
  using testing_util::ZipClaim;
  TempDir d;
  const std::string in = d.str() + "/in";
  const fs::path corpus = fs::path(VEILWRIGHT_SOURCE_DIR) / "tests" / "fuzz" / "corpus";
  // Each seed package is paired with the entry whose zip record will carry the false claim.
  const struct {
    const char* ext;
    std::string bytes;
    const char* entry;
  } packages[] = {{".docx", read_file(corpus / "docx" / "small.docx"), "_rels/.rels"},
                  {".xlsx", read_file(corpus / "xlsx" / "small.xlsx"), "xl/workbook.xml"}};
  // Each row names a record field and the value written into it. 300u << 20 is 300 MiB and 1ull <<
  // 40 is 1 TiB, both far beyond the small seed files.
  const struct {
    const char* name;
    ZipClaim claim;
    std::uint64_t value;
  } claims[] = {
      {"compressed", ZipClaim::compressed_size, 0xFFFFFFA2},
      {"central-compressed", ZipClaim::central_compressed_size, 0xFFFFFFA2},
      {"uncompressed", ZipClaim::uncompressed_size, 0xFFFFFFA2},
      {"uncompressed-300m", ZipClaim::uncompressed_size, 300u << 20},
      {"offset", ZipClaim::local_offset, 0xFFFFFFA2},
      {"local-extra", ZipClaim::local_extra_length, 0xFFFF},
      {"zip64-compressed", ZipClaim::zip64_compressed_size, 0xFFFFFFFFFFFFFFA2},
      {"zip64-offset", ZipClaim::zip64_local_offset, 1ull << 40},
      {"entry-count", ZipClaim::entry_count, 0xFFFF},
  };
  // Two packages times nine claims gives 18 input files.
  std::size_t files = 0;
  for (const auto& p : packages)
    for (const auto& c : claims) {
      d.write(std::string("in/") + c.name + p.ext,
              testing_util::with_claim(p.bytes, p.entry, c.claim, c.value));
      ++files;
    }

  for (const bool deep : {false, true}) {
    SCOPED_TRACE(deep ? "deep" : "default");
    const std::string out = d.str() + (deep ? "/out_deep" : "/out");
    std::vector<std::string> argv = {VEILWRIGHT_CLI_PATH, "-q", "-j", "1", "-o", out, in};
    if (deep) argv.insert(argv.begin() + 1, "--deep");
    const auto start = std::chrono::steady_clock::now();
    auto [status, max_rss_kib] = run_measured(argv);
    const auto seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ASSERT_EQ(status, 0);
    // The time bound grows with the file count: 18 files allow 54 seconds.
    EXPECT_LT(seconds, 3.0 * static_cast<double>(files));
#if !defined(__SANITIZE_ADDRESS__)
    // 200 × 1024 KiB sets the ceiling at 200 MiB of peak resident memory.
    EXPECT_LT(max_rss_kib, 200L * 1024L);
#endif
    const Json results = Json::parse(read_file(out + "/results.json"))["results"];
    // Every crafted file must produce exactly one record, which rules out files skipped without a
    // record.
    EXPECT_EQ(results.size(), files);
    for (const auto& r : results) {
      SCOPED_TRACE(r["relpath"].get<std::string>());
      EXPECT_EQ(r["status"], "error");
      const std::string reason = r["reason"].get<std::string>();
      // The reason must contain the expected word for a damaged file. It must not name the package
      // entry that carried the false claim.
      EXPECT_NE(reason.find("损坏"), std::string::npos) << reason;
      EXPECT_EQ(reason.find("rels"), std::string::npos) << reason;
      EXPECT_EQ(reason.find("workbook"), std::string::npos) << reason;
    }
  }
}

}  // namespace
}  // namespace veilwright
