#include "run/prepare_run.h"

#include <exception>

#include "core/output_lock.h"
#include "core/paths.h"
#include "core/safe_write.h"
#include "core/text_file.h"
#include "engine/rule_engine.h"
#include "run/config_check.h"
#include "run/output_ownership.h"

namespace veilwright {

namespace {

// Runs `check`, turning what it throws into a PrepareError of `step`.
template <typename Check>
void step(PrepareError::Step which, const Check& check) {
  try {
    check();
  } catch (const PrepareError&) {
    throw;
  } catch (const std::exception& e) {
    throw PrepareError(which, e.what());
  }
}

}  // namespace

void prepare_run(const Json& cfg, const std::string& out_dir, const PrepareOptions& options) {
  using Step = PrepareError::Step;
  step(Step::config, [&] {
    if (options.check_config) check_run_config(cfg);
    if (options.build_engine) RuleEngine validated(cfg);
  });
  step(Step::create, [&] { ensure_dir(out_dir); });
  step(Step::writable, [&] { check_dir_writable(out_dir); });
  // Records that are not ours would be overwritten, and a folder in use by
  // another run would mix two runs.
  step(Step::records, [&] {
    OutputDir out(out_dir);
    check_run_records_are_ours(out);
    if (options.refuse_busy && !OutputLock::try_acquire(out))
      throw PrepareError(Step::busy, "输出目录正被另一个任务使用");
  });
}

}  // namespace veilwright
