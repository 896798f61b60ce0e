/*
 * Implements ScratchFile's two-step append. put() writes at offset size_ + pending_ and counts the
 * bytes as pending; keep() adds them to size_, and take_back() drops them and cuts the file back
 * to size_. append() is put() followed by one of the two. The file is created by the first put()
 * and removed by the destructor.
 */
#include "run/scratch_file.h"

#include <cerrno>

#include "core/platform/files.h"

namespace veilwright {

ScratchFile::~ScratchFile() {
  // Nothing to close or remove when no write ever made the file.
  if (fd_ < 0) return;
  platform::close_file(fd_);
  platform::remove_at(out_.fd(), name_);
}

int ScratchFile::append(std::string_view bytes) {
  const int e = put(bytes);
  if (e == 0)
    keep();
  else
    take_back();
  return e;
}

int ScratchFile::put(std::string_view bytes) {
  // The name is noted only once the file exists, so the registry never lists a file that was not
  // made.
  if (fd_ < 0) {
    name_ = temporary_name();
    platform::OpenMode mode;
    mode.access = platform::OpenMode::Access::read_write;
    mode.create = platform::OpenMode::Create::new_only;
    mode.owner_only = true;
    fd_ = platform::open_file_at(out_.fd(), name_, mode);
    // Falls back to EIO when the failed open left errno at 0, so a failure never reads as success.
    if (fd_ < 0) return errno ? errno : EIO;
    out_.note_temporary(name_);
  }
  for (std::size_t done = 0; done < bytes.size();) {
    // Each write lands at size_ + pending_, so successive put() calls append behind one another
    // and a short write resumes where it stopped.
    const std::int64_t n = platform::write_at(fd_, bytes.data() + done, bytes.size() - done,
                                              static_cast<std::int64_t>(size_ + pending_));
    // A write that takes no bytes counts as ENOSPC, which ends the loop.
    if (n <= 0) return n < 0 ? errno : ENOSPC;
    done += static_cast<std::size_t>(n);
    pending_ += static_cast<std::uint64_t>(n);
  }
  return 0;
}

void ScratchFile::keep() {
  size_ += pending_;
  pending_ = 0;
}

void ScratchFile::take_back() {
  pending_ = 0;
  if (fd_ < 0) return;
  if (platform::resize_file(fd_, static_cast<std::int64_t>(size_)) != 0) {
    // The file keeps stray bytes past size(), which are never read.
  }
}

}  // namespace veilwright
