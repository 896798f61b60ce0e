// Writing into the output folder safely. An OutputDir holds the output
// folder's descriptor and does every write relative to it: folders are made
// and entered one level at a time without following links, files are written
// to a short temporary name in their own folder and renamed into place, and
// appended lines are written whole or not at all. Nothing is ever written
// through a symbolic link below the output folder; the output folder itself
// is the user's choice and may be reached through links.
// One OutputDir belongs to one run; its workers may write through it at once,
// each with its own FolderChain to keep the folders it last wrote to open.
#pragma once

#include <cstddef>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "core/folder_fd.h"
#include "core/temporary_registry.h"

namespace veilwright {

// Whether a write reaches the disk before it is renamed into place (or, for
// an appended line, before the call returns): a crash or power loss then
// leaves the old file or the whole new one, never an empty one.
enum class Sync { no, yes };

// Thrown when a symbolic link stands on the way to an output file.
class OutputLinkError : public std::runtime_error {
 public:
  OutputLinkError() : std::runtime_error("输出路径中含有符号链接，已拒绝写入") {}
};

// Thrown when a file or folder below the output folder cannot be written;
// carries the system's error number, so that a full disk can be told apart
// (is_out_of_space).
class OutputWriteError : public std::runtime_error {
 public:
  OutputWriteError(const std::string& message, int errnum)
      : std::runtime_error(message), errnum_(errnum) {}
  int error_number() const { return errnum_; }
  bool is_out_of_space() const;

 private:
  int errnum_;
};

class OutputDir {
 public:
  // Opens the output folder, creating it and its missing parents one level
  // at a time. Throws std::runtime_error ("无法创建文件夹 …") on failure.
  explicit OutputDir(const std::string& path);

  const std::string& path() const { return path_; }
  int fd() const { return fd_.get(); }

  // Writes `data` as the file `rel` ("/" separators, below the output
  // folder), creating missing folders, through a temporary file in the same
  // folder and a rename; an existing file is replaced. Throws OutputLinkError
  // when a folder on the way or the file's name is a link, and
  // std::runtime_error ("无法写入文件 …") for other failures; no temporary
  // file is left behind. With `folders` (of this output folder, used by one
  // thread), the folders on the way stay open for the next file.
  void write_file(std::string_view rel, std::string_view data, FolderChain* folders = nullptr,
                  Sync sync = Sync::no);

  // As write_file, with the content handed piece by piece to the sink that
  // `produce` is called with (buffered), for outputs too large to assemble
  // in memory first. An exception from `produce` leaves nothing behind.
  using Sink = std::function<void(std::string_view)>;
  void write_file_streamed(std::string_view rel, const std::function<void(const Sink&)>& produce,
                           FolderChain* folders = nullptr, Sync sync = Sync::no);

  // Places the regular file `src_name` of the folder `src_dir` (elsewhere,
  // on the same file system) as the file `rel` below the output folder,
  // without copying its bytes: as a second name (a hard link made under a
  // temporary name and renamed into place) or, with `move`, by renaming it
  // there. An existing file is replaced; a link in its place is refused.
  // Throws OutputLinkError or OutputWriteError (error number EXDEV when the
  // two lie on different file systems, so a caller can copy instead).
  void place_file(std::string_view rel, int src_dir, const std::string& src_name, bool move,
                  FolderChain* folders = nullptr);

  // Appends `line` (ending in its line break) to the file `rel` with one
  // write, creating the file when missing. When the file does not end with a
  // line break, one is written first, so the line always stands on its own.
  // A failed or short write is cut back, leaving the file as it was. Throws
  // OutputLinkError when the file is a link, std::runtime_error otherwise.
  void append_line(std::string_view rel, std::string_view line, Sync sync = Sync::no);

  // Removes the file `rel` ("/" separators) below the output folder,
  // reached without following links. True when it was removed.
  bool remove_file(std::string_view rel);

  // The folder `rel` below the output folder ("" for the folder itself),
  // created when missing and entered without following links. Throws like
  // write_file.
  UniqueFd open_folder_below(std::string_view rel);

  // From now on every temporary file made below the output folder is noted
  // in `registry` (which must outlive its use here; null stops the notes),
  // so that a later run can remove it should this one be killed.
  void set_temporary_registry(TemporaryRegistry* registry) { registry_ = registry; }

  // Notes the temporary file `rel` ("/" separators) that a caller has just
  // made below the output folder; nothing without a registry.
  void note_temporary(std::string_view rel);

 private:
  // The folder `rel` entered through `folders`, as open_folder_below says;
  // the descriptor belongs to `folders`.
  int enter_folder(std::string_view rel, FolderChain& folders);
  // The folder that holds the file `rel`, entered through `folders`; `name`
  // receives the file's own name.
  int open_parent(std::string_view rel, std::string& name, FolderChain& folders);
  std::string full_path(std::string_view rel) const;

  std::string path_;
  UniqueFd fd_;
  TemporaryRegistry* registry_ = nullptr;
};

// The name of a temporary file of this process: short, hidden and
// recognisable (".vw-<pid>-<n>.tmp"), so that it fits beside a name of 255
// bytes and a later run can tell it apart from the user's files.
std::string temporary_name();

// The process that made a temporary file of ours, or 0 when `name` does not
// have the form of one. Names of an earlier form (".<name>.vw-tmp-<pid>-<n>")
// and the probe for a writable folder (".vw-probe-<pid>-<n>") count too. The
// form alone never makes a file ours (core/temporary_registry.h).
long temporary_owner(std::string_view name);

}  // namespace veilwright
