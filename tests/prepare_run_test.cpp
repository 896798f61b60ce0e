/*
 * Checks that prepare_run runs its checks on the configuration and the output folder, and that
 * each failure throws a PrepareError naming its own Step, with a non-empty message. Each case
 * builds its output path inside a fresh TempDir, calls prepare_run with its configuration and
 * options, and compares the step caught, or no throw at all, with the expected one. One optional
 * OutputLock, shared by the cases, holds a folder so that it looks taken by another run. The
 * options check_config and refuse_busy set to false let a bad configuration or a held folder pass.
 */
#include "run/prepare_run.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>

#include "core/config.h"
#include "core/output_lock.h"
#include "core/safe_write.h"
#include "tests/test_util.h"

namespace veilwright {
namespace {

using testing_util::TempDir;
using Step = PrepareError::Step;

// Each check in its turn, and the step a failure names: the window words
// its message boxes by it, the command line its exit status.
TEST(PrepareRun, EachCheckFailsAsItsOwnStep) {
  struct Case {
    const char* name;
    std::function<std::string(const TempDir&)> out;  // sets the folder up, gives its path
    Json cfg;
    PrepareOptions options;
    // nullopt means prepare_run must return without throwing and leave the output path as a
    // directory.
    std::optional<Step> fails;
  };
  // Declared outside the cases and captured by reference, so the lock stays held while prepare_run
  // runs. It is reset before and after each case.
  std::optional<OutputLock> held;
  Json bad_rule = _default_config();
  // The pattern "(a" has an unclosed group, so the rule fails to compile at the config step.
  bad_rule["custom_rules"] = Json::array({{{"id", "X"}, {"pattern", "(a"}}});
  Json bad_limit = _default_config();
  // A boolean where a number belongs. It is still caught at the config step, before any folder is
  // made.
  bad_limit["max_file_mb"] = false;
  const std::vector<Case> cases = {
      {"fresh folder",
       [](const TempDir& d) { return d.str() + "/out/sub"; },
       _default_config(),
       {},
       std::nullopt},
      {"value only the run reads",
       [](const TempDir& d) { return d.str() + "/out"; },
       bad_limit,
       {},
       Step::config},
      {"rule that does not compile",
       [](const TempDir& d) { return d.str() + "/out"; },
       bad_rule,
       {},
       Step::config},
      {"configuration checked by the caller",
       [](const TempDir& d) { return d.str() + "/out"; },
       bad_limit,
       {.check_config = false},
       std::nullopt},
      {"folder below a file",
       [](const TempDir& d) { return d.write("blocker", "x") + "/out"; },
       _default_config(),
       {},
       Step::create},
      {"folder that takes no file",
       [](const TempDir&) { return std::string("/sys/fs"); },
       _default_config(),
       {},
       Step::writable},
      {"the user's own results.json",
       [](const TempDir& d) {
         // A results.json that is not a run's record, so the folder is refused at the records
         // step.
         d.write("proj/results.json", "{\"budget\": 1}");
         return d.str() + "/proj";
       },
       _default_config(),
       {},
       Step::records},
      {"folder another run holds",
       [&held](const TempDir& d) {
         // Takes the lock before prepare_run is called; the dereference expects try_acquire to
         // succeed on a fresh folder.
         held.emplace(*OutputLock::try_acquire(OutputDir(d.str() + "/busy")));
         return d.str() + "/busy";
       },
       _default_config(),
       {},
       Step::busy},
      {"held folder, waited for by the run",
       [&held](const TempDir& d) {
         // Same held lock as the busy case, but with refuse_busy off prepare_run returns without
         // throwing while the lock is still held.
         held.emplace(*OutputLock::try_acquire(OutputDir(d.str() + "/busy")));
         return d.str() + "/busy";
       },
       _default_config(),
       {.refuse_busy = false},
       std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir d;
    held.reset();
    const std::string out = c.out(d);
    std::optional<Step> failed;
    try {
      // The return value is not used; only a throw, and its step, matters here.
      prepare_run(c.cfg, out, c.options);
    } catch (const PrepareError& e) {
      failed = e.step();
      EXPECT_STRNE(e.what(), "");
    }
    EXPECT_EQ(failed, c.fails);
    // A configuration that fails leaves the output folder unmade.
    if (failed == Step::config) {
      // A failing configuration must stop the run before the output folder is created.
      EXPECT_FALSE(std::filesystem::exists(out));
    }
    if (!failed) {
      EXPECT_TRUE(std::filesystem::is_directory(out));
    }
    held.reset();
  }
}

}  // namespace
}  // namespace veilwright
