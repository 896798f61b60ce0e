// ZipWriter: builds a zip archive in memory, entry by entry. Entries either
// arrive already compressed (copied from another archive without inflating
// them) or as plain bytes deflated at the fastest level by the library of
// handlers/ooxml/deflate/ (ISA-L's igzip where it builds). A large part may
// also be deflated in pieces, each on its own thread (deflate_piece), and the
// pieces joined into one entry.
//
// Archives stay within the classic zip format: no entry, offset or the whole
// archive may reach 4 GiB and there are at most 65,535 entries (the package
// limits keep Office packages far below both); beyond them PackageError.
// One thread at a time.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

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
  // Whether the name is flagged as UTF-8; names of other encodings (from
  // archives made on Chinese Windows) are written unflagged, as they came.
  bool utf8_name = true;
};

// A part's bytes ready to be stored as an entry: deflated, or the data itself
// (method 0) when deflating does not make it smaller, as zip tools do.
struct DeflatedPart {
  std::string stored;
  std::uint16_t method = 0;
  std::uint32_t crc = 0;   // CRC-32 of the data
  std::uint64_t size = 0;  // size of the data
};

// Data given as stretches of bytes held elsewhere, to be read in order (the
// unchanged stretches of a part and the replacements between them), so
// that no copy of the whole is ever made.
using Stretches = std::vector<std::string_view>;

// One piece of a part's data deflated on its own: a raw deflate stream that
// refers to no earlier byte and ends on a byte boundary, closing the whole
// stream only when `last`, so that the pieces of a part deflated in order,
// the last one last, join into one stream. `shrank` is false when the piece
// did not get smaller (its `bytes` are then empty). Safe to call on several
// threads at once.
struct DeflatedPiece {
  std::string bytes;
  bool shrank = false;
  std::uint32_t crc = 0;   // CRC-32 of the piece's data
  std::uint64_t size = 0;  // size of the piece's data
};
DeflatedPiece deflate_piece(const Stretches& data, bool last);

// The entry of a part whose data is the concatenation of the pieces'
// `data`, from the deflated `pieces` of the same data in the same order.
DeflatedPart join_deflated_pieces(const std::vector<Stretches>& data,
                                  const std::vector<DeflatedPiece>& pieces);

// `data` deflated in one piece.
DeflatedPart deflate_part(std::string_view data);

class ZipWriter {
 public:
  // Appends an entry whose stored bytes are `compressed` (as found in the
  // source archive) with the method, CRC and size of `info`.
  void add_compressed(const std::string& name, const ZipEntryInfo& info,
                      std::string_view compressed);

  // Appends `data` deflated; `info` gives the time and attributes (its
  // method, CRC and size are computed here).
  void add_deflated(const std::string& name, ZipEntryInfo info, std::string_view data);

  // Appends a part deflated beforehand; `info` gives the time and attributes.
  void add_deflated(const std::string& name, ZipEntryInfo info, const DeflatedPart& part);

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
