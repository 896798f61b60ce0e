// ZipWriter: builds a zip archive in memory, entry by entry. Entries either
// arrive already compressed (copied from another archive without inflating
// them) or as plain bytes that it deflates with libdeflate at the fastest
// level, which is several times faster than zlib for the large XML parts a
// redaction rewrites.
//
// Archives stay within the classic zip format: no entry, offset or the whole
// archive may reach 4 GiB and there are at most 65,535 entries (the package
// limits keep Office packages far below both); beyond them PackageError.
// One thread at a time.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace veilwright {

// What a copied entry keeps from its source.
struct ZipEntryInfo {
  std::uint16_t method = 0;       // 0 stored, 8 deflated, or any other method
  std::uint32_t crc = 0;          // CRC-32 of the uncompressed data
  std::uint64_t size = 0;         // uncompressed size
  std::uint16_t dos_time = 0;     // modification time in MS-DOS form
  std::uint16_t dos_date = 0x21;  // 1980-01-01
  std::uint8_t opsys = 0;         // "version made by" host system
  std::uint32_t external_attributes = 0;
};

class ZipWriter {
 public:
  // Appends an entry whose stored bytes are `compressed` (as found in the
  // source archive) with the method, CRC and size of `info`.
  void add_compressed(const std::string& name, const ZipEntryInfo& info,
                      std::string_view compressed);

  // Appends `data` deflated; `info` gives the time and attributes (its
  // method, CRC and size are computed here).
  void add_deflated(const std::string& name, ZipEntryInfo info, std::string_view data);

  // The finished archive (central directory appended). The writer is empty
  // afterwards.
  std::string finish();

 private:
  void add(const std::string& name, const ZipEntryInfo& info, std::string_view stored);

  std::string out_;
  std::string central_;
  std::uint32_t entries_ = 0;
};

// Inflates a raw deflate stream that must give exactly `size` bytes with the
// CRC-32 `crc`. Throws PackageError with `what` naming the entry when the
// stream is damaged, gives more or fewer bytes, or fails the check.
std::string inflate_exactly(std::string_view compressed, std::uint64_t size, std::uint32_t crc,
                            const std::string& what);

// CRC-32 as zip uses it.
std::uint32_t zip_crc32(std::string_view data);

}  // namespace veilwright
