// The spreadsheet column-rule panel of the main window.
#include <algorithm>

#include "ui/app.h"
#include "ui/combobox.h"
#include "ui/text_util.h"

namespace veilwright {
namespace {

// Falls back to the stored value itself when the map has no label for it, so an unknown match type
// or kind still shows in the table.
std::string label_of(const LabelMap& map, const std::string& value) {
  return label_map_get(map, value).value_or(value);
}

}  // namespace

// The rule table (row 2) calls on_rule_tree_select on every selection change, which copies the
// chosen rule into the editor above it.
void App::_build_xlsx_panel() {
  std::string box = labelframe("xlsx", "Excel列脱敏设置（.xlsx）");
  pack(box, {"-fill", "x", "-padx", "8", "-pady", "0 6"});

  // Row 0: the two switches and the header row.
  chk_enable_rules = widget({"ttk::checkbutton", child(box, "enable"), "-text", "启用列级脱敏规则",
                             "-variable", xlsx_enable_column_rules.name()});
  grid(chk_enable_rules, {"-row", "0", "-column", "0", "-padx", "8", "-pady", "6", "-sticky", "w"});
  chk_rules_priority =
      widget({"ttk::checkbutton", child(box, "priority"), "-text", "列规则优先（推荐）",
              "-variable", xlsx_column_rules_priority.name()});
  grid(chk_rules_priority,
       {"-row", "0", "-column", "1", "-padx", "8", "-pady", "6", "-sticky", "w"});
  grid(widget({"ttk::label", child(box, "header_label"), "-text", "表头所在行："}),
       {"-row", "0", "-column", "2", "-padx", "20 4", "-pady", "6", "-sticky", "e"});
  // The header row starts at 1 and is held in xlsx_header_row.
  header_row_spin =
      widget({"ttk::spinbox", child(box, "header_row"), "-from", "1", "-to", "20", "-increment",
              "1", "-width", "6", "-textvariable", xlsx_header_row.name()});
  grid(header_row_spin,
       {"-row", "0", "-column", "3", "-padx", "0 8", "-pady", "6", "-sticky", "w"});

  // Row 1: the editor.
  std::string ed = widget({"ttk::frame", child(box, "editor")});
  grid(ed, {"-row", "1", "-column", "0", "-columnspan", "6", "-padx", "8", "-pady", "2 4",
            "-sticky", "ew"});
  // Shared by label, field, combo and spin, so each widget takes the next column in call order:
  // six labels and six fields fill columns 0 to 11, and the button group goes to column 12.
  int column = 0;
  auto label = [&](const char* name, const char* text, const char* sticky) {
    grid(widget({"ttk::label", child(ed, name), "-text", text}),
         {"-row", "0", "-column", std::to_string(column++), "-padx", "0 4", "-pady", "4", "-sticky",
          sticky});
  };
  auto field = [&](const std::string& w) {
    grid(w, {"-row", "0", "-column", std::to_string(column++), "-padx", "0 8", "-pady", "4"});
    return w;
  };
  auto combo = [&](const char* name, const LabelMap& map, const StringVar& var) {
    std::string w = field(
        widget({"ttk::combobox", child(ed, name), "-state", "readonly", "-width", "10", "-values",
                merge_tcl_list(label_map_keys(map)), "-textvariable", var.name()}));
    commands_.push_back(bind_click_open_combobox(master, w));
    return w;
  };
  auto spin = [&](const char* name, const IntVar& var) {
    return field(widget({"ttk::spinbox", child(ed, name), "-from", "0", "-to", "100", "-increment",
                         "1", "-width", "5", "-textvariable", var.name()}));
  };

  label("match_label", "匹配方式", "w");
  cb_match = combo("match_type", RULE_MATCH_LABEL_TO_VALUE, rule_match_type_label);
  label("value_label", "列/表头", "w");
  entry_rule_match = field(widget({"ttk::entry", child(ed, "match"), "-width", "14",
                                   "-textvariable", rule_match_value.name()}));
  label("kind_label", "处理类型", "w");
  cb_kind = combo("kind", RULE_KIND_LABEL_TO_VALUE, rule_kind_label);
  label("prefix_label", "前保留", "w");
  spin_rule_prefix = spin("prefix", rule_keep_prefix);
  label("suffix_label", "后保留", "w");
  spin_rule_suffix = spin("suffix", rule_keep_suffix);
  label("mask_label", "掩码", "e");
  entry_rule_mask = field(widget(
      {"ttk::entry", child(ed, "mask"), "-width", "4", "-textvariable", rule_mask_char.name()}));
  // Column 10 holds the mask label, the only one sticking east; its weight takes the spare width,
  // so the label stays against its entry in column 11.
  master.call({"grid", "columnconfigure", ed, "10", "-weight", "1"});

  std::string group = widget({"ttk::frame", child(ed, "buttons")});
  grid(group, {"-row", "0", "-column", "12", "-padx", "6 0", "-pady", "4", "-sticky", "e"});
  // The first button gets no left padding and each later one 6 pixels, so the group starts flush
  // with its frame.
  bool first = true;
  auto button = [&](const char* name, const char* text, const char* hint, void (App::*fn)()) {
    std::string b = widget({"ttk::button", child(group, name), "-text", text, "-command",
                            command(hint, [this, fn] { (this->*fn)(); })});
    pack(b, {"-side", "left", "-padx", first ? "0" : "6 0"});
    first = false;
    return b;
  };
  btn_add_rule = button("add", "添加/更新", "on_add_or_update_rule", &App::on_add_or_update_rule);
  btn_delete_rule = button("delete", "删除选中", "on_delete_rule", &App::on_delete_rule);
  btn_clear_rules = button("clear", "清空规则", "on_clear_rules", &App::on_clear_rules);
  btn_add_presets =
      button("presets", "添加常用预设", "on_add_common_presets", &App::on_add_common_presets);

  // Row 2: the rule table.
  std::string area = widget({"ttk::frame", child(box, "rules")});
  grid(area, {"-row", "2", "-column", "0", "-columnspan", "6", "-padx", "8", "-pady", "0 8",
              "-sticky", "nsew"});
  rule_tree = child(area, "tree");
  // Seven columns; _refresh_rule_tree sets each row id to the rule's list position.
  scrolled_tree(area, rule_tree,
                {"-columns", "enabled match_type match kind kp ks mc", "-show", "headings",
                 "-height", "4", "-selectmode", "extended"});
  struct Column {
    const char* id;
    const char* heading;
    const char* width;
    const char* anchor;
  };
  for (const Column& c :
       {Column{"enabled", "启用", "80", "center"},
        Column{"match_type", "匹配方式", "100", "center"}, Column{"match", "列/表头", "220", "w"},
        Column{"kind", "处理类型", "100", "center"}, Column{"kp", "前保留", "80", "center"},
        Column{"ks", "后保留", "80", "center"}, Column{"mc", "掩码", "70", "center"}}) {
    // Width, minimum width and no stretching keep each column at a fixed size when the window is
    // resized.
    master.call({rule_tree, "heading", c.id, "-text", c.heading});
    master.call({rule_tree, "column", c.id, "-width", c.width, "-minwidth", c.width, "-stretch",
                 "0", "-anchor", c.anchor});
  }
  // The command name is wrapped as a list, so the binding script is just that command with no
  // substituted arguments.
  master.call(
      {"bind", rule_tree, "<<TreeviewSelect>>",
       merge_tcl_list({command("on_rule_tree_select", [this] { on_rule_tree_select(); })})});
}

// Row ids are indices as text ("0", "1", ...), turned back into positions by on_delete_rule and
// on_rule_tree_select; they hold only until the next rebuild.
void App::_refresh_rule_tree() {
  master.call({rule_tree, "delete", master.call({rule_tree, "children", ""})});
  for (std::size_t i = 0; i < xlsx_column_rules.size(); ++i) {
    const ColumnRule& r = xlsx_column_rules[i];
    // Stored values are shown through the value-to-label maps, and enabled is shown as a yes or no
    // word.
    master.call({rule_tree, "insert", "", "end", "-id", std::to_string(i), "-values",
                 merge_tcl_list(
                     {r.enabled ? "是" : "否", label_of(RULE_MATCH_VALUE_TO_LABEL, r.match_type),
                      r.match, label_of(RULE_KIND_VALUE_TO_LABEL, r.kind),
                      std::to_string(r.keep_prefix), std::to_string(r.keep_suffix), r.mask_char})});
  }
}

// Replaces any current rules with default_ui_rules() and redraws.
void App::_load_default_ui_rules() {
  xlsx_column_rules = default_ui_rules();
  _refresh_rule_tree();
}

// The texts are read with get and the two counts with try_get; rule_from_editor receives them all
// and decides whether they make a rule.
std::optional<ColumnRule> App::_rule_from_editor() {
  RuleEditorFields f;
  f.match_type_label = rule_match_type_label.get();
  f.match_value = rule_match_value.get();
  f.kind_label = rule_kind_label.get();
  f.keep_prefix = rule_keep_prefix.try_get();
  f.keep_suffix = rule_keep_suffix.try_get();
  f.mask_char = rule_mask_char.get();
  auto result = rule_from_editor(f);
  // The result holds either a warning text or a rule; a warning is shown in a dialog and nullopt
  // returned, so callers must check.
  if (auto* warning = std::get_if<std::string>(&result)) {
    dialogs_.show_warning("提示", *warning);
    return std::nullopt;
  }
  return std::get<ColumnRule>(result);
}

void App::on_add_or_update_rule() {
  std::optional<ColumnRule> rule = _rule_from_editor();
  if (!rule) return;
  // The replaced flag from add_or_update_rule only picks the log text.
  bool replaced = add_or_update_rule(xlsx_column_rules, *rule);
  _refresh_rule_tree();
  log_line(replaced ? "已更新列脱敏规则" : "已添加列脱敏规则");
}

// Ids that do not parse as integers are skipped; the log counts selected rows, not rules actually
// removed.
void App::on_delete_rule() {
  auto selected =
      split_tcl_list(master.call({rule_tree, "selection"})).value_or(std::vector<std::string>{});
  if (selected.empty()) return;
  std::vector<std::int64_t> positions;
  for (const std::string& id : selected) {
    if (auto pos = tk_int_from_text(id)) positions.push_back(*pos);
  }
  // All positions are passed at once, each taken against the list before any deletion.
  delete_rules(xlsx_column_rules, positions);
  _refresh_rule_tree();
  log_line("已删除 " + std::to_string(selected.size()) + " 条列规则");
}

void App::on_clear_rules() {
  xlsx_column_rules.clear();
  _refresh_rule_tree();
  log_line("已清空列脱敏规则");
}

// The table is redrawn and the count logged even when add_common_presets adds nothing.
void App::on_add_common_presets() {
  int added = add_common_presets(xlsx_column_rules);
  _refresh_rule_tree();
  log_line("已添加常用预设：" + std::to_string(added) + " 条");
}

// With several rows selected only the one with the smallest id is loaded; e.g. ids 5, 2 and 7 load
// rule 2.
void App::on_rule_tree_select() {
  auto selected =
      split_tcl_list(master.call({rule_tree, "selection"})).value_or(std::vector<std::string>{});
  std::vector<std::int64_t> positions;
  for (const std::string& id : selected) {
    if (auto pos = tk_int_from_text(id)) positions.push_back(*pos);
  }
  // Row identifiers are list positions, so the smallest is the topmost row.
  if (positions.empty()) return;
  std::int64_t pos = *std::min_element(positions.begin(), positions.end());
  // An id outside the current list loads nothing.
  if (pos < 0 || pos >= static_cast<std::int64_t>(xlsx_column_rules.size())) return;
  const ColumnRule& r = xlsx_column_rules[static_cast<std::size_t>(pos)];
  rule_match_type_label.set(label_of(RULE_MATCH_VALUE_TO_LABEL, r.match_type));
  rule_match_value.set(r.match);
  rule_kind_label.set(label_of(RULE_KIND_VALUE_TO_LABEL, r.kind));
  rule_keep_prefix.set(r.keep_prefix);
  rule_keep_suffix.set(r.keep_suffix);
  // The mask field gets only the first character of the stored mask text.
  rule_mask_char.set(first_char(r.mask_char));
}

}  // namespace veilwright
