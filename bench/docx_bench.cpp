// Word handler throughput: a generated document of 20,000 formatted
// paragraphs and a 2,000-row table, redacted in full and saved per iteration,
// in the default mode and in deep mode (with the residual check of the copy).
//
// Set VEILWRIGHT_BENCH_DIR to keep the generated document (docx_bench.docx)
// there; bench/compare_docx.sh uses it for its round-trip comparison.
#include <benchmark/benchmark.h>
#include <zip.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <stdexcept>
#include <string>
#include <thread>

#include "bench/alloc_tracker.h"
#include "core/config.h"
#include "engine/rule_engine.h"
#include "handlers/docx/body.h"
#include "handlers/docx/docx.h"
#include "handlers/ooxml/package.h"

namespace {

namespace fs = std::filesystem;
using veilwright::RuleEngine;

constexpr int PARAGRAPHS = 20000;
constexpr int TABLE_ROWS = 2000;
constexpr int TABLE_COLS = 4;

std::string run(const std::string& props, const std::string& text) {
  return "<w:r><w:rPr>" + props + "</w:rPr><w:t xml:space=\"preserve\">" + text + "</w:t></w:r>";
}

std::string phone(int i) { return "138" + std::to_string(10000000 + i * 37 % 90000000); }

// Prose from a fixed vocabulary in a fixed pseudo-random order, so that the
// part compresses like real text rather than like one repeated line.
class Prose {
 public:
  std::string words(int n) {
    static const char* const VOCABULARY[] = {
        "account", "review",    "service", "customer", "the",       "of",      "and",
        "to",      "quarterly", "report",  "was",      "confirmed", "by",      "desk",
        "with",    "notes",     "pending", "invoice",  "shipment",  "delayed", "because",
        "weather", "in",        "region",  "north",    "south",     "team",    "meeting",
        "agreed",  "on",        "budget",  "for",      "next",      "year",    "contract",
        "renewal", "terms",     "updated", "signed",   "copy",      "archive", "folder",
        "policy",  "change",    "request", "approved", "manager",   "office"};
    constexpr std::uint32_t N = sizeof VOCABULARY / sizeof VOCABULARY[0];
    std::string out;
    for (int i = 0; i < n; ++i) {
      state_ = state_ * 1664525u + 1013904223u;
      if (i) out += ' ';
      out += VOCABULARY[(state_ >> 16) % N];
    }
    return out;
  }

 private:
  std::uint32_t state_ = 12345;
};

std::string document_xml() {
  std::string x =
      "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>"
      "<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\">"
      "<w:body>";
  const std::string bold =
      "<w:rFonts w:ascii=\"Calibri\" w:hAnsi=\"Calibri\"/><w:b/><w:sz w:val=\"22\"/>";
  const std::string plain =
      "<w:rFonts w:ascii=\"Calibri\" w:hAnsi=\"Calibri\"/><w:sz w:val=\"22\"/>";
  const std::string italic = "<w:i/><w:color w:val=\"1F4E79\"/><w:sz w:val=\"20\"/>";
  Prose prose;
  for (int i = 0; i < PARAGRAPHS; ++i) {
    x += "<w:p><w:pPr><w:spacing w:after=\"120\"/><w:jc w:val=\"both\"/></w:pPr>";
    x += run(bold, "Customer record " + std::to_string(i) + ": ");
    // Half of the paragraphs carry an address and a phone number, the rest
    // plain prose of the same length.
    if (i % 2 == 0)
      x += run(plain, prose.words(4) + " user" + std::to_string(i) + "@example.com or call " +
                          phone(i) + " " + prose.words(5));
    else
      x += run(plain, prose.words(12));
    x += run(italic, " " + prose.words(9) + ".");
    x += "</w:p>";
  }
  x += "<w:tbl><w:tblPr><w:tblStyle w:val=\"TableGrid\"/><w:tblW w:w=\"0\" w:type=\"auto\"/>"
       "</w:tblPr><w:tblGrid>";
  for (int c = 0; c < TABLE_COLS; ++c) x += "<w:gridCol w:w=\"2300\"/>";
  x += "</w:tblGrid>";
  for (int r = 0; r < TABLE_ROWS; ++r) {
    const std::string cells[TABLE_COLS] = {std::to_string(r), prose.words(2),
                                           "row" + std::to_string(r) + "@example.org", phone(r)};
    x += "<w:tr>";
    for (const std::string& text : cells)
      x += "<w:tc><w:tcPr><w:tcW w:w=\"2300\" w:type=\"dxa\"/></w:tcPr><w:p>" + run(plain, text) +
           "</w:p></w:tc>";
    x += "</w:tr>";
  }
  x += "</w:tbl><w:sectPr><w:pgSz w:w=\"11906\" w:h=\"16838\"/></w:sectPr></w:body></w:document>";
  return x;
}

void write_docx(const std::string& path) {
  const std::string parts[][2] = {
      {"[Content_Types].xml",
       "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>"
       "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
       "<Default Extension=\"rels\" "
       "ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
       "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
       "<Override PartName=\"/word/document.xml\" ContentType=\"application/"
       "vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml\"/></Types>"},
      {"_rels/.rels",
       "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>"
       "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
       "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/"
       "relationships/officeDocument\" Target=\"word/document.xml\"/></Relationships>"},
      {"word/document.xml", document_xml()},
  };
  int err = 0;
  zip_t* z = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
  if (!z) throw std::runtime_error("cannot create " + path);
  for (const auto& part : parts) {
    zip_source_t* src = zip_source_buffer(z, part[1].data(), part[1].size(), 0);
    if (!src || zip_file_add(z, part[0].c_str(), src, ZIP_FL_ENC_UTF_8) < 0)
      throw std::runtime_error("cannot add " + part[0]);
  }
  if (zip_close(z) != 0) throw std::runtime_error("cannot write " + path);
}

// Peak resident memory since the last reset, in MiB (Linux; 0 elsewhere).
void reset_peak_rss() { std::ofstream("/proc/self/clear_refs") << "5"; }
double peak_rss_mib() {
  std::ifstream status("/proc/self/status");
  std::string key;
  while (status >> key) {
    if (key == "VmHWM:") {
      double kib = 0;
      status >> kib;
      return kib / 1024.0;
    }
    status.ignore(1 << 10, '\n');
  }
  return 0;
}

struct Fixture {
  fs::path dir;
  std::string input;
  Fixture() {
    const char* keep = std::getenv("VEILWRIGHT_BENCH_DIR");
    dir = keep && *keep ? fs::path(keep) : fs::temp_directory_path() / "veilwright-docx-bench";
    fs::create_directories(dir);
    input = (dir / "docx_bench.docx").string();
    write_docx(input);
  }
};

const Fixture& fixture() {
  static Fixture f;
  return f;
}

// The threads a run with one worker gives the handler for one file: every
// hardware thread.
std::size_t one_worker_threads() {
  return std::max<unsigned>(1, std::thread::hardware_concurrency());
}

veilwright::HandlerResult process_docx_one_worker(const veilwright::HandlerInput& in) {
  veilwright::HandlerInput threaded = in;
  threaded.threads = one_worker_threads();
  return veilwright::process_docx(threaded);
}

// Deep mode over the same document: every part read, paragraphs matched
// across runs, and the copy read back for residuals.
veilwright::HandlerResult process_docx_deep_mode(const veilwright::HandlerInput& in) {
  veilwright::HandlerInput deep = in;
  deep.deep = true;
  deep.threads = one_worker_threads();
  return veilwright::process_docx(deep);
}

// `threads`: 0 for as many as a one-worker run gives a file, else that many.
void run_bench(benchmark::State& state, bool dry_run, bool deep = false, std::size_t threads = 0) {
  const Fixture& f = fixture();
  RuleEngine engine(veilwright::_default_config());
  const std::string out = (f.dir / "out" / "docx_bench.docx").string();
  const veilwright::Json cfg = veilwright::_default_config();
  std::size_t findings = 0;
  std::int64_t residuals = 0;
  reset_peak_rss();
  veilwright::bench::reset_heap_peak();
  for (auto _ : state) {
    auto result =
        deep ? veilwright::process_file(process_docx_deep_mode, f.input, out, engine, cfg, dry_run)
        : threads == 1
            ? veilwright::process_docx(f.input, out, engine, dry_run)
            : veilwright::process_file(process_docx_one_worker, f.input, out, engine, cfg, dry_run);
    findings = result.findings.size();
    residuals = result.residual_count.value_or(0);
    benchmark::DoNotOptimize(findings);
  }
  const double paragraphs = PARAGRAPHS + TABLE_ROWS * TABLE_COLS;
  state.counters["paragraphs_per_s"] =
      benchmark::Counter(paragraphs, benchmark::Counter::kIsIterationInvariantRate);
  state.counters["body_paragraphs_per_s"] =
      benchmark::Counter(PARAGRAPHS, benchmark::Counter::kIsIterationInvariantRate);
  state.counters["findings"] = static_cast<double>(findings);
  if (deep) state.counters["residuals"] = static_cast<double>(residuals);
  state.counters["peak_rss_mib"] = peak_rss_mib();
  state.counters["peak_heap_mib"] =
      static_cast<double>(veilwright::bench::heap_peak_bytes()) / (1 << 20);
  state.counters["input_mib"] = static_cast<double>(fs::file_size(f.input)) / (1 << 20);
  state.counters["handler_threads"] =
      static_cast<double>(threads == 0 ? one_worker_threads() : threads);
}

// The stages of the default mode on their own, to see where its time goes:
// opening the package and inflating the document part, walking the part
// with a visitor that edits nothing, walking it with the run's detection
// and edits, and deflating the part into a new package.
void BM_DocxStage(benchmark::State& state) {
  const Fixture& f = fixture();
  const std::string bytes = [&] {
    std::ifstream in(f.input, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }();
  const veilwright::PackageLimits limits = veilwright::package_limits_for(200);
  const veilwright::OoxmlPackage pkg(veilwright::PackageBytes{bytes}, limits);
  const std::string part = pkg.read_part("word/document.xml");
  const std::map<std::string, std::string> replaced = {{"word/document.xml", part}};
  RuleEngine engine(veilwright::_default_config());
  const auto no_edits = [](veilwright::RunPlace, const std::vector<std::string>&) {
    return std::vector<std::vector<veilwright::TextEdit>>();
  };
  const auto detect_only = [&](veilwright::RunPlace, const std::vector<std::string>& runs) {
    for (const std::string& text : runs) benchmark::DoNotOptimize(engine.detect(text));
    return std::vector<std::vector<veilwright::TextEdit>>();
  };
  for (auto _ : state) {
    switch (state.range(0)) {
      case 0:
        benchmark::DoNotOptimize(veilwright::OoxmlPackage(veilwright::PackageBytes{bytes}, limits)
                                     .read_part("word/document.xml"));
        break;
      case 1:
        benchmark::DoNotOptimize(veilwright::edit_docx_runs(part, "word/document.xml", no_edits));
        break;
      case 2:
        benchmark::DoNotOptimize(
            veilwright::edit_docx_runs(part, "word/document.xml", detect_only));
        break;
      case 3:
        benchmark::DoNotOptimize(pkg.save_to_bytes(replaced));
        break;
    }
  }
  static const char* const NAMES[] = {"read", "walk", "walk+detect", "save"};
  state.SetLabel(NAMES[state.range(0)]);
}

void BM_DocxRedactAndSave(benchmark::State& state) { run_bench(state, false); }
void BM_DocxRedactAndSaveOneThread(benchmark::State& state) { run_bench(state, false, false, 1); }
void BM_DocxScanOnly(benchmark::State& state) { run_bench(state, true); }
void BM_DocxDeepRedactAndSave(benchmark::State& state) { run_bench(state, false, true); }

}  // namespace

// Rates are per CPU second of the process (saving included): on a machine
// shared with other work, wall-clock rates mostly measure the neighbours.
// The handler gets the threads a run with one worker gives it, every
// hardware thread (the "handler_threads" counter), except in the OneThread case; CPU
// times are those of the whole process, all its threads.
BENCHMARK(BM_DocxRedactAndSave)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
BENCHMARK(BM_DocxRedactAndSaveOneThread)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DocxScanOnly)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
BENCHMARK(BM_DocxDeepRedactAndSave)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
BENCHMARK(BM_DocxStage)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);
