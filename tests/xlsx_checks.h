// Checks on workbooks for the tests: the whole-workbook comparison of a
// copy with its original, how reasons name entries, and a package run
// through the spreadsheet handler with the copy checked. Test-only (uses
// GoogleTest), unlike the fixtures the benchmarks share.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "tests/xlsx_fixture.h"

namespace veilwright::testing_util {

// Every cell value of a workbook (its bytes), keyed "{title}!{coordinate}".
std::map<std::string, std::string> workbook_cells(std::string_view bytes);

// The whole-workbook check of a copy: every cell of `original` keeps its
// value in `copy` unless a finding names that cell, and the copy holds no
// cell the original lacks. Adds a test failure per cell that differs.
void expect_cells_kept(std::string_view original, std::string_view copy,
                       const std::vector<Finding>& findings);

// How a reason names the entry `name` of the package `bytes` ("第 3 个条目").
std::string entry_label_in(std::string_view bytes, const std::string& name);

// A workbook package run through the spreadsheet handler (deep mode when
// `deep`), its copy written beside it when one was made and checked with
// expect_cells_kept.
struct PackageRun {
  std::string in, out;
  HandlerResult result;
};
PackageRun run_package(const TempDir& dir, const std::vector<ZipEntry>& entries, bool deep = false,
                       const Json& cfg = _default_config());

}  // namespace veilwright::testing_util
