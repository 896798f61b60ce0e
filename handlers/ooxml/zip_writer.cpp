#include "handlers/ooxml/zip_writer.h"

#include <zlib.h>

#include <cstring>
#include <limits>
#include <memory>

#include "handlers/ooxml/deflate/raw_deflate.h"
#include "handlers/ooxml/package.h"

namespace veilwright {

namespace {

constexpr std::uint64_t kClassicLimit = std::numeric_limits<std::uint32_t>::max();
constexpr std::uint16_t kUtf8NamesFlag = 1u << 11;
constexpr std::uint16_t kVersion = 20;  // 2.0: deflate, folders

void put16(std::string& s, std::uint16_t v) {
  s += static_cast<char>(v & 0xFF);
  s += static_cast<char>(v >> 8);
}

void put32(std::string& s, std::uint32_t v) {
  for (int k = 0; k < 4; ++k) s += static_cast<char>((v >> (8 * k)) & 0xFF);
}

std::uint32_t narrow32(std::uint64_t v) {
  if (v >= kClassicLimit) throw PackageError("保存失败：文档过大（超过 4 GiB），无法写成 zip 包");
  return static_cast<std::uint32_t>(v);
}

}  // namespace

std::uint32_t zip_crc32(std::string_view data) { return crc32_update(0, data); }

void ZipWriter::add(const std::string& name, const ZipEntryInfo& info, std::string_view stored) {
  if (entries_ == 0xFFFF) throw PackageError("保存失败：zip 条目过多");
  if (name.size() > 0xFFFF) throw PackageError("保存失败：zip 条目名称过长");
  const std::uint32_t offset = narrow32(out_.size());
  const std::uint32_t stored_size = narrow32(stored.size());
  const std::uint32_t size = narrow32(info.size);

  // Local header, then the data; the sizes are known, so no data descriptor.
  put32(out_, 0x04034b50);
  put16(out_, kVersion);
  const std::uint16_t flags = info.utf8_name ? kUtf8NamesFlag : 0;
  put16(out_, flags);
  put16(out_, info.method);
  put16(out_, info.dos_time);
  put16(out_, info.dos_date);
  put32(out_, info.crc);
  put32(out_, stored_size);
  put32(out_, size);
  put16(out_, static_cast<std::uint16_t>(name.size()));
  put16(out_, 0);  // no extra field
  out_ += name;
  out_.append(stored);
  narrow32(out_.size());

  put32(central_, 0x02014b50);
  put16(central_, static_cast<std::uint16_t>(info.opsys << 8 | kVersion));
  put16(central_, kVersion);
  put16(central_, flags);
  put16(central_, info.method);
  put16(central_, info.dos_time);
  put16(central_, info.dos_date);
  put32(central_, info.crc);
  put32(central_, stored_size);
  put32(central_, size);
  put16(central_, static_cast<std::uint16_t>(name.size()));
  put16(central_, 0);  // extra field
  put16(central_, 0);  // comment
  put16(central_, 0);  // disk number
  put16(central_, 0);  // internal attributes
  put32(central_, info.external_attributes);
  put32(central_, offset);
  central_ += name;
  ++entries_;
}

void ZipWriter::add_compressed(const std::string& name, const ZipEntryInfo& info,
                               std::string_view compressed) {
  add(name, info, compressed);
}

void ZipWriter::add_deflated(const std::string& name, ZipEntryInfo info, std::string_view data) {
  add_deflated(name, info, deflate_part(data));
}

void ZipWriter::add_deflated(const std::string& name, ZipEntryInfo info, const DeflatedPart& part) {
  info.method = part.method;
  info.crc = part.crc;
  info.size = part.size;
  add(name, info, part.stored);
}

namespace {

// Stretches shorter than this are gathered into a buffer before they are
// handed to the compressor: a call per stretch of a few hundred bytes
// would cost more than the copy.
constexpr std::size_t kStagingBytes = 256 * 1024;
constexpr std::size_t kDirectBytes = 64 * 1024;

// A deflate stream written into a buffer as large as its input: when the
// stream does not fit, the data does not shrink and is stored instead.
class PieceDeflater {
 public:
  PieceDeflater(std::uint64_t size, bool last)
      : last_(last),
        room_(size),
        // Left uninitialized: only the pages the compressor writes, a
        // fraction of them for XML, are ever touched.
        out_(std::make_unique_for_overwrite<char[]>(room_ + 1)),
        z_(out_.get(), room_) {}

  // Compresses `data`, the end of the piece when `end`; false once the
  // output is full (the piece does not shrink).
  bool feed(std::string_view data, bool end) {
    crc_ = crc32_update(crc_, data);
    // A full flush ends the piece on a byte boundary with no reference to
    // its bytes from later pieces; the last piece ends the stream instead.
    const RawDeflater::Flush flush = !end    ? RawDeflater::Flush::none
                                     : last_ ? RawDeflater::Flush::finish
                                             : RawDeflater::Flush::full;
    return z_.feed(data, flush);
  }

  DeflatedPiece finish(bool fitted) {
    DeflatedPiece piece;
    piece.crc = crc_;
    piece.size = room_;
    if (!fitted || !z_.completed() || z_.total_out() >= room_) return piece;
    piece.bytes.assign(out_.get(), z_.total_out());
    piece.shrank = true;
    return piece;
  }

 private:
  bool last_;
  std::uint64_t room_;
  std::unique_ptr<char[]> out_;
  RawDeflater z_;
  std::uint32_t crc_ = 0;
};

}  // namespace

DeflatedPiece deflate_piece(const Stretches& data, bool last) {
  std::uint64_t size = 0;
  for (std::string_view d : data) size += d.size();
  if (size >= kClassicLimit)
    throw PackageError("保存失败：文档过大（超过 4 GiB），无法写成 zip 包");
  PieceDeflater deflater(size, last);
  thread_local std::unique_ptr<char[]> staging =
      std::make_unique_for_overwrite<char[]>(kStagingBytes);
  std::size_t staged = 0;
  bool fits = true;
  auto flush_staged = [&](bool end) {
    fits = fits && deflater.feed(std::string_view(staging.get(), staged), end);
    staged = 0;
  };
  for (std::size_t i = 0; i < data.size() && fits; ++i) {
    const std::string_view d = data[i];
    const bool end = i + 1 == data.size();
    if (d.size() >= kDirectBytes) {
      if (staged > 0) flush_staged(false);
      fits = fits && deflater.feed(d, end);
      if (end) break;
      continue;
    }
    if (d.empty()) continue;
    if (staged + d.size() > kStagingBytes) flush_staged(false);
    std::memcpy(staging.get() + staged, d.data(), d.size());
    staged += d.size();
  }
  if (fits && (data.empty() || data.back().size() < kDirectBytes)) flush_staged(true);
  DeflatedPiece piece = deflater.finish(fits);
  if (!fits) {  // the stretches were not all read: their checksum from the start
    piece.crc = 0;
    for (std::string_view d : data) piece.crc = crc32_update(piece.crc, d);
  }
  return piece;
}

DeflatedPart join_deflated_pieces(const std::vector<Stretches>& data,
                                  const std::vector<DeflatedPiece>& pieces) {
  DeflatedPart part;
  std::uint64_t packed = 0;
  bool shrank = data.size() == pieces.size();
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    // The pieces' checksums joined, rather than the data read again.
    part.crc = static_cast<std::uint32_t>(
        crc32_combine(part.crc, pieces[i].crc, static_cast<z_off_t>(pieces[i].size)));
    part.size += pieces[i].size;
    shrank = shrank && pieces[i].shrank;
    packed += pieces[i].bytes.size();
  }
  // Data that does not shrink is stored as it is, as zip tools do.
  if (!shrank || packed >= part.size) {
    part.method = 0;
    part.stored.reserve(static_cast<std::size_t>(part.size));
    for (const Stretches& piece : data)
      for (std::string_view d : piece) part.stored.append(d);
    return part;
  }
  part.method = 8;
  part.stored.reserve(static_cast<std::size_t>(packed));
  for (const DeflatedPiece& piece : pieces) part.stored.append(piece.bytes);
  return part;
}

DeflatedPart deflate_part(std::string_view data) {
  const std::vector<Stretches> whole = {{data}};
  return join_deflated_pieces(whole, {deflate_piece(whole[0], true)});
}

std::string ZipWriter::finish() {
  const std::uint32_t central_offset = narrow32(out_.size());
  const std::uint32_t central_size = narrow32(central_.size());
  out_ += central_;
  put32(out_, 0x06054b50);
  put16(out_, 0);  // this disk
  put16(out_, 0);  // disk with the central directory
  put16(out_, static_cast<std::uint16_t>(entries_));
  put16(out_, static_cast<std::uint16_t>(entries_));
  put32(out_, central_size);
  put32(out_, central_offset);
  put16(out_, 0);  // comment
  std::string done = std::move(out_);
  out_.clear();
  central_.clear();
  entries_ = 0;
  return done;
}

std::string inflate_exactly(std::string_view compressed, std::uint64_t size, std::uint32_t crc,
                            const std::string& what) {
  if (size >= kClassicLimit || compressed.size() >= kClassicLimit)
    throw PackageError("部件 " + what + " 读取失败：压缩数据已损坏或与声明的大小不符");
  std::string data(static_cast<std::size_t>(size), '\0');
  std::uint32_t got = 0;
  // Exactly `size` bytes and the end of the stream.
  if (!raw_inflate_exactly(compressed, data, got))
    throw PackageError("部件 " + what + " 读取失败：压缩数据已损坏或与声明的大小不符");
  if (got != crc) throw PackageError("部件 " + what + " 读取失败：CRC 校验失败");
  return data;
}

}  // namespace veilwright
