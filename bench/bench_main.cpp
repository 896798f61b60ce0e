// Entry point of veilwright_bench. Besides running the benchmarks it can
// write a benchmark corpus to a file, so outside tools measure the very same
// text:  veilwright_bench --write-corpus=mixed|clean PATH
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "bench/corpus.h"
#include "run/handler_child.h"

namespace {

constexpr std::size_t kCorpusBytes = 20 * 1000 * 1000;

int write_corpus(const char* kind, const char* path) {
  std::string text;
  if (std::strcmp(kind, "mixed") == 0) {
    text = veilwright::bench::make_mixed_corpus(kCorpusBytes);
  } else if (std::strcmp(kind, "clean") == 0) {
    text = veilwright::bench::make_clean_corpus(kCorpusBytes);
  } else {
    std::fprintf(stderr, "unknown corpus kind: %s (mixed or clean)\n", kind);
    return 2;
  }
  std::FILE* f = std::fopen(path, "wb");
  if (!f || std::fwrite(text.data(), 1, text.size(), f) != text.size() || std::fclose(f) != 0) {
    std::fprintf(stderr, "cannot write %s\n", path);
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // Runs that parse apart start this program again as their child.
  if (veilwright::is_handler_child(argc, argv)) return veilwright::handler_child_main(argc, argv);
  const char* flag = "--write-corpus=";
  if (argc == 3 && std::strncmp(argv[1], flag, std::strlen(flag)) == 0)
    return write_corpus(argv[1] + std::strlen(flag), argv[2]);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
