// The records of a run, kept as the files finish and read back in the same
// order at the end to write results.json, report.html and the SARIF log.
// They stay in memory up to a bound and then go on to a temporary file in
// the output folder, so memory does not grow with the number of files. When
// that file cannot take more (a full disk), the records that follow stay in
// memory: a record is never lost, and the run goes on. Each record is stored
// as its results.json entry and its report row, both already laid out, so
// that writing those two at the end copies text instead of reading and
// serialising every record again. One thread at a time appends; the sources
// may read on several threads at once (each from its own place); prepare()
// may run on any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

#include "core/records.h"
#include "core/safe_write.h"
#include "run/finding_stream.h"
#include "run/run_records.h"
#include "run/scratch_file.h"

namespace veilwright {

// One record serialised for the spool: `text`, or, for a record whose
// findings were laid out as they were made, text[0, split) followed by those
// findings and then text[split, end).
struct SpooledRecord {
  std::string text;
  std::unique_ptr<FindingStream> findings;
  std::size_t split = 0;

  // The bytes the record takes in the spool.
  std::uint64_t size() const { return text.size() + (findings ? findings->size() : 0); }
};

// The pieces a spooled record is stored as, in this order.
enum SpoolPiece { kSpoolEntry, kSpoolRow, kSpoolFingerprints, kSpoolPieces };

// Reads spooled records in order from a file part [start, file_size) and
// then from `tail` (records still in memory). Readers on several threads at
// once never move one another's place (each reads at its own offsets). The
// referenced texts must outlive the reader. Throws std::runtime_error when
// the records are cut short or cannot be read.
class SpoolReader {
 public:
  SpoolReader(int fd, std::uint64_t file_size, const std::string& tail, const std::string& path,
              std::uint64_t start = 0)
      : fd_(fd),
        file_size_(file_size),
        tail_(tail),
        path_(path),
        at_(static_cast<std::int64_t>(start)) {}

  // The next line without its break; false at the end.
  bool line(std::string& out);
  // The next record's pieces; those not in `wanted` (a bit per piece) are
  // passed over and left empty. With `entry`, the entry piece is handed to
  // it in pieces of a bounded size instead. False at the end.
  bool record(unsigned wanted, std::string (&pieces)[kSpoolPieces],
              const PieceVisitor* entry = nullptr);

 private:
  // The next `n` bytes, into `out`, or passed over when `out` is null.
  void bytes(std::uint64_t n, std::string* out);
  // The next `n` bytes handed to `visit` in pieces of at most a chunk.
  void pieces(std::uint64_t n, const std::function<void(std::string_view)>& visit);
  bool fill();
  std::runtime_error incomplete() const;
  static constexpr std::size_t kChunk = 1 << 16;

  int fd_;
  std::uint64_t file_size_;
  const std::string& tail_;
  const std::string& path_;
  std::int64_t at_ = 0;
  std::string buf_;
  std::size_t pos_ = 0;
};

// Appends one record laid out as the spool keeps it from its pieces.
void append_spooled_pieces(std::string& out, const std::string (&pieces)[kSpoolPieces]);

class RecordSpool {
 public:
  static constexpr std::size_t kMemoryBound = std::size_t{8} << 20;

  // Records past `memory_bound` bytes go to a temporary file of ours in the
  // output folder, made when first needed (noted for removal should the run
  // be killed). Never throws for the file: see write_failure().
  explicit RecordSpool(OutputDir& out, std::size_t memory_bound = kMemoryBound);
  RecordSpool(const RecordSpool&) = delete;
  RecordSpool& operator=(const RecordSpool&) = delete;

  // The record serialised (fingerprints included), ready for append(); the
  // costly part of appending, so the workers do it beside their files.
  static SpooledRecord prepare(const FileResult& r);
  // The same for a record whose findings (none in `r`) are in `findings`,
  // which the record takes over; `r.findings_count` counts them.
  static SpooledRecord prepare(const FileResult& r, std::unique_ptr<FindingStream> findings);

  // Appends one record; never loses it (see the class comment).
  void append(const SpooledRecord& record);
  // The same, taking over the record's text when nothing waits in memory.
  void append(SpooledRecord&& record);
  void append(const FileResult& r) { append(prepare(r)); }

  // The results.json entries of every record, in order, in pieces of a
  // bounded size: a dense file's entry is never read back whole.
  PieceSource entry_pieces();
  // Every appended record, in order, as a source for the writers; reading
  // fails with std::runtime_error when the file cannot be read back.
  RecordSource records();
  // The error number with which the temporary file first failed to take
  // records (then kept in memory), or 0.
  int write_failure() const { return write_failure_; }
  // The bytes of every record appended, wherever it is kept.
  std::uint64_t bytes() const { return file_.size() + tail_.size(); }
  // Every record in order, its members and then its findings one at a time
  // (run/entry_reader.h), never a whole record of findings in memory.
  void each_finding(const std::function<void(const FileResult&)>& file,
                    const std::function<void(const FileResult&, const Finding&)>& finding);
  // The results.json entries (results_entry_text) of every record, in order.
  TextSource entries();
  // The report rows (report_row) of every record, in order.
  TextSource report_rows();
  // Every record as the spool lays it out (append_spooled_pieces), in order.
  void each_laid_out(const std::function<void(std::string_view)>& visit);

 private:
  enum Piece { kEntry = kSpoolEntry, kRow = kSpoolRow, kFingerprints = kSpoolFingerprints };
  static constexpr int kPieces = kSpoolPieces;
  // Calls `visit` with the pieces of each record in order; the pieces not
  // in `wanted` (a bit per piece) are passed over and left empty.
  // With `entry`, the entry piece is handed to it in pieces instead.
  void read_back(unsigned wanted, const std::function<void(std::string (&)[kPieces])>& visit,
                 const PieceVisitor* entry = nullptr);
  // append() of a record with laid-out findings; see SpooledRecord.
  void append_streamed(const SpooledRecord& record);

  // Moves the records held in memory to the file, when it takes them.
  void spill();

  OutputDir& out_;
  std::size_t memory_bound_;
  ScratchFile file_;  // the first records
  std::string path_;  // the file's path, for messages
  std::string tail_;  // the records after those, in memory
  int write_failure_ = 0;
};

}  // namespace veilwright
