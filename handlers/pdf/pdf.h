// PDF documents: the text of every page is redacted as one text and written
// as a UTF-8 text file. The PDF itself is only read, never copied or changed.
#pragma once

#include <string>

#include "engine/rule_engine.h"
#include "handlers/handler.h"

namespace veilwright {

// Extracts the page texts of the document, joins them with one blank line
// ("\n\n") between pages (an empty or unreadable page contributes ""), runs
// the engine once over the joined text, and unless scan-only returns the
// redacted text as the copy (also when it is empty or nothing was found).
// Finding lines and columns count within the joined text. A document the
// extractor cannot read but MuPDF can gives MuPDF's page texts, joined the
// same way, and a note that says so.
//
// On failure throws std::runtime_error with "缺少 PDF 支持：..." when the PDF
// library cannot be used, or "PDF 解析失败：..." for anything else: an
// unreadable document or a failing engine.
HandlerResult process_pdf(const HandlerInput& in);

// The file-to-file form (see process_file); a file that cannot be read or a
// copy that cannot be written throws "PDF 解析失败：..." too.
HandlerResult process_pdf(const std::string& in_path, const std::string& out_txt_path,
                          const RuleEngine& engine, bool dry_run);

}  // namespace veilwright
