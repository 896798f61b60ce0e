// The redacted PDF copy of a generated 500-page text PDF with an item on
// every page: pages per second, the peak memory MuPDF held for the document
// and the peak resident memory of the benchmark process. The same with an
// item on every 50th page only, as in most real documents: there the pages
// without an item are not read a second time.
//
// With VEILWRIGHT_PDF_COPY_BENCH_FILE set, the PDF is also written to that
// path, so bench/compare_pdf_copy.sh can time `mutool clean -gg` on the very
// same file.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "core/config.h"
#include "engine/rule_engine.h"
#include "handlers/pdf/redact.h"
#include "tests/pdf_fixture.h"

namespace veilwright {
namespace {

constexpr int kPages = 500;
constexpr int kLinesPerPage = 40;

// Report-like text; with `item`, the fifth line holds an e-mail address.
std::string page_content(int page, bool item) {
  std::vector<std::string> lines;
  for (int l = 0; l < kLinesPerPage; ++l) {
    const int n = page * kLinesPerPage + l;
    lines.push_back(l == 4 && item ? "Account manager: user" + std::to_string(n) +
                                         "@example.com, please reply by Friday."
                                   : "Quarterly figures for item " + std::to_string(n) +
                                         " were reviewed and the totals agree with the ledger.");
  }
  return testing_util::pdf_text_lines(lines);
}

std::string pdf_with_items_every(int every) {
  std::vector<std::string> pages;
  for (int p = 0; p < kPages; ++p) pages.push_back(page_content(p, p % every == 0));
  return testing_util::make_pdf(pages);
}

const std::string& bench_pdf() {
  static const std::string bytes = [] {
    std::string pdf = pdf_with_items_every(1);
    const char* keep = std::getenv("VEILWRIGHT_PDF_COPY_BENCH_FILE");
    if (keep && *keep) std::ofstream(keep, std::ios::binary) << pdf;
    return pdf;
  }();
  return bytes;
}

void copy_pdf(benchmark::State& state, const std::string& pdf) {
  RuleEngine engine(_default_config());
  PdfRedactReport report;
  for (auto _ : state) {
    try {
      report = redact_pdf_copy(pdf, engine).report;
    } catch (const std::exception& e) {
      state.SkipWithError(e.what());
      return;
    }
  }
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  state.counters["pages_per_s"] =
      benchmark::Counter(static_cast<double>(kPages) * static_cast<double>(state.iterations()),
                         benchmark::Counter::kIsRate);
  state.counters["mupdf_peak_MB"] =
      static_cast<double>(report.peak_memory_bytes) / (1024.0 * 1024.0);
  state.counters["peak_rss_MB"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
  state.counters["removed"] = static_cast<double>(report.page_items());
  state.counters["residual"] = static_cast<double>(report.residual_count);
}

void BM_PdfCopy500Pages(benchmark::State& state) { copy_pdf(state, bench_pdf()); }
BENCHMARK(BM_PdfCopy500Pages)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PdfCopyFewItems500Pages(benchmark::State& state) {
  static const std::string pdf = pdf_with_items_every(50);
  copy_pdf(state, pdf);
}
BENCHMARK(BM_PdfCopyFewItems500Pages)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace veilwright
