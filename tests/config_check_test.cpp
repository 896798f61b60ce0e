// check_run_config: the run-level values a run cannot go without.
#include "run/config_check.h"

#include <gtest/gtest.h>

#include "core/config.h"

namespace veilwright {
namespace {

TEST(CheckRunConfig, RefusesValuesNoFileCouldBeProcessedWith) {
  // Each row sets one key on a fresh default tree; an empty message means the value must pass, any
  // other means ConfigError with that text in its message.
  struct Row {
    const char* name;
    const char* key;
    Json value;
    const char* message;  // empty: accepted
  } rows[] = {
      {"limit false", "max_file_mb", false, "max_file_mb"},
      {"limit text", "max_file_mb", "abc", "max_file_mb"},
      {"limit list", "max_file_mb", Json::array(), "max_file_mb"},
      {"limit true counts as 1", "max_file_mb", true, ""},
      {"limit cut toward zero", "max_file_mb", 20.9, ""},
      {"limit as decimal text", "max_file_mb", "20", ""},
      {"rules a list", "rules", Json::array(), "rules"},
      {"redaction a text", "redaction", "mask", "redaction"},
      {"extensions a text", "include_exts", ".txt", "include_exts"},
      {"excluded folders hold a number", "exclude_dirs", Json::array({1}), "exclude_dirs"},
      {"path fragments a map", "exclude_paths_contains", Json::object(), "exclude_paths_contains"},
      {"no path fragments", "exclude_paths_contains", nullptr, ""},
      {"parse time zero", "parse_time_limit_s", 0, "parse_time_limit_s"},
      {"parse time false", "parse_time_limit_s", false, "parse_time_limit_s"},
      {"parse time as decimal text", "parse_time_limit_s", "30", ""},
      {"parse memory a text", "parse_memory_limit_mb", "1 GB", "parse_memory_limit_mb"},
      {"parse memory whole", "parse_memory_limit_mb", 2048, ""},
      {"findings cap zero", "max_findings_per_file", 0, "max_findings_per_file"},
      {"findings cap true", "max_findings_per_file", true, "max_findings_per_file"},
      {"findings cap a text", "max_findings_per_file", "many", "max_findings_per_file"},
      {"findings cap one", "max_findings_per_file", 1, ""},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    Json cfg = _default_config();
    // Replaces the key's default value, or adds the key when the defaults do not have it.
    cfg[r.key] = r.value;
    if (std::string(r.message).empty()) {
      EXPECT_NO_THROW(check_run_config(cfg));
      continue;
    }
    try {
      check_run_config(cfg);
      ADD_FAILURE() << "accepted";
    } catch (const ConfigError& e) {
      EXPECT_NE(std::string(e.what()).find(r.message), std::string::npos) << e.what();
    }
  }
  // The untouched defaults must pass as well, so the refusals above come from the single changed
  // key.
  EXPECT_NO_THROW(check_run_config(_default_config()));
  // The cap is no part of the default tree (nor of its hash) and reads as
  // its default when absent.
  EXPECT_FALSE(_default_config().contains("max_findings_per_file"));
  EXPECT_EQ(max_findings_per_file(_default_config()), kDefaultMaxFindingsPerFile);
}

}  // namespace
}  // namespace veilwright
