/*
 * Parses the arguments of the merge subcommand, hands the shard folders and options to
 * merge_shards, and prints its summary. Refusals and output-folder errors exit with 2, other
 * failures with 3.
 */
#include "cli/merge_command.h"

#include <iostream>

#include "cli/summary.h"
#include "core/json_text.h"
#include "run/output_ownership.h"
#include "run/shard_merge.h"

namespace veilwright {

namespace {

constexpr const char* kUsage =
    "用法：veilwright-cli merge -o 输出目录 [--move] [--sarif 文件] [-q] [--json] 分片目录...\n";

}  // namespace

int merge_main(const std::vector<std::string>& args) {
  std::vector<std::string> dirs;
  std::string out_dir;
  MergeOptions options;
  bool quiet = false, json = false, only_dirs = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // Consumes the next argument by advancing i, or returns null when the option is the last
    // argument.
    auto value = [&]() -> const std::string* { return i + 1 < args.size() ? &args[++i] : nullptr; };
    // Empty arguments and every argument after "--" count as shard folders. A lone "-" starts with
    // '-' and is rejected as an unknown option.
    if (only_dirs || a.empty() || a[0] != '-') {
      dirs.push_back(a);
    } else if (a == "--") {
      only_dirs = true;
    } else if (a == "-o" || a == "--out") {
      const std::string* v = value();
      if (!v || v->empty()) {
        std::cerr << "veilwright-cli merge：选项 " << a << " 需要一个目录\n" << kUsage;
        return 2;
      }
      out_dir = *v;
    } else if (a == "--sarif") {
      const std::string* v = value();
      if (!v || v->empty()) {
        std::cerr << "veilwright-cli merge：选项 --sarif 需要一个文件路径\n" << kUsage;
        return 2;
      }
      options.sarif_path = *v;
    } else if (a == "--move") {
      options.move = true;
    } else if (a == "-q" || a == "--quiet") {
      quiet = true;
    } else if (a == "--json") {
      json = true;
    } else if (a == "-h" || a == "--help") {
      std::cout << kUsage
                << "\n把同一任务各分片（--shard K/N）的输出目录合并为一次完整运行会写出的\n"
                   "results.json、report.html、audit.log（分片的审计行保存在 shards-audit.log）\n"
                   "和脱敏副本；副本以硬链接放入（--move 则移动），不再复制一遍。\n";
      return 0;
    } else {
      std::cerr << "veilwright-cli merge：未知选项：" << a << "\n" << kUsage;
      return 2;
    }
  }
  // These are checked only after the loop, so their position among the arguments does not matter.
  if (out_dir.empty() || dirs.empty()) {
    std::cerr << "veilwright-cli merge：需要 -o 输出目录和至少一个分片目录\n" << kUsage;
    return 2;
  }
  Json ret;
  try {
    LogCallback log;
    // With -q no callback is set, so merge_shards gets an empty LogCallback.
    if (!quiet) log = [](const std::string& line) { std::cerr << line << "\n"; };
    ret = merge_shards(dirs, out_dir, options, log);
  } catch (const ShardRefusal& e) {
    std::cerr << "veilwright-cli merge：无法合并：" << e.what() << "\n";
    return 2;
  } catch (const OutputFolderError& e) {
    std::cerr << "veilwright-cli merge：输出目录错误：" << e.what() << "\n";
    return 2;
  } catch (const std::exception& e) {
    std::cerr << "veilwright-cli merge：执行失败：" << e.what() << "\n";
    return 3;
  }
  if (json)
    std::cout << json_dumps_line(summary_json(ret)) << "\n";
  else
    std::cout << summary_line(ret) << "\n";
  // copies_copied counts copies that could not be hard-linked across file systems. The note is
  // informational only, and the status stays 0.
  if (!quiet && ret.value("copies_copied", 0) > 0)
    std::cerr << "veilwright-cli merge：" << ret["copies_copied"].get<std::int64_t>()
              << " 个副本位于其他文件系统，已复制而非链接。\n";
  return 0;
}

}  // namespace veilwright
