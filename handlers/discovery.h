// Discovery: turns the user's inputs into the ordered, duplicate-free list of
// files of a run and the input root from which relative paths are measured.
// Also the two per-file tests the run applies: path exclusion and size limit.
// Reads the file system only; keeps no state; safe on any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/json.h"
#include "core/path_rules.h"

namespace veilwright {

// A folder of the walk that could not be listed, and why (in Chinese).
struct UnreadableDir {
  std::string path;
  std::string reason;
};

// What a walk learnt besides the file list.
struct DiscoveryNotes {
  // Folders that could not be listed, in walk order; the walk went on.
  std::vector<UnreadableDir> unreadable_dirs;
  // One per returned file: the input folder whose walk found it, or "" for a
  // file the user named directly. Every folder between the two was a real
  // folder (not a link) when the walk listed it.
  std::vector<std::string> anchors;
};

// The files of a run, kept compactly so that a walk of millions of files
// stays small: each folder's path is stored once, and each file as the
// number of its folder and its name in one shared block of text (about 16
// bytes and the name per file).
class FileList {
 public:
  std::size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }
  // The file's absolute path, as the walk listed it.
  std::string path(std::size_t i) const;
  // The folder that path names the file in.
  const std::string& folder(std::size_t i) const { return folders_[entries_[i].folder].path; }
  // The file's name in that folder.
  std::string_view name(std::size_t i) const {
    return std::string_view(names_).substr(entries_[i].name_at, entries_[i].name_size);
  }
  // The input folder whose walk found the file, or "" for a file the user
  // named directly. Every folder between the two was a real folder (not a
  // link) when the walk listed it.
  const std::string& anchor(std::size_t i) const;

  // Adds the file `name` of the folder listed as `folder_path`, found from
  // `anchor`. A folder is stored once for each run of its files in a row.
  void add(const std::string& folder_path, const std::string& anchor, std::string_view name);
  // Keeps only the first of files listed more than once (inputs that
  // overlap), in order.
  void drop_repeats();

 private:
  struct Folder {
    std::string path;
    std::uint32_t anchor;  // index in anchors_
  };
  struct Entry {
    std::uint64_t name_at;  // in names_
    std::uint32_t folder;
    std::uint16_t name_size;
  };
  std::vector<Folder> folders_;
  std::vector<std::string> anchors_;
  std::string names_;
  std::vector<Entry> entries_;
};

// What a walk gives: the files, the input root from which relative paths
// are measured, and the folders that could not be listed (in walk order;
// the walk went on).
struct Discovered {
  FileList files;
  std::string root;
  std::vector<UnreadableDir> unreadable_dirs;
};

// Inputs are made absolute against the current folder. Folders are walked
// top-down (a folder's own files in listing order before its sub-folders,
// depth-first), sub-folders named in `exclude_dirs` are pruned, links to
// folders are listed but not entered. Regular files (links followed) are
// collected, and so are links that lead nowhere (dangling, loops) so the run
// can report them; FIFOs, sockets and devices are left out. Sub-folders are
// entered without following links. A file named twice is listed once.
// Throws std::runtime_error when the inputs lie on different drives, or when
// a list setting is not a list of texts.
Discovered discover_files(const std::vector<std::string>& inputs, const Json& cfg);

// discover_files with the files as a list of paths: (files in discovery
// order, input root). With `notes`, the unreadable folders and each file's
// walk anchor are reported there.
std::pair<std::vector<std::string>, std::string> gather_files(
    const std::vector<std::string>& inputs, const Json& cfg, DiscoveryNotes* notes = nullptr);

// True when the path, with "\" as "/" and lower-cased, contains a lower-cased
// entry of `exclude_paths_contains`.
bool should_exclude(std::string_view path, const Json& cfg);

// The lower-cased entries of `exclude_paths_contains`, read once per run.
std::vector<std::string> lowered_exclusions(const Json& cfg);

// should_exclude with the entries already lower-cased.
bool excluded_by(std::string_view path, const std::vector<std::string>& lowered);

// True when the file is larger than limit_mb MiB or its size cannot be read.
bool is_too_big(const std::string& path, std::int64_t limit_mb);

// is_too_big for a size already read; a negative size means unreadable.
bool size_is_too_big(std::int64_t size, std::int64_t limit_mb);

// The lower-cased extension of the last component: from its last dot, when at
// least one character other than a dot stands before it; "" otherwise.
std::string path_extension(std::string_view path);

// Lower-cases ASCII and every other letter with a simple case mapping.
std::string lower_text(std::string_view s);

// Reads a list of texts from the configuration; missing or null gives an
// empty list. Throws std::runtime_error for any other kind of value.
std::vector<std::string> config_text_list(const Json& cfg, const char* key);

}  // namespace veilwright
