// The run parameter and phone masking panels of the main window.
#include "ui/app.h"
#include "ui/combobox.h"
#include "ui/run_config.h"

namespace veilwright {

// Grid layout: row 0 the config file chooser, row 1 dry run, the extras frame and the output mode
// list, rows 2 and 3 the Chinese rule boxes and the restore button, row 4 the optional hint, row 5
// the extra formats box; column 1 alone gets weight, so it takes the spare width.
void App::_build_params_panel() {
  std::string box = labelframe("params", "参数");
  pack(box, {"-fill", "x", "-padx", "8", "-pady", "0 6"});
  // Every cell gets the same 8-pixel padding; only row, column and sticky vary.
  auto cell = [&](const std::string& w, const char* row, const char* column, const char* sticky) {
    grid(w, {"-row", row, "-column", column, "-padx", "8", "-pady", "8", "-sticky", sticky});
  };

  cell(widget({"ttk::label", child(box, "cfg_label"), "-text", "配置文件（可选，JSON）："}), "0",
       "0", "w");
  entry_config = widget({"ttk::entry", child(box, "cfg"), "-textvariable", config_path.name()});
  cell(entry_config, "0", "1", "ew");
  btn_choose_config = widget({"ttk::button", child(box, "cfg_choose"), "-text", "选择…", "-command",
                              command("on_choose_config", [this] { on_choose_config(); })});
  // An empty sticky leaves the button centred in its cell.
  cell(btn_choose_config, "0", "2", "");
  btn_clear_config = widget({"ttk::button", child(box, "cfg_clear"), "-text", "清除", "-command",
                             command("clear_config", [this] { config_path.set(""); })});
  cell(btn_clear_config, "0", "3", "");

  chk_dry_run = widget({"ttk::checkbutton", child(box, "dry_run"), "-text",
                        "仅扫描（不写脱敏副本）", "-variable", dry_run.name()});
  cell(chk_dry_run, "1", "0", "w");
  cell(widget({"ttk::label", child(box, "mode_label"), "-text", "输出方式："}), "1", "1", "e");
  // Readonly list whose values are the keys of OUTPUT_MODE_LABEL_TO_VALUE, so output_mode_label
  // holds a label, not a mode value.
  mode_cb = widget({"ttk::combobox", child(box, "mode"), "-state", "readonly", "-width", "22",
                    "-values", merge_tcl_list(label_map_keys(OUTPUT_MODE_LABEL_TO_VALUE)),
                    "-textvariable", output_mode_label.name()});
  cell(mode_cb, "1", "2", "w");
  // The click binding's command name is stored in commands_ with the others.
  commands_.push_back(bind_click_open_combobox(master, mode_cb));
  // The switches added over time share the stretching cell of the row, left
  // of the right-aligned "输出方式：", so that no other widget of the panel moves.
  std::string extras = widget({"ttk::frame", child(box, "extras")});
  cell(extras, "1", "1", "w");
  chk_deep_scan =
      widget({"ttk::checkbutton", child(extras, "deep_scan"), "-text",
              "深度清理（页眉页脚、批注、文本框、文档属性等）", "-variable", deep_scan.name()});
  chk_ocr = widget({"ttk::checkbutton", child(extras, "ocr"), "-text", "识别扫描件和图片（OCR）",
                    "-variable", ocr.name()});
  chk_pdf_copy = widget({"ttk::checkbutton", child(extras, "pdf_copy"), "-text", "同时输出脱敏 PDF",
                         "-variable", pdf_redacted_copy.name()});
  btn_custom_rules =
      widget({"ttk::button", child(extras, "custom_rules"), "-text", "自定义规则…", "-command",
              command("on_custom_rules", [this] { on_custom_rules(); })});
  // The recognition box sits under the deep box: one more beside it would
  // push the frame into the label on its right.
  const std::pair<const std::string*, const char*> places[] = {
      {&chk_deep_scan, "0"}, {&chk_pdf_copy, "1"}, {&btn_custom_rules, "2"}};
  // Puts each widget named by the pointer into row 0 of extras at its given column, with 12 pixels
  // on its right.
  for (const auto& [w, column] : places)
    grid(*w, {"-row", "0", "-column", column, "-sticky", "w", "-padx", "0 12"});
  grid(chk_ocr, {"-row", "1", "-column", "0", "-sticky", "w", "-padx", "0 12"});
  // Rules that are off by default get a row of their own; a box writes its
  // key only when ticked, so an untouched window runs with the defaults.
  std::string cn = widget({"ttk::frame", child(box, "cn_rules")});
  // cn spans columns 0 and 1 of row 2, leaving columns 2 and 3 of that row to the restore button.
  grid(cn, {"-row", "2", "-column", "0", "-columnspan", "2", "-sticky", "w", "-padx", "8", "-pady",
            "0 8"});
  btn_restore_defaults =
      widget({"ttk::button", child(box, "restore_defaults"), "-text", "恢复默认设置", "-command",
              command("on_restore_defaults", [this] { on_restore_defaults(); })});
  grid(btn_restore_defaults, {"-row", "2", "-column", "2", "-columnspan", "2", "-sticky", "e",
                              "-padx", "8", "-pady", "0 8"});
  pack(widget({"ttk::label", child(cn, "label"), "-text", "中国证照与卡号："}),
       {"-side", "left", "-padx", "0 8"});
  // Box i shows CN_RULE_BOXES[i].label and is bound to vars[i], so this order must match that
  // table; the compiler rejects more initialisers than CN_RULE_BOX_COUNT.
  const BoolVar* vars[CN_RULE_BOX_COUNT] = {&cn_resident_id,    &cn_uscc,           &bank_card,
                                            &cn_labeled_fields, &cn_header_columns, &cn_numbers};
  // The personal-data groups get a row of their own so the window keeps its width.
  std::string personal = widget({"ttk::frame", child(box, "cn_personal")});
  grid(personal, {"-row", "3", "-column", "0", "-columnspan", "4", "-sticky", "w", "-padx", "8",
                  "-pady", "0 8"});
  pack(widget({"ttk::label", child(personal, "label"), "-text", "中国个人信息："}),
       {"-side", "left", "-padx", "0 8"});
  for (int i = 0; i < CN_RULE_BOX_COUNT; ++i) {
    // Indices 0 to 2 (resident id, credit code and bank card by the order of vars) go into the cn
    // row, all later ones into the personal row.
    const std::string& row = i < 3 ? cn : personal;
    chk_cn_rules.push_back(widget({"ttk::checkbutton", child(row, "rule" + std::to_string(i)),
                                   "-text", CN_RULE_BOXES[i].label, "-variable", vars[i]->name()}));
    pack(chk_cn_rules.back(), {"-side", "left", "-padx", "0 12"});
  }
  // Created but not placed here; _show_cn_rules_hint grids it into row 4 or removes it.
  cn_rules_hint = widget({"ttk::label", child(box, "cn_hint"), "-foreground", "#555555", "-text",
                          "提示：勾选后按校验位识别 18 位身份证号、统一社会信用代码和银行卡号，"
                          "或按标注识别姓名、地址等，默认不识别。"});
  // Formats beyond the default ones: a row of their own below the hint's
  // (row 4, shown on a first start), as the row of the switches is full.
  chk_more_formats =
      widget({"ttk::checkbutton", child(box, "more_formats"), "-text",
              "更多格式（pptx、odt、zip、eml 等）", "-variable", more_formats.name()});
  // Row 5 sits below the hint's row 4; while the hint is hidden row 4 holds nothing, and grid
  // gives an empty row no height.
  grid(chk_more_formats, {"-row", "5", "-column", "0", "-columnspan", "4", "-sticky", "w", "-padx",
                          "8", "-pady", "0 8"});
  master.call({"grid", "columnconfigure", box, "1", "-weight", "1"});
}

// Showing grids the label again with its full options each time; "grid remove" takes it out of the
// layout without destroying it.
void App::_show_cn_rules_hint(bool show) {
  if (show) {
    grid(cn_rules_hint, {"-row", "4", "-column", "0", "-columnspan", "4", "-sticky", "w", "-padx",
                         "8", "-pady", "0 8"});
  } else {
    master.call({"grid", "remove", cn_rules_hint});
  }
}

// The dialog object is created on the first call only and reused after; open raises its window if
// it still exists or builds a new one.
void App::on_custom_rules() {
  if (!custom_rules_dialog) {
    CustomRulesDialog::Hooks hooks;
    // The dialog calls this on every preview refresh, so each preview uses the configuration as
    // _load_cfg_for_run reads it at that moment.
    hooks.run_config = [this] { return _load_cfg_for_run(); };
    hooks.log = [this](const std::string& line) { log_line(line); };
    custom_rules_dialog =
        std::make_unique<CustomRulesDialog>(master, dialogs_, rule_settings, std::move(hooks));
  }
  custom_rules_dialog->open();
}

// Every call of place takes the next column of row 0, so widgets appear left to right in call
// order: three label and field pairs, then the preset buttons.
void App::_build_phone_panel() {
  std::string box = labelframe("phone", "手机号脱敏设置（通用规则）");
  pack(box, {"-fill", "x", "-padx", "8", "-pady", "0 6"});
  int column = 0;
  auto place = [&](const std::string& w) {
    grid(w, {"-row", "0", "-column", std::to_string(column++), "-padx", "8", "-pady", "8"});
    return w;
  };
  auto spin = [&](const char* name, const IntVar& var) {
    // The range 0 to 20 bounds what the arrows step through; the spin writes its text into the
    // given IntVar.
    return place(widget({"ttk::spinbox", child(box, name), "-from", "0", "-to", "20", "-increment",
                         "1", "-width", "6", "-textvariable", var.name()}));
  };

  place(widget({"ttk::label", child(box, "prefix_label"), "-text", "保留前几位："}));
  phone_prefix_spin = spin("prefix", phone_keep_prefix);
  place(widget({"ttk::label", child(box, "suffix_label"), "-text", "保留后几位："}));
  phone_suffix_spin = spin("suffix", phone_keep_suffix);
  place(widget({"ttk::label", child(box, "mask_label"), "-text", "掩码符号："}));
  phone_mask_entry = place(widget(
      {"ttk::entry", child(box, "mask"), "-width", "6", "-textvariable", phone_mask_char.name()}));

  struct Preset {
    const char* name;
    const char* text;
    int keep_prefix, keep_suffix;
  };
  for (const Preset& p :
       {Preset{"p34", "常用：前3后4", 3, 4}, Preset{"p30", "常用：前3其余隐藏", 3, 0},
        Preset{"p04", "常用：仅后4位", 0, 4}}) {
    // The two counts are copied into the command lambda by value, since the command runs after the
    // loop's Preset objects are gone.
    int kp = p.keep_prefix, ks = p.keep_suffix;
    phone_preset_buttons.push_back(
        place(widget({"ttk::button", child(box, p.name), "-text", p.text, "-command",
                      command("phone_preset", [this, kp, ks] { _set_phone_mask(kp, ks); })})));
  }
}

// Each filter pairs a label with a pattern; a cancelled dialog returns "" and config_path stays as
// it was.
void App::on_choose_config() {
  std::string path =
      dialogs_.ask_open_filename("选择配置文件", {{"JSON 文件", "*.json"}, {"所有文件", "*.*"}});
  if (path.empty()) return;
  config_path.set(path);
  log_line("已选择配置文件：" + path);
}

// The spinboxes and entry are bound to these variables, so setting them updates the panel.
void App::_set_phone_mask(std::int64_t keep_prefix, std::int64_t keep_suffix,
                          const std::string& mask_char) {
  phone_keep_prefix.set(keep_prefix);
  phone_keep_suffix.set(keep_suffix);
  phone_mask_char.set(mask_char);
}

}  // namespace veilwright
