/*
 * Spools each file's run record through an in-memory tail and into a temporary file in the output
 * folder once the tail passes memory_bound. prepare lays out a FileResult as a fixed-width header
 * of piece sizes, followed by the results.json entry, the report row and the fingerprints. append
 * adds the record to the tail and spills when the bound is passed. SpoolReader reads the file and
 * then the tail as one stream. read_back keeps only the pieces whose bit is set in `wanted`, and
 * records, entries, report_rows, each_finding and entry_pieces are built on it.
 */
#include "run/record_spool.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <stdexcept>

#include "core/json_text.h"
#include "core/path_rules.h"
#include "core/platform/files.h"
#include "run/entry_reader.h"
#include "run/report.h"
#include "run/run_records.h"

namespace veilwright {

namespace {

// Reads errno, so it must be built right after the failing read, before any call that could change
// errno.
std::runtime_error spool_error(const std::string& path) {
  return std::runtime_error("无法读写临时记录文件 " + path + "：" + std::strerror(errno));
}

}  // namespace

RecordSpool::RecordSpool(OutputDir& out, std::size_t memory_bound)
    : out_(out), memory_bound_(memory_bound), file_(out) {}

// Appends the tail to the file and learns the file's path once it has a descriptor. On failure the
// error is kept and the tail stays in memory.
void RecordSpool::spill() {
  // What the file does not take whole stays in memory.
  const int e = file_.append(tail_);
  if (path_.empty() && file_.fd() >= 0)
    path_ = join_path(out_.path(), file_.name(), native_platform());
  // Every caller tests write_failure_ before spilling, so after one failure all later records stay
  // in memory.
  if (e != 0) {
    write_failure_ = e;
    return;
  }
  // A single huge record taken over whole leaves no room worth keeping.
  if (tail_.capacity() > 2 * memory_bound_)
    std::string().swap(tail_);
  else
    tail_.clear();
}

// A record is a line with the byte counts of its three pieces (results.json
// entry, report row, fingerprints; the last empty when the findings have
// none), then the pieces one after another and a line break. Reading back
// then needs no parsing but of the pieces asked for. The counts have a fixed
// width, so that the pieces are laid out in place behind them: a dense
// file's entry is never copied.
namespace {

// For example, a size of 42 is written as eighteen '0's followed by "42".
constexpr std::size_t kWidth = 20;  // digits of the largest 64-bit count
// Each field is 20 digits plus a space, or a line break after the last one: with the three pieces,
// 63 bytes.
constexpr std::size_t kHeader = kSpoolPieces * (kWidth + 1);

// Fills the header that `record` starts with (kHeader bytes) with the sizes.
void write_sizes(char* record, const std::uint64_t (&sizes)[kSpoolPieces]) {
  for (int k = 0; k < kSpoolPieces; ++k) {
    char* field = record + k * (kWidth + 1);
    std::uint64_t n = sizes[k];
    // Fills the digits from the right, zero-padding to the fixed width.
    for (std::size_t d = kWidth; d-- > 0; n /= 10) field[d] = static_cast<char>('0' + n % 10);
    field[kWidth] = k + 1 < kSpoolPieces ? ' ' : '\n';
  }
}

}  // namespace

// Rebuilds a record in exact spool layout from its pieces. The header is reserved as spaces and
// filled only after the appends, so the pointer written through is taken once `out` can no longer
// reallocate.
void append_spooled_pieces(std::string& out, const std::string (&pieces)[kSpoolPieces]) {
  const std::size_t start = out.size();
  out.append(kHeader, ' ');
  std::uint64_t sizes[kSpoolPieces];
  for (int k = 0; k < kSpoolPieces; ++k) {
    out += pieces[k];
    sizes[k] = pieces[k].size();
  }
  out += '\n';
  write_sizes(out.data() + start, sizes);
}

SpooledRecord RecordSpool::prepare(const FileResult& r) { return prepare(r, nullptr); }

// With a non-empty FindingStream, the entry is split: its head and tail lie in text, and split
// marks where the streamed findings belong. A stream with no findings is dropped, so that result
// is laid out whole.
SpooledRecord RecordSpool::prepare(const FileResult& r, std::unique_ptr<FindingStream> findings) {
  if (findings && findings->count() == 0) findings.reset();
  SpooledRecord out;
  std::string& text = out.text;
  text.assign(kHeader, ' ');
  std::uint64_t sizes[kPieces];
  std::size_t at = text.size();
  std::uint64_t streamed = 0;
  if (findings) {
    append_results_entry_head(text, r);
    out.split = text.size();
    streamed = findings->size();
    append_results_entry_tail(text, r, true);
  } else {
    append_results_entry_text(text, r);
  }
  // For example, 300 bytes of head and tail plus a 5000-byte stream give an entry size of 5300,
  // which is what the spool will hold.
  sizes[kEntry] = text.size() - at + streamed;
  at = text.size();
  text += report_row(r);
  sizes[kRow] = text.size() - at;
  at = text.size();
  bool any = false;
  // When no finding has a fingerprint, the third piece stays empty, and it reads back as null.
  for (const auto& f : r.findings) any = any || f.fingerprint.has_value();
  if (findings) {
    text += findings->fingerprints();
  } else if (any) {
    // The one-line layout of an array of strings and nulls.
    text += '[';
    bool first = true;
    for (const auto& f : r.findings) {
      if (!first) text += ", ";
      first = false;
      if (f.fingerprint)
        json_write_string(text, *f.fingerprint);
      else
        text += "null";
    }
    text += ']';
  }
  sizes[kFingerprints] = text.size() - at;
  text += '\n';
  write_sizes(text.data(), sizes);
  out.findings = std::move(findings);
  return out;
}

void RecordSpool::append_streamed(const SpooledRecord& record) {
  const std::string_view head(record.text.data(), record.split);
  const std::string_view rest = std::string_view(record.text).substr(record.split);
  // A record past the bound goes straight to the file, behind what waits in
  // memory: its findings are copied piece by piece, never gathered.
  if (write_failure_ == 0 && record.size() > memory_bound_) {
    spill();
    // The record may go straight to the file only after spill has emptied the tail; otherwise
    // records would land out of order.
    if (write_failure_ == 0 && tail_.empty()) {
      int e = file_.put(head);
      if (e == 0)
        record.findings->each_piece([&](std::string_view piece) {
          if (e == 0) e = file_.put(piece);
        });
      if (e == 0) e = file_.put(rest);
      if (e == 0) {
        file_.keep();
        return;
      }
      // The file holds whole records only; this one stays in memory.
      file_.take_back();
      write_failure_ = e;
    }
  }
  // Covers small records and records after a failure: the findings are copied in between head and
  // rest.
  tail_ += head;
  record.findings->each_piece([this](std::string_view piece) { tail_ += piece; });
  tail_ += rest;
  if (write_failure_ == 0 && tail_.size() > memory_bound_) spill();
}

void RecordSpool::append(const SpooledRecord& record) {
  if (record.findings) return append_streamed(record);
  tail_ += record.text;
  if (write_failure_ == 0 && tail_.size() > memory_bound_) spill();
}

void RecordSpool::append(SpooledRecord&& record) {
  if (record.findings) return append_streamed(record);
  // The text is swapped in only into an empty tail; otherwise it is copied behind what waits.
  if (!tail_.empty()) return append(static_cast<const SpooledRecord&>(record));
  tail_.swap(record.text);
  if (write_failure_ == 0 && tail_.size() > memory_bound_) spill();
}

// searched skips the bytes already scanned when fill adds more. A partial line at the end means
// the spool is cut short, while no bytes at all means there are no more records.
bool SpoolReader::line(std::string& out) {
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

// Unwanted bytes that run past the buffer are skipped by moving at_ rather than being read.
void SpoolReader::bytes(std::uint64_t n, std::string* out) {
  if (!out && buf_.size() - pos_ < n) {
    at_ += static_cast<std::int64_t>(n - (buf_.size() - pos_));
    buf_.clear();
    pos_ = 0;
    return;
  }
  while (buf_.size() - pos_ < n)
    if (!fill()) throw incomplete();
  if (out) out->assign(buf_, pos_, n);
  pos_ += n;
}

// at_ addresses the file and then the tail as one range. For example, with a 1000-byte file, at_
// of 1200 takes from tail_ at offset 200.
bool SpoolReader::fill() {
  buf_.erase(0, pos_);
  pos_ = 0;
  const auto at = static_cast<std::uint64_t>(at_);
  if (at >= file_size_) {
    // The part in memory, in pieces of the same size as from the file.
    if (at - file_size_ >= tail_.size()) return false;
    const std::size_t from = static_cast<std::size_t>(at - file_size_);
    const std::size_t n = std::min<std::size_t>(kChunk, tail_.size() - from);
    buf_.append(tail_, from, n);
    at_ += static_cast<std::int64_t>(n);
    return true;
  }
  char chunk[kChunk];
  const std::size_t want =
      static_cast<std::size_t>(std::min<std::uint64_t>(kChunk, file_size_ - at));
  const std::int64_t n = platform::read_at(fd_, chunk, want, at_);
  if (n < 0) throw spool_error(path_);
  // Reaching end of file before file_size_ means the file is shorter than recorded.
  if (n == 0) throw incomplete();
  at_ += n;
  buf_.append(chunk, static_cast<std::size_t>(n));
  return true;
}

std::runtime_error SpoolReader::incomplete() const {
  return std::runtime_error("临时记录文件 " + path_ + " 不完整");
}

// Hands the bytes to visit in buffer-sized slices, so a large entry is never held whole.
void SpoolReader::pieces(std::uint64_t n, const std::function<void(std::string_view)>& visit) {
  while (n > 0) {
    if (buf_.size() == pos_ && !fill()) throw incomplete();
    const std::size_t take =
        static_cast<std::size_t>(std::min<std::uint64_t>(n, buf_.size() - pos_));
    visit(std::string_view(buf_.data() + pos_, take));
    pos_ += take;
    n -= take;
  }
}

// Reads the header's sizes, then keeps or skips each piece according to its bit in `wanted`. With
// `entry` set, the entry goes to it slice by slice, with the bool marking the first slice; an
// empty entry still gets one call.
bool SpoolReader::record(unsigned wanted, std::string (&pieces)[kSpoolPieces],
                         const PieceVisitor* entry) {
  std::string header;
  if (!line(header)) return false;
  const char* at = header.data();
  const char* end = at + header.size();
  for (int k = 0; k < kSpoolPieces; ++k) {
    if (k > 0 && (at == end || *at++ != ' ')) throw incomplete();
    std::uint64_t size = 0;
    const auto [next, ec] = std::from_chars(at, end, size);
    if (ec != std::errc() || next == at) throw incomplete();
    at = next;
    pieces[k].clear();
    if (k == kSpoolEntry && entry) {
      bool starts = true;
      if (size == 0) (*entry)({}, true);
      this->pieces(size, [&](std::string_view piece) {
        (*entry)(piece, starts);
        starts = false;
      });
      continue;
    }
    bytes(size, (wanted >> k) & 1 ? &pieces[k] : nullptr);
  }
  std::string gap;
  bytes(1, &gap);
  // The header must hold only the sizes, and the record must end in its line break.
  if (at != end || gap != "\n") throw incomplete();
  return true;
}

void RecordSpool::read_back(unsigned wanted,
                            const std::function<void(std::string (&)[kPieces])>& visit,
                            const PieceVisitor* entry) {
  // The reader takes the file's current size, then the tail of records not yet spilled.
  SpoolReader reader(file_.fd(), file_.size(), tail_, path_);
  std::string pieces[kPieces];
  while (reader.record(wanted, pieces, entry)) visit(pieces);
}

void RecordSpool::each_laid_out(const std::function<void(std::string_view)>& visit) {
  std::string text;
  read_back(1u << kEntry | 1u << kRow | 1u << kFingerprints, [&](std::string(&pieces)[kPieces]) {
    text.clear();
    append_spooled_pieces(text, pieces);
    visit(text);
  });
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

void RecordSpool::each_finding(
    const std::function<void(const FileResult&)>& file,
    const std::function<void(const FileResult&, const Finding&)>& finding) {
  read_back(1u << kEntry | 1u << kFingerprints, [&](std::string(&pieces)[kPieces]) {
    read_entry(pieces[kEntry], read_fingerprints(pieces[kFingerprints]), file, finding);
  });
}

PieceSource RecordSpool::entry_pieces() {
  return [this](const PieceVisitor& visit) {
    // With wanted set to 0, the row and fingerprints are skipped, and the entry reaches `visit`
    // only through the piece visitor.
    read_back(
        0, [](std::string(&)[kPieces]) {}, &visit);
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
