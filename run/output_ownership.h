// Whether the run records already standing in an output folder are ours.
// results.json, report.html and audit.log of an output folder are replaced or
// appended by every run; when the user points the output at a folder of their
// own, files of those names may be theirs, and a run must stop before it
// writes anything rather than destroy them.
#pragma once

#include <stdexcept>
#include <string>

#include "core/safe_write.h"

namespace veilwright {

// The output folder cannot take this run's records. Callers show it like a
// configuration error ("输出目录错误" in the window, exit status 2 in the CLI).
class OutputFolderError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Throws OutputFolderError when results.json, report.html or audit.log stands
// in the folder and is not one of ours: a results file whose meta names our
// tool, a report with our title, an audit log whose lines are our records
// (a record cut short by an earlier failure counts as ours). An empty file
// holds nothing to lose and is accepted. A link or anything but a regular
// file under one of these names is refused.
void check_run_records_are_ours(const OutputDir& dir);

}  // namespace veilwright
