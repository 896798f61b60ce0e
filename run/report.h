// report.html: one self-contained Chinese page with the run's summary, the
// findings per rule and the table of all files.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "core/records.h"
#include "core/safe_write.h"
#include "run/run_records.h"

namespace veilwright {

// "&", "<", ">" and '"' as entities; an absent text counts as empty.
std::string escape_html(std::optional<std::string_view> text);

// One file's row of the file table (without a line break). Made beforehand
// (on the worker that read the file), it lets the page be written at the
// end without reading every record back.
std::string report_row(const FileResult& r);

// The page for the meta record and the rows of its files (report_row), lines
// joined by `newline`, handed to `out` piece by piece. `tally` holds the
// figures of those files.
void render_report(const Json& meta, const RunTally& tally, const TextSource& rows,
                   std::string_view newline, const std::function<void(std::string_view)>& out);

// The page for the meta record and the results, lines joined by `newline`.
std::string render_report_html(const Json& meta, const std::vector<FileResult>& results,
                               std::string_view newline);

// Writes out_dir/report.html through a temporary file, one row at a time;
// returns its path. Throws on failure.
std::string generate_report_html(OutputDir& out, const Json& meta, const RunTally& tally,
                                 const TextSource& rows);
std::string generate_report_html(const std::string& out_dir, const Json& meta,
                                 const std::vector<FileResult>& results);
std::string generate_report_html(OutputDir& out, const Json& meta,
                                 const std::vector<FileResult>& results);

}  // namespace veilwright
