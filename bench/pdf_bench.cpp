// process_pdf on a generated 500-page text PDF: pages per second and the
// peak resident memory of the benchmark process.
//
// With VEILWRIGHT_PDF_BENCH_FILE set, the PDF is written to that path and
// kept, so bench/compare_pdf.sh can time pdftotext on the very same file.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/config.h"
#include "engine/rule_engine.h"
#include "handlers/pdf/pdf.h"
#include "tests/pdf_fixture.h"

namespace veilwright {
namespace {

constexpr int kPages = 500;
constexpr int kLinesPerPage = 45;

// Report-like lines; about one line in nine holds something to redact.
std::string bench_line(int page, int line) {
  // n is a running line number across the whole document, so the mix carries on from page to page;
  // n % 9 selects the line, with residues 0, 4 and 7 giving item lines, three in every nine.
  const int n = page * kLinesPerPage + line;
  switch (n % 9) {
    case 0:
      return "Account manager: user" + std::to_string(n) + "@example.com, please reply by Friday.";
    case 4:
      return "Hotline +86 138 " + std::to_string(1000 + n % 9000) + " " +
             std::to_string(2000 + n % 7000) + " for customer " + std::to_string(n) + ".";
    case 7:
      return "Gateway 10." + std::to_string(n % 250) + ".0.1 serves the branch office in region " +
             std::to_string(n % 17) + ".";
    default:
      return "Quarterly figures for item " + std::to_string(n) +
             " were reviewed and the totals agree with the ledger.";
  }
}

// Builds the 500-page fixture once in its constructor and removes its temporary folder in the
// destructor; a PDF kept through the variable lies outside that folder and survives.
class BenchPdf {
 public:
  BenchPdf() {
    const char* keep = std::getenv("VEILWRIGHT_PDF_BENCH_FILE");
    // An empty value counts as unset.
    keep_ = keep && *keep;
    dir_ = std::filesystem::temp_directory_path() / ("vw-pdf-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir_);
    path_ = keep_ ? std::string(keep) : (dir_ / "bench.pdf").string();
    std::vector<std::string> pages;
    for (int p = 0; p < kPages; ++p) {
      std::vector<std::string> lines;
      for (int l = 0; l < kLinesPerPage; ++l) lines.push_back(bench_line(p, l));
      pages.push_back(testing_util::pdf_text_lines(lines));
    }
    // The temporary stream is flushed and closed at the end of this statement, before any
    // benchmark reads the file.
    std::ofstream(path_, std::ios::binary) << testing_util::make_pdf(pages);
  }
  ~BenchPdf() {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  const std::string& path() const { return path_; }
  // The text output always goes into the temporary folder, even when the PDF is kept elsewhere.
  std::string out_path() const { return (dir_ / "bench.pdf.txt").string(); }

 private:
  bool keep_ = false;
  std::filesystem::path dir_;
  std::string path_;
};

void BM_ProcessPdf500Pages(benchmark::State& state) {
  // Static, so the PDF is generated once per process on first use, and that generation also counts
  // toward the peak RSS read below.
  static const BenchPdf pdf;
  RuleEngine engine(_default_config());
  std::size_t findings = 0;
  for (auto _ : state) {
    HandlerResult result = process_pdf(pdf.path(), pdf.out_path(), engine, false);
    // Only the last iteration's count is reported.
    findings = result.findings.size();
  }
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  // kIsRate divides by elapsed time, giving the total pages processed per second over all
  // iterations.
  state.counters["pages_per_s"] =
      benchmark::Counter(static_cast<double>(kPages) * static_cast<double>(state.iterations()),
                         benchmark::Counter::kIsRate);
  // On Linux ru_maxrss is in kilobytes, so dividing by 1024 gives megabytes.
  state.counters["peak_rss_MB"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
  state.counters["findings"] = static_cast<double>(findings);
}
BENCHMARK(BM_ProcessPdf500Pages)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace veilwright
