// The run-level values of a configuration, checked before a run writes
// anything, so that a value no file could be processed with fails the run as
// a configuration error instead of failing every file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "core/json.h"

namespace veilwright {

// Throws ConfigError (core/config.h) with a Chinese message naming the key
// when `max_file_mb` is not a whole number (true counts as 1; false does
// not), when `include_exts`, `exclude_dirs` or `exclude_paths_contains` is not
// a list of texts, when `redaction` or `rules` is present but not a map, or
// when a parse limit (`parse_time_limit_s`, `parse_memory_limit_mb`) is
// present but not a whole number from 1 up, or `max_findings_per_file` is
// present but not a whole number from 1 up.
void check_run_config(const Json& cfg);

// The number of threads under `workers`: 0 when the key is absent. Throws
// ConfigError when it is present but not a whole number from 1 to 256.
std::size_t configured_workers(const Json& cfg);

// The most findings one file may have: beyond it the file is an error
// rather than a record (and a memory) without bound. The key is read with
// its default when absent and never enters the default tree.
inline constexpr std::int64_t kDefaultMaxFindingsPerFile = 1'000'000;
std::int64_t max_findings_per_file(const Json& cfg);
// The reason recorded for a file with more findings than `most`.
std::string findings_cap_reason(std::int64_t most);

}  // namespace veilwright
