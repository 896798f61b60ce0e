// veilwright-cli: the window's run without the window, for scripts and CI.
#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "cli/options.h"
#include "cli/progress_bar.h"
#include "cli/summary.h"
#include "core/config.h"
#include "core/json_text.h"
#include "core/path_rules.h"
#include "run/scan.h"

using namespace veilwright;

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  CliOptions opt;
  try {
    opt = parse_cli_options(args);
  } catch (const CliUsageError& e) {
    std::cerr << "veilwright-cli：" << e.what() << "\n"
              << "用法：veilwright-cli [选项] 输入...（--help 查看说明）\n";
    return 2;
  }
  if (opt.show_help) {
    std::cout << cli_help_text();
    return 0;
  }
  if (opt.show_version) {
    std::cout << TOOL_NAME << " " << TOOL_VERSION << "\n";
    return 0;
  }

  Json cfg;
  try {
    cfg = load_config(opt.config_path);
  } catch (const std::exception& e) {
    std::cerr << "veilwright-cli：配置错误：" << e.what() << "\n";
    return 2;
  }
  if (opt.mode) cfg["output_mode"] = *opt.mode;

  std::string out_dir = opt.out_dir.value_or("");
  if (out_dir.empty()) {
    out_dir = default_output_dir(opt.inputs);
    if (out_dir.empty()) {
      std::cerr << "veilwright-cli：所有输入都不存在，无法确定默认输出目录；请用 --out 指定。\n";
      return 2;
    }
  }

  const bool show_bar = !opt.quiet && ::isatty(STDERR_FILENO);
  ProgressBar bar(std::cerr, show_bar);
  ProgressCallback progress;
  LogCallback log;
  if (!opt.quiet) {
    progress = [&bar](std::int64_t done, std::int64_t total, const std::string&) {
      bar.update(done, total);
    };
    log = [&bar](const std::string& line) { bar.print_line(line); };
  }

  Json ret;
  try {
    RunOptions run_options;
    run_options.sarif_path = opt.sarif_path.value_or("");
    ret = scan_and_redact(opt.inputs, out_dir, cfg, opt.scan_only, progress, log, run_options);
  } catch (const std::exception& e) {
    bar.finish();
    std::cerr << "veilwright-cli：执行失败：" << e.what() << "\n";
    return 3;
  }
  bar.finish();
  if (opt.json_summary)
    std::cout << json_dumps_line(summary_json(ret)) << "\n";
  else
    std::cout << summary_line(ret) << "\n";
  std::int64_t findings = ret["audit_record"].value("total_findings", 0);
  if (opt.fail_on_findings && findings > 0) return 1;
  return 0;
}
