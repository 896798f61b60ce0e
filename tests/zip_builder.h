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

}  // namespace veilwright::testing_util
