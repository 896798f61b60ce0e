/*
 * Runs one handler request inside a child process and writes the answer back to the parent. The
 * registry maps names to plain or argument-taking handlers; it is filled before main. run_named
 * resolves a name to the PDF copy handler first, then to a handler-table row matched by extension,
 * then to the registry. handler_child_main reads the parent's id, decodes one request, parses both
 * configurations and builds the engine. Only then does it set the process limits and the
 * new-handler and run the handler. Any exception becomes the answer's error text, and the process
 * ends without returning.
 */
#include "run/handler_child.h"

#include <map>
#include <new>
#include <stdexcept>
#include <string>

#include "core/platform/child_process.h"
#include "engine/rule_engine.h"
#include "run/handler_table.h"
#include "run/pdf_copy.h"
#include "run/result_wire.h"

namespace veilwright {

namespace {

// register_child_handler sets exactly one of the two pointers; run_named calls plain when it is
// set, else with_argument.
struct Registered {
  HandlerFunction plain = nullptr;
  ChildFunction with_argument = nullptr;
};

// Filled by static initialisers before main, read-only afterwards.
std::map<std::string, Registered, std::less<>>& registry() {
  // std::less<> makes the map transparent, so run_named can find a std::string_view without
  // building a string.
  static std::map<std::string, Registered, std::less<>> handlers;
  return handlers;
}

// A registered name equal to a table extension is never reached, since the table is asked first.
// An empty name skips the table. An unknown name throws, and the thrown text becomes the answer's
// error.
HandlerResult run_named(std::string_view name, const HandlerInput& in, std::int64_t argument) {
  if (name == PDF_COPY_HANDLER) return pdf_copy_in_child(in, argument);
  if (const HandlerRow* row = handler_for_extension(std::string(name)); row && !name.empty())
    return row->process(in);
  auto it = registry().find(name);
  if (it == registry().end()) throw std::runtime_error("未知的解析程序：" + std::string(name));
  return it->second.plain ? it->second.plain(in) : it->second.with_argument(in, argument);
}

// A failed allocation ends the child at once with status 86, which the parent reports as a memory
// overrun rather than an error text.
void out_of_memory() { platform::exit_now(CHILD_EXIT_OUT_OF_MEMORY); }

}  // namespace

// Registering a name again replaces the earlier entry. The bool result lets the call sit in a
// static variable's initialiser.
bool register_child_handler(std::string_view name, HandlerFunction process) {
  registry()[std::string(name)] = {process, nullptr};
  return true;
}

bool register_child_handler(std::string_view name, ChildFunction process) {
  registry()[std::string(name)] = {nullptr, process};
  return true;
}

bool is_handler_child(int argc, char** argv) { return argc >= 2 && argv[1] == HANDLER_CHILD_FLAG; }

int handler_child_main(int argc, char** argv) {
  std::int64_t parent = 0;
  try {
    // A missing id gives 0. Text that does not start with a number makes std::stoll throw, which
    // is answered as a bad request.
    parent = argc >= 3 ? std::stoll(argv[2]) : 0;
  } catch (const std::exception&) {
    return CHILD_EXIT_BAD_REQUEST;
  }
  // A child whose run is gone (killed, crashed) must not live on.
  if (!platform::watch_parent(parent)) return CHILD_EXIT_NO_PARENT;
  platform::exit_on_allocation_abort(CHILD_EXIT_OUT_OF_MEMORY);
  std::string raw;
  if (!platform::read_request(raw)) return CHILD_EXIT_BAD_REQUEST;
  std::optional<ChildRequest> q = decode_request(raw);
  if (!q) return CHILD_EXIT_BAD_REQUEST;
  // Assigning a fresh string releases the raw buffer, which clear() may keep, so only the decoded
  // request stays in memory during the parse.
  raw = std::string();

  ChildAnswer answer;
  try {
    const Json engine_cfg = Json::parse(q->engine_cfg);
    const Json run_cfg = Json::parse(q->run_cfg);
    const RuleEngine engine(engine_cfg, EngineOptions{.item_fingerprints = q->item_fingerprints});
    // The limits bound the document's parsing, not the start-up.
    platform::limit_this_process({q->time_s, q->memory_mb});
    std::set_new_handler(out_of_memory);
    answer.result =
        run_named(q->handler,
                  HandlerInput{q->path, q->bytes, engine, run_cfg, q->package, q->dry_run, q->deep,
                               static_cast<std::size_t>(q->threads)},
                  q->argument);
  } catch (const std::exception& e) {
    answer.result = HandlerResult{};
    // An exception with an empty message gets a generic text, so the error is never empty. The
    // parent treats an empty error as success.
    answer.error = *e.what() ? e.what() : "未知错误";
  } catch (...) {
    answer.result = HandlerResult{};
    answer.error = "未知错误";
  }
  // No destructor runs: a document library's state may be anything now.
  platform::exit_now(platform::write_answer(encode_answer(answer)) ? 0 : CHILD_EXIT_NO_PARENT);
}

}  // namespace veilwright
