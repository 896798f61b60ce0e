// Reading whole files and writing output files safely: every write goes to a
// temporary file in the target folder and is renamed into place, so an
// interrupted run never leaves a truncated file.
#pragma once

#include <string>
#include <string_view>

namespace veilwright {

// The whole file as bytes. Throws std::runtime_error on failure.
std::string read_file_bytes(const std::string& path);

// Writes `data` to `path` through a temporary file and a rename; creates the
// missing parent folders. On failure nothing is left behind and
// std::runtime_error is thrown.
void write_file_atomic(const std::string& path, std::string_view data);

// A file written piece by piece into a temporary file beside `path` and
// renamed into place by commit(); destroyed without commit, it leaves
// nothing behind. For outputs too large to assemble in memory first. One
// thread at a time.
class AtomicFileWriter {
 public:
  // Creates the missing parent folders and the temporary file; throws
  // std::runtime_error on failure.
  explicit AtomicFileWriter(std::string path);
  ~AtomicFileWriter();
  AtomicFileWriter(const AtomicFileWriter&) = delete;
  AtomicFileWriter& operator=(const AtomicFileWriter&) = delete;

  // Throws std::runtime_error on failure.
  void write(std::string_view data);
  // Flushes, closes and renames into place; throws std::runtime_error on
  // failure (the temporary file is then removed).
  void commit();

 private:
  void flush();
  [[noreturn]] void fail();

  std::string path_;
  std::string tmp_;
  std::string buffer_;
  int fd_ = -1;
};

// Appends `data` to `path`, creating it when missing.
void append_file(const std::string& path, std::string_view data);

// The bytes of a text file (decoding is the caller's business).
std::string read_text_file(const std::string& path);

// Writes UTF-8 text exactly as given (no byte-order mark added, no
// line-break translation).
void write_text_file(const std::string& path, std::string_view text);

}  // namespace veilwright
