// OoxmlPackage: an Office Open XML package (.xlsx, .docx) opened read-only as
// a zip archive. Handlers read the few parts they change, and save_as writes
// a new package in which every other entry is copied as it was stored.
//
// Packages come from users and may be hostile. Entry names are only names
// (never file-system paths); unsafe or duplicate names, encrypted entries,
// too many entries and parts that inflate beyond the limits are refused with
// a PackageError whose message is meant for the user.
//
// One thread at a time: an OoxmlPackage owns a libzip handle that is not
// safe to share.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "handlers/ooxml/zip_writer.h"

namespace veilwright {

class PackageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Caps on what a package may inflate to: per part, over all parts read from
// one package, and on the number of entries.
struct PackageLimits {
  std::uint64_t max_part_bytes;
  std::uint64_t max_total_bytes;
  std::size_t max_entries;
};

// 64 × max_file_mb MiB per part and in total, at most 384 MiB, and 10000
// entries. A max_file_mb below 1 counts as 1.
PackageLimits package_limits_for(std::int64_t max_file_mb);

// True when `name` is acceptable as an entry name: not empty, relative, with
// "/" separators only, no "." or ".." segment, no drive prefix, no control
// characters. Names are never used as paths; this refuses archives crafted
// to be unpacked outside a folder by other tools.
bool is_safe_entry_name(const std::string& name);

// The bytes of a whole package held by the caller; they must outlive the
// OoxmlPackage opened on them.
struct PackageBytes {
  std::string_view data;
};

class OoxmlPackage {
 public:
  // Opens the archive held in `bytes`. Throws PackageError (Chinese message)
  // when the bytes are not a zip archive (an encrypted Office file is named
  // as such), the archive holds more than limits.max_entries entries, an
  // encrypted entry, an unsafe name or two names that differ only in ASCII
  // letter case (part names compare that way), and when an entry declares a
  // place or compressed size the file cannot hold (past its end or into the
  // central directory) or a deflated size its compressed bytes cannot give:
  // nothing is ever read or reserved by such a size.
  OoxmlPackage(PackageBytes bytes, PackageLimits limits);
  // Reads the file at `path` and opens it as above; also throws PackageError
  // when the file cannot be read.
  OoxmlPackage(const std::string& path, PackageLimits limits);
  ~OoxmlPackage();
  OoxmlPackage(const OoxmlPackage&) = delete;
  OoxmlPackage& operator=(const OoxmlPackage&) = delete;

  // Entry names in archive order.
  const std::vector<std::string>& entry_names() const { return names_; }

  // Part names are looked up without regard to ASCII letter case; a leading
  // "/" (as relationship targets and content types write them) is ignored.
  bool has_part(const std::string& name) const;

  // The inflated bytes of a part. The sizes in the zip headers are not
  // trusted: reading stops with a PackageError as soon as the part exceeds
  // max_part_bytes or everything read from this package exceeds
  // max_total_bytes. Also throws for a missing part and for damaged data
  // (the checksum is verified).
  std::string read_part(const std::string& name) const;

  // The bytes of a new package: every entry in the original order except
  // those named in `removed`; entries named in `replaced` get the new bytes
  // (deflated here), those named in `deflated` the new bytes the caller
  // deflated (deflate_part, deflate_piece), every other entry is copied with
  // its compressed bytes unchanged. Names in `replaced` or `deflated` that
  // are not in the package are an error: a package never gains parts here.
  // Throws PackageError.
  std::string save_to_bytes(const std::map<std::string, std::string>& replaced,
                            const std::set<std::string>& removed = {},
                            const std::map<std::string, DeflatedPart>& deflated = {}) const;

  // The bytes of a copy of a user's own archive: as save_to_bytes with
  // `replaced` only, but every entry keeps the name bytes it was stored with
  // (flagged as UTF-8 only when they are) and a replaced entry keeps its
  // method: a stored entry stays stored. Throws PackageError.
  std::string save_archive_copy(const std::map<std::string, std::string>& replaced) const;

  // An entry's name as stored in the archive, for names_[i]; not always UTF-8.
  const std::string& stored_name(std::size_t i) const { return stored_names_[i]; }

  // save_to_bytes written to `out_path` through a temporary file renamed
  // into place (parent folders are created), so a failed save leaves
  // nothing behind.
  void save_as(const std::string& out_path, const std::map<std::string, std::string>& replaced,
               const std::set<std::string>& removed = {}) const;

  const PackageLimits& limits() const { return limits_; }
  // Bytes inflated from this package so far (what counts against
  // max_total_bytes).
  std::uint64_t total_read() const { return total_read_; }

 private:
  struct Zip;
  std::size_t index_of(const std::string& name) const;  // SIZE_MAX when absent

  void open(PackageBytes bytes);
  std::string read_part_streamed(std::size_t idx) const;
  // The stored (compressed) bytes of an entry, exactly `comp_size` of them.
  std::string read_raw(std::size_t idx, std::uint64_t comp_size) const;
  std::string save(const std::map<std::string, std::string>& replaced,
                   const std::set<std::string>& removed,
                   const std::map<std::string, DeflatedPart>& deflated, bool as_stored) const;

  std::unique_ptr<Zip> zip_;
  PackageLimits limits_;
  std::string owned_bytes_;  // the file's bytes when opened by path
  std::vector<std::string> names_;
  std::vector<std::string> stored_names_;  // the bytes of each name as stored
  std::map<std::string, std::size_t> index_by_folded_name_;
  mutable std::uint64_t total_read_ = 0;
};

}  // namespace veilwright
