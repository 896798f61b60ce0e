// Heap accounting for the benchmarks: the binary replaces the global
// operator new/delete with versions that count live bytes, so a benchmark can
// report the peak heap use of the code it measures.
#pragma once

#include <cstddef>

namespace veilwright::bench {

// Bytes currently allocated through operator new.
std::size_t live_heap_bytes();

// Starts a new peak measurement from the current live bytes; returns them.
std::size_t reset_heap_peak();

// Highest live byte count since the last reset.
std::size_t heap_peak_bytes();

}  // namespace veilwright::bench
