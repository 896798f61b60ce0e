#include "handlers/ooxml/zip_extents.h"

#include <algorithm>

namespace veilwright {

namespace {

constexpr std::uint32_t kLocalSignature = 0x04034b50;
constexpr std::uint32_t kCentralSignature = 0x02014b50;
constexpr std::uint32_t kEndSignature = 0x06054b50;
constexpr std::uint32_t kEnd64Signature = 0x06064b50;
constexpr std::uint32_t kLocator64Signature = 0x07064b50;
constexpr std::size_t kLocalBytes = 30;
constexpr std::size_t kCentralBytes = 46;
constexpr std::size_t kEndBytes = 22;
constexpr std::size_t kLocator64Bytes = 20;
constexpr std::size_t kEnd64Bytes = 56;
// The end record sits within its own size and the longest comment of the end.
constexpr std::size_t kEndSearch = kEndBytes + 0xFFFF;

// Little-endian fields read only where the caller checked that they fit.
std::uint64_t le(std::string_view b, std::size_t at, int width) {
  std::uint64_t v = 0;
  for (int i = width - 1; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(b[at + i]);
  return v;
}

bool fits(std::string_view b, std::uint64_t at, std::uint64_t len) {
  return at <= b.size() && len <= b.size() - at;
}

// The 8-byte local header offset of a ZIP64 extra field (tag 1), which lists
// only the fields that the record marks with all ones, in this order.
std::optional<std::uint64_t> zip64_offset(std::string_view extra, bool size_in, bool comp_in) {
  std::size_t at = 0;
  while (extra.size() - at >= 4) {
    const std::uint64_t tag = le(extra, at, 2), len = le(extra, at + 2, 2);
    at += 4;
    if (len > extra.size() - at) return std::nullopt;
    if (tag == 1) {
      const std::size_t skip = 8 * (size_in ? 1 : 0) + 8 * (comp_in ? 1 : 0);
      if (len < skip + 8) return std::nullopt;
      return le(extra, at + skip, 8);
    }
    at += static_cast<std::size_t>(len);
  }
  return std::nullopt;
}

// The records of the directory at [start, start + size), when it holds
// exactly `count` of them.
std::optional<ZipExtents> read_directory(std::string_view b, std::uint64_t start,
                                         std::uint64_t size, std::uint64_t count) {
  if (!fits(b, start, size) || count > size / kCentralBytes) return std::nullopt;
  ZipExtents out;
  out.directory_start = start;
  out.entries.reserve(static_cast<std::size_t>(count));
  std::uint64_t at = start;
  const std::uint64_t end = start + size;
  for (std::uint64_t i = 0; i < count; ++i) {
    if (end - at < kCentralBytes || le(b, at, 4) != kCentralSignature) return std::nullopt;
    const std::uint64_t name_len = le(b, at + 28, 2), extra_len = le(b, at + 30, 2),
                        comment_len = le(b, at + 32, 2);
    const std::uint64_t whole = kCentralBytes + name_len + extra_len + comment_len;
    if (whole > end - at) return std::nullopt;
    ZipExtents::Entry e;
    e.name.assign(b.substr(at + kCentralBytes, name_len));
    e.local_offset = le(b, at + 42, 4);
    if (e.local_offset == 0xFFFFFFFF) {
      auto wide = zip64_offset(b.substr(at + kCentralBytes + name_len, extra_len),
                               le(b, at + 24, 4) == 0xFFFFFFFF, le(b, at + 20, 4) == 0xFFFFFFFF);
      if (!wide) return std::nullopt;
      e.local_offset = *wide;
    }
    out.entries.push_back(std::move(e));
    at += whole;
  }
  return out;
}

// The directory of the end record at `pos`, through the ZIP64 end record
// when the classic one marks its fields as too small.
std::optional<ZipExtents> directory_of_end(std::string_view b, std::size_t pos,
                                           std::size_t expected) {
  std::uint64_t count = le(b, pos + 10, 2), size = le(b, pos + 12, 4), start = le(b, pos + 16, 4);
  if ((count == 0xFFFF || size == 0xFFFFFFFF || start == 0xFFFFFFFF) && pos >= kLocator64Bytes &&
      le(b, pos - kLocator64Bytes, 4) == kLocator64Signature) {
    const std::uint64_t end64 = le(b, pos - kLocator64Bytes + 8, 8);
    if (!fits(b, end64, kEnd64Bytes) || le(b, end64, 4) != kEnd64Signature) return std::nullopt;
    count = le(b, end64 + 32, 8);
    size = le(b, end64 + 40, 8);
    start = le(b, end64 + 48, 8);
  }
  if (count != expected) return std::nullopt;
  return read_directory(b, start, size, count);
}

}  // namespace

std::optional<ZipExtents> read_zip_extents(std::string_view bytes, std::size_t expected_entries) {
  if (bytes.size() < kEndBytes) return std::nullopt;
  const std::size_t lowest = bytes.size() > kEndSearch ? bytes.size() - kEndSearch : 0;
  for (std::size_t pos = bytes.size() - kEndBytes + 1; pos-- > lowest;) {
    if (le(bytes, pos, 4) != kEndSignature) continue;
    if (auto found = directory_of_end(bytes, pos, expected_entries)) return found;
  }
  return std::nullopt;
}

std::optional<std::uint64_t> local_data_start(std::string_view bytes, std::uint64_t local_offset,
                                              std::uint64_t limit) {
  limit = std::min<std::uint64_t>(limit, bytes.size());
  if (local_offset > limit || limit - local_offset < kLocalBytes ||
      le(bytes, local_offset, 4) != kLocalSignature)
    return std::nullopt;
  const std::uint64_t start = local_offset + kLocalBytes + le(bytes, local_offset + 26, 2) +
                              le(bytes, local_offset + 28, 2);
  if (start > limit) return std::nullopt;
  return start;
}

}  // namespace veilwright
