// What parsing in a child process costs: the spreadsheet handler over a
// folder of 1,000 small workbooks (a sheet of 30 rows by 6 columns with
// phone numbers, addresses and plain text), once called directly and once
// through process_in_child, and the whole run over the same folder for the
// share that the handler has in it.
//
// A child is this program started again, so its cost should not grow with
// the parent's resident memory; the argument is extra resident memory (MiB)
// the benchmark holds while it runs, to stand in for a window process.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "core/config.h"
#include "core/text_file.h"
#include "engine/rule_engine.h"
#include "handlers/pdf/pdf.h"
#include "handlers/xlsx/xlsx.h"
#include "run/handler_child.h"
#include "run/isolated_handler.h"
#include "run/scan.h"
#include "tests/pdf_fixture.h"
#include "tests/xlsx_fixture.h"

namespace {

namespace fs = std::filesystem;
namespace tu = veilwright::testing_util;

constexpr int kWorkbooks = 1000;

struct SmallBooks {
  fs::path dir;
  std::vector<std::string> paths;
  std::vector<std::string> bytes;
  ~SmallBooks() {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
};

std::string workbook_rows(int seed) {
  std::string rows = tu::row(1, tu::text_cell("A1", "姓名") + tu::text_cell("B1", "电话") +
                                    tu::text_cell("C1", "邮箱") + tu::text_cell("D1", "金额") +
                                    tu::text_cell("E1", "备注") + tu::text_cell("F1", "地址"));
  for (int r = 2; r <= 30; ++r) {
    const std::string n = std::to_string(r);
    const std::string phone = "138" + std::to_string(10000000 + (seed * 31 + r) % 89999999);
    rows += tu::row(r, tu::text_cell("A" + n, "客户" + n) + tu::num_cell("B" + n, phone) +
                           tu::text_cell("C" + n, "user" + n + "@example.com") +
                           tu::num_cell("D" + n, std::to_string(r * 17 + seed)) +
                           tu::text_cell("E" + n, "第 " + n + " 行的备注文字") +
                           tu::text_cell("F" + n, "北京市海淀区某路 " + n + " 号"));
  }
  return tu::sheet_data(rows);
}

const SmallBooks& books() {
  static SmallBooks b = [] {
    SmallBooks b;
    b.dir = fs::temp_directory_path() / ("vw-isolation-bench-" + std::to_string(getpid()));
    fs::create_directories(b.dir / "in");
    for (int i = 0; i < kWorkbooks; ++i) {
      tu::WorkbookFixture book;
      book.sheets.push_back({"名单", workbook_rows(i), ""});
      const std::string path = (b.dir / "in" / ("book" + std::to_string(i) + ".xlsx")).string();
      tu::write_xlsx(path, book);
      b.paths.push_back(path);
      b.bytes.push_back(veilwright::read_file_bytes(path));
    }
    return b;
  }();
  return b;
}

// Resident memory the parent holds during the benchmark, touched page by page.
std::vector<char> ballast(benchmark::State& state) {
  std::vector<char> v(static_cast<std::size_t>(state.range(0)) << 20);
  for (std::size_t i = 0; i < v.size(); i += 4096) v[i] = 1;
  return v;
}

void run_handlers(benchmark::State& state, bool isolated) {
  const SmallBooks& b = books();
  const std::vector<char> held = ballast(state);
  const veilwright::Json cfg = veilwright::_default_config();
  const veilwright::RuleEngine engine(cfg);
  const veilwright::ParseLimits limits;
  std::size_t findings = 0;
  for (auto _ : state) {
    findings = 0;
    for (int i = 0; i < kWorkbooks; ++i) {
      veilwright::HandlerInput in{
          b.paths[i], b.bytes[i], engine, cfg, veilwright::package_limits_for(20), false};
      veilwright::HandlerResult r = isolated
                                        ? veilwright::process_in_child(".xlsx", in, limits, "Excel")
                                        : veilwright::process_xlsx(in);
      findings += r.findings.size();
    }
  }
  state.counters["files_per_s"] =
      benchmark::Counter(kWorkbooks, benchmark::Counter::kIsIterationInvariantRate);
  state.counters["findings"] = static_cast<double>(findings);
}

void BM_Xlsx1000SmallDirect(benchmark::State& state) { run_handlers(state, false); }
void BM_Xlsx1000SmallInChild(benchmark::State& state) { run_handlers(state, true); }
BENCHMARK(BM_Xlsx1000SmallDirect)->Arg(0)->Arg(256)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Xlsx1000SmallInChild)->Arg(0)->Arg(256)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same for PDFs, which the run parses apart: 200 two-page documents.
void run_pdfs(benchmark::State& state, bool isolated) {
  std::vector<std::string> pdfs;
  for (int i = 0; i < 200; ++i)
    pdfs.push_back(
        tu::make_pdf({tu::pdf_text_lines({"客户 " + std::to_string(i),
                                          "mail user" + std::to_string(i) + "@example.com"}),
                      tu::pdf_text_lines({"tel 1381234" + std::to_string(1000 + i)})}));
  const std::vector<char> held = ballast(state);
  const veilwright::Json cfg = veilwright::_default_config();
  const veilwright::RuleEngine engine(cfg);
  const veilwright::ParseLimits limits;
  for (auto _ : state) {
    for (const std::string& pdf : pdfs) {
      veilwright::HandlerInput in{"a.pdf", pdf, engine, cfg, veilwright::package_limits_for(20),
                                  false};
      veilwright::HandlerResult r = isolated
                                        ? veilwright::process_in_child(".pdf", in, limits, "PDF")
                                        : veilwright::process_pdf(in);
    }
  }
  state.counters["files_per_s"] = benchmark::Counter(static_cast<double>(pdfs.size()),
                                                     benchmark::Counter::kIsIterationInvariantRate);
}

void BM_Pdf200SmallDirect(benchmark::State& state) { run_pdfs(state, false); }
void BM_Pdf200SmallInChild(benchmark::State& state) { run_pdfs(state, true); }
BENCHMARK(BM_Pdf200SmallDirect)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Pdf200SmallInChild)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

// What a child costs before it parses anything: started, loaded, given a
// request, its rule engine built and an empty result read back. The handler
// does nothing, so the time per call is the start-up alone.
veilwright::HandlerResult do_nothing(const veilwright::HandlerInput&) { return {}; }
const bool registered = veilwright::register_child_handler("bench-nothing", do_nothing);

void BM_ChildStartUp(benchmark::State& state) {
  const veilwright::Json cfg = veilwright::_default_config();
  const veilwright::RuleEngine engine(cfg);
  const veilwright::ParseLimits limits;
  for (auto _ : state) {
    veilwright::HandlerInput in{"a.pdf", "", engine, cfg, veilwright::package_limits_for(20),
                                false};
    veilwright::HandlerResult r = veilwright::process_in_child("bench-nothing", in, limits, "PDF");
  }
}
BENCHMARK(BM_ChildStartUp)->Unit(benchmark::kMillisecond)->UseRealTime();

// The whole run as the user starts it (the spreadsheet handler called
// directly): reading, hashing, writing copies and records included.
void BM_Xlsx1000SmallWholeRun(benchmark::State& state) {
  const SmallBooks& b = books();
  const std::vector<char> held = ballast(state);
  const veilwright::Json cfg = veilwright::_default_config();
  for (auto _ : state)
    veilwright::scan_and_redact({(b.dir / "in").string()}, (b.dir / "out").string(), cfg, false);
  state.counters["files_per_s"] =
      benchmark::Counter(kWorkbooks, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_Xlsx1000SmallWholeRun)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
