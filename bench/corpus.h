// Seeded generators of benchmark texts: mixed Chinese and English prose with
// short numbers, code-like lines and punctuation, with or without sensitive
// items of every kind sprinkled in. The same seed gives the same text, so
// figures from different runs and machines compare.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace veilwright::bench {

// About `bytes` bytes (never more) of prose with an item of a random kind
// after roughly every `item_every` sentences.
std::string make_mixed_corpus(std::size_t bytes, std::uint64_t seed = 20240601, int item_every = 6);

// About `bytes` bytes of the same prose without any sensitive item.
std::string make_clean_corpus(std::size_t bytes, std::uint64_t seed = 20240601);

}  // namespace veilwright::bench
