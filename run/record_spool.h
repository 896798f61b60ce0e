// The records of a run, kept in a temporary file in the output folder as the
// files finish instead of in memory, and read back in the same order at the
// end to write results.json, report.html and the SARIF log. Memory then does
// not grow with the number of files. Each record is stored as its
// results.json entry and its report row, both already laid out, so that
// writing those two at the end copies text instead of reading and
// serialising every record again. One thread at a
// time appends; the sources may read on several threads at once (each from
// its own place in the file); prepare() may run on any thread.
#pragma once

#include <cstdio>
#include <string>

#include "core/records.h"
#include "core/safe_write.h"
#include "run/run_records.h"

namespace veilwright {

// One record serialised for the spool.
struct SpooledRecord {
  std::string text;
};

class RecordSpool {
 public:
  // Creates a temporary file of ours in the output folder (a later run
  // removes it should this one be killed); throws std::runtime_error when it
  // cannot.
  explicit RecordSpool(OutputDir& out);
  // Removes the temporary file.
  ~RecordSpool();
  RecordSpool(const RecordSpool&) = delete;
  RecordSpool& operator=(const RecordSpool&) = delete;

  // The record serialised (fingerprints included), ready for append(); the
  // costly part of appending, so the workers do it beside their files.
  static SpooledRecord prepare(const FileResult& r);

  // Appends one record. Throws on a write failure.
  void append(const SpooledRecord& record);
  void append(const FileResult& r) { append(prepare(r)); }

  // Every appended record, in order, as a source for the writers; reading
  // fails with std::runtime_error when the file cannot be read back.
  RecordSource records();
  // The results.json entries (results_entry_text) of every record, in order.
  TextSource entries();
  // The report rows (report_row) of every record, in order.
  TextSource report_rows();

 private:
  // The pieces a record is stored as, in this order.
  enum Piece { kEntry, kRow, kFingerprints, kPieces };
  // Calls `visit` with the pieces of each record in order; the pieces not
  // in `wanted` (a bit per piece) are passed over and left empty.
  void read_back(unsigned wanted, const std::function<void(std::string (&)[kPieces])>& visit);

  int dir_ = -1;
  std::string name_;
  std::string path_;
  std::FILE* file_ = nullptr;
};

}  // namespace veilwright
