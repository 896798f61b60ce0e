/*
 * Declares the spreadsheet entry point, which takes both paths, the rule engine, settings and a
 * dry-run flag.
 */
#pragma once
#include <string>

#include "core/json.h"
#include "engine/rule_engine.h"
#include "handlers/handler.h"

namespace veilwright {
HandlerResult process_xlsx(const std::string& in_path, const std::string& out_path,
                           const RuleEngine& engine, const Json& cfg, bool dry_run);
}  // namespace veilwright
