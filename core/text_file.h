// Reading whole files and writing output files safely: every write goes to a
// temporary file in the target folder and is renamed into place, so an
// interrupted run never leaves a truncated file.
#pragma once

#include <string>
#include <string_view>

#include "core/safe_write.h"

namespace veilwright {

// The whole file as bytes. Throws std::runtime_error on failure.
std::string read_file_bytes(const std::string& path);

// Writes `data` to `path` through a temporary file and a rename; creates the
// missing parent folders. On failure nothing is left behind and
// std::runtime_error is thrown. With Sync::yes the data reach the disk before
// the rename.
void write_file_atomic(const std::string& path, std::string_view data, Sync sync = Sync::no);

// Creates a temporary file in the folder `dir` and removes it again, to learn
// before a run whether the run can write there. Throws std::runtime_error
// with the file system's description when it cannot.
void check_dir_writable(const std::string& dir);

// Appends `data` to `path`, creating it when missing.
void append_file(const std::string& path, std::string_view data);

// The bytes of a text file (decoding is the caller's business).
std::string read_text_file(const std::string& path);

// Writes UTF-8 text exactly as given (no byte-order mark added, no
// line-break translation).
void write_text_file(const std::string& path, std::string_view text);

}  // namespace veilwright
