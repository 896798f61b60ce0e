// The deflate library behind the zip writer and reader, one source file per
// library: ISA-L's igzip where it builds (Linux: several times faster than
// zlib at level 1 on large XML parts), zlib where it does not (Windows, built
// with MinGW). Both write valid raw deflate streams of about the same size;
// the compressed bytes differ between them, the data they hold does not.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace veilwright {

// A raw deflate stream at the fastest level, written into a buffer the
// caller owns and that is never grown. One thread at a time.
class RawDeflater {
 public:
  enum class Flush {
    none,    // more data follows
    full,    // end the piece on a byte boundary, no reference to its bytes later
    finish,  // end the stream
  };
  RawDeflater(char* out, std::uint64_t room);
  ~RawDeflater();
  RawDeflater(const RawDeflater&) = delete;
  RawDeflater& operator=(const RawDeflater&) = delete;

  // Compresses `data`; false once the output buffer is full before all of
  // it was taken. Throws PackageError when the library fails.
  bool feed(std::string_view data, Flush flush);
  // True when the last feed completed what its flush asked for (the stream
  // ended, or the piece was flushed).
  bool completed() const;
  std::uint64_t total_out() const;

 private:
  struct State;
  std::unique_ptr<State> s_;
};

// The CRC-32 of zip and gzip, continued from `crc` over `data`.
std::uint32_t crc32_update(std::uint32_t crc, std::string_view data);

// Inflates the raw deflate stream `compressed` into `out`, which must come
// out exactly full at the end of the stream: false when the stream is
// damaged, ends early, or holds more. `crc` is then the CRC-32 of `out`.
bool raw_inflate_exactly(std::string_view compressed, std::string& out, std::uint32_t& crc);

}  // namespace veilwright
