/*
 * Converts SavedSettings to and from a versioned JSON object, and finds, reads and writes the file
 * that holds it. Writing puts every field under "settings" beside the version. Reading checks the
 * shape and the exact version first, then lays each present key over a default SavedSettings:
 * absent keys keep their defaults, while a present key of the wrong JSON kind throws.
 * settings_folder picks the folder from an injected environment lookup, settings_file_path feeds
 * it the real environment, and load_saved_settings turns any failure into a problem text.
 */
#include "ui/saved_settings.h"

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string_view>

#include "core/json_text.h"
#include "core/path_rules.h"
#include "core/paths.h"
#include "core/platform/user_folders.h"
#include "core/text_file.h"

namespace veilwright {

namespace {

// An absent key gives a shared static null value that callers treat as absent. A present key
// failing the kind test throws with the key named, and a JSON null counts as the wrong kind.
const Json& member(const Json& obj, const char* key, bool (Json::*is_kind)() const noexcept) {
  static const Json none;
  auto it = obj.find(key);
  if (it == obj.end()) return none;
  if (!((*it).*is_kind)()) throw std::runtime_error(std::string("设置项 ") + key + " 的类型不对");
  return *it;
}

// T chooses the kind test: bool, int64, and every other T is checked as a string. When the key is
// absent, `into` keeps its default.
template <typename T>
void read(const Json& obj, const char* key, T& into) {
  bool (Json::*kind)() const noexcept = nullptr;
  if constexpr (std::is_same_v<T, bool>) {
    kind = &Json::is_boolean;
  } else if constexpr (std::is_same_v<T, std::int64_t>) {
    kind = &Json::is_number_integer;
  } else {
    kind = &Json::is_string;
  }
  const Json& v = member(obj, key, kind);
  if (!v.is_null()) into = v.get<T>();
}

}  // namespace

Json saved_settings_json(const SavedSettings& s) {
  Json o = Json::object();
  o["inputs"] = s.inputs;
  o["user_set_output"] = s.user_set_output;
  o["auto_output"] = s.auto_output;
  o["output_dir"] = s.output_dir;
  o["config_path"] = s.config_path;
  o["dry_run"] = s.dry_run;
  o["pdf_redacted_copy"] = s.pdf_redacted_copy;
  o["deep_scan"] = s.deep_scan;
  o["ocr"] = s.ocr;
  o["more_formats"] = s.more_formats;
  o["cn_resident_id"] = s.cn_resident_id;
  o["cn_uscc"] = s.cn_uscc;
  o["bank_card"] = s.bank_card;
  o["cn_labeled_fields"] = s.cn_labeled_fields;
  o["cn_header_columns"] = s.cn_header_columns;
  o["cn_numbers"] = s.cn_numbers;
  o["output_mode_label"] = s.output_mode_label;
  o["phone_keep_prefix"] = s.phone_keep_prefix;
  o["phone_keep_suffix"] = s.phone_keep_suffix;
  o["phone_mask_char"] = s.phone_mask_char;
  o["xlsx_enable_column_rules"] = s.xlsx_enable_column_rules;
  o["xlsx_column_rules_priority"] = s.xlsx_column_rules_priority;
  o["xlsx_header_row"] = s.xlsx_header_row;
  o["xlsx_column_rules"] = column_rules_to_json(s.xlsx_column_rules);
  o["rules"] = rule_settings_json(s.rule_settings);
  Json file = Json::object();
  file["version"] = SAVED_SETTINGS_VERSION;
  file["settings"] = std::move(o);
  return file;
}

SavedSettings saved_settings_from_json(const Json& file) {
  if (!file.is_object()) throw std::runtime_error("设置文件不是 JSON 对象");
  auto version = file.find("version");
  if (version == file.end() || !version->is_number_integer())
    throw std::runtime_error("设置文件没有版本号");
  // Any other version, newer or older, is refused, and the message names both numbers.
  if (version->get<std::int64_t>() != SAVED_SETTINGS_VERSION)
    throw std::runtime_error("设置文件的版本 " + std::to_string(version->get<std::int64_t>()) +
                             " 不是本程序的版本 " + std::to_string(SAVED_SETTINGS_VERSION));
  auto settings = file.find("settings");
  if (settings == file.end() || !settings->is_object())
    throw std::runtime_error("设置文件没有设置");
  const Json& o = *settings;
  SavedSettings s;
  // An absent "inputs" leaves the list empty; every element must be a string, or reading stops
  // with an error.
  const Json& inputs = member(o, "inputs", &Json::is_array);
  for (const Json& in : inputs) {
    if (!in.is_string()) throw std::runtime_error("设置项 inputs 的类型不对");
    s.inputs.push_back(in.get<std::string>());
  }
  read(o, "user_set_output", s.user_set_output);
  read(o, "auto_output", s.auto_output);
  read(o, "output_dir", s.output_dir);
  read(o, "config_path", s.config_path);
  read(o, "dry_run", s.dry_run);
  read(o, "pdf_redacted_copy", s.pdf_redacted_copy);
  read(o, "deep_scan", s.deep_scan);
  read(o, "ocr", s.ocr);
  read(o, "more_formats", s.more_formats);
  read(o, "cn_resident_id", s.cn_resident_id);
  read(o, "cn_uscc", s.cn_uscc);
  read(o, "bank_card", s.bank_card);
  read(o, "cn_labeled_fields", s.cn_labeled_fields);
  read(o, "cn_header_columns", s.cn_header_columns);
  read(o, "cn_numbers", s.cn_numbers);
  read(o, "output_mode_label", s.output_mode_label);
  read(o, "phone_keep_prefix", s.phone_keep_prefix);
  read(o, "phone_keep_suffix", s.phone_keep_suffix);
  read(o, "phone_mask_char", s.phone_mask_char);
  read(o, "xlsx_enable_column_rules", s.xlsx_enable_column_rules);
  read(o, "xlsx_column_rules_priority", s.xlsx_column_rules_priority);
  read(o, "xlsx_header_row", s.xlsx_header_row);
  // Each rule must be a JSON object before ColumnRule::from_json reads it.
  for (const Json& r : member(o, "xlsx_column_rules", &Json::is_array)) {
    if (!r.is_object()) throw std::runtime_error("设置项 xlsx_column_rules 的类型不对");
    s.xlsx_column_rules.push_back(ColumnRule::from_json(r));
  }
  const Json& rules = member(o, "rules", &Json::is_object);
  if (!rules.is_null()) {
    // Errors from parsing the rules get a prefix, so the message places the fault in the rules
    // section.
    try {
      s.rule_settings = rule_settings_from_json(rules);
    } catch (const std::exception& e) {
      throw std::runtime_error(std::string("设置中的规则有误：") + e.what());
    }
  }
  return s;
}

std::string settings_folder(bool windows, const std::function<std::string(const char*)>& env) {
  if (windows) {
    std::string appdata = env("APPDATA");
    // An empty APPDATA gives "" instead of a relative folder.
    return appdata.empty() ? "" : appdata + "\\Veilwright";
  }
  std::string xdg = env("XDG_CONFIG_HOME");
  // The base directory rules ignore a relative XDG_CONFIG_HOME.
  if (!xdg.empty() && xdg.front() == '/') return xdg + "/veilwright";
  std::string home = env("HOME");
  return home.empty() ? "" : home + "/.config/veilwright";
}

std::string settings_file_path() {
  const bool windows = native_platform() == Platform::Windows;
  // The system's own answer for the roaming folder comes before %APPDATA%.
  const std::string app_data = windows ? platform::app_data_folder() : "";
  std::string folder = settings_folder(windows, [&app_data](const char* name) {
    // Only the APPDATA lookup is answered from the platform folder, and only when that folder is
    // non-empty. Every other name goes to getenv, and an unset variable reads as "".
    if (!app_data.empty() && std::string_view(name) == "APPDATA") return app_data;
    const char* v = std::getenv(name);
    return std::string(v ? v : "");
  });
  // An empty folder stays "" so that callers can tell there is no place to keep settings.
  return folder.empty() ? "" : (std::filesystem::path(folder) / "settings.json").string();
}

LoadedSettings load_saved_settings(const std::string& path) {
  LoadedSettings out;
  std::error_code ec;
  // An empty path, a missing file or an error while checking existence all give neither settings
  // nor a problem, the same as a first start.
  if (path.empty() || !std::filesystem::exists(path, ec)) return out;
  try {
    // Errors from reading, parsing and validation all end up in `problem`, and `settings` stays
    // empty.
    out.settings = saved_settings_from_json(Json::parse(read_text_file(path)));
  } catch (const std::exception& e) {
    out.problem = e.what();
  }
  return out;
}

void store_saved_settings(const std::string& path, const SavedSettings& s) {
  // The parent folder is created before the write; the text ends with a newline.
  ensure_dir(std::filesystem::path(path).parent_path().string());
  write_file_atomic(path, json_dumps_indented(saved_settings_json(s)) + "\n");
}

}  // namespace veilwright
