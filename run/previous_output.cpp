/*
 * Detects whether a run's inputs take in an earlier run's output. Input directories are made
 * absolute and normalised. A non-empty out_dir counts when it lies within one of them, and
 * otherwise each input's AUTO_OUTPUT_DIR_NAME subfolder is tried in input order. Either counts
 * only when results.json or audit.log is a regular file there.
 */
#include "run/previous_output.h"

#include <filesystem>

#include "core/input_root.h"

namespace veilwright {

namespace fs = std::filesystem;

namespace {

bool holds_run_records(const fs::path& folder) {
  std::error_code ec;
  return fs::is_regular_file(folder / "results.json", ec) ||
         fs::is_regular_file(folder / "audit.log", ec);
}

fs::path absolute_normal(const std::string& p) {
  std::error_code ec;
  fs::path abs = fs::absolute(p, ec);
  // When absolute fails, the path is normalised as given, so the comparison still goes ahead.
  return (ec ? fs::path(p) : abs).lexically_normal();
}

// True when `inner` is `outer` or lies below it, compared by whole components.
bool within(const fs::path& inner, const fs::path& outer) {
  // Walks outer's components in step with inner's. For example, outer /a/b/ and inner /a/b/c match
  // because the trailing empty part is skipped, while /a/bc fails because "bc" differs from "b".
  auto i = inner.begin();
  for (auto o = outer.begin(); o != outer.end(); ++o, ++i) {
    if (o->empty()) continue;  // the empty last part of a path ending in a separator
    if (i == inner.end() || *i != *o) return false;
  }
  return true;
}

}  // namespace

std::string previous_output_in_inputs(const std::vector<std::string>& inputs,
                                      const std::string& out_dir) {
  std::vector<fs::path> folders;
  for (const std::string& in : inputs) {
    std::error_code ec;
    if (fs::is_directory(in, ec)) folders.push_back(absolute_normal(in));
  }
  if (!out_dir.empty()) {
    fs::path out = absolute_normal(out_dir);
    if (holds_run_records(out))
      for (const fs::path& f : folders)
        if (within(out, f)) return out.string();
  }
  for (const fs::path& f : folders) {
    fs::path inner = f / AUTO_OUTPUT_DIR_NAME;
    if (holds_run_records(inner)) return inner.string();
  }
  return "";
}

std::string previous_output_warning(const std::string& folder) {
  return "输入中包含上次的输出目录（" + folder +
         "），其中的脱敏副本和 results.json 会再次被扫描，命中数会重复计算。";
}

}  // namespace veilwright
