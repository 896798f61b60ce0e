// The spreadsheet column-rule panel of the main window.
#include "ui/app.h"

namespace veilwright {

void App::_build_xlsx_panel() {
  std::string box = labelframe("xlsx", "Excel列脱敏设置（.xlsx）");
  pack(box, {"-fill", "x", "-padx", "8", "-pady", "0 6"});
}

void App::_refresh_rule_tree() {}

void App::_load_default_ui_rules() {
  xlsx_column_rules = default_ui_rules();
  _refresh_rule_tree();
}

std::optional<UiColumnRule> App::_rule_from_editor() { return std::nullopt; }
void App::on_add_or_update_rule() {}
void App::on_delete_rule() {}
void App::on_clear_rules() {}
void App::on_add_common_presets() {}
void App::on_rule_tree_select() {}

}  // namespace veilwright
