/*
 * Checks the run-level configuration keys before a run writes anything, and reads the findings cap
 * and the worker count. Every value it rejects ends as a ConfigError with a Chinese message.
 */
#include "run/config_check.h"

#include <stdexcept>
#include <string>

#include "core/config.h"
#include "core/values.h"
#include "handlers/discovery.h"
#include "handlers/image/ocr_settings.h"
#include "run/isolated_handler.h"

namespace veilwright {

namespace {

void require_map_if_present(const Json& cfg, const char* key) {
  auto it = cfg.find(key);
  if (it != cfg.end() && !it->is_object())
    throw ConfigError(std::string("配置项 ") + key + " 不是映射（键值对象）");
}

}  // namespace

void check_run_config(const Json& cfg) {
  if (!cfg.is_object()) throw ConfigError("配置不是 JSON 对象");
  // Other exceptions raised by the list and number helpers become a ConfigError with their own
  // message; a ConfigError passes through unchanged.
  try {
    for (const char* key : {"include_exts", "exclude_dirs", "exclude_paths_contains"})
      config_text_list(cfg, key);
    if (auto mb = cfg.find("max_file_mb"); mb != cfg.end()) {
      // false is refused here, before the whole-number check, while true goes on to that check.
      if (mb->is_boolean() && !mb->get<bool>())
        throw std::runtime_error("max_file_mb 不是整数：false");
      whole_number_value(*mb, "max_file_mb");
    }
    max_findings_per_file(cfg);
  } catch (const ConfigError&) {
    throw;
  } catch (const std::exception& e) {
    throw ConfigError(e.what());
  }
  // These checks run outside the try, so whatever they throw leaves as thrown.
  require_map_if_present(cfg, "redaction");
  require_map_if_present(cfg, "rules");
  parse_limits_from(cfg);
  ocr_settings_from(cfg);
}

std::int64_t max_findings_per_file(const Json& cfg) {
  auto it = cfg.find("max_findings_per_file");
  if (it == cfg.end()) return kDefaultMaxFindingsPerFile;
  std::int64_t n = 0;
  try {
    // A boolean, or any value the number check rejects, becomes 0 so that it ends in the one
    // message below; e.g. 5 gives 5, while 0, -3 or "x" throw.
    n = it->is_boolean() ? 0 : whole_number_value(*it, "max_findings_per_file");
  } catch (const std::exception&) {
    n = 0;
  }
  if (n < 1) throw ConfigError("配置项 max_findings_per_file 必须是正整数");
  return n;
}

std::string findings_cap_reason(std::int64_t most) {
  return "命中项超过上限（每个文件最多 " + std::to_string(most) +
         " 项，配置项 max_findings_per_file），此文件不生成脱敏副本";
}

std::size_t configured_workers(const Json& cfg) {
  auto it = cfg.find("workers");
  // 0 here means the key is not set; a present value of 0 still throws below.
  if (it == cfg.end()) return 0;
  std::int64_t n = 0;
  try {
    n = it->is_boolean() ? 0 : whole_number_value(*it, "workers");
  } catch (const std::exception&) {
    n = 0;
  }
  if (n < 1 || n > 256) throw ConfigError("配置项 workers 必须是 1 到 256 之间的整数");
  return static_cast<std::size_t>(n);
}

}  // namespace veilwright
