/*
 * Reads workbooks into flat maps of cell values and checks a handler's copy against its original,
 * excusing every cell that a finding names. `run_package` writes a fixture package into a
 * temporary directory and runs `process_xlsx` on its bytes. When a copy is made, it writes the
 * copy beside the input and applies `expect_cells_kept` to it. As a result, every caller of
 * `run_package` gets the whole-workbook check without asking for it.
 */
#include "tests/xlsx_checks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "handlers/ooxml/entry_label.h"
#include "handlers/xlsx/coords.h"
#include "handlers/xlsx/workbook.h"
#include "handlers/xlsx/xlsx.h"

namespace veilwright::testing_util {

std::map<std::string, std::string> workbook_cells(std::string_view bytes) {
  // The workbook is read back with the same `package_limits_for(20)` that `run_package` hands the
  // handler.
  XlsxWorkbook wb(PackageBytes{bytes}, package_limits_for(20));
  std::map<std::string, std::string> out;
  for (const XlsxSheet& s : wb.sheets())
    for (const XlsxCell& c : s.cells())
      out[s.title() + "!" + cell_coordinate(c.row, c.col)] = s.text(c);
  return out;
}

void expect_cells_kept(std::string_view original, std::string_view copy,
                       const std::vector<Finding>& findings) {
  // A finding's `cell` string must use the same "{title}!{coordinate}" form as the keys of
  // `workbook_cells`, or it excuses nothing.
  std::set<std::string> covered;
  for (const Finding& f : findings)
    if (f.cell) covered.insert(*f.cell);
  std::map<std::string, std::string> before = workbook_cells(original);
  std::map<std::string, std::string> after = workbook_cells(copy);
  for (const auto& [ref, value] : before) {
    // A covered cell is skipped completely, so a finding also excuses that cell vanishing from the
    // copy, not only a change to its value.
    if (covered.count(ref)) continue;
    auto it = after.find(ref);
    if (it == after.end())
      ADD_FAILURE() << ref << " lost its value " << value;
    else
      EXPECT_EQ(it->second, value) << ref << " changed without a finding";
  }
  // A second pass over the copy catches cells the handler added, which the first loop cannot see
  // because it walks only the original's keys.
  for (const auto& [ref, value] : after)
    if (!before.count(ref)) ADD_FAILURE() << ref << " appeared in the copy: " << value;
}

std::string entry_label_in(std::string_view bytes, const std::string& name) {
  const std::vector<std::string> names = package_entry_names(bytes);
  auto it = std::find(names.begin(), names.end(), name);
  // `EXPECT_NE` does not stop the test, so a missing name yields the label for an index one past
  // the last entry.
  EXPECT_NE(it, names.end()) << name;
  return entry_label(static_cast<std::size_t>(it - names.begin()));
}

PackageRun run_package(const TempDir& dir, const std::vector<ZipEntry>& entries, bool deep,
                       const Json& cfg) {
  // The counter is shared by every call in the process, so a deep run and a default run in one
  // `TempDir` get distinct `pinN`/`poutN` files.
  static int n = 0;
  PackageRun r;
  r.in = write_zip(dir.str() + "/pin" + std::to_string(++n) + ".xlsx", entries);
  r.out = dir.str() + "/pout" + std::to_string(n) + ".xlsx";
  std::string bytes = read_file(r.in);
  RuleEngine engine(cfg);
  // With the first flag false, the handler makes a copy. `ScanOnlyReportsTheSameAndMakesNoCopy`
  // passes true there and gets none.
  HandlerInput in{r.in, bytes, engine, cfg, package_limits_for(20), false, deep};
  r.result = process_xlsx(in);
  if (r.result.copy) {
    // `TempDir::write` takes a name relative to the directory, so the directory prefix and its
    // slash are cut off `r.out`.
    dir.write(r.out.substr(dir.str().size() + 1), *r.result.copy);
    expect_cells_kept(bytes, *r.result.copy, r.result.findings);
  }
  return r;
}

}  // namespace veilwright::testing_util
