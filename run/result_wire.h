// The byte forms that pass between a run and a parsing child process: the
// request it sends (which handler, on what, under which settings) and the
// answer that comes back. Every field is written, optional ones with
// a presence flag, texts with their length (NUL bytes included). Only this
// program writes and reads them, between a parent and the child it started
// from its own executable, so they carry no version beyond a fixed leading
// tag.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "handlers/handler.h"

namespace veilwright {

// Everything a child needs to run one handler as the run would.
struct ChildRequest {
  std::string handler;     // the name the child looks the function up by
  std::string engine_cfg;  // the rule engine's configuration, as JSON text
  std::string run_cfg;     // the run configuration, as JSON text
  bool item_fingerprints = false;
  bool dry_run = false;
  bool deep = false;
  std::uint64_t threads = 1;
  PackageLimits package{};
  std::int64_t time_s = 0;     // CPU seconds for the handler
  std::int64_t memory_mb = 0;  // address space the handler may add
  std::int64_t argument = 0;   // a number some handlers take besides the file
  std::string path;
  std::string bytes;
};

std::string encode_request(const ChildRequest& request);
// The request held by `bytes`, or nothing when they are not exactly one.
std::optional<ChildRequest> decode_request(std::string_view bytes);

// What a child sends back: the handler's result, or, when the handler threw,
// the exception's text (never empty then) beside an empty result.
struct ChildAnswer {
  HandlerResult result;
  std::string error;
};

// The bytes of `answer`.
std::string encode_answer(const ChildAnswer& answer);

// The answer held by `bytes`, or nothing when they are not exactly one
// encoded answer (cut short, trailing bytes, a wrong tag).
std::optional<ChildAnswer> decode_answer(std::string_view bytes);

}  // namespace veilwright
