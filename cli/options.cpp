/*
 * Turns command-line words into CliOptions and applies them. parse_cli_options reads the words,
 * and apply_cli_options writes the chosen settings into the loaded configuration. The other
 * functions build the help text, the rule table, the explanation of one text and the default
 * output folder. Usage problems surface as CliUsageError, which main reports with status 2.
 */
#include "cli/options.h"

#include <algorithm>
#include <sstream>

#include "core/input_root.h"
#include "core/path_rules.h"
#include "core/utf8.h"
#include "core/values.h"
#include "engine/rule_listing.h"

namespace veilwright {

CliOptions parse_cli_options(const std::vector<std::string>& args) {
  CliOptions o;
  bool only_inputs = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // Words that do not start with '-', empty words, a lone "-" and everything after "--" are kept
    // as inputs.
    if (only_inputs || a.empty() || a[0] != '-' || a == "-") {
      o.inputs.push_back(a);
      continue;
    }
    // Consumes the next word and moves i past it. The value may itself start with '-', so "-o -q"
    // sets the output folder to "-q".
    auto value = [&](const char* name) -> std::string {
      if (i + 1 >= args.size()) throw CliUsageError(std::string("选项 ") + name + " 需要一个值");
      return args[++i];
    };
    // "--name=value" is accepted for the long options with a value.
    std::string name = a, inline_value;
    bool has_inline = false;
    // Only words starting with "--" are split, at the first '='. "--out=a=b" gives name --out and
    // value a=b, while "-o=x" stays whole and is rejected as unknown.
    if (a.rfind("--", 0) == 0) {
      auto eq = a.find('=');
      if (eq != std::string::npos) {
        name = a.substr(0, eq);
        inline_value = a.substr(eq + 1);
        has_inline = true;
      }
    }
    // Uses the inline value if there was one, otherwise the next word; shown names the option in
    // the error message.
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
      // Only 1 to 256 is accepted; "0", "300" and non-numbers are usage errors.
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
    } else if (name == "--pdf-copy" && !has_inline) {
      o.pdf_copy = true;
    } else if (name == "--deep" && !has_inline) {
      o.deep = true;
    } else if (name == "--ocr" && !has_inline) {
      o.ocr = true;
    } else if (name == "--more-formats" && !has_inline) {
      o.more_formats = true;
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
    } else if (name == "--allow") {
      // Repeatable: each --allow is appended, and apply_cli_options later adds them to
      // allow_list.values.
      o.allow.push_back(take("--allow"));
    } else if (name == "--list-rules" && !has_inline) {
      o.list_rules = true;
    } else if (name == "--files-from") {
      o.files_from = take("--files-from");
      if (o.files_from->empty()) throw CliUsageError("选项 --files-from 需要一个文件路径或 -");
    } else if (name == "--null" && !has_inline) {
      o.null_separated = true;
    } else if (name == "--root") {
      o.root = take("--root");
      if (o.root->empty()) throw CliUsageError("选项 --root 需要一个文件夹");
    } else if (name == "--shard") {
      std::string k = take("--shard");
      o.shard = parse_shard(k);
      if (!o.shard) throw CliUsageError("--shard 需要 K/N（1 ≤ K ≤ N），而不是 \"" + k + "\"");
    } else if (name == "--explain") {
      o.explain = take("--explain");
    } else {
      throw CliUsageError("未知选项：" + a);
    }
  }
  // These cross-checks run after every word is read, so option order does not matter. Help,
  // version, rule listing and explain need no input.
  if (o.null_separated && !o.files_from) throw CliUsageError("--null 只能与 --files-from 一起使用");
  if (o.inputs.empty() && !o.files_from && !o.show_help && !o.show_version && !o.list_rules &&
      !o.explain)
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
         "      --pdf-copy          同时输出脱敏 PDF（配置项 pdf_redacted_copy）\n"
         "      --deep              "
         "深度清理：页眉页脚、批注、文本框、文档属性等也脱敏，并复查副本\n"
         "      --ocr               识别扫描件和图片（配置项 ocr；语言见 ocr_languages）\n"
         "      --more-formats      "
         "更多格式：含宏和模板的 Word、Excel 文件（.docm .dotx .dotm .xlsm .xltx .xltm）\n"
         "                          演示文稿（.pptx .pptm .ppsx .potx）\n"
         "                          OpenDocument 文件（.odt .ods .odp .fodt .fods .fodp）\n"
         "                          压缩包（.zip）、邮件（.eml）\n"
         "  -q, --quiet             不显示进度和日志\n"
         "      --fail-on-findings  有命中时以退出码 1 结束（用于 CI）\n"
         "      --allow 文本        允许列表：与该文本完全相同的命中不算敏感信息（可重复）\n"
         "      --list-rules        列出生效的规则（ID、类型、启用、方式、来源）后退出\n"
         "      --explain 文本      显示一段文本的命中和脱敏结果后退出\n"
         "      --fail-on-errors    有文件处理出错时以退出码 4 结束（用于 CI）\n"
         "  -j, --jobs N            同时处理 N 个文件（默认：配置项 workers，未设置时为 CPU "
         "核数）\n"
         "      --sarif 文件        另外写出 SARIF 2.1.0 格式的结果（供 CI 工具读取）\n"
         "      --json              以一个 JSON 对象在标准输出给出运行摘要，代替中文摘要行\n"
         "      --files-from 文件   从文件读取输入列表，每行一个路径（- 为标准输入）\n"
         "      --null              列表以 NUL 字符分隔（文件名可含换行）\n"
         "      --root 目录         以该目录为输入根目录计算相对路径\n"
         "      --shard K/N         只处理 N 个分片中的第 K 个（按相对路径的稳定哈希划分）\n"
         "  -h, --help              显示本说明\n"
         "      --version           显示版本\n"
         "\n"
         "退出码：0 完成（个别文件出错也是 0）；1 完成且有命中（配合 --fail-on-findings）；\n"
         "2 用法或配置错误；3 整个运行失败，或输出磁盘已满（记录仍写入）；\n"
         "4 完成但有文件出错（配合 --fail-on-errors）；\n"
         "130 被中断（SIGINT/SIGTERM），已处理文件的记录已写入。\n"
         "\n"
         "veilwright-cli merge -o 输出目录 [--move] [--sarif 文件] [-q] [--json] 分片目录...\n"
         "  把同一任务各分片（--shard）的输出目录合并为一次完整运行的记录和副本。\n";
}

// Only options that were given override the configuration, and flags can only turn settings on.
// For --allow, allow_list and its values array are created when missing, and the texts go after
// any values already there.
void apply_cli_options(const CliOptions& options, Json& cfg) {
  if (options.mode) cfg["output_mode"] = *options.mode;
  if (options.pdf_copy) cfg["pdf_redacted_copy"] = true;
  if (options.deep) cfg["deep_scan"] = true;
  if (options.ocr) cfg["ocr"] = true;
  if (options.more_formats) cfg["more_formats"] = true;
  if (options.allow.empty()) return;
  if (!cfg.contains("allow_list")) cfg["allow_list"] = Json::object();
  Json& allow = cfg["allow_list"];
  // If allow_list or values holds another JSON type, the --allow texts are left out and the
  // existing value is kept.
  if (!allow.is_object()) return;
  if (!allow.contains("values")) allow["values"] = Json::array();
  Json& values = allow["values"];
  if (!values.is_array()) return;
  for (const std::string& v : options.allow) values.push_back(v);
}

namespace {

// Pads to `width` columns, a Chinese character counting as two.
std::string pad(const std::string& text, std::size_t width) {
  std::size_t shown = 0;
  // The loop has no increment of its own; next_codepoint moves i forward. Code points from 0x1100
  // up count as two columns, so "规则 ID" is 2 + 2 + 1 + 2 = 7, and width 8 adds one space.
  for (std::size_t i = 0; i < text.size();) shown += next_codepoint(text, i) >= 0x1100 ? 2 : 1;
  // At least one space is always added, so a text as wide as its column still stays apart from the
  // next column.
  return text + std::string(shown < width ? width - shown : 1, ' ');
}

}  // namespace

std::string rules_table_text(const Json& cfg) {
  std::vector<RuleListing> rules = list_rules(cfg);
  // Columns start at 8 and 6 and widen to the longest id or type plus two.
  std::size_t id_w = 8, type_w = 6;
  for (const RuleListing& r : rules) {
    id_w = std::max(id_w, r.id.size() + 2);
    type_w = std::max(type_w, r.type.size() + 2);
  }
  std::ostringstream out;
  out << pad("规则 ID", id_w) << pad("类型", type_w) << pad("启用", 6) << pad("方式", 13)
      << "来源\n";
  for (const RuleListing& r : rules)
    out << pad(r.id, id_w) << pad(r.type, type_w) << pad(r.enabled ? "是" : "否", 6)
        << pad(r.mode, 13) << (r.custom ? "自定义" : "内置") << "\n";
  return out.str();
}

std::string explain_text_report(const Json& cfg, const std::string& text) {
  // Builds its own RuleEngine from cfg, so the rules are compiled again for this one text.
  RuleEngine engine(cfg);
  Explanation e = explain_text(engine, text);
  std::ostringstream out;
  out << "命中 " << e.findings.size() << " 项" << (e.findings.empty() ? "。" : "：") << "\n";
  for (const ExplainedFinding& f : e.findings)
    out << "  " << f.finding.rule_id << "（" << f.finding.type << "）第 " << *f.finding.line
        << " 行第 " << *f.finding.col << " 列：" << f.finding.preview << "\n";
  out << "脱敏结果：\n" << e.redacted << "\n";
  return out.str();
}

std::string default_output_dir(const std::vector<std::string>& inputs) {
  std::string root = guess_input_root(inputs);
  // Empty when guess_input_root finds no root, which main reports as a usage error.
  if (root.empty()) return "";
  return join_path(root, AUTO_OUTPUT_DIR_NAME, native_platform());
}

}  // namespace veilwright
