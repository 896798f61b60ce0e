// Entry points shared by the libFuzzer targets and the regression test that
// replays their seed corpora and kept crash inputs: each takes any bytes,
// must neither crash nor hang, and checks its own invariants with abort().
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace veilwright::fuzz {

using Entry = int (*)(const std::uint8_t* data, std::size_t size);

struct NamedEntry {
  const char* name;  // also the folder name of its corpus
  Entry entry;
};

// Every entry, in a fixed order.
const std::vector<NamedEntry>& all_entries();

int engine(const std::uint8_t* data, std::size_t size);
int decode(const std::uint8_t* data, std::size_t size);
int config(const std::uint8_t* data, std::size_t size);
int json_roundtrip(const std::uint8_t* data, std::size_t size);
int xlsx(const std::uint8_t* data, std::size_t size);
int docx(const std::uint8_t* data, std::size_t size);
int pdf(const std::uint8_t* data, std::size_t size);
int dropped_paths(const std::uint8_t* data, std::size_t size);
int zip_package(const std::uint8_t* data, std::size_t size);
int result_wire(const std::uint8_t* data, std::size_t size);
int run_records(const std::uint8_t* data, std::size_t size);

}  // namespace veilwright::fuzz
