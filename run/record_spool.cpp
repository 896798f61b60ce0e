#include "run/record_spool.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <stdexcept>

#include "core/json_text.h"
#include "core/path_rules.h"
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

// A record is one line, the head [summary, fingerprints, entry length] (the
// summary is the record without findings, in results.json's form; the
// single-line layout escapes every line break), then its results.json entry
// of that length and a line break.
SpooledRecord RecordSpool::prepare(const FileResult& r) {
  Json fingerprints = Json::array();
  bool any = false;
  for (const auto& f : r.findings) {
    fingerprints.push_back(f.fingerprint ? Json(*f.fingerprint) : Json(nullptr));
    any = any || f.fingerprint.has_value();
  }
  Json summary = file_result_to_json(r);
  std::string entry = results_entry_text(summary);
  summary["findings"] = Json::array();
  SpooledRecord out;
  out.text = json_dumps_line(
      Json::array({std::move(summary), any ? std::move(fingerprints) : Json(nullptr),
                   static_cast<std::uint64_t>(entry.size())}));
  out.text += '\n';
  out.text += entry;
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

void RecordSpool::read_back(bool with_entry,
                            const std::function<void(const Json&, std::string&)>& visit) {
  if (std::fflush(file_) != 0) throw spool_error(path_);
  SpoolReader reader(::fileno(file_), path_);
  std::string line, entry;
  while (reader.line(line)) {
    Json head = Json::parse(line);
    const auto size = head.at(2).get<std::uint64_t>();
    reader.bytes(size, with_entry ? &entry : nullptr);
    std::string gap;
    reader.bytes(1, &gap);
    if (gap != "\n") throw std::runtime_error("临时记录文件 " + path_ + " 不完整");
    visit(head, entry);
  }
}

RecordSource RecordSpool::records() {
  return [this](const RecordVisitor& visit) {
    read_back(true, [&](const Json& head, std::string& entry) {
      visit(file_result_from_json(Json::parse(entry), head.at(1)));
    });
  };
}

RecordSource RecordSpool::summaries() {
  return [this](const RecordVisitor& visit) {
    read_back(false, [&](const Json& head, std::string&) {
      visit(file_result_from_json(head.at(0), nullptr));
    });
  };
}

EntryTextSource RecordSpool::entries() {
  return [this](const EntryTextVisitor& visit) {
    read_back(true, [&](const Json&, std::string& entry) { visit(entry); });
  };
}

}  // namespace veilwright
