// The window's settings between sessions: what a person set up (inputs,
// output folder, configuration file, check boxes, phone masking, column
// rules, allow-list and custom rules) kept in one small JSON file with a
// version number, written when the window closes and read when it opens.
// Plain values and files only, no toolkit: tested without a display.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/json.h"
#include "handlers/xlsx/column_rules.h"
#include "run/rule_settings.h"

namespace veilwright {

inline constexpr int SAVED_SETTINGS_VERSION = 1;

struct SavedSettings {
  std::vector<std::string> inputs;
  bool user_set_output = false;
  bool auto_output = true;
  std::string output_dir;
  std::string config_path;
  bool dry_run = false;
  bool pdf_redacted_copy = false;
  bool deep_scan = false;
  bool ocr = false;
  bool more_formats = false;
  bool cn_resident_id = false;
  bool cn_uscc = false;
  bool bank_card = false;
  bool cn_labeled_fields = false;
  bool cn_header_columns = false;
  bool cn_numbers = false;
  std::string output_mode_label = "副本输出（推荐）";
  std::int64_t phone_keep_prefix = 3;
  std::int64_t phone_keep_suffix = 0;
  std::string phone_mask_char = "*";
  bool xlsx_enable_column_rules = true;
  bool xlsx_column_rules_priority = true;
  std::int64_t xlsx_header_row = 1;
  std::vector<ColumnRule> xlsx_column_rules;
  RuleSettings rule_settings;

  bool operator==(const SavedSettings&) const = default;
};

// The file's object: {"version": 1, "settings": {...}}.
Json saved_settings_json(const SavedSettings& s);

// The settings of a file's object. Throws std::runtime_error with a Chinese
// message for an object of another shape, a version other than ours
// (newer files name their version) or a value of the wrong kind; custom
// rules a run would refuse count as damage too.
SavedSettings saved_settings_from_json(const Json& file);

// The folder where the program keeps its settings: on Windows
// "%APPDATA%\Veilwright", elsewhere "$XDG_CONFIG_HOME/veilwright" or
// "$HOME/.config/veilwright"; "" when the variables it needs are unset or
// empty. `env` looks up one variable ("" when unset).
std::string settings_folder(bool windows, const std::function<std::string(const char*)>& env);

// settings_folder of this platform and process + "/settings.json"; "" when
// there is none.
std::string settings_file_path();

// What reading the file at `path` gave: the settings, or nothing and why
// ("" when the file does not exist: a first start).
struct LoadedSettings {
  std::optional<SavedSettings> settings;
  std::string problem;
};
LoadedSettings load_saved_settings(const std::string& path);

// Writes the file through a temporary file, creating its folder. Throws
// std::runtime_error on failure.
void store_saved_settings(const std::string& path, const SavedSettings& s);

}  // namespace veilwright
