// Deep mode for workbooks: the places of a workbook beyond its cell values
// that hold text a person wrote or that copy cell values, read and redacted
// with the run's engine, and the check that reads a finished copy back for
// anything left.
//
// The places: shared strings that no cell shows (rewritten as plain text
// when redacted), cell comments (legacy and threaded) with their authors and
// the persons part, sheet headers and footers, drawings (text, shape names,
// alt text), charts (titles, labels, cached values), hyperlinks (targets,
// tooltips, display texts), data-validation titles and messages, defined
// names' values, pivot cache definitions and records and pivot tables,
// external link caches, table column names, data connections, and the
// document properties. Sheet names are read
// and reported but left, as formulas and links refer to sheets by name.
// A comment's text is read whole across its formatted runs: an item split
// over runs is found, its replacement goes into the run where it starts and
// the rest of it is removed from the runs that follow.
//
// Parts are found by their content type, read through the package (its
// size caps apply) and scanned as XML (no DTD, no entity expansion). A part
// that cannot be read makes the whole workbook fail with a message naming
// it, unless it holds no text (a theme), which is listed as not read. One
// thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/records.h"
#include "engine/rule_engine.h"
#include "handlers/handler.h"
#include "handlers/xlsx/workbook.h"

namespace veilwright {

// The name a finding's `part` gives to a package part: the part name
// without "xl/", "worksheets/" and its extension ("xl/worksheets/sheet1.xml"
// -> "sheet1", "xl/charts/chart1.xml" -> "charts/chart1", "docProps/core.xml"
// -> "docProps/core"); a relationships part is named after its source with
// "/rels" ("xl/worksheets/_rels/sheet1.xml.rels" -> "sheet1/rels").
std::string xlsx_part_label(const std::string& part_name);

// Finds items in every deep place of `wb` and appends them to `findings`
// (each with `part`; line and column within the place's text). Unless
// `dry_run`, the workbook is given the redacted texts for its next save.
// Every other part is read as XML or text (other_part.h), an embedded
// Office package by its own handler with the settings `cfg`
// (embedded_package.h); the parts nobody read go to `parts_not_read`.
// Sheet names are only reported, each with a line in `notes`. Throws
// std::runtime_error naming the part that cannot be read.
void redact_xlsx_deep(XlsxWorkbook& wb, const RuleEngine& engine, const Json& cfg, bool dry_run,
                      std::vector<Finding>& findings, std::vector<std::string>& notes,
                      std::vector<std::string>& parts_not_read);

// Reads the copy `copy` back with the same reading (cells and every deep
// place; sheet names, which are left by design, aside) and returns how many
// items are left (items_left.h), adding a line "残留：{part} {preview}" to
// `notes` for each; a cell's part is its cell reference. Throws when the
// copy cannot be read.
std::int64_t check_xlsx_residuals(std::string_view copy, const RuleEngine& engine,
                                  PackageLimits limits, std::vector<std::string>& notes);

}  // namespace veilwright
