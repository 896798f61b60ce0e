// The records of a run, kept in a temporary file in the output folder as the
// files finish instead of in memory, and read back in the same order at the
// end to write results.json, report.html and the SARIF log. Memory then does
// not grow with the number of files. Each record is stored with its
// results.json entry already laid out, so that writing results.json at the
// end copies text instead of serialising every record again. One thread at a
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
  // The same without the findings (findings_count kept), for writers that
  // list files only: much less to read back.
  RecordSource summaries();
  // The results.json entries (results_entry_text) of every record, in order.
  EntryTextSource entries();

 private:
  // Calls `visit` with each record's head [summary, fingerprints, entry
  // length] and, when `with_entry`, its entry text.
  void read_back(bool with_entry, const std::function<void(const Json&, std::string&)>& visit);

  int dir_ = -1;
  std::string name_;
  std::string path_;
  std::FILE* file_ = nullptr;
};

}  // namespace veilwright
