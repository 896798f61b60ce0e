/*
 * Reads the whole input and runs the handler on it, with deep mode off and one thread. It writes
 * the copy atomically, and only when the handler returned one; a read failure stops everything
 * before the handler runs.
 */
#include "handlers/handler.h"

#include "core/text_file.h"

namespace veilwright {

HandlerResult process_file(HandlerFunction process, const std::string& in_path,
                           const std::string& out_path, const RuleEngine& engine, const Json& cfg,
                           bool dry_run, PackageLimits limits) {
  const std::string bytes = read_file_bytes(in_path);
  HandlerResult result = process({in_path, bytes, engine, cfg, limits, dry_run});
  if (result.copy) write_file_atomic(out_path, *result.copy);
  return result;
}

}  // namespace veilwright
