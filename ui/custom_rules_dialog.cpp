/*
 * A toplevel window for editing the allow-list and the custom regular-expression rules of the
 * RuleSettings given at construction, with a live preview of a pasted sample. open builds the
 * window on first use, or again after it was destroyed, then fills the table and the preview;
 * while the window exists, open only raises it. Edits go into settings_ at once: the allow text on
 * each modification, the rules through add or update, delete and clear. Each change redraws the
 * table and reruns refresh_preview, which runs preview_sample on the configuration that
 * hooks_.run_config returns at that moment. Every Tcl command the dialog creates is recorded in
 * commands_, and the destructor deletes them together with the window.
 */
#include "ui/custom_rules_dialog.h"

#include <algorithm>
#include <variant>

#include "core/json_text.h"
#include "core/text_file.h"
#include "ui/combobox.h"

namespace veilwright {

namespace {

// Searches the label-to-value list and returns the first matching label; an unknown mode is shown
// as its raw value.
std::string mode_label(const std::string& value) {
  for (const auto& [label, v] : CUSTOM_MODE_LABEL_TO_VALUE)
    if (v == value) return label;
  return value;
}

std::string chars_index(std::size_t n) { return "1.0 + " + std::to_string(n) + " chars"; }

}  // namespace

// Each field is a toolkit variable under a fixed name that the entries bind to; the mode starts at
// the first label of CUSTOM_MODE_LABEL_TO_VALUE and enabled starts true.
CustomRulesDialog::CustomRulesDialog(Tk& tk, Dialogs& dialogs, RuleSettings& settings, Hooks hooks)
    : rule_id(tk, "custom_rule_id", ""),
      rule_type(tk, "custom_rule_type", "custom"),
      rule_pattern(tk, "custom_rule_pattern", ""),
      rule_confidence(tk, "custom_rule_confidence", "0.8"),
      rule_mode_label(tk, "custom_rule_mode", CUSTOM_MODE_LABEL_TO_VALUE.front().first),
      rule_keep_prefix(tk, "custom_rule_keep_prefix", "0"),
      rule_keep_suffix(tk, "custom_rule_keep_suffix", "0"),
      rule_mask_char(tk, "custom_rule_mask_char", "*"),
      rule_replacement(tk, "custom_rule_replacement", ""),
      rule_error(tk, "custom_rule_error", ""),
      rule_enabled(tk, "custom_rule_enabled", true),
      tk_(tk),
      dialogs_(dialogs),
      settings_(settings),
      hooks_(std::move(hooks)) {
  // Hooks left empty fall back to the toolkit's save and open dialogs parented to top, which give
  // "" on cancel; they read top when called, so they are used only after build.
  if (!hooks_.ask_save_path) {
    hooks_.ask_save_path = [this] {
      // -filetypes takes a list of label and pattern pairs, hence the nested lists.
      return tk_.call({"tk_getSaveFile", "-parent", top, "-title", "保存规则设置",
                       "-defaultextension", ".json", "-filetypes",
                       merge_tcl_list({merge_tcl_list({"JSON 文件", "*.json"}),
                                       merge_tcl_list({"所有文件", "*.*"})})});
    };
  }
  if (!hooks_.ask_load_path) {
    hooks_.ask_load_path = [this] {
      return tk_.call({"tk_getOpenFile", "-parent", top, "-title", "载入规则设置", "-filetypes",
                       merge_tcl_list({merge_tcl_list({"JSON 文件", "*.json"}),
                                       merge_tcl_list({"所有文件", "*.*"})})});
    };
  }
}

// try_call tolerates a window already closed by the user; the commands are deleted afterwards.
CustomRulesDialog::~CustomRulesDialog() {
  if (!top.empty()) tk_.try_call({"destroy", top});
  for (const auto& c : commands_) tk_.delete_command(c);
}

// Wraps fn as a Tcl command that ignores its arguments and returns "", and records its name so the
// destructor deletes it.
std::string CustomRulesDialog::command(const std::string& hint, std::function<void()> fn) {
  std::string name = tk_.create_command(hint, [fn = std::move(fn)](const auto&) {
    fn();
    return std::string();
  });
  commands_.push_back(name);
  return name;
}

// Typing, pasting and deleting all set the text's modified flag; the
// handler clears it again (which fires the event once more, with the flag
// already clear) so that the next change fires too.
void CustomRulesDialog::on_text_change(const std::string& text, const std::string& hint,
                                       std::function<void()> fn) {
  tk_.call({"bind", text, "<<Modified>>", command(hint, [this, text, fn = std::move(fn)] {
              if (tk_.call({text, "edit", "modified"}) != "1") return;
              tk_.call({text, "edit", "modified", "0"});
              fn();
            })});
}

// True only when top is set and the toolkit reports the window exists; after the close button
// destroys it, top stays set but this turns false.
bool CustomRulesDialog::is_open() {
  std::string exists;
  return !top.empty() && tk_.try_call({"winfo", "exists", top}, &exists) && exists == "1";
}

// An existing window is restored and raised; otherwise a new one is built, as closing destroys
// rather than hides it.
void CustomRulesDialog::open() {
  if (is_open()) {
    tk_.try_call({"wm", "deiconify", top});
    tk_.try_call({"raise", top});
    return;
  }
  // build uses the fixed path ".custom_rules" again, which the toolkit accepts only because no
  // window of that path exists at this point.
  build();
  refresh_tree();
  refresh_preview();
}

void CustomRulesDialog::build() {
  top = ".custom_rules";
  tk_.call({"toplevel", top});
  tk_.call({"wm", "title", top, "自定义规则"});
  // Runs a widget-creating command and returns its second word, the new widget's path.
  auto w = [&](std::vector<std::string> argv) {
    tk_.call(argv);
    return argv.at(1);
  };
  auto grid = [&](const std::string& path, std::vector<std::string> options) {
    options.insert(options.begin(), {"grid", path});
    tk_.call(options);
  };
  auto text_box = [&](const std::string& path, const char* height) {
    w({"text", path, "-height", height, "-width", "80", "-wrap", "word", "-undo", "1"});
    return path;
  };

  // The allow-list.
  std::string allow =
      w({"ttk::labelframe", top + ".allow", "-text", "允许列表（每行一项，完全相同的命中不脱敏）"});
  tk_.call({"pack", allow, "-fill", "x", "-padx", "8", "-pady", "8 6"});
  allow_text = text_box(allow + ".text", "4");
  tk_.call({"pack", allow_text, "-fill", "x", "-padx", "8", "-pady", "6"});
  // The allow-list is written one value per line, each followed by a newline.
  tk_.call({allow_text, "insert", "1.0", [&] {
              std::string joined;
              for (const std::string& v : settings_.allow_values) joined += v + "\n";
              return joined;
            }()});
  on_text_change(allow_text, "allow_changed", [this] { on_allow_changed(); });

  // The custom rules: editor row, buttons and table.
  std::string rules =
      w({"ttk::labelframe", top + ".rules", "-text", "自定义规则（RE2 正则表达式）"});
  tk_.call({"pack", rules, "-fill", "x", "-padx", "8", "-pady", "0 6"});
  std::string ed = w({"ttk::frame", rules + ".editor"});
  grid(ed, {"-row", "0", "-column", "0", "-sticky", "ew", "-padx", "8", "-pady", "4"});
  int column = 0;
  auto label = [&](const char* name, const char* text) {
    grid(w({"ttk::label", ed + "." + name, "-text", text}),
         {"-row", "0", "-column", std::to_string(column++), "-padx", "0 4"});
  };
  auto entry = [&](const char* name, const StringVar& var, const char* width) {
    grid(w({"ttk::entry", ed + "." + name, "-width", width, "-textvariable", var.name()}),
         {"-row", "0", "-column", std::to_string(column++), "-padx", "0 8"});
  };
  label("id_label", "规则 ID");
  entry("id", rule_id, "14");
  label("type_label", "类型");
  entry("type", rule_type, "10");
  label("pattern_label", "正则表达式");
  entry("pattern", rule_pattern, "24");
  label("confidence_label", "置信度");
  entry("confidence", rule_confidence, "5");
  label("mode_label", "方式");
  // The list offers labels, so rule_mode_label holds a label that custom_rule_from_fields receives
  // as is.
  std::vector<std::string> labels;
  for (const auto& [l, v] : CUSTOM_MODE_LABEL_TO_VALUE) labels.push_back(l);
  mode_cb = w({"ttk::combobox", ed + ".mode", "-state", "readonly", "-width", "8", "-values",
               merge_tcl_list(labels), "-textvariable", rule_mode_label.name()});
  grid(mode_cb, {"-row", "0", "-column", std::to_string(column++), "-padx", "0 8"});
  // The click binding's command joins the dialog's own, so the destructor deletes it too.
  commands_.push_back(bind_click_open_combobox(tk_, mode_cb));
  grid(w({"ttk::checkbutton", ed + ".enabled", "-text", "启用", "-variable", rule_enabled.name()}),
       {"-row", "0", "-column", std::to_string(column++)});

  // The settings of the modes, in a second row of the editor.
  std::string opts = w({"ttk::frame", rules + ".options"});
  grid(opts, {"-row", "1", "-column", "0", "-sticky", "w", "-padx", "8", "-pady", "0 4"});
  // Each option packs a label and its entry side by side in the second row; all four stay shown
  // whichever mode is chosen.
  auto option = [&](const char* name, const char* text, const StringVar& var, const char* width) {
    tk_.call({"pack", w({"ttk::label", opts + "." + name + "_label", "-text", text}), "-side",
              "left", "-padx", "0 4"});
    tk_.call({"pack",
              w({"ttk::entry", opts + "." + name, "-width", width, "-textvariable", var.name()}),
              "-side", "left", "-padx", "0 8"});
  };
  option("keep_prefix", "掩码：保留前", rule_keep_prefix, "4");
  option("keep_suffix", "保留后", rule_keep_suffix, "4");
  option("mask_char", "掩码符号", rule_mask_char, "4");
  option("replacement", "固定文本：替换为", rule_replacement, "20");

  std::string buttons = w({"ttk::frame", rules + ".buttons"});
  grid(buttons, {"-row", "2", "-column", "0", "-sticky", "w", "-padx", "8", "-pady", "0 4"});
  auto button = [&](const char* name, const char* text, void (CustomRulesDialog::*fn)()) {
    std::string b = w({"ttk::button", buttons + "." + name, "-text", text, "-command",
                       command(name, [this, fn] { (this->*fn)(); })});
    tk_.call({"pack", b, "-side", "left", "-padx", "0 6"});
  };
  button("add", "添加/更新", &CustomRulesDialog::on_add_or_update);
  button("delete", "删除选中", &CustomRulesDialog::on_delete);
  button("clear", "清空规则", &CustomRulesDialog::on_clear);
  // Bound to rule_error: on_add_or_update puts its warnings here instead of a dialog, and a
  // successful add, a selection or a load clears it.
  error_label = w({"ttk::label", buttons + ".error", "-foreground", "#b00020", "-textvariable",
                   rule_error.name()});
  tk_.call({"pack", error_label, "-side", "left", "-padx", "6 0"});

  // Row ids are rule positions, set by refresh_tree and read back by on_select and on_delete.
  rule_tree =
      w({"ttk::treeview", rules + ".tree", "-columns", "enabled id type pattern confidence mode",
         "-show", "headings", "-height", "5", "-selectmode", "extended"});
  grid(rule_tree, {"-row", "3", "-column", "0", "-sticky", "ew", "-padx", "8", "-pady", "0 8"});
  struct Column {
    const char* id;
    const char* heading;
    const char* width;
  };
  for (const Column& c : {Column{"enabled", "启用", "60"}, Column{"id", "规则 ID", "150"},
                          Column{"type", "类型", "110"}, Column{"pattern", "正则表达式", "300"},
                          Column{"confidence", "置信度", "70"}, Column{"mode", "方式", "90"}}) {
    tk_.call({rule_tree, "heading", c.id, "-text", c.heading});
    tk_.call({rule_tree, "column", c.id, "-width", c.width, "-anchor", "w"});
  }
  // A selection change copies the first selected rule into the editor.
  tk_.call({"bind", rule_tree, "<<TreeviewSelect>>", command("select", [this] { on_select(); })});
  tk_.call({"grid", "columnconfigure", rules, "0", "-weight", "1"});

  // The preview: a sample, its findings and its redacted form.
  std::string preview =
      w({"ttk::labelframe", top + ".preview", "-text", "预览（粘贴示例文本，随输入更新）"});
  // The preview frame is the only one that expands, so spare window height goes to it and within
  // it to the result pane.
  tk_.call({"pack", preview, "-fill", "both", "-expand", "1", "-padx", "8", "-pady", "0 6"});
  // Both panes scroll: a pasted sample and its findings may be long.
  auto scrolled = [&](const char* name, const char* height, bool grows) {
    std::string area = w({"ttk::frame", preview + "." + name + "_area"});
    std::string text = text_box(area + ".text", height);
    std::string sb = w({"ttk::scrollbar", area + ".vsb", "-orient", "vertical", "-command",
                        merge_tcl_list({text, "yview"})});
    tk_.call({text, "configure", "-yscrollcommand", merge_tcl_list({sb, "set"})});
    tk_.call({"pack", sb, "-side", "right", "-fill", "y"});
    tk_.call({"pack", text, "-side", "left", "-fill", "both", "-expand", "1"});
    tk_.call({"pack", area, "-fill", grows ? "both" : "x", "-expand", grows ? "1" : "0", "-padx",
              "8", "-pady", grows ? "0 6" : "6"});
    return text;
  };
  sample_text = scrolled("sample", "5", false);
  // Hits are marked with this tag, removed and applied again on each refresh_preview.
  tk_.call({sample_text, "tag", "configure", "hit", "-background", "#ffe08a"});
  // sample_ keeps the sample text across closings, so a rebuilt window shows the last sample
  // again.
  tk_.call({sample_text, "insert", "1.0", sample_});
  // Clears the flag set by the insert, so the first real edit fires <<Modified>>.
  tk_.call({sample_text, "edit", "modified", "0"});
  on_text_change(sample_text, "sample_changed", [this] {
    // The sample is stored in sample_ before the preview runs.
    sample_ = tk_.call({sample_text, "get", "1.0", "end-1c"});
    refresh_preview();
  });
  result_text = scrolled("result", "8", true);
  // Read-only for the user; set_result enables it only while replacing its text.
  tk_.call({result_text, "configure", "-state", "disabled"});

  std::string bottom = w({"ttk::frame", top + ".bottom"});
  tk_.call({"pack", bottom, "-fill", "x", "-padx", "8", "-pady", "0 8"});
  std::string save = w({"ttk::button", bottom + ".save", "-text", "保存为 JSON…", "-command",
                        command("save", [this] { on_save(); })});
  // Close destroys top directly with no C++ handler; the next open builds a new window.
  std::string close = w({"ttk::button", bottom + ".close", "-text", "关闭", "-command",
                         merge_tcl_list({"destroy", top})});
  std::string load = w({"ttk::button", bottom + ".load", "-text", "载入 JSON…", "-command",
                        command("load", [this] { on_load(); })});
  // Packed from the right: close at the edge, then save, then load to its left.
  tk_.call({"pack", close, "-side", "right"});
  tk_.call({"pack", save, "-side", "right", "-padx", "0 6"});
  tk_.call({"pack", load, "-side", "right", "-padx", "0 6"});
}

// Does nothing while the window is closed; open calls it after build.
void CustomRulesDialog::refresh_tree() {
  if (!is_open()) return;
  std::string children = tk_.call({rule_tree, "children", ""});
  // Delete is called only when there are rows to delete.
  if (!children.empty()) tk_.call({rule_tree, "delete", children});
  for (std::size_t i = 0; i < settings_.custom_rules.size(); ++i) {
    const UiCustomRule& r = settings_.custom_rules[i];
    tk_.call({rule_tree, "insert", "", "end", "-id", std::to_string(i), "-values",
              merge_tcl_list({r.enabled ? "是" : "否", r.id, r.type, r.pattern,
                              json_format_double(r.confidence), mode_label(r.mode)})});
  }
}

// The whole text is read again and split by allow_list_lines on every change, replacing
// allow_values.
void CustomRulesDialog::on_allow_changed() {
  settings_.allow_values = allow_list_lines(tk_.call({allow_text, "get", "1.0", "end-1c"}));
  refresh_preview();
}

// Two checks run before anything is stored: custom_rule_from_fields turns the texts into a rule or
// a warning, then custom_rule_refusal applies the run's own check; either message goes to the
// error label and the list stays unchanged.
void CustomRulesDialog::on_add_or_update() {
  CustomRuleFields f{rule_id.get(),         rule_type.get(),       rule_pattern.get(),
                     rule_confidence.get(), rule_mode_label.get(), rule_enabled.get()};
  f.keep_prefix = rule_keep_prefix.get();
  f.keep_suffix = rule_keep_suffix.get();
  f.mask_char = rule_mask_char.get();
  f.replacement = rule_replacement.get();
  auto made = custom_rule_from_fields(f);
  if (auto* warning = std::get_if<std::string>(&made)) {
    rule_error.set(*warning);
    return;
  }
  // Refused here, beside the fields, by the reading a run starts with.
  std::string refusal = custom_rule_refusal(std::get<UiCustomRule>(made));
  if (!refusal.empty()) {
    rule_error.set(refusal);
    return;
  }
  rule_error.set("");
  // The replaced flag only picks the log text.
  bool replaced = add_or_update_custom_rule(settings_.custom_rules, std::get<UiCustomRule>(made));
  refresh_tree();
  if (hooks_.log) hooks_.log(replaced ? "已更新自定义规则" : "已添加自定义规则");
  refresh_preview();
}

// Positions are erased from the highest down so each erase leaves the lower ones valid; e.g. rows
// 1 and 3 of five: erasing 3 then 1 removes those two, while erasing 1 first would move the old 3
// to 2.
void CustomRulesDialog::on_delete() {
  auto selected = split_tcl_list(tk_.call({rule_tree, "selection"}));
  if (!selected || selected->empty()) return;
  std::vector<std::size_t> positions;
  for (const std::string& id : *selected) positions.push_back(std::stoul(id));
  // Sorting through reverse iterators gives descending order.
  std::sort(positions.rbegin(), positions.rend());
  for (std::size_t p : positions)
    if (p < settings_.custom_rules.size())
      settings_.custom_rules.erase(settings_.custom_rules.begin() + static_cast<std::ptrdiff_t>(p));
  refresh_tree();
  // The log counts selected rows.
  if (hooks_.log) hooks_.log("已删除 " + std::to_string(selected->size()) + " 条自定义规则");
  refresh_preview();
}

void CustomRulesDialog::on_clear() {
  settings_.custom_rules.clear();
  refresh_tree();
  if (hooks_.log) hooks_.log("已清空自定义规则");
  refresh_preview();
}

// Fills every editor field from the first selected rule, mode options included, and clears any
// error text.
void CustomRulesDialog::on_select() {
  auto selected = split_tcl_list(tk_.call({rule_tree, "selection"}));
  if (!selected || selected->empty()) return;
  std::size_t p = std::stoul(selected->front());
  if (p >= settings_.custom_rules.size()) return;
  const UiCustomRule& r = settings_.custom_rules[p];
  rule_id.set(r.id);
  rule_type.set(r.type);
  rule_pattern.set(r.pattern);
  rule_confidence.set(json_format_double(r.confidence));
  rule_mode_label.set(mode_label(r.mode));
  rule_enabled.set(r.enabled);
  // The counts are shown as decimal text, as these fields are string variables.
  rule_keep_prefix.set(std::to_string(r.keep_prefix));
  rule_keep_suffix.set(std::to_string(r.keep_suffix));
  rule_mask_char.set(r.mask_char);
  rule_replacement.set(r.replacement);
  rule_error.set("");
}

void CustomRulesDialog::on_save() {
  // Loaded rules were read by the engine and added ones checked, so this
  // holds only if a rule changed behind the dialog; a file -c would refuse
  // is never written.
  std::string refusal = rule_settings_refusal(settings_);
  if (!refusal.empty()) {
    dialogs_.show_error("保存失败", "规则有误，未保存：" + refusal);
    return;
  }
  // The path is asked for only after the settings pass the check; a cancel ("") saves nothing.
  std::string path = hooks_.ask_save_path();
  if (path.empty()) return;
  try {
    // The settings are written as indented JSON with a trailing newline; any exception becomes an
    // error dialog with no log line.
    write_file_atomic(path, json_dumps_indented(rule_settings_json(settings_)) + "\n");
  } catch (const std::exception& e) {
    dialogs_.show_error("保存失败", std::string("无法保存规则设置：") + e.what());
    return;
  }
  if (hooks_.log) hooks_.log("已保存规则设置：" + path);
}

// The file is read into a separate RuleSettings, so one that fails to read or parse leaves
// settings_ untouched.
void CustomRulesDialog::on_load() {
  std::string path = hooks_.ask_load_path();
  if (path.empty()) return;
  RuleSettings loaded;
  try {
    loaded = rule_settings_from_json(Json::parse(read_text_file(path)));
  } catch (const std::exception& e) {
    dialogs_.show_error("载入失败", std::string("无法载入规则设置：") + e.what());
    return;
  }
  // The whole settings are replaced, allow-list and custom rules alike.
  settings_ = std::move(loaded);
  // When the window is closed, build fills the allow text from settings_ at the next open.
  if (is_open()) {
    std::string joined;
    for (const std::string& v : settings_.allow_values) joined += v + "\n";
    tk_.call({allow_text, "delete", "1.0", "end"});
    tk_.call({allow_text, "insert", "1.0", joined});
  }
  refresh_tree();
  rule_error.set("");
  if (hooks_.log) hooks_.log("已载入规则设置：" + path);
  refresh_preview();
}

// The result pane stays disabled for the user and is enabled only for this delete and insert.
void CustomRulesDialog::set_result(const std::string& text) {
  tk_.call({result_text, "configure", "-state", "normal"});
  tk_.call({result_text, "delete", "1.0", "end"});
  tk_.call({result_text, "insert", "1.0", text});
  tk_.call({result_text, "configure", "-state", "disabled"});
}

// Reads the sample from the widget, not from sample_; an empty sample clears the result without
// running preview_sample.
void CustomRulesDialog::refresh_preview() {
  if (!is_open()) return;
  std::string sample = tk_.call({sample_text, "get", "1.0", "end-1c"});
  tk_.call({sample_text, "tag", "remove", "hit", "1.0", "end"});
  if (sample.empty()) {
    set_result("");
    return;
  }
  std::string shown;
  try {
    // run_config is called on every refresh; any exception, from it or from the preview, is shown
    // instead of the result as a configuration error.
    Explanation e = preview_sample(hooks_.run_config(), sample);
    shown = "命中 " + std::to_string(e.findings.size()) + " 项" +
            (e.findings.empty() ? "。" : "：") + "\n";
    for (const ExplainedFinding& f : e.findings) {
      // Each finding's start and end offsets become a character range of the hit tag in the
      // sample.
      tk_.call({sample_text, "tag", "add", "hit", chars_index(f.start), chars_index(f.end)});
      shown += "  " + f.finding.rule_id + "（" + f.finding.type + "）第 " +
               std::to_string(*f.finding.line) + " 行第 " + std::to_string(*f.finding.col) +
               " 列：" + f.finding.preview + "\n";
    }
    // The result pane shows the list of findings followed by the redacted text.
    shown += "脱敏结果：\n" + e.redacted;
  } catch (const std::exception& ex) {
    shown = std::string("配置错误：") + ex.what();
  }
  set_result(shown);
}

}  // namespace veilwright
