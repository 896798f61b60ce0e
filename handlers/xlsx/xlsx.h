// The spreadsheet handler: redacts an Excel workbook (.xlsx) cell by cell.
// Column rules mask whole values of chosen columns; the rule engine finds
// and replaces sensitive items inside every other cell (and, when column
// rules do not take priority, inside masked cells too). Runs on one of the
// run's workers; several workbooks may be processed at once.
#pragma once

#include <string>

#include "core/json.h"
#include "engine/rule_engine.h"
#include "handlers/handler.h"

namespace veilwright {

// Reads the workbook, redacts it with the engine and the "xlsx" settings of
// the configuration, and unless scan-only returns the copy (also when
// nothing was found). Findings come in sheet, row, column order and carry
// their cell as "{title}!{coordinate}". A workbook that cannot be opened
// throws "Excel 打开失败：…"; unusable settings, engine failures and a failed
// save throw too, with the file's reason as the text.
HandlerResult process_xlsx(const HandlerInput& in);

// The Excel variants (.xlsm, .xltx, .xltm): the same handler, with a note
// when the package holds macros (ooxml/macros.h).
HandlerResult process_xlsx_variant(const HandlerInput& in);

// The file-to-file form (see process_file), with the package limits of the
// configuration's size limit.
HandlerResult process_xlsx(const std::string& in_path, const std::string& out_path,
                           const RuleEngine& engine, const Json& cfg, bool dry_run);

}  // namespace veilwright
