// veilwright-cli: the window's run without the window, for scripts and CI.
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "cli/file_list.h"
#include "cli/merge_command.h"
#include "cli/options.h"
#include "cli/progress_bar.h"
#include "cli/summary.h"
#include "core/config.h"
#include "core/folder_fd.h"
#include "core/json_text.h"
#include "core/path_rules.h"
#include "core/paths.h"
#include "core/platform/stop_request.h"
#include "core/platform/terminal.h"
#include "engine/rule_engine.h"
#include "run/handler_child.h"
#include "run/output_ownership.h"
#include "run/prepare_run.h"
#include "run/previous_output.h"
#include "run/scan.h"

using namespace veilwright;

namespace {

// Set by an interrupt or termination request: the run takes no further
// file, ends the children parsing documents and writes the records of the
// files done.
std::atomic<bool> g_stop{false};

}  // namespace

int main(int argc, char** argv) {
  if (is_handler_child(argc, argv)) return handler_child_main(argc, argv);
  // First of all, so that an interrupt while the configuration loads or the
  // rules compile ends with the interrupt's status too, not the signal's.
  platform::stop_on_interrupt(&g_stop);
  platform::use_utf8_console();
  std::vector<std::string> args = platform::utf8_arguments(argc, argv);
  if (!args.empty() && args.front() == "merge")
    return merge_main(std::vector<std::string>(args.begin() + 1, args.end()));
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
    apply_cli_options(opt, cfg);
    // Building the engine compiles the custom rules and the allow-list, so a
    // faulty rule stops here, before anything is written.
    RuleEngine check(cfg);
    if (opt.list_rules) {
      std::cout << rules_table_text(cfg);
      return 0;
    }
    if (opt.explain) {
      std::cout << explain_text_report(cfg, *opt.explain);
      return 0;
    }
  } catch (const ConfigError& e) {
    std::cerr << "veilwright-cli：配置错误：" << e.what() << "\n";
    return 2;
  } catch (const std::exception& e) {
    std::cerr << "veilwright-cli：" << (opt.explain ? "无法解释该文本：" : "配置错误：") << e.what()
              << "\n";
    return 2;
  }

  // The listed files follow the inputs named on the command line.
  const std::size_t named = opt.inputs.size();
  Json files_from;
  if (opt.files_from) {
    try {
      std::vector<std::string> listed = read_file_list(*opt.files_from, opt.null_separated);
      files_from = Json::object();
      files_from["list"] =
          *opt.files_from == "-"
              ? std::string("-")
              : normalize_absolute(*opt.files_from, current_folder(), native_platform());
      files_from["entries"] = static_cast<std::int64_t>(listed.size());
      opt.inputs.insert(opt.inputs.end(), std::make_move_iterator(listed.begin()),
                        std::make_move_iterator(listed.end()));
    } catch (const std::exception& e) {
      std::cerr << "veilwright-cli：" << e.what() << "\n";
      return 2;
    }
  }
  if (opt.root && !open_folder(*opt.root, false).valid()) {
    std::cerr << "veilwright-cli：--root 不是文件夹：" << *opt.root << "\n";
    return 2;
  }

  std::string out_dir = opt.out_dir.value_or("");
  if (out_dir.empty()) {
    out_dir = default_output_dir(opt.inputs);
    if (out_dir.empty()) {
      std::cerr << "veilwright-cli：所有输入都不存在，无法确定默认输出目录；请用 --out 指定。\n";
      return 2;
    }
  }

  // The run goes on as asked; the warning explains counts that come out doubled.
  // -q keeps stderr for failures alone.
  const std::string previous =
      opt.quiet
          ? std::string()
          : previous_output_in_inputs(
                std::vector<std::string>(opt.inputs.begin(), opt.inputs.begin() + named), out_dir);
  if (!previous.empty())
    std::cerr << "veilwright-cli：警告：" << previous_output_warning(previous) << "\n";

  const bool show_bar = !opt.quiet && platform::error_output_is_terminal();
  ProgressBar bar(std::cerr, show_bar);
  ProgressCallback progress;
  LogCallback log;
  if (!opt.quiet) {
    progress = [&bar](std::int64_t done, std::int64_t total, const std::string&) {
      bar.update(done, total);
    };
    log = [&bar](const std::string& line) { bar.print_line(line); };
  }

  // Interrupted before the run began: nothing has been written.
  if (g_stop.load()) {
    std::cerr << "veilwright-cli：已中断，未写入任何文件。\n";
    return 130;
  }
  // The checks the window makes before a run; the engine was built above,
  // and a folder in use by another run is waited for by the run.
  try {
    prepare_run(cfg, out_dir, {.build_engine = false, .refuse_busy = false});
  } catch (const PrepareError& e) {
    if (e.step() == PrepareError::Step::config) {
      std::cerr << "veilwright-cli：配置错误：" << e.what() << "\n";
      return 2;
    }
    if (e.step() == PrepareError::Step::records) {
      std::cerr << "veilwright-cli：输出目录错误：" << e.what() << "\n";
      return 2;
    }
    std::cerr << "veilwright-cli：执行失败：" << e.what() << "\n";
    return 3;
  }
  Json ret;
  try {
    RunOptions run_options;
    run_options.sarif_path = opt.sarif_path.value_or("");
    // Every core unless -j or the configuration's `workers` says otherwise.
    run_options.workers = opt.workers.value_or(0);
    run_options.default_workers = 0;
    run_options.shard = opt.shard;
    run_options.root = opt.root.value_or("");
    run_options.listed = opt.inputs.size() - named;
    run_options.files_from = files_from;
    ret = scan_and_redact(opt.inputs, out_dir, cfg, opt.scan_only, progress, log, &g_stop,
                          run_options);
  } catch (const ConfigError& e) {
    bar.finish();
    std::cerr << "veilwright-cli：配置错误：" << e.what() << "\n";
    return 2;
  } catch (const OutputFolderError& e) {
    bar.finish();
    std::cerr << "veilwright-cli：输出目录错误：" << e.what() << "\n";
    return 2;
  } catch (const std::exception& e) {
    bar.finish();
    // Stopped while waiting for another run's output folder: nothing was
    // written, and an interrupt ends with the interrupt's status.
    if (g_stop.load()) {
      std::cerr << "veilwright-cli：已中断：" << e.what() << "\n";
      return 130;
    }
    std::cerr << "veilwright-cli：执行失败：" << e.what() << "\n";
    return 3;
  }
  bar.finish();
  if (opt.json_summary)
    std::cout << json_dumps_line(summary_json(ret)) << "\n";
  else
    std::cout << summary_line(ret) << "\n";
  const Json& audit = ret["audit_record"];
  std::int64_t findings = audit.value("total_findings", 0), errors = audit.value("errors", 0);
  if (ret["meta"].value("disk_full", false)) {
    std::cerr << "veilwright-cli：输出目录所在磁盘空间不足，其余文件未处理；每个文件的记录已写入 "
                 "results.json。\n";
    return 3;
  }
  if (ret["meta"].value("cancelled", false)) {
    std::cerr << "veilwright-cli：已中断，已处理文件的记录已写入。\n";
    return 130;
  }
  if (opt.fail_on_findings && findings > 0) return 1;
  if (opt.fail_on_errors && errors > 0) return 4;
  return 0;
}
