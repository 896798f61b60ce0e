// The last thing veilwright-cli prints on stdout: the Chinese summary line,
// or with --json the run summary as one JSON object for scripts.
#pragma once

#include <string>

#include "core/json.h"

namespace veilwright {

// "完成：扫描 … 报告：{path}" from the driver's return record.
std::string summary_line(const Json& ret);

// {meta, counts: {scanned, skipped, error}, total_findings, results_path,
// report_path, audit_path, sarif_path (null when none)} from the driver's
// return record.
Json summary_json(const Json& ret);

}  // namespace veilwright
