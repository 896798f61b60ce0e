// Builds small zip archives for tests, entry by entry, including the kinds
// of damage a hostile file may carry: duplicate or unsafe names, sizes that
// lie, entries flagged as encrypted. Also reads archives back, raw or
// inflated, to check what a writer produced.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace veilwright::testing_util {

struct ZipEntry {
  ZipEntry(std::string n, std::string d, bool deflated = true)
      : name(std::move(n)), data(std::move(d)), deflate(deflated) {}
  std::string name;
  std::string data;
  bool deflate = true;
  // Inflated size written into the headers instead of the true one.
  std::optional<std::uint32_t> declared_size;
  bool encrypted_flag = false;
  // Written without the UTF-8 flag whatever its bytes, as archives made on
  // Chinese Windows store GB18030 names.
  bool plain_name = false;
};

// The bytes of an archive holding `entries` in order, names exactly as given.
std::string make_zip(const std::vector<ZipEntry>& entries);
// make_zip written to `path` (folders created); returns `path`.
std::string write_zip(const std::string& path, const std::vector<ZipEntry>& entries);

// Entry names in archive order.
std::vector<std::string> zip_names(const std::string& path);
// An entry's data inflated, and as stored (compressed bytes).
std::string zip_read(const std::string& path, const std::string& name);
std::string zip_read_raw(const std::string& path, const std::string& name);
// An entry's compression method (0 stored, 8 deflated).
int zip_method(const std::string& path, const std::string& name);

// A field of an archive that a hostile file may fill with a size or place it
// does not hold.
enum class ZipClaim {
  compressed_size,          // central record and local header
  central_compressed_size,  // central record only
  uncompressed_size,        // central record and local header
  local_offset,             // where the central record says the entry starts
  local_extra_length,       // length of the local header's extra field
  entry_count,              // both counts of the end record
  zip64_compressed_size,    // the 8-byte field of a ZIP64 extra (see to_zip64)
  zip64_local_offset,       // likewise
};

// `archive` with the central record of `entry` moved to ZIP64 form: its
// uncompressed size, compressed size and local offset in a ZIP64 extra
// field, values unchanged, the 4-byte fields all ones.
std::string to_zip64(std::string archive, const std::string& entry);

// `archive` with `claim` of `entry` set to `value` (the end record's fields
// ignore `entry`; the ZIP64 ones go through to_zip64 first).
std::string with_claim(std::string archive, const std::string& entry, ZipClaim claim,
                       std::uint64_t value);

}  // namespace veilwright::testing_util
