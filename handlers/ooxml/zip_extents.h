// Where the entries of a zip archive lie in its bytes, read from the central
// directory that the archive's end record points to (ZIP64 records
// included). libzip reads the same records but does not tell where an entry
// starts; the package needs that to check every declared size and offset
// against the file before it reads or reserves anything by them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace veilwright {

struct ZipExtents {
  std::uint64_t directory_start = 0;  // offset of the first central record
  struct Entry {
    std::string name;            // as stored, undecoded
    std::uint64_t local_offset;  // offset of its local header
  };
  std::vector<Entry> entries;  // central directory order
};

// The central directory of `bytes`: the end record nearest the end of the
// file whose directory lies within the file and holds exactly
// `expected_entries` well-formed records. Nothing when there is none.
std::optional<ZipExtents> read_zip_extents(std::string_view bytes, std::size_t expected_entries);

// Where the data of an entry starts: just past its local header (whose
// signature is checked) when that header lies wholly before `limit`.
std::optional<std::uint64_t> local_data_start(std::string_view bytes, std::uint64_t local_offset,
                                              std::uint64_t limit);

}  // namespace veilwright
