#include "run/record_spool.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <stdexcept>

#include "core/json_text.h"
#include "run/run_records.h"

namespace veilwright {

namespace {

std::runtime_error spool_error(const std::string& path) {
  return std::runtime_error("无法读写临时记录文件 " + path + "：" + std::strerror(errno));
}

}  // namespace

RecordSpool::RecordSpool(OutputDir& out)
    : dir_(out.fd()), name_(temporary_name()), path_(join_out(out.path(), name_.c_str())) {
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

void RecordSpool::read_back(bool with_entry,
                            const std::function<void(const Json&, std::string&)>& visit) {
  if (std::fflush(file_) != 0 || std::fseek(file_, 0, SEEK_SET) != 0) throw spool_error(path_);
  auto incomplete = [this] { return std::runtime_error("临时记录文件 " + path_ + " 不完整"); };
  std::string line, entry;
  char buf[1 << 16];
  for (;;) {
    // A head may be longer than the buffer: gather it piece by piece.
    if (!std::fgets(buf, sizeof buf, file_)) {
      if (std::ferror(file_)) throw spool_error(path_);
      break;
    }
    line += buf;
    if (line.empty() || line.back() != '\n') continue;
    line.pop_back();
    Json head = Json::parse(line);
    line.clear();
    const auto size = head.at(2).get<std::uint64_t>();
    if (with_entry) {
      entry.resize(size + 1);
      if (std::fread(entry.data(), 1, entry.size(), file_) != entry.size()) throw incomplete();
      entry.pop_back();
    } else if (std::fseek(file_, static_cast<long>(size + 1), SEEK_CUR) != 0) {
      throw spool_error(path_);
    }
    visit(head, entry);
  }
  if (!line.empty()) throw incomplete();
  // Later appends go to the end again.
  if (std::fseek(file_, 0, SEEK_END) != 0) throw spool_error(path_);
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
