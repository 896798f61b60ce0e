// Throughput of RuleEngine::detect alone and of detect + apply_redaction on
// the 20 MB corpora, with the peak heap use of one call per input byte.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>
#include <vector>

#include "bench/alloc_tracker.h"
#include "bench/corpus.h"
#include "core/config.h"
#include "engine/rule_engine.h"

namespace veilwright::bench {
namespace {

constexpr std::size_t kCorpusBytes = 20 * 1000 * 1000;

const std::string& mixed_corpus() {
  static const std::string text = make_mixed_corpus(kCorpusBytes);
  return text;
}

const std::string& clean_corpus() {
  static const std::string text = make_clean_corpus(kCorpusBytes);
  return text;
}

const RuleEngine& engine() {
  static const RuleEngine e(_default_config());
  return e;
}

// The default engine plus the three checksum-validated detectors and five
// custom rules of the kinds people write: employee and contract numbers,
// internal host names, project codes and a caseless marker word.
const RuleEngine& engine_with_rules() {
  static const RuleEngine e([] {
    Json cfg = _default_config();
    for (const char* flag : {"enable_cn_resident_id", "enable_cn_uscc", "enable_bank_card"})
      cfg["rules"][flag] = true;
    cfg["custom_rules"] = Json::array({
        {{"id", "EMPLOYEE_NO"}, {"pattern", "EMP-[0-9]{6}"}, {"mode", "mask"}},
        {{"id", "CONTRACT_NO"}, {"pattern", "HT[0-9]{8}"}, {"mode", "placeholder"}},
        {{"id", "INTERNAL_HOST"}, {"pattern", "[a-z0-9-]+\\.corp\\.example"}, {"mode", "fixed"}},
        {{"id", "PROJECT_CODE"}, {"pattern", "PRJ-[A-Z]{3}-[0-9]{4}"}, {"mode", "fixed"}},
        {{"id", "MARKER"}, {"pattern", "(?i)confidential-[a-z]+"}, {"mode", "fixed"}},
    });
    return cfg;
  }());
  return e;
}

void run(benchmark::State& state, const std::string& text, bool redact,
         const RuleEngine& eng = engine()) {
  std::size_t items = 0;
  double peak_ratio = 0;
  for (auto _ : state) {
    std::size_t base = reset_heap_peak();
    auto dets = eng.detect(text);
    items = dets.size();
    if (redact) {
      auto out = eng.apply_redaction(text, dets);
      benchmark::DoNotOptimize(out.first.data());
      items = out.second.size();
    }
    benchmark::DoNotOptimize(dets.data());
    peak_ratio = static_cast<double>(heap_peak_bytes() - base) / static_cast<double>(text.size());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
  state.counters["items"] = static_cast<double>(items);
  state.counters["peak_heap_per_byte"] = peak_ratio;
}

// Short texts as spreadsheet cells and document runs give them: per-call
// costs dominate here, not scanning.
const std::vector<std::string>& mixed_cells() {
  static const std::vector<std::string> cells = [] {
    const std::string& text = mixed_corpus();
    std::vector<std::string> out;
    std::size_t pos = 0;
    while (out.size() < 100000 && pos < text.size()) {
      std::size_t end = std::min(text.size(), pos + 24 + out.size() % 40);
      while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) ++end;
      out.push_back(text.substr(pos, end - pos));
      pos = end;
    }
    return out;
  }();
  return cells;
}

void BM_DetectRedact_Cells(benchmark::State& state) {
  std::size_t bytes = 0;
  for (auto _ : state) {
    for (const std::string& cell : mixed_cells()) {
      auto dets = engine().detect(cell);
      auto out = engine().apply_redaction(cell, dets);
      benchmark::DoNotOptimize(out.first.data());
      bytes += cell.size();
    }
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * mixed_cells().size()));
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}

void BM_Detect_Mixed(benchmark::State& s) { run(s, mixed_corpus(), false); }
void BM_DetectRedact_Mixed(benchmark::State& s) { run(s, mixed_corpus(), true); }
void BM_Detect_Mixed_Rules(benchmark::State& s) {
  run(s, mixed_corpus(), false, engine_with_rules());
}
void BM_DetectRedact_Mixed_Rules(benchmark::State& s) {
  run(s, mixed_corpus(), true, engine_with_rules());
}
void BM_Detect_Clean(benchmark::State& s) { run(s, clean_corpus(), false); }
void BM_DetectRedact_Clean(benchmark::State& s) { run(s, clean_corpus(), true); }

BENCHMARK(BM_Detect_Mixed)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_DetectRedact_Mixed)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_Detect_Mixed_Rules)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_DetectRedact_Mixed_Rules)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_Detect_Clean)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_DetectRedact_Clean)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_DetectRedact_Cells)->Unit(benchmark::kMillisecond)->MinTime(2);

}  // namespace
}  // namespace veilwright::bench
