// Handlers run in a child process: limits, deaths and the result coming back.
#include "run/isolated_handler.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <stdexcept>
#include <thread>
#include <vector>

#include "core/config.h"
#include "engine/rule_engine.h"
#include "run/handler_child.h"
#include "run/result_wire.h"
#include "run/scan.h"
#include "tests/pdf_fixture.h"
#include "tests/test_util.h"

#if defined(__SANITIZE_ADDRESS__)
// Set to 1 when AddressSanitizer is on, detected through GCC's __SANITIZE_ADDRESS__ or, on Clang,
// __has_feature; cases that depend on an address-space memory limit are skipped then, since ASan
// reserves far more virtual memory than such a limit allows.
#define UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define UNDER_ASAN 1
#endif
#endif
#ifndef UNDER_ASAN
// Any other build counts as a plain one, so the later test of UNDER_ASAN compiles everywhere.
#define UNDER_ASAN 0
#endif

namespace veilwright {
namespace {

using testing_util::read_file;
using testing_util::TempDir;
using testing_util::thrown_text;
namespace fs = std::filesystem;
using namespace std::string_literals;

// ---- handlers that misbehave the way document libraries can --------------

HandlerResult spin_forever(const HandlerInput&) {
  // volatile makes each increment a real memory write, so the compiler cannot drop this
  // side-effect-free endless loop; the child burns CPU until the 1 s CPU limit of its case ends
  // it.
  volatile std::uint64_t n = 0;
  for (;;) n = n + 1;
}

// Takes 1 MiB blocks and never frees them, so under the 64 MB limit of its case operator new
// fails; the parent must report that as a memory overrun, not as a crash.
HandlerResult allocate_without_end(const HandlerInput&) {
  std::vector<std::string*> blocks;
  for (;;) blocks.push_back(new std::string(1 << 20, 'x'));
}

// A C library's allocator: abort() when malloc fails.
HandlerResult malloc_until_abort(const HandlerInput&) {
  for (;;) {
    void* p = std::malloc(1 << 20);
    // A null from malloc leads to SIGABRT here, yet the expected text calls this a memory overrun,
    // unlike plain_abort's SIGABRT, which must be reported as a crash.
    if (!p) std::abort();
    // Writing a byte touches the block's first page, so the memory is used and not only reserved.
    static_cast<char*>(p)[0] = 1;
  }
}

HandlerResult segfault(const HandlerInput&) {
  // The default action, as in a plain build: AddressSanitizer would catch
  // the signal and exit with a report instead.
  std::signal(SIGSEGV, SIG_DFL);
  std::raise(SIGSEGV);
  return {};
}

HandlerResult plain_abort(const HandlerInput&) { std::abort(); }

// SIGINT's default action ends the child; the parent must word this as an interruption rather than
// a crash.
HandlerResult interrupted(const HandlerInput&) {
  std::raise(SIGINT);
  return {};
}

// Sleeping uses no CPU, so the CPU-time limit never fires and only the wall-clock deadline (700 ms
// in its case) ends it; the expected message shows that deadline rounded up to whole seconds, as
// >1 秒.
HandlerResult sleep_without_cpu(const HandlerInput&) {
  std::this_thread::sleep_for(std::chrono::seconds(120));
  return {};
}

// _Exit skips destructors and stdio flushing, so no result reaches the parent; exit code 3 must
// appear in the error text.
HandlerResult exit_without_result(const HandlerInput&) { std::_Exit(3); }

// Status 0 without a result is not success: the parent must report the result as incomplete.
HandlerResult exit_silently(const HandlerInput&) { std::_Exit(0); }

// Writes bytes that are no result, then ends normally.
HandlerResult garbage_on_the_pipe(const HandlerInput&) {
  std::fwrite("VWRESULT1garbage", 1, 16, stdout);
  // The flush is needed because _Exit discards stdio buffers; without it no bytes would reach the
  // parent and the case would test an empty answer instead of a malformed one.
  std::fflush(stdout);
  std::_Exit(0);
}

// 2 << 20 is 2,097,152 bytes, twice the 1 MB result cap its case sets, so the parent must refuse
// the answer as too large.
HandlerResult two_mib_copy(const HandlerInput&) {
  HandlerResult r;
  r.copy = std::string(2 << 20, 'c');
  return r;
}

// The parent must rethrow with exactly this text, multibyte characters included.
HandlerResult throws(const HandlerInput&) { throw std::runtime_error("表格损坏：boom"); }

// Fills every field with values a C-string or fixed-width encoding would lose: embedded NULs,
// bytes 0xff 0xfe that are no UTF-8, empty strings, a negative count, and optionals both set and
// unset.
HandlerResult rich_result(const HandlerInput& in) {
  HandlerResult r;
  r.findings.push_back({"EMAIL", "email", "a***@example.com", 0.85, 3, 14, "B7", "header1"});
  // Every optional left empty, so absence must survive the trip as well as presence.
  r.findings.push_back(
      {"PHONE", "phone", "", 0.0, std::nullopt, std::nullopt, std::nullopt, std::nullopt});
  // The s suffix keeps the NULs inside the literal; appending the input bytes shows the child
  // received them, NUL included.
  r.copy = "copy\0with\0NULs\xff\xfe and "s + std::string(in.bytes);
  r.notes = {"第一条说明", ""};
  r.residual_count = -7;
  r.findings[0].page = 3;
  r.findings[0].box = PixelBox{10, 20, 300, 41};
  r.text_copy = "识别\0文字"s;
  r.pages_not_recognised = 2;
  r.ocr_pages = 5;
  r.ocr_low_confidence_pages = 1;
  r.findings[0].member = "报表/2024.xlsx";
  r.parts_not_read = std::vector<std::string>{"图片.png", ""};
  return r;
}

HandlerResult scan_only_result(const HandlerInput&) {
  HandlerResult r;
  // Run with dry_run set: no copy, and a note whose NUL must not cut it short.
  r.notes = {"页面\0之后"s};
  return r;
}

// The child is this test program started again: it knows these by name.
const bool registered = [] {
  // A static initializer runs before any test, so in the restarted child this table is filled
  // before the child looks up the handler it was given; no_such_handler is absent, so the
  // unknown-handler case fails that lookup.
  const std::vector<std::pair<const char*, HandlerFunction>> handlers = {
      {"spin_forever", spin_forever},
      {"allocate_without_end", allocate_without_end},
      {"malloc_until_abort", malloc_until_abort},
      {"segfault", segfault},
      {"plain_abort", plain_abort},
      {"interrupted", interrupted},
      {"sleep_without_cpu", sleep_without_cpu},
      {"exit_without_result", exit_without_result},
      {"exit_silently", exit_silently},
      {"garbage_on_the_pipe", garbage_on_the_pipe},
      {"two_mib_copy", two_mib_copy},
      {"throws", throws},
      {"rich_result", rich_result},
      {"scan_only_result", scan_only_result},
  };
  for (const auto& [name, f] : handlers) register_child_handler(name, f);
  return true;
}();

// Compares field by field so a failure names the field; the sizes are asserted first so the
// indexing below stays in range.
void expect_same(const HandlerResult& got, const HandlerResult& want) {
  ASSERT_EQ(got.findings.size(), want.findings.size());
  for (std::size_t i = 0; i < want.findings.size(); ++i) {
    SCOPED_TRACE("finding " + std::to_string(i));
    const Finding& g = got.findings[i];
    const Finding& w = want.findings[i];
    EXPECT_EQ(g.rule_id, w.rule_id);
    EXPECT_EQ(g.type, w.type);
    EXPECT_EQ(g.preview, w.preview);
    EXPECT_EQ(g.confidence, w.confidence);
    EXPECT_EQ(g.line, w.line);
    EXPECT_EQ(g.col, w.col);
    EXPECT_EQ(g.cell, w.cell);
    EXPECT_EQ(g.part, w.part);
    EXPECT_EQ(g.member, w.member);
    EXPECT_EQ(g.page, w.page);
    EXPECT_EQ(g.box, w.box);
  }
  EXPECT_EQ(got.copy, want.copy);
  EXPECT_EQ(got.notes, want.notes);
  EXPECT_EQ(got.residual_count, want.residual_count);
  EXPECT_EQ(got.text_copy, want.text_copy);
  EXPECT_EQ(got.pages_not_recognised, want.pages_not_recognised);
  EXPECT_EQ(got.ocr_pages, want.ocr_pages);
  EXPECT_EQ(got.ocr_low_confidence_pages, want.ocr_low_confidence_pages);
  EXPECT_EQ(got.parts_not_read, want.parts_not_read);
}

// No child of this process may be left behind, running or unreaped.
void expect_no_children() {
  // waitpid(-1, ..., WNOHANG) gives -1 with ECHILD only when this process has no children at all:
  // a running child gives 0 and an unreaped one its pid. errno is cleared first so a stale ECHILD
  // cannot pass.
  errno = 0;
  EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);
  EXPECT_EQ(errno, ECHILD);
}

class IsolatedHandlerTest : public ::testing::Test {
 protected:
  // Wraps process_in_child with a fixed input (name in.pdf, the fixture bytes, engine, config,
  // package limits for 20) and the kind label PDF that opens each expected error text.
  HandlerResult run(std::string_view handler, const ParseLimits& limits, bool dry_run = false,
                    const std::atomic<bool>* stop = nullptr) {
    return process_in_child(
        handler, HandlerInput{"in.pdf", bytes_, engine_, cfg_, package_limits_for(20), dry_run},
        limits, "PDF", stop);
  }

  // The s suffix keeps the embedded NUL, so the input is 11 bytes long, not 5.
  const std::string bytes_ = "input\0bytes"s;
  const Json cfg_ = _default_config();
  // Declared after cfg_ so it is built from an already initialized config; members initialize in
  // declaration order.
  RuleEngine engine_{cfg_};
};

TEST_F(IsolatedHandlerTest, ChildOverALimitOrDeadBecomesTheFilesError) {
  struct Case {
    std::string name;
    std::string handler;
    ParseLimits limits;
    std::string error;
    // Set for cases whose memory limit works on address space, which AddressSanitizer builds
    // cannot use.
    bool needs_address_limit = false;
  };
  // ParseLimits fields as the messages show them: CPU seconds, memory MB, wall-clock deadline in
  // ms and, in the last case, a result cap in MB; e.g. {1, 256, 60000} allows 1 s of CPU, hence >1
  // 秒.
  const std::vector<Case> cases = {
      {"CPU time", "spin_forever", {1, 256, 60000}, "PDF 解析超时（>1 秒），已跳过"},
      {"memory through operator new",
       "allocate_without_end",
       {30, 64, 60000},
       "PDF 解析内存超限（>64 MB），已跳过",
       true},
      {"memory through malloc and abort",
       "malloc_until_abort",
       {30, 64, 60000},
       "PDF 解析内存超限（>64 MB），已跳过",
       true},
      {"segmentation fault",
       "segfault",
       {30, 256, 60000},
       "PDF 解析进程崩溃（信号 SIGSEGV），已跳过"},
      {"abort without a memory failure",
       "plain_abort",
       {30, 256, 60000},
       "PDF 解析进程崩溃（信号 SIGABRT），已跳过"},
      {"interrupt", "interrupted", {30, 256, 60000}, "PDF 解析被中断（信号 SIGINT），已跳过"},
      {"waiting without CPU past the deadline",
       "sleep_without_cpu",
       {30, 256, 700},
       "PDF 解析超时（>1 秒未结束），已跳过"},
      {"exit without a result",
       "exit_without_result",
       {30, 256, 60000},
       "PDF 解析进程异常退出（退出码 3），已跳过"},
      {"success without a result",
       "exit_silently",
       {30, 256, 60000},
       "PDF 解析失败：解析进程返回的结果不完整"},
      {"garbage on the pipe",
       "garbage_on_the_pipe",
       {30, 256, 60000},
       "PDF 解析失败：解析进程返回的结果不完整"},
      {"handler the child does not know",
       "no_such_handler",
       {30, 256, 60000},
       "未知的解析程序：no_such_handler"},
      {"result over the cap",
       "two_mib_copy",
       {30, 256, 60000, 1},
       "PDF 解析结果过大（>1 MB），已跳过"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.needs_address_limit && UNDER_ASAN) continue;  // no address-space limit under ASan
    const auto start = std::chrono::steady_clock::now();
    // Each case must end in an exception whose text equals the expected error exactly.
    const std::string error = thrown_text([&] { run(c.handler, c.limits); });
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(error, c.error);
    // Only a hang would come near this; the limits above end each case in
    // a few seconds.
    EXPECT_LT(took, std::chrono::seconds(45));
    // Checked after every case, so a child ended for a limit must also have been reaped.
    expect_no_children();
  }
}

TEST_F(IsolatedHandlerTest, StoppingEndsTheChildAtOnce) {
  // The flag is raised from another thread after 300 ms while the child sleeps 120 s under a 60 s
  // deadline, so only the stop can end the run within the 5 s bound below.
  std::atomic<bool> stop{false};
  std::thread stopper([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    stop = true;
  });
  const auto start = std::chrono::steady_clock::now();
  EXPECT_THROW(run("sleep_without_cpu", {30, 256, 60000}, false, &stop), RunStopped);
  const auto took = std::chrono::steady_clock::now() - start;
  // Joined before the checks so the thread never outlives the test and its reference to stop.
  stopper.join();
  EXPECT_LT(took, std::chrono::seconds(5));
  expect_no_children();
}

TEST_F(IsolatedHandlerTest, ResultComesBackExactly) {
  struct Case {
    std::string name;
    std::string handler;
    bool dry_run;
    HandlerResult expected;
  };
  // Expected values come from calling the same handlers in this process; the empty name does not
  // matter because neither handler reads it.
  const std::vector<Case> cases = {
      {"every field set, copy with NULs", "rich_result", false,
       rich_result({"", bytes_, engine_, cfg_, package_limits_for(20), false})},
      {"no copy, a note holding a NUL", "scan_only_result", true,
       scan_only_result({"", bytes_, engine_, cfg_, package_limits_for(20), true})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Default ParseLimits, so no limit interferes with the exact comparison.
    expect_same(run(c.handler, ParseLimits{}, c.dry_run), c.expected);
    expect_no_children();
  }
  // What the handler throws is thrown again in the parent, with its text.
  EXPECT_EQ(thrown_text([&] { run("throws", ParseLimits{}); }), "表格损坏：boom");
  expect_no_children();
}

TEST(ResultWire, RejectsEveryCutAndAnyTrailingByte) {
  const Json cfg = _default_config();
  RuleEngine engine(cfg);
  // An answer holding both a full result and an error text, so the decoder meets every field.
  const std::string bytes = encode_answer(
      {rich_result({"", "x", engine, cfg, package_limits_for(20), false}), "表格损坏"});
  const std::optional<ChildAnswer> back = decode_answer(bytes);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->error, "表格损坏");
  // Every strict prefix, the empty one included, must be refused, so a child cut off mid-write
  // never yields a partial result.
  for (std::size_t n = 0; n < bytes.size(); ++n) {
    SCOPED_TRACE(n);
    EXPECT_FALSE(decode_answer(std::string_view(bytes).substr(0, n)));
  }
  // One extra byte after a complete answer is refused as well.
  EXPECT_FALSE(decode_answer(bytes + "\0"s));
  // A count far beyond what the message holds is refused, not reserved.
  std::string huge = bytes;
  // Overwrites the eight bytes at offsets 9 to 16 with 0xff, the largest value eight bytes can
  // hold.
  huge.replace(9, 8, std::string(8, '\xff'));
  EXPECT_FALSE(decode_answer(huge));
}

TEST(ParseLimits, ReadFromTheConfiguration) {
  struct Case {
    std::string name;
    Json cfg;
    std::int64_t time_s, memory_mb;
  };
  // Absent keys give 120 s and 1024 MB; 2.9 is cut to 2, text is trimmed and read as a number,
  // true counts as 1, and 2147483647, the largest 32-bit signed value, is still accepted.
  const std::vector<Case> cases = {
      {"absent", Json::object(), 120, 1024},
      {"whole numbers", {{"parse_time_limit_s", 30}, {"parse_memory_limit_mb", 512}}, 30, 512},
      {"fraction cut, text with a number",
       {{"parse_time_limit_s", 2.9}, {"parse_memory_limit_mb", " 64 "}},
       2,
       64},
      {"true is one", {{"parse_time_limit_s", true}}, 1, 1024},
      {"largest", {{"parse_memory_limit_mb", 2147483647}}, 120, 2147483647},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ParseLimits l = parse_limits_from(c.cfg);
    EXPECT_EQ(l.time_s, c.time_s);
    EXPECT_EQ(l.memory_mb, c.memory_mb);
  }

  // Each must be refused: 0 and below, false, text that is no number, null, containers, 0.5
  // although 2.9 passes as 2, and 2147483648, one past the largest accepted value.
  const std::vector<std::pair<std::string, Json>> bad = {
      {"parse_time_limit_s", false},
      {"parse_time_limit_s", 0},
      {"parse_time_limit_s", -5},
      {"parse_time_limit_s", "abc"},
      {"parse_time_limit_s", nullptr},
      {"parse_memory_limit_mb", Json::array()},
      {"parse_memory_limit_mb", 0.5},
      {"parse_memory_limit_mb", 2147483648LL},
      {"parse_memory_limit_mb", Json::object()},
  };
  for (const auto& [key, value] : bad) {
    SCOPED_TRACE(key + " = " + value.dump());
    try {
      parse_limits_from(Json{{key, value}});
      ADD_FAILURE() << "accepted";
    } catch (const ConfigError& e) {
      // The message must name the offending key so the user can find it in the configuration.
      EXPECT_NE(std::string(e.what()).find(key), std::string::npos) << e.what();
    }
  }
}

// With neither key in the default tree, the values of the absent case apply unless the user sets
// them.
TEST(ParseLimits, DefaultTreeHasNoLimitKeys) {
  const Json cfg = _default_config();
  EXPECT_FALSE(cfg.contains("parse_time_limit_s"));
  EXPECT_FALSE(cfg.contains("parse_memory_limit_mb"));
}

TEST(IsolatedPdfRun, DriverParsesPdfsApartAndReportsTheirOutcome) {
  TempDir d;
  using testing_util::make_pdf;
  using testing_util::pdf_text_lines;
  std::string two_pages =
      make_pdf({pdf_text_lines({"one ab@example.com"}), pdf_text_lines({"two cd@example.com"})});
  d.write("in/good.pdf", make_pdf({pdf_text_lines({"mail ab@example.com"})}));
  std::string no_tree = two_pages;
  // Both replacements keep the length (12 and 8 bytes), so every later byte stays at its offset
  // and only the named entry changes.
  no_tree.replace(no_tree.find("/Pages 2 0 R"), 12, "/Pagez 2 0 R");
  d.write("in/no_tree.pdf", no_tree);
  std::string short_tree = two_pages;
  // The page tree now claims three pages but holds two; the file must still be scanned, with the
  // missing third page logged and treated as blank.
  short_tree.replace(short_tree.find("/Count 2"), 8, "/Count 3");
  d.write("in/short_tree.pdf", short_tree);
  const std::string out = d.str() + "/out";

  std::vector<std::string> log;
  scan_and_redact({d.str() + "/in"}, out, _default_config(), false, nullptr,
                  [&](const std::string& line) { log.push_back(line); });
  // Even a PDF that failed must leave no child behind once the run returns.
  expect_no_children();

  Json results = Json::parse(read_file(out + "/results.json"))["results"];
  std::map<std::string, Json> by_rel;
  for (const auto& r : results) by_rel[r["relpath"].get<std::string>()] = r;
  ASSERT_EQ(by_rel.size(), 3u);
  EXPECT_EQ(by_rel["good.pdf"]["status"], "scanned");
  EXPECT_EQ(by_rel["good.pdf"]["findings_count"], 1);
  EXPECT_EQ(by_rel["good.pdf"]["findings"][0]["line"], 1);
  EXPECT_EQ(read_file(out + "/redacted/good.pdf.txt"), "mail a*@example.com");
  EXPECT_EQ(by_rel["no_tree.pdf"]["status"], "error");
  EXPECT_EQ(by_rel["no_tree.pdf"]["reason"], "PDF 解析失败：无法读取页面列表（没有可读的页面）");
  // A file that failed gets no redacted copy.
  EXPECT_FALSE(fs::exists(out + "/redacted/no_tree.pdf.txt"));
  EXPECT_EQ(by_rel["short_tree.pdf"]["status"], "scanned");
  EXPECT_EQ(by_rel["short_tree.pdf"]["findings_count"], 2);
  EXPECT_NE(std::find(log.begin(), log.end(), "    有 1 页无法读取（第 3 页），按空白页处理"),
            log.end());
}

TEST(IsolatedPdfRun, AStopWhileAPdfIsInHandRecordsItAsSkipped) {
  TempDir d;
  d.write("in/a.txt", "x@example.com\n");
  d.write("in/b.pdf", testing_util::make_pdf({testing_util::pdf_text_lines({"ab@example.com"})}));
  d.write("in/c.txt", "y@example.com\n");
  std::atomic<bool> stop{false};
  // The stop comes as the PDF is announced, before its child has answered.
  ProgressCallback progress = [&](std::int64_t, std::int64_t, const std::string& path) {
    // The stop is raised when the PDF's path is announced, before its child can answer.
    if (path.size() > 4 && path.substr(path.size() - 4) == ".pdf") stop = true;
  };
  Json ret = scan_and_redact({d.str() + "/in"}, d.str() + "/out", _default_config(), false,
                             progress, nullptr, &stop);
  expect_no_children();
  EXPECT_EQ(ret["meta"]["cancelled"], true);
  Json results = Json::parse(read_file(d.str() + "/out/results.json"))["results"];
  // a.txt is done before the stop and c.txt never starts, so two records; the stopped PDF is
  // recorded as skipped with no copy.
  ASSERT_EQ(results.size(), 2u);
  EXPECT_EQ(results[0]["status"], "scanned");
  EXPECT_EQ(results[1]["relpath"], "b.pdf");
  EXPECT_EQ(results[1]["status"], "skipped");
  EXPECT_EQ(results[1]["reason"], "任务已停止，未处理完");
  EXPECT_EQ(results[1]["redacted_relpath"], nullptr);
  EXPECT_FALSE(fs::exists(d.str() + "/out/redacted/b.pdf.txt"));
}

TEST(IsolatedPdfRun, BadLimitFailsTheRunBeforeAnythingIsWritten) {
  TempDir d;
  d.write("in/a.txt", "x");
  Json cfg = _default_config();
  cfg["parse_time_limit_s"] = "abc";
  EXPECT_THROW(scan_and_redact({d.str() + "/in"}, d.str() + "/out", cfg, false), ConfigError);
  // The bad value must be rejected before the output folder is created.
  EXPECT_FALSE(fs::exists(d.path() / "out"));
}

// The children this process has now, over all its threads.
std::size_t children_now() {
  std::size_t n = 0;
  std::error_code ec;
  for (const auto& task : fs::directory_iterator("/proc/self/task", ec)) {
    std::string pids = read_file((task.path() / "children").string());
    n += static_cast<std::size_t>(std::count(pids.begin(), pids.end(), ' '));
  }
  return n;
}

TEST(IsolatedPdfRun, FourWorkersParseFourPdfsAtOnce) {
  TempDir d;
  using testing_util::make_pdf;
  using testing_util::pdf_text_lines;
  std::vector<std::string> pages;
  // 300 pages of 40 lines make each parse slow enough that all four children overlap while the
  // sampler watches.
  for (int p = 0; p < 300; ++p) {
    std::vector<std::string> lines;
    for (int l = 0; l < 40; ++l)
      lines.push_back("page " + std::to_string(p) + " line " + std::to_string(l) +
                      " some ordinary words to extract");
    pages.push_back(pdf_text_lines(lines));
  }
  const std::string pdf = make_pdf(pages);
  for (int i = 0; i < 4; ++i) d.write("in/" + std::to_string(i) + ".pdf", pdf);

  std::atomic<bool> done{false};
  std::size_t most = 0;
  // Polls every 2 ms and keeps the highest count; most is read only after join, which orders its
  // writes before that read.
  std::thread sampler([&] {
    while (!done) {
      most = std::max(most, children_now());
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  });
  RunOptions four;
  four.workers = 4;
  Json ret = scan_and_redact({d.str() + "/in"}, d.str() + "/out", _default_config(), true, nullptr,
                             nullptr, nullptr, four);
  done = true;
  sampler.join();
  EXPECT_EQ(ret["audit_record"]["scanned"], 4) << ret.dump();
  // Exactly 4: never more children than workers, and at some moment all four at once.
  EXPECT_EQ(most, 4u);
  expect_no_children();
}

}  // namespace
}  // namespace veilwright
