#include <isa-l.h>

#include "handlers/ooxml/deflate/raw_deflate.h"
#include "handlers/ooxml/package.h"

namespace veilwright {

struct RawDeflater::State {
  isal_zstream z;
  RawDeflater::Flush last_flush = RawDeflater::Flush::none;
};

RawDeflater::RawDeflater(char* out, std::uint64_t room) : s_(std::make_unique<State>()) {
  // Level 1 wants a work area; each thread keeps its own.
  thread_local std::unique_ptr<std::uint8_t[]> level_buf =
      std::make_unique_for_overwrite<std::uint8_t[]>(ISAL_DEF_LVL1_DEFAULT);
  isal_zstream& z = s_->z;
  isal_deflate_init(&z);
  z.level = 1;
  z.level_buf = level_buf.get();
  z.level_buf_size = ISAL_DEF_LVL1_DEFAULT;
  z.next_out = reinterpret_cast<std::uint8_t*>(out);
  z.avail_out = static_cast<std::uint32_t>(room);
}

RawDeflater::~RawDeflater() = default;

bool RawDeflater::feed(std::string_view data, Flush flush) {
  isal_zstream& z = s_->z;
  z.next_in = reinterpret_cast<std::uint8_t*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<std::uint32_t>(data.size());
  z.end_of_stream = flush == Flush::finish ? 1 : 0;
  z.flush = flush == Flush::full ? FULL_FLUSH : NO_FLUSH;
  s_->last_flush = flush;
  if (isal_deflate(&z) != COMP_OK) throw PackageError("保存失败：压缩失败");
  // A full output may hold all of it by chance, but then nothing shrank.
  return z.avail_out > 0 && z.avail_in == 0;
}

bool RawDeflater::completed() const {
  switch (s_->last_flush) {
    case Flush::finish:
      return s_->z.internal_state.state == ZSTATE_END;
    case Flush::full:
      return s_->z.internal_state.state == ZSTATE_NEW_HDR;
    case Flush::none:
      break;
  }
  return false;
}

std::uint64_t RawDeflater::total_out() const { return s_->z.total_out; }

std::uint32_t crc32_update(std::uint32_t crc, std::string_view data) {
  return crc32_gzip_refl(crc, reinterpret_cast<const std::uint8_t*>(data.data()), data.size());
}

bool raw_inflate_exactly(std::string_view compressed, std::string& out, std::uint32_t& crc) {
  // The state holds the decoding tables, tens of kilobytes: one per thread.
  thread_local std::unique_ptr<inflate_state> state = std::make_unique<inflate_state>();
  isal_inflate_init(state.get());
  state->next_in = reinterpret_cast<std::uint8_t*>(const_cast<char*>(compressed.data()));
  state->avail_in = static_cast<std::uint32_t>(compressed.size());
  state->next_out = reinterpret_cast<std::uint8_t*>(out.data());
  state->avail_out = static_cast<std::uint32_t>(out.size());
  state->crc_flag = ISAL_GZIP_NO_HDR;  // raw deflate, the CRC-32 taken as it goes
  // A stream that would give more overflows the buffer, one that ends early
  // leaves it short, and one cut off before its last block never finishes.
  const int r = isal_inflate_stateless(state.get());
  crc = state->crc;
  return r == ISAL_DECOMP_OK && state->block_state == ISAL_BLOCK_FINISH &&
         state->total_out == out.size();
}

}  // namespace veilwright
