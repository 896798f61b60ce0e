// The records of a run, kept in a temporary file in the output folder as the
// files finish instead of in memory, and read back in the same order at the
// end to write results.json, report.html and the SARIF log. Memory then does
// not grow with the number of files. One thread at a time.
#pragma once

#include <cstdio>
#include <string>

#include "core/records.h"
#include "core/safe_write.h"
#include "run/run_records.h"

namespace veilwright {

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

  // Appends one record (fingerprints included). Throws on a write failure.
  void append(const FileResult& r);

  // Every appended record, in order, as a source for the writers; reading
  // fails with std::runtime_error when the file cannot be read back.
  RecordSource records();

 private:
  int dir_ = -1;
  std::string name_;
  std::string path_;
  std::FILE* file_ = nullptr;
};

}  // namespace veilwright
