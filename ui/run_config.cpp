/*
 * Builds a run's JSON configuration by loading the file or the defaults and then writing the
 * window's values over them. section creates a missing object section and rejects one of another
 * type, so each write lands in an object.
 */
#include "ui/run_config.h"

#include <optional>
#include <stdexcept>

#include "core/config.h"
#include "ui/text_util.h"

namespace veilwright {

const LabelMap OUTPUT_MODE_LABEL_TO_VALUE = {{"副本输出（推荐）", "copy"},
                                             {"镜像输出（保持结构）", "mirror"}};

const CnRuleBox CN_RULE_BOXES[CN_RULE_BOX_COUNT] = {
    {"enable_cn_resident_id", "身份证号"},      {"enable_cn_uscc", "统一社会信用代码"},
    {"enable_bank_card", "银行卡号"},           {"enable_cn_labeled_fields", "姓名地址等字段"},
    {"enable_cn_header_columns", "表格表头列"}, {"enable_cn_numbers", "固话护照车牌"}};

namespace {
Json& section(Json& cfg, const char* key) {
  // A missing section becomes an empty object. A section that is present but is not an object
  // throws, and the message names the key.
  if (!cfg.contains(key)) cfg[key] = Json::object();
  Json& s = cfg[key];
  if (!s.is_object()) throw std::runtime_error(std::string("配置项 ") + key + " 必须是对象");
  return s;
}
}  // namespace

Json build_run_config(const WindowRunSettings& settings) {
  std::string path = strip_text(settings.config_path);
  Json cfg = load_config(path.empty() ? std::nullopt : std::optional<std::string>(path));

  // An unknown label falls back to "copy".
  cfg["output_mode"] =
      label_map_get(OUTPUT_MODE_LABEL_TO_VALUE, strip_text(settings.output_mode_label))
          .value_or("copy");

  Json& red = section(cfg, "redaction");
  red["phone_keep_prefix"] = settings.phone_keep_prefix;
  red["phone_keep_suffix"] = settings.phone_keep_suffix;
  std::string mask = first_char(strip_text(settings.phone_mask_char));
  // Only the first character of the trimmed mask is kept; an empty one becomes "*".
  red["phone_mask_char"] = mask.empty() ? "*" : mask;

  Json& xlsx = section(cfg, "xlsx");
  xlsx["enable_column_rules"] = settings.enable_column_rules;
  xlsx["column_rules_priority"] = settings.column_rules_priority;
  xlsx["header_row"] = settings.header_row;
  xlsx["column_rules"] = column_rules_to_json(settings.column_rules);
  apply_rule_settings(cfg, settings.rule_settings);
  // These flags are written only when true, so false leaves the file's value.
  if (settings.pdf_redacted_copy) cfg["pdf_redacted_copy"] = true;
  if (settings.deep_scan) cfg["deep_scan"] = true;
  if (settings.ocr) cfg["ocr"] = true;
  if (settings.more_formats) cfg["more_formats"] = true;
  // Index i pairs box i with CN_RULE_BOXES[i], so this array must follow the order of
  // CN_RULE_BOXES.
  const bool ticked[CN_RULE_BOX_COUNT] = {settings.cn_resident_id,    settings.cn_uscc,
                                          settings.bank_card,         settings.cn_labeled_fields,
                                          settings.cn_header_columns, settings.cn_numbers};
  for (int i = 0; i < CN_RULE_BOX_COUNT; ++i)
    if (ticked[i]) section(cfg, "rules")[CN_RULE_BOXES[i].key] = true;
  return cfg;
}

}  // namespace veilwright
