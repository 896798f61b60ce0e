/*
 * Builds zip archives byte by byte for tests and patches fields of finished ones; libzip is used
 * only to deflate data and to read archives back. make_zip writes each entry's local header and
 * data into one buffer while collecting its central record in another, then appends the central
 * directory and an end record with no comment. with_claim and to_zip64 edit a finished archive:
 * they find the end record by its signature, walk the central directory to the named entry and
 * rewrite fixed-offset little-endian fields through get_le and set_le. The readers open the file
 * anew with libzip on each call.
 */
#include "tests/zip_builder.h"

#include <zip.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace veilwright::testing_util {

namespace {

// Computes the reflected CRC-32 that zip stores. The 256-entry table is built on the first call,
// then each byte indexes it together with the low byte of the running value. The register starts
// and ends XORed with all ones, so an empty string gives 0.
std::uint32_t crc32_of(const std::string& data) {
  static std::uint32_t table[256];
  static bool ready = false;
  if (!ready) {
    for (std::uint32_t i = 0; i < 256; ++i) {
      std::uint32_t c = i;
      // A table entry is the byte shifted right eight times, XORing in the reflected CRC-32
      // polynomial whenever a 1 bit falls off the bottom.
      for (int k = 0; k < 8; ++k) c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      table[i] = c;
    }
    ready = true;
  }
  std::uint32_t crc = 0xFFFFFFFFu;
  for (unsigned char b : data) crc = table[(crc ^ b) & 0xFF] ^ (crc >> 8);
  return crc ^ 0xFFFFFFFFu;
}

// Raw deflate data, produced by libzip in a scratch archive in memory.
std::string deflated(const std::string& data) {
  // Writes `data` as the only entry of an archive held in a memory buffer, deflated at level 9,
  // then reopens that buffer and reads the entry with ZIP_FL_COMPRESSED, which yields the deflate
  // stream without zip headers. zip_source_buffer is given free flag 0, so `data` must outlive the
  // zip_close that compresses it.
  zip_error_t err;
  zip_error_init(&err);
  zip_source_t* mem = zip_source_buffer_create(nullptr, 0, 0, &err);
  zip_t* za = zip_open_from_source(mem, ZIP_TRUNCATE, &err);
  if (!za) throw std::runtime_error("zip_builder: cannot create scratch archive");
  // zip_open_from_source takes over `mem`; this extra reference keeps the buffer alive after
  // zip_close, so the finished archive can be opened a second time from it.
  zip_source_keep(mem);
  zip_source_t* src = zip_source_buffer(za, data.data(), data.size(), 0);
  zip_int64_t idx = zip_file_add(za, "x", src, 0);
  zip_set_file_compression(za, static_cast<zip_uint64_t>(idx), ZIP_CM_DEFLATE, 9);
  // Compression happens here, when libzip writes the archive into `mem`.
  if (zip_close(za) != 0) throw std::runtime_error("zip_builder: scratch archive failed");
  za = zip_open_from_source(mem, ZIP_RDONLY, &err);
  zip_file_t* zf = zip_fopen_index(za, 0, ZIP_FL_COMPRESSED);
  std::string out;
  char buf[1 << 16];
  for (zip_int64_t n; (n = zip_fread(zf, buf, sizeof buf)) > 0;)
    out.append(buf, static_cast<std::size_t>(n));
  zip_fclose(zf);
  zip_close(za);
  zip_error_fini(&err);
  return out;
}

// Appends the low 16 bits of v little-endian; put32 writes the low half first, so 0x04034b50
// becomes the bytes 50 4b 03 04.
void put16(std::string& s, std::uint32_t v) {
  s += static_cast<char>(v & 0xFF);
  s += static_cast<char>((v >> 8) & 0xFF);
}
void put32(std::string& s, std::uint32_t v) {
  put16(s, v & 0xFFFF);
  put16(s, v >> 16);
}

// Finds `name` by exact match and reads it to the end; flags 0 gives inflated data,
// ZIP_FL_COMPRESSED the stored bytes. A missing name and an entry that cannot be opened throw the
// same error. zip_discard closes without writing back.
std::string read_entry(const std::string& path, const std::string& name, zip_flags_t flags) {
  int code = 0;
  zip_t* za = zip_open(path.c_str(), ZIP_RDONLY, &code);
  if (!za) throw std::runtime_error("zip_builder: cannot open " + path);
  zip_int64_t idx = zip_name_locate(za, name.c_str(), 0);
  zip_file_t* zf = idx < 0 ? nullptr : zip_fopen_index(za, static_cast<zip_uint64_t>(idx), flags);
  if (!zf) {
    zip_discard(za);
    throw std::runtime_error("zip_builder: no entry " + name);
  }
  std::string out;
  char buf[1 << 16];
  for (zip_int64_t n; (n = zip_fread(zf, buf, sizeof buf)) > 0;)
    out.append(buf, static_cast<std::size_t>(n));
  zip_fclose(zf);
  zip_discard(za);
  return out;
}

// Reads `width` bytes at `at` as a little-endian number, building it from the most significant
// byte down: bytes 34 12 with width 2 give 0x1234.
std::uint64_t get_le(const std::string& s, std::size_t at, int width) {
  if (at + width > s.size()) throw std::runtime_error("zip_builder: field past the end");
  std::uint64_t v = 0;
  for (int i = width - 1; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(s[at + i]);
  return v;
}

// Writes the low `width` bytes of v; higher bytes are dropped, so 0x12345 written with width 2
// stores 0x2345.
void set_le(std::string& s, std::size_t at, int width, std::uint64_t v) {
  if (at + width > s.size()) throw std::runtime_error("zip_builder: field past the end");
  for (int i = 0; i < width; ++i) s[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

// The end record's offset (an archive without a comment).
std::size_t end_record(const std::string& a) {
  const std::size_t at = a.rfind(std::string("PK\x05\x06", 4));
  if (at == std::string::npos) throw std::runtime_error("zip_builder: no end record");
  return at;
}

// The offset of the central record of `entry`.
std::size_t central_record(const std::string& a, const std::string& entry) {
  // The end record gives the central directory's offset at byte 16 and its total entry count at
  // byte 10. Each central record is 46 fixed bytes followed by name, extra field and comment,
  // whose lengths sit at bytes 28, 30 and 32, so the walk steps over one record at a time.
  const std::size_t end = end_record(a);
  std::size_t at = get_le(a, end + 16, 4);
  for (std::uint64_t i = 0, n = get_le(a, end + 10, 2); i < n; ++i) {
    const std::size_t name_len = get_le(a, at + 28, 2);
    // Both the bytes and the length must match, so a name that is a prefix of another is not taken
    // for it.
    if (a.compare(at + 46, name_len, entry) == 0 && name_len == entry.size()) return at;
    at += 46 + name_len + get_le(a, at + 30, 2) + get_le(a, at + 32, 2);
  }
  throw std::runtime_error("zip_builder: no entry " + entry);
}

}  // namespace

std::string to_zip64(std::string a, const std::string& entry) {
  // The ZIP64 extra is tag 1 with 24 data bytes: uncompressed size, compressed size and local
  // offset, each the old 4-byte value widened with a zero high half. The 4-byte central fields are
  // then set to all ones, which tells readers to take the value from the extra.
  const std::size_t rec = central_record(a, entry);
  const std::size_t name_len = get_le(a, rec + 28, 2), extra_len = get_le(a, rec + 30, 2);
  std::string extra;
  put16(extra, 1);
  put16(extra, 24);
  for (std::size_t field : {24, 20}) {  // uncompressed, then compressed size
    const std::uint64_t v = get_le(a, rec + field, 4);
    put32(extra, static_cast<std::uint32_t>(v));
    put32(extra, 0);
    set_le(a, rec + field, 4, 0xFFFFFFFF);
  }
  put32(extra, static_cast<std::uint32_t>(get_le(a, rec + 42, 4)));
  put32(extra, 0);
  set_le(a, rec + 42, 4, 0xFFFFFFFF);
  // Inserted after the name and any existing extra, so the new block is the last in the extra
  // field and the entry comment follows it.
  a.insert(rec + 46 + name_len + extra_len, extra);
  set_le(a, rec + 30, 2, extra_len + extra.size());
  const std::size_t end = end_record(a);
  // The central directory grew by the 28 inserted bytes (4 header plus 24 data), so its size at
  // byte 12 of the end record grows too; its offset stays, as the insertion lies after its start.
  set_le(a, end + 12, 4, get_le(a, end + 12, 4) + extra.size());
  return a;
}

std::string with_claim(std::string a, const std::string& entry, ZipClaim claim,
                       std::uint64_t value) {
  // Both counts are 2-byte fields, so a value above 65535 keeps only its low 16 bits.
  if (claim == ZipClaim::entry_count) {
    set_le(a, end_record(a) + 8, 2, value);
    set_le(a, end_record(a) + 10, 2, value);
    return a;
  }
  if (claim == ZipClaim::zip64_compressed_size || claim == ZipClaim::zip64_local_offset) {
    a = to_zip64(std::move(a), entry);
    const std::size_t rec = central_record(a, entry);
    // The ZIP64 extra was appended last: uncompressed, compressed, offset.
    const std::size_t extra_end = rec + 46 + get_le(a, rec + 28, 2) + get_le(a, rec + 30, 2);
    // Counted back from the end of the extra: with a ZIP64 block ending at byte 100, the local
    // offset sits at 92 and the compressed size at 84.
    set_le(a, extra_end - (claim == ZipClaim::zip64_local_offset ? 8 : 16), 8, value);
    return a;
  }
  // The local header's offset comes from the central record; the local header keeps compressed
  // size, uncompressed size and extra length at bytes 18, 22 and 28, the central record its sizes
  // at 20 and 24 and the offset at 42.
  const std::size_t rec = central_record(a, entry);
  const std::size_t local = get_le(a, rec + 42, 4);
  switch (claim) {
    case ZipClaim::compressed_size:
      set_le(a, local + 18, 4, value);
      // compressed_size goes on to set the central field as well, the one central_compressed_size
      // sets alone.
      [[fallthrough]];
    case ZipClaim::central_compressed_size:
      set_le(a, rec + 20, 4, value);
      break;
    case ZipClaim::uncompressed_size:
      set_le(a, local + 22, 4, value);
      set_le(a, rec + 24, 4, value);
      break;
    case ZipClaim::local_offset:
      set_le(a, rec + 42, 4, value);
      break;
    case ZipClaim::local_extra_length:
      set_le(a, local + 28, 2, value);
      break;
    default:
      break;
  }
  return a;
}

// Local headers and data go into `out` in entry order while the matching central records gather in
// `central`; the directory follows the last entry's data and the end record comes last. An empty
// list yields only the 22-byte end record with zero counts. Duplicate and unsafe names are written
// as given.
std::string make_zip(const std::vector<ZipEntry>& entries) {
  std::string out, central;
  for (const ZipEntry& e : entries) {
    std::string body = e.deflate ? deflated(e.data) : e.data;
    // The CRC covers the uncompressed data; the compressed size is the body's length and the
    // uncompressed size is declared_size when set.
    std::uint32_t crc = crc32_of(e.data);
    std::uint32_t size = e.declared_size.value_or(static_cast<std::uint32_t>(e.data.size()));
    // Bit 0 marks the entry encrypted though its data is written as is; bit 11 (0x800) is added
    // below when a name byte is 0x80 or above and plain_name is off.
    std::uint32_t flags = e.encrypted_flag ? 1u : 0u;
    for (unsigned char c : e.name)
      if (c >= 0x80 && !e.plain_name) flags |= 0x800;  // names are UTF-8
    std::uint32_t method = e.deflate ? 8 : 0;
    // Taken before the local header is written, so it is that header's start, which the central
    // record points to.
    std::uint32_t offset = static_cast<std::uint32_t>(out.size());
    put32(out, 0x04034b50);
    put16(out, 20);
    put16(out, flags);
    put16(out, method);
    put16(out, 0);       // time
    put16(out, 0x5821);  // 2024-01-01
    put32(out, crc);
    put32(out, static_cast<std::uint32_t>(body.size()));
    put32(out, size);
    put16(out, static_cast<std::uint32_t>(e.name.size()));
    put16(out, 0);
    out += e.name;
    out += body;

    put32(central, 0x02014b50);
    put16(central, 0x031E);  // made by: Unix
    put16(central, 20);
    put16(central, flags);
    put16(central, method);
    put16(central, 0);
    put16(central, 0x5821);
    put32(central, crc);
    put32(central, static_cast<std::uint32_t>(body.size()));
    put32(central, size);
    put16(central, static_cast<std::uint32_t>(e.name.size()));
    put16(central, 0);
    put16(central, 0);
    put16(central, 0);
    put16(central, 0);
    // The upper 16 bits of the external attributes carry a Unix file mode, matching the Unix
    // made-by value above.
    put32(central, 0100644u << 16);
    put32(central, offset);
    central += e.name;
  }
  std::uint32_t cd_offset = static_cast<std::uint32_t>(out.size());
  out += central;
  put32(out, 0x06054b50);
  put16(out, 0);
  put16(out, 0);
  put16(out, static_cast<std::uint32_t>(entries.size()));
  put16(out, static_cast<std::uint32_t>(entries.size()));
  put32(out, static_cast<std::uint32_t>(central.size()));
  put32(out, cd_offset);
  put16(out, 0);
  return out;
}

// Parent folders are created first; the archive is built in memory and written in one call.
// Returning path lets a test pass the call straight to a reader.
std::string write_zip(const std::string& path, const std::vector<ZipEntry>& entries) {
  std::filesystem::path p(path);
  if (p.has_parent_path()) std::filesystem::create_directories(p.parent_path());
  std::string bytes = make_zip(entries);
  std::ofstream(path, std::ios::binary)
      .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return path;
}

std::vector<std::string> zip_names(const std::string& path) {
  int code = 0;
  zip_t* za = zip_open(path.c_str(), ZIP_RDONLY, &code);
  if (!za) throw std::runtime_error("zip_builder: cannot open " + path);
  std::vector<std::string> names;
  zip_int64_t n = zip_get_num_entries(za, 0);
  for (zip_int64_t i = 0; i < n; ++i)
    names.emplace_back(zip_get_name(za, static_cast<zip_uint64_t>(i), 0));
  zip_discard(za);
  return names;
}

std::string zip_read(const std::string& path, const std::string& name) {
  return read_entry(path, name, 0);
}

std::string zip_read_raw(const std::string& path, const std::string& name) {
  return read_entry(path, name, ZIP_FL_COMPRESSED);
}

// A name libzip cannot stat gives -1 rather than an exception; an archive that cannot be opened
// still throws.
int zip_method(const std::string& path, const std::string& name) {
  int code = 0;
  zip_t* za = zip_open(path.c_str(), ZIP_RDONLY, &code);
  if (!za) throw std::runtime_error("zip_builder: cannot open " + path);
  zip_stat_t st;
  int method = -1;
  if (zip_stat(za, name.c_str(), 0, &st) == 0) method = st.comp_method;
  zip_discard(za);
  return method;
}

}  // namespace veilwright::testing_util
