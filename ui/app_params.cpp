// The run parameter and phone masking panels of the main window.
#include "ui/app.h"

namespace veilwright {

void App::_build_params_panel() {
  std::string box = labelframe("params", "参数");
  pack(box, {"-fill", "x", "-padx", "8", "-pady", "0 6"});
}

void App::_build_phone_panel() {
  std::string box = labelframe("phone", "手机号脱敏设置（通用规则）");
  pack(box, {"-fill", "x", "-padx", "8", "-pady", "0 6"});
}

void App::on_choose_config() {}

void App::_set_phone_mask(std::int64_t keep_prefix, std::int64_t keep_suffix,
                          const std::string& mask_char) {
  phone_keep_prefix.set(keep_prefix);
  phone_keep_suffix.set(keep_suffix);
  phone_mask_char.set(mask_char);
}

}  // namespace veilwright
