/*
 * Runs a handler in a fresh child process and turns each way the child can end into either its
 * result or an exception with a readable text. parse_limits_from reads the configured limits, and
 * request_for serialises the handler input. process_in_child starts the chosen executable, sends
 * the request and receives the answer under a wall-clock deadline and a size cap, then waits for
 * the child. It then checks, in order: timeout, size, read failure, signal and exit code, and only
 * then decodes the answer. process_row sends rows marked to run apart through it.
 */
#include "run/isolated_handler.h"

#include <climits>
#include <memory>
#include <string>
#include <vector>

#include "core/config.h"
#include "core/json_text.h"
#include "core/platform/child_process.h"
#include "core/values.h"
#include "run/handler_child.h"
#include "run/result_wire.h"

namespace veilwright {

namespace {

using platform::ChildEnd;
using platform::Clock;
using platform::Transfer;

constexpr std::int64_t kMaxLimit = INT_MAX;

std::int64_t limit_value(const Json& cfg, const char* key, std::int64_t fallback) {
  auto it = cfg.find(key);
  if (it == cfg.end()) return fallback;
  std::int64_t v = 0;
  try {
    // false is thrown into the same catch, so it gets the "not a whole number" message.
    if (it->is_boolean() && !it->get<bool>()) throw std::runtime_error("false");
    v = whole_number_value(*it, key);
  } catch (const std::exception&) {
    throw ConfigError(std::string(key) + " 不是整数：" + json_dumps_line(*it));
  }
  // 0 and negative values are refused, e.g. a parse_time_limit_s of 0 throws ConfigError.
  if (v < 1 || v > kMaxLimit)
    throw ConfigError(std::string(key) + " 必须在 1 到 " + std::to_string(kMaxLimit) + " 之间：" +
                      json_dumps_line(*it));
  return v;
}

// Set before runs start and only read afterwards, so it needs no lock.
std::string& child_program() {
  static std::string program;
  return program;
}

// [[noreturn]] lets the switch cases below end in fail() without a break.
[[noreturn]] void fail(const std::string& message) { throw std::runtime_error(message); }

std::int64_t wall_ms_of(const ParseLimits& limits) {
  // With the defaults, time_s 120 and wall_ms 0 give (2*120 + 10) * 1000 = 250000 ms.
  return limits.wall_ms > 0 ? limits.wall_ms : (2 * limits.time_s + 10) * 1000;
}

std::string request_for(std::string_view handler, const HandlerInput& in, const ParseLimits& limits,
                        std::int64_t argument) {
  ChildRequest q;
  q.handler = handler;
  // The engine travels as its configuration text plus the option that config() does not hold, so
  // the child rebuilds an equal engine.
  q.engine_cfg = in.engine.config().dump();
  q.run_cfg = in.cfg.dump();
  q.item_fingerprints = in.engine.options().item_fingerprints;
  q.dry_run = in.dry_run;
  q.deep = in.deep;
  q.threads = in.threads;
  q.package = in.limits;
  q.time_s = limits.time_s;
  q.memory_mb = limits.memory_mb;
  q.argument = argument;
  q.path = in.path;
  q.bytes = in.bytes;
  return encode_request(q);
}

}  // namespace

ParseLimits parse_limits_from(const Json& cfg) {
  ParseLimits limits;
  if (!cfg.is_object()) return limits;
  limits.time_s = limit_value(cfg, "parse_time_limit_s", limits.time_s);
  limits.memory_mb = limit_value(cfg, "parse_memory_limit_mb", limits.memory_mb);
  return limits;
}

void set_child_program(std::string path) { child_program() = std::move(path); }

HandlerResult process_in_child(std::string_view handler, const HandlerInput& in,
                               const ParseLimits& limits, std::string_view what,
                               const std::atomic<bool>* stop, std::int64_t argument) {
  const std::string kind(what);
  // Checked before the request is built, so a stopped run starts no child.
  if (stop && stop->load()) throw RunStopped();
  const std::string request = request_for(handler, in, limits, argument);
  std::unique_ptr<platform::ChildProcess> child;
  try {
    const std::string& program = child_program();
    child = platform::ChildProcess::start(
        program.empty() ? platform::own_executable() : program,
        {std::string(HANDLER_CHILD_FLAG), std::to_string(platform::own_process_id())},
        {limits.time_s, limits.memory_mb});
  } catch (const std::exception& e) {
    fail(kind + " 解析失败：" + e.what());
  }
  // The wall clock runs from the child's start, never while its worker
  // waited for anything else.
  const auto deadline = Clock::now() + std::chrono::milliseconds(wall_ms_of(limits));

  std::string received;
  // With result_mb 0 and memory_mb 1024, the cap is 1024 << 20 = 1073741824 bytes.
  const std::int64_t cap_mb = limits.result_mb > 0 ? limits.result_mb : limits.memory_mb;
  const std::size_t cap = static_cast<std::size_t>(cap_mb) << 20;
  Transfer how = child->send(request, deadline, stop);
  // The answer is read only after the whole request went out, against the same deadline.
  if (how == Transfer::done) how = child->receive(received, cap, deadline, stop);
  // A child that stopped reading early has ended or will: its end says why.
  else if (how == Transfer::failed)
    how = Transfer::done;
  if (how == Transfer::stopped) {
    child->kill();
    throw RunStopped();  // the child is reaped on the way out
  }
  // On a deadline, an oversized answer or a read failure, the child is killed, and the wait below
  // gets an already-passed deadline.
  if (how != Transfer::done) child->kill();
  bool killed = false;
  const ChildEnd end = child->wait(how == Transfer::done ? deadline : Clock::now(), killed);

  // A child that sent its whole answer but had to be killed while being waited on also counts as a
  // timeout. The seconds round up: 250000 ms gives 250.
  if (how == Transfer::deadline || (killed && how == Transfer::done))
    fail(kind + " 解析超时（>" + std::to_string((wall_ms_of(limits) + 999) / 1000) +
         " 秒未结束），已跳过");
  if (how == Transfer::too_big)
    fail(kind + " 解析结果过大（>" + std::to_string(cap_mb) + " MB），已跳过");
  // A failed send was turned into done above, so failed here can only come from receive.
  if (how == Transfer::failed) fail(kind + " 解析失败：无法读取解析进程的结果");
  switch (end.how) {
    case ChildEnd::How::cpu_limit:
      // A CPU-limit end reports time_s, not the wall-clock deadline.
      fail(kind + " 解析超时（>" + std::to_string(limits.time_s) + " 秒），已跳过");
    case ChildEnd::How::interrupted:
      // An interrupt for the whole session (Ctrl-C, a shutdown) is no crash.
      fail(kind + " 解析被中断（信号 " + end.signal + "），已跳过");
    case ChildEnd::How::crashed:
      fail(kind + " 解析进程崩溃（信号 " + end.signal + "），已跳过");
    case ChildEnd::How::exited:
      break;
  }
  // 86 comes from the child's new-handler or its allocation abort under the memory limit.
  if (end.code == CHILD_EXIT_OUT_OF_MEMORY)
    fail(kind + " 解析内存超限（>" + std::to_string(limits.memory_mb) + " MB），已跳过");
  if (end.code != 0)
    fail(kind + " 解析进程异常退出（退出码 " + std::to_string(end.code) + "），已跳过");
  // Decoded only after a clean exit with status 0, so an answer cut short by a dying child is
  // never taken as a result.
  std::optional<ChildAnswer> answer = decode_answer(received);
  if (!answer) fail(kind + " 解析失败：解析进程返回的结果不完整");
  // The handler's own text is thrown as it is, without the kind prefix, as if the handler had
  // thrown it in the worker.
  if (!answer->error.empty()) fail(answer->error);
  return std::move(answer->result);
}

HandlerResult process_row(const HandlerRow& row, const HandlerInput& in, const ParseLimits& limits,
                          const std::atomic<bool>* stop) {
  // Only documents whose library can neither be stopped nor bounded from
  // outside: a child per file costs more than the Office handlers themselves
  // on small workbooks (bench/isolation_bench.cpp).
  if (!row.runs_apart_as.empty())
    return process_in_child(row.extension, in, limits, row.runs_apart_as, stop);
  return row.process(in);
}

}  // namespace veilwright
