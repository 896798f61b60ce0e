/*
 * Declares the PDF handler, which writes a PDF's redacted text to out_path unless dry_run.
 */
#pragma once
#include <string>

#include "engine/rule_engine.h"
#include "handlers/handler.h"

namespace veilwright {
HandlerResult process_pdf(const std::string& in_path, const std::string& out_path,
                          const RuleEngine& engine, bool dry_run);
}  // namespace veilwright
