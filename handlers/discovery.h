// Discovery: turns the user's inputs into the ordered, duplicate-free list of
// files of a run and the input root from which relative paths are measured.
// Also the two per-file tests the run applies: path exclusion and size limit.
// Reads the file system only; keeps no state; safe on any thread.
#pragma once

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

// (files in discovery order, input root). Inputs are made absolute against
// the current folder. Folders are walked top-down (a folder's own files in
// listing order before its sub-folders, depth-first), sub-folders named in
// `exclude_dirs` are pruned, links to folders are listed but not entered.
// Regular files (links followed) are collected, and so are links that lead
// nowhere (dangling, loops) so the run can report them; FIFOs, sockets and
// devices are left out. Sub-folders are entered without following links.
// With `notes`, the unreadable folders and each file's walk anchor are
// reported there.
// Throws std::runtime_error when the inputs lie on different drives, or when
// a list setting is not a list of texts.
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
