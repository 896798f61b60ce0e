#include "core/text_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <stdexcept>

#include "core/paths.h"

namespace fs = std::filesystem;

namespace veilwright {

namespace {

std::runtime_error sys_error(const std::string& what, const std::string& path) {
  return std::runtime_error(what + " " + path + "：" + std::strerror(errno));
}

bool write_all(int fd, std::string_view data) {
  std::size_t done = 0;
  while (done < data.size()) {
    ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

std::string read_file_bytes(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw sys_error("无法打开文件", path);
  std::string data;
  struct stat st {};
  if (::fstat(fd, &st) == 0 && st.st_size > 0) data.reserve(static_cast<std::size_t>(st.st_size));
  char buf[1 << 16];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      int saved = errno;
      ::close(fd);
      errno = saved;
      throw sys_error("无法读取文件", path);
    }
    if (n == 0) break;
    data.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return data;
}

AtomicFileWriter::AtomicFileWriter(std::string path) : path_(std::move(path)) {
  static std::atomic<unsigned long> counter{0};
  fs::path target(path_);
  fs::path dir = target.parent_path();
  if (!dir.empty()) ensure_dir(dir.string());
  tmp_ = (dir / ("." + target.filename().string() + ".vw-tmp-" + std::to_string(::getpid()) + "-" +
                 std::to_string(++counter)))
             .string();
  fd_ = ::open(tmp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd_ < 0) throw sys_error("无法写入文件", path_);
}

AtomicFileWriter::~AtomicFileWriter() {
  if (fd_ >= 0) {
    ::close(fd_);
    ::unlink(tmp_.c_str());
  }
}

void AtomicFileWriter::write(std::string_view data) {
  // Small pieces gather in the buffer; a large one goes straight through.
  constexpr std::size_t kBuffer = 1 << 16;
  if (buffer_.size() + data.size() > kBuffer) flush();
  if (data.size() >= kBuffer) {
    if (!write_all(fd_, data)) fail();
  } else {
    buffer_.append(data);
  }
}

void AtomicFileWriter::flush() {
  if (!buffer_.empty() && !write_all(fd_, buffer_)) fail();
  buffer_.clear();
}

void AtomicFileWriter::fail() {
  int saved = errno;
  ::close(fd_);
  fd_ = -1;
  ::unlink(tmp_.c_str());
  errno = saved;
  throw sys_error("无法写入文件", path_);
}

void AtomicFileWriter::commit() {
  flush();
  if (::close(fd_) != 0) {
    fd_ = -1;
    int saved = errno;
    ::unlink(tmp_.c_str());
    errno = saved;
    throw sys_error("无法写入文件", path_);
  }
  fd_ = -1;
  if (::rename(tmp_.c_str(), path_.c_str()) != 0) {
    int saved = errno;
    ::unlink(tmp_.c_str());
    errno = saved;
    throw sys_error("无法写入文件", path_);
  }
}

void write_file_atomic(const std::string& path, std::string_view data) {
  AtomicFileWriter w(path);
  w.write(data);
  w.commit();
}

void append_file(const std::string& path, std::string_view data) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) throw sys_error("无法写入文件", path);
  bool ok = write_all(fd, data);
  int saved = errno;
  ::close(fd);
  errno = saved;
  if (!ok) throw sys_error("无法写入文件", path);
}

std::string read_text_file(const std::string& path) { return read_file_bytes(path); }

void write_text_file(const std::string& path, std::string_view text) {
  write_file_atomic(path, text);
}

}  // namespace veilwright
