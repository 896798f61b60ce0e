// One libFuzzer target; FUZZ_ENTRY names the entry point it drives.
#include <cstddef>
#include <cstdint>

#include "tests/fuzz_entries.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return veilwright::fuzz::FUZZ_ENTRY(data, size);
}
