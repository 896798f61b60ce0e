#include <zlib.h>

#include <algorithm>

#include "handlers/ooxml/deflate/raw_deflate.h"
#include "handlers/ooxml/package.h"

namespace veilwright {

struct RawDeflater::State {
  z_stream z{};
  int last_result = Z_OK;
  RawDeflater::Flush last_flush = RawDeflater::Flush::none;
  ~State() { deflateEnd(&z); }
};

RawDeflater::RawDeflater(char* out, std::uint64_t room) : s_(std::make_unique<State>()) {
  z_stream& z = s_->z;
  // Negative window bits: a raw stream, as zip stores it.
  if (deflateInit2(&z, 1, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
    throw PackageError("保存失败：压缩失败");
  z.next_out = reinterpret_cast<Bytef*>(out);
  z.avail_out = static_cast<uInt>(room);
}

RawDeflater::~RawDeflater() = default;

bool RawDeflater::feed(std::string_view data, Flush flush) {
  z_stream& z = s_->z;
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  const int mode = flush == Flush::finish ? Z_FINISH
                   : flush == Flush::full ? Z_FULL_FLUSH
                                          : Z_NO_FLUSH;
  s_->last_flush = flush;
  s_->last_result = deflate(&z, mode);
  // Z_BUF_ERROR only says that no progress was possible: the output is full.
  if (s_->last_result != Z_OK && s_->last_result != Z_STREAM_END && s_->last_result != Z_BUF_ERROR)
    throw PackageError("保存失败：压缩失败");
  return z.avail_out > 0 && z.avail_in == 0;
}

bool RawDeflater::completed() const {
  switch (s_->last_flush) {
    case Flush::finish:
      return s_->last_result == Z_STREAM_END;
    case Flush::full:
      // zlib finished the flush when it left room in the output.
      return s_->last_result == Z_OK && s_->z.avail_out > 0;
    case Flush::none:
      break;
  }
  return false;
}

std::uint64_t RawDeflater::total_out() const { return s_->z.total_out; }

std::uint32_t crc32_update(std::uint32_t crc, std::string_view data) {
  // zlib's length is 32 bits wide: long data goes in slices.
  constexpr std::size_t kSlice = 1u << 30;
  while (!data.empty()) {
    const std::size_t n = std::min(data.size(), kSlice);
    crc = static_cast<std::uint32_t>(
        crc32(crc, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(n)));
    data.remove_prefix(n);
  }
  return crc;
}

bool raw_inflate_exactly(std::string_view compressed, std::string& out, std::uint32_t& crc) {
  z_stream z{};
  if (inflateInit2(&z, -15) != Z_OK) return false;
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(compressed.data()));
  z.avail_in = static_cast<uInt>(compressed.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  // One call with the whole output: a stream that holds more stops with the
  // buffer full short of its end, one that ends early leaves it short.
  const int r = inflate(&z, Z_FINISH);
  const bool exact = r == Z_STREAM_END && z.total_out == out.size();
  inflateEnd(&z);
  crc = exact ? crc32_update(0, out) : 0;
  return exact;
}

}  // namespace veilwright
