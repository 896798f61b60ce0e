#include "run/record_spool.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <stdexcept>

#include "core/json_text.h"
#include "core/path_rules.h"
#include "run/report.h"
#include "run/run_records.h"

namespace veilwright {

namespace {

std::runtime_error spool_error(const std::string& path) {
  return std::runtime_error("无法读写临时记录文件 " + path + "：" + std::strerror(errno));
}

}  // namespace

RecordSpool::RecordSpool(OutputDir& out)
    : dir_(out.fd()),
      name_(temporary_name()),
      path_(join_path(out.path(), name_, native_platform())) {
  int fd = ::openat(dir_, name_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) throw spool_error(path_);
  file_ = ::fdopen(fd, "w+");
  if (!file_) {
    ::close(fd);
    ::unlinkat(dir_, name_.c_str(), 0);
    throw spool_error(path_);
  }
}

RecordSpool::~RecordSpool() {
  std::fclose(file_);
  ::unlinkat(dir_, name_.c_str(), 0);
}

// A record is a line with the byte counts of its three pieces (results.json
// entry, report row, fingerprints; the last empty when the findings have
// none), then the pieces one after another and a line break. Reading back
// then needs no parsing but of the pieces asked for.
SpooledRecord RecordSpool::prepare(const FileResult& r) {
  std::string pieces[kPieces];
  pieces[kEntry] = results_entry_text(r);
  pieces[kRow] = report_row(r);
  Json fingerprints = Json::array();
  bool any = false;
  for (const auto& f : r.findings) {
    fingerprints.push_back(f.fingerprint ? Json(*f.fingerprint) : Json(nullptr));
    any = any || f.fingerprint.has_value();
  }
  if (any) pieces[kFingerprints] = json_dumps_line(fingerprints);
  SpooledRecord out;
  for (const auto& piece : pieces) {
    if (!out.text.empty()) out.text += ' ';
    out.text += std::to_string(piece.size());
  }
  out.text += '\n';
  for (const auto& piece : pieces) out.text += piece;
  out.text += '\n';
  return out;
}

void RecordSpool::append(const SpooledRecord& record) {
  if (std::fwrite(record.text.data(), 1, record.text.size(), file_) != record.text.size())
    throw spool_error(path_);
}

namespace {

// Reads a spool from its start with pread: readers on several threads at
// once, and the appends, never move one another's place in the file.
class SpoolReader {
 public:
  SpoolReader(int fd, const std::string& path) : fd_(fd), path_(path) {}

  // The next line without its break; false at the end of the file.
  bool line(std::string& out) {
    for (std::size_t searched = 0;;) {  // bytes after pos_ already searched
      const std::size_t nl = buf_.find('\n', pos_ + searched);
      if (nl != std::string::npos) {
        out.assign(buf_, pos_, nl - pos_);
        pos_ = nl + 1;
        return true;
      }
      searched = buf_.size() - pos_;
      if (!fill()) {
        if (searched > 0) throw incomplete();
        return false;
      }
    }
  }

  // The next `n` bytes, into `out`, or passed over when `out` is null.
  void bytes(std::uint64_t n, std::string* out) {
    if (!out && buf_.size() - pos_ < n) {
      at_ += static_cast<off_t>(n - (buf_.size() - pos_));
      buf_.clear();
      pos_ = 0;
      return;
    }
    while (buf_.size() - pos_ < n)
      if (!fill()) throw incomplete();
    if (out) out->assign(buf_, pos_, n);
    pos_ += n;
  }

 private:
  bool fill() {
    char chunk[1 << 16];
    ssize_t n;
    do {
      n = ::pread(fd_, chunk, sizeof chunk, at_);
    } while (n < 0 && errno == EINTR);
    if (n < 0) throw spool_error(path_);
    if (n == 0) return false;
    at_ += n;
    buf_.erase(0, pos_);
    pos_ = 0;
    buf_.append(chunk, static_cast<std::size_t>(n));
    return true;
  }
  std::runtime_error incomplete() const {
    return std::runtime_error("临时记录文件 " + path_ + " 不完整");
  }

  int fd_;
  const std::string& path_;
  off_t at_ = 0;
  std::string buf_;
  std::size_t pos_ = 0;
};

}  // namespace

void RecordSpool::read_back(unsigned wanted,
                            const std::function<void(std::string (&)[kPieces])>& visit) {
  if (std::fflush(file_) != 0) throw spool_error(path_);
  SpoolReader reader(::fileno(file_), path_);
  auto broken = [this] { return std::runtime_error("临时记录文件 " + path_ + " 不完整"); };
  std::string line, pieces[kPieces];
  while (reader.line(line)) {
    const char* at = line.data();
    const char* end = at + line.size();
    for (int k = 0; k < kPieces; ++k) {
      if (k > 0 && (at == end || *at++ != ' ')) throw broken();
      std::uint64_t size = 0;
      const auto [next, ec] = std::from_chars(at, end, size);
      if (ec != std::errc() || next == at) throw broken();
      at = next;
      pieces[k].clear();
      reader.bytes(size, (wanted >> k) & 1 ? &pieces[k] : nullptr);
    }
    std::string gap;
    reader.bytes(1, &gap);
    if (at != end || gap != "\n") throw broken();
    visit(pieces);
  }
}

RecordSource RecordSpool::records() {
  return [this](const RecordVisitor& visit) {
    read_back(1u << kEntry | 1u << kFingerprints, [&](std::string(&pieces)[kPieces]) {
      const Json fingerprints =
          pieces[kFingerprints].empty() ? Json(nullptr) : Json::parse(pieces[kFingerprints]);
      visit(file_result_from_json(Json::parse(pieces[kEntry]), fingerprints));
    });
  };
}

TextSource RecordSpool::entries() {
  return [this](const TextVisitor& visit) {
    read_back(1u << kEntry, [&](std::string(&pieces)[kPieces]) { visit(pieces[kEntry]); });
  };
}

TextSource RecordSpool::report_rows() {
  return [this](const TextVisitor& visit) {
    read_back(1u << kRow, [&](std::string(&pieces)[kPieces]) { visit(pieces[kRow]); });
  };
}

}  // namespace veilwright
