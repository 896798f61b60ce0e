#include "run/record_spool.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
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

// One line per record: [entry, fingerprints], the entry exactly as
// results.json holds it; the single-line layout escapes every line break.
void RecordSpool::append(const FileResult& r) {
  Json fingerprints = Json::array();
  bool any = false;
  for (const auto& f : r.findings) {
    fingerprints.push_back(f.fingerprint ? Json(*f.fingerprint) : Json(nullptr));
    any = any || f.fingerprint.has_value();
  }
  std::string line = json_dumps_line(
      Json::array({file_result_to_json(r), any ? std::move(fingerprints) : Json(nullptr)}));
  line += '\n';
  if (std::fwrite(line.data(), 1, line.size(), file_) != line.size()) throw spool_error(path_);
}

RecordSource RecordSpool::records() {
  return [this](const RecordVisitor& visit) {
    if (std::fflush(file_) != 0 || std::fseek(file_, 0, SEEK_SET) != 0) throw spool_error(path_);
    std::string line;
    char buf[1 << 16];
    for (;;) {
      // A line may be longer than the buffer: gather it piece by piece.
      if (!std::fgets(buf, sizeof buf, file_)) {
        if (std::ferror(file_)) throw spool_error(path_);
        break;
      }
      line += buf;
      if (line.empty() || line.back() != '\n') continue;
      line.pop_back();
      Json pair = Json::parse(line);
      visit(file_result_from_json(pair.at(0), pair.at(1)));
      line.clear();
    }
    if (!line.empty()) throw std::runtime_error("临时记录文件 " + path_ + " 不完整");
    // Later appends go to the end again.
    if (std::fseek(file_, 0, SEEK_END) != 0) throw spool_error(path_);
  };
}

}  // namespace veilwright
