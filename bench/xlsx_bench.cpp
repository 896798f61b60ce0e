// Spreadsheet redaction throughput and memory: the full process_xlsx of a
// 200,000-cell workbook (column rules, engine on every cell, save), in
// cells per second, and the peak memory of one such run measured in a
// fresh child process (resident set above its start, and the peak of the
// heap that operator new serves), against the inflated size of the
// worksheet part.
//
// BM_XlsxRedactAndSaveDeep runs the same workbook in deep mode, residual
// check included.
//
// VEILWRIGHT_XLSX_BENCH_KEEP=path keeps a copy of the generated workbook
// (bench/compare_xlsx.sh times another tool on it).
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "bench/alloc_tracker.h"
#include "bench/xlsx_corpus.h"
#include "core/config.h"
#include "core/text_file.h"
#include "handlers/xlsx/xlsx.h"

namespace {

using veilwright::bench::XlsxCorpusInfo;

struct Corpus {
  std::filesystem::path dir;
  std::string path;
  XlsxCorpusInfo info;
  double peak_rss_mb = 0;
  double peak_extra_mb = 0;
  double peak_heap_mb = 0;
};

long resident_kb() {
  std::ifstream statm("/proc/self/statm");
  long size = 0, resident = 0;
  statm >> size >> resident;
  return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// Runs `fn` in a child process and returns what it writes into the pipe, so
// the benchmark process itself never holds the big buffers.
template <typename T, typename Fn>
T in_child(Fn fn) {
  int fds[2];
  if (pipe(fds) != 0) std::abort();
  pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    T value = fn();
    if (write(fds[1], &value, sizeof value) != static_cast<ssize_t>(sizeof value)) _exit(1);
    _exit(0);
  }
  close(fds[1]);
  T value{};
  if (read(fds[0], &value, sizeof value) != static_cast<ssize_t>(sizeof value)) std::abort();
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  return value;
}

struct Peak {
  double start_kb, max_kb, heap_bytes;
};

const Corpus& corpus() {
  static Corpus c = [] {
    Corpus c;
    c.dir = std::filesystem::temp_directory_path() / ("vw-xlsx-bench-" + std::to_string(getpid()));
    std::filesystem::create_directories(c.dir);
    c.path = (c.dir / "bench.xlsx").string();
    std::string path = c.path;
    c.info = in_child<XlsxCorpusInfo>([&] { return veilwright::bench::write_xlsx_corpus(path); });
    if (const char* keep = std::getenv("VEILWRIGHT_XLSX_BENCH_KEEP"))
      std::filesystem::copy_file(c.path, keep, std::filesystem::copy_options::overwrite_existing);
    std::string out = (c.dir / "peak.xlsx").string();
    Peak p = in_child<Peak>([&] {
      Peak p{static_cast<double>(resident_kb()), 0, 0};
      veilwright::Json cfg = veilwright::_default_config();
      veilwright::RuleEngine engine(cfg);
      std::size_t before = veilwright::bench::reset_heap_peak();
      veilwright::process_xlsx(path, out, engine, cfg, false);
      p.heap_bytes = static_cast<double>(veilwright::bench::heap_peak_bytes() - before);
      rusage ru{};
      getrusage(RUSAGE_SELF, &ru);
      p.max_kb = static_cast<double>(ru.ru_maxrss);
      return p;
    });
    c.peak_rss_mb = p.max_kb / 1024;
    c.peak_extra_mb = (p.max_kb - p.start_kb) / 1024;
    c.peak_heap_mb = p.heap_bytes / (1 << 20);
    return c;
  }();
  return c;
}

void BM_XlsxRedactAndSave(benchmark::State& state) {
  const Corpus& c = corpus();
  veilwright::Json cfg = veilwright::_default_config();
  veilwright::RuleEngine engine(cfg);
  std::string out = (c.dir / "out.xlsx").string();
  std::size_t findings = 0;
  for (auto _ : state) {
    veilwright::HandlerResult r = veilwright::process_xlsx(c.path, out, engine, cfg, false);
    findings = r.findings.size();
  }
  double sheet_mb = static_cast<double>(c.info.sheet_xml_bytes) / (1 << 20);
  state.counters["cells_per_s"] = benchmark::Counter(static_cast<double>(c.info.cells),
                                                     benchmark::Counter::kIsIterationInvariantRate);
  state.counters["findings"] = static_cast<double>(findings);
  state.counters["sheet_xml_MB"] = sheet_mb;
  state.counters["strings_xml_MB"] = static_cast<double>(c.info.strings_xml_bytes) / (1 << 20);
  state.counters["peak_rss_MB"] = c.peak_rss_mb;
  state.counters["peak_extra_MB"] = c.peak_extra_mb;
  state.counters["peak_extra_per_sheet_xml"] = c.peak_extra_mb / sheet_mb;
  state.counters["peak_heap_MB"] = c.peak_heap_mb;
}
BENCHMARK(BM_XlsxRedactAndSave)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

// The same workbook in deep mode: every place beyond the cells read and
// redacted, and the copy read back for residuals before it is written.
void BM_XlsxRedactAndSaveDeep(benchmark::State& state) {
  const Corpus& c = corpus();
  veilwright::Json cfg = veilwright::_default_config();
  veilwright::RuleEngine engine(cfg);
  std::string out = (c.dir / "out_deep.xlsx").string();
  std::size_t findings = 0;
  std::int64_t residuals = 0;
  for (auto _ : state) {
    const std::string bytes = veilwright::read_file_bytes(c.path);
    veilwright::HandlerResult r = veilwright::process_xlsx(
        {c.path, bytes, engine, cfg, veilwright::package_limits_for(20), false, true});
    if (r.copy) veilwright::write_file_atomic(out, *r.copy);
    findings = r.findings.size();
    residuals = r.residual_count.value_or(-1);
  }
  state.counters["cells_per_s"] = benchmark::Counter(static_cast<double>(c.info.cells),
                                                     benchmark::Counter::kIsIterationInvariantRate);
  state.counters["findings"] = static_cast<double>(findings);
  state.counters["residuals"] = static_cast<double>(residuals);
}
BENCHMARK(BM_XlsxRedactAndSaveDeep)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

}  // namespace
