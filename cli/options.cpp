#include "cli/options.h"

#include "core/path_rules.h"
#include "core/values.h"
#include "run/input_root.h"

namespace veilwright {

CliOptions parse_cli_options(const std::vector<std::string>& args) {
  CliOptions o;
  bool only_inputs = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (only_inputs || a.empty() || a[0] != '-' || a == "-") {
      o.inputs.push_back(a);
      continue;
    }
    auto value = [&](const char* name) -> std::string {
      if (i + 1 >= args.size()) throw CliUsageError(std::string("选项 ") + name + " 需要一个值");
      return args[++i];
    };
    // "--name=value" is accepted for the long options with a value.
    std::string name = a, inline_value;
    bool has_inline = false;
    if (a.rfind("--", 0) == 0) {
      auto eq = a.find('=');
      if (eq != std::string::npos) {
        name = a.substr(0, eq);
        inline_value = a.substr(eq + 1);
        has_inline = true;
      }
    }
    auto take = [&](const char* shown) { return has_inline ? inline_value : value(shown); };
    if (name == "--") {
      only_inputs = true;
    } else if (name == "-o" || name == "--out") {
      o.out_dir = take("--out");
    } else if (name == "-c" || name == "--config") {
      o.config_path = take("--config");
    } else if (name == "--mode") {
      std::string m = take("--mode");
      if (m != "copy" && m != "mirror")
        throw CliUsageError("--mode 只能是 copy 或 mirror，而不是 \"" + m + "\"");
      o.mode = m;
    } else if (name == "-j" || name == "--jobs") {
      std::string n = take("--jobs");
      std::int64_t v = 0;
      if (!parse_whole_number(n, v) || v < 1 || v > 256)
        throw CliUsageError("-j 需要 1 到 256 之间的整数，而不是 \"" + n + "\"");
      o.workers = static_cast<std::size_t>(v);
    } else if (name == "--sarif") {
      std::string path = take("--sarif");
      if (path.empty()) throw CliUsageError("选项 --sarif 需要一个文件路径");
      o.sarif_path = path;
    } else if (name == "--json" && !has_inline) {
      o.json_summary = true;
    } else if (name == "--scan-only" && !has_inline) {
      o.scan_only = true;
    } else if ((name == "-q" || name == "--quiet") && !has_inline) {
      o.quiet = true;
    } else if (name == "--fail-on-findings" && !has_inline) {
      o.fail_on_findings = true;
    } else if (name == "--fail-on-errors" && !has_inline) {
      o.fail_on_errors = true;
    } else if ((name == "-h" || name == "--help") && !has_inline) {
      o.show_help = true;
    } else if (name == "--version" && !has_inline) {
      o.show_version = true;
    } else {
      throw CliUsageError("未知选项：" + a);
    }
  }
  if (o.inputs.empty() && !o.show_help && !o.show_version)
    throw CliUsageError("缺少输入：请至少给出一个文件或文件夹");
  return o;
}

std::string cli_help_text() {
  return "用法：veilwright-cli [选项] 输入...\n"
         "\n"
         "扫描文件和文件夹中的敏感信息，并在输出目录中写入脱敏副本、results.json、\n"
         "report.html 和 audit.log。\n"
         "\n"
         "选项：\n"
         "  -o, --out 目录          输出目录（默认：所有已存在输入的共同文件夹下的 "
         "_redacted_out）\n"
         "  -c, --config 文件       合并到默认配置之上的 JSON 配置文件\n"
         "      --scan-only         仅扫描并生成报告，不写脱敏副本\n"
         "      --mode copy|mirror  输出布局，覆盖配置中的 output_mode\n"
         "  -q, --quiet             不显示进度和日志\n"
         "      --fail-on-findings  有命中时以退出码 1 结束（用于 CI）\n"
         "      --fail-on-errors    有文件处理出错时以退出码 4 结束（用于 CI）\n"
         "  -j, --jobs N            同时处理 N 个文件（默认：配置项 workers，未设置时为 CPU "
         "核数）\n"
         "      --sarif 文件        另外写出 SARIF 2.1.0 格式的结果（供 CI 工具读取）\n"
         "      --json              以一个 JSON 对象在标准输出给出运行摘要，代替中文摘要行\n"
         "  -h, --help              显示本说明\n"
         "      --version           显示版本\n"
         "\n"
         "退出码：0 完成（个别文件出错也是 0）；1 完成且有命中（配合 --fail-on-findings）；\n"
         "2 用法或配置错误；3 整个运行失败；4 完成但有文件出错（配合 --fail-on-errors）；\n"
         "130 被中断（SIGINT/SIGTERM），已处理文件的记录已写入。\n";
}

std::string default_output_dir(const std::vector<std::string>& inputs) {
  std::string root = guess_input_root(inputs);
  if (root.empty()) return "";
  return join_path(root, AUTO_OUTPUT_DIR_NAME, native_platform());
}

}  // namespace veilwright
