// The run configuration of a window run: the file over the defaults, the
// window's nine keys over both.
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "core/config.h"
#include "tests/test_util.h"
#include "ui/run_config.h"

namespace veilwright {
namespace {

// The file sets keys the window has and keys it lacks; each window value replaces the file's,
// while max_file_mb and redaction.phone, which the window doesn't set, pass through from the file
// unchanged.
TEST(BuildRunConfig, WindowKeysReplaceTheFilesValues) {
  testing_util::TempDir dir;
  std::string path = dir.write("cfg.json", R"({
    "output_mode": "mirror", "max_file_mb": 5,
    "redaction": {"phone": "placeholder", "phone_keep_prefix": 9},
    "xlsx": {"header_row": 4, "enable_column_rules": false,
             "column_rules": [{"enabled": true, "match_type": "letter", "match": "Z",
                               "kind": "text", "keep_prefix": 1, "keep_suffix": 1,
                               "mask_char": "#"}]}})");
  WindowRunSettings s;
  // Spaces and a tab around the path are trimmed before the file is read; the file's values
  // showing up below prove it was found.
  s.config_path = "  " + path + "\t";
  // This label selects "copy", replacing the file's "mirror".
  s.output_mode_label = "副本输出（推荐）";
  // Neither 25 nor the negative suffix below is clamped: both reach the configuration as given.
  s.phone_keep_prefix = 25;
  s.phone_keep_suffix = -2;
  // From " #x" only "#" survives: the leading space goes and just one character is kept.
  s.phone_mask_char = " #x";
  // Zero replaces the file's header row 4 rather than being read as unset.
  s.header_row = 0;
  // An empty rule list still replaces the file's one rule, and column rules end up enabled with
  // priority even though the file turned them off.
  s.column_rules = {};
  Json cfg = build_run_config(s);

  EXPECT_EQ(cfg["output_mode"], "copy");
  EXPECT_EQ(cfg["max_file_mb"], 5);
  EXPECT_EQ(cfg["redaction"]["phone"], "placeholder");
  EXPECT_EQ(cfg["redaction"]["phone_keep_prefix"], 25);
  EXPECT_EQ(cfg["redaction"]["phone_keep_suffix"], -2);
  EXPECT_EQ(cfg["redaction"]["phone_mask_char"], "#");
  EXPECT_EQ(cfg["xlsx"]["enable_column_rules"], true);
  EXPECT_EQ(cfg["xlsx"]["column_rules_priority"], true);
  EXPECT_EQ(cfg["xlsx"]["header_row"], 0);
  EXPECT_EQ(cfg["xlsx"]["column_rules"], Json::array());

  // Spaces around the mirror label are ignored as well.
  s.output_mode_label = " 镜像输出（保持结构） ";
  // A mask of only spaces falls back to "*".
  s.phone_mask_char = "   ";
  s.column_rules = default_ui_rules();
  cfg = build_run_config(s);
  EXPECT_EQ(cfg["output_mode"], "mirror");
  EXPECT_EQ(cfg["redaction"]["phone_mask_char"], "*");
  EXPECT_EQ(cfg["xlsx"]["column_rules"],
            Json::parse(R"([{"enabled": true, "match_type": "header", "match": "电话",
                             "kind": "phone", "keep_prefix": 3, "keep_suffix": 0,
                             "mask_char": "*"}])"));
  // A label matching neither choice falls back to "copy".
  s.output_mode_label = "unknown";
  EXPECT_EQ(build_run_config(s)["output_mode"], "copy");
}

// A blank path reads as no file, so the result matches the built-in defaults; a file whose
// redaction section is not an object, or that isn't JSON at all, makes the build throw.
TEST(BuildRunConfig, EmptyPathGivesDefaultsAndBadSectionsFail) {
  WindowRunSettings s;
  s.config_path = "   ";
  Json cfg = build_run_config(s);
  Json defaults = load_config(std::nullopt);
  EXPECT_EQ(cfg["include_exts"], defaults["include_exts"]);
  EXPECT_EQ(cfg["salt"], defaults["salt"]);

  testing_util::TempDir dir;
  s.config_path = dir.write("red.json", R"({"redaction": [1, 2]})");
  EXPECT_THROW(build_run_config(s), std::runtime_error);
  s.config_path = dir.write("bad.json", "{");
  EXPECT_THROW(build_run_config(s), ConfigError);
}

// The box writes pdf_redacted_copy = true only when ticked; unticked, it neither writes false nor
// removes what the file says.
TEST(BuildRunConfig, PdfCopyBoxWritesItsKeyOnlyWhenTicked) {
  testing_util::TempDir dir;
  struct Row {
    const char* name;
    const char* file;
    bool ticked;
    std::optional<Json> expected;  // absent: no key in the configuration
  };
  const std::vector<Row> rows = {
      {"unticked, no key in the file", "{}", false, std::nullopt},
      {"ticked", "{}", true, Json(true)},
      {"unticked leaves the file's value", R"({"pdf_redacted_copy": true})", false, Json(true)},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    WindowRunSettings s;
    s.config_path = dir.write("cfg.json", row.file);
    s.pdf_redacted_copy = row.ticked;
    const Json cfg = build_run_config(s);
    if (row.expected)
      EXPECT_EQ(cfg.at("pdf_redacted_copy"), *row.expected);
    else
      EXPECT_FALSE(cfg.contains("pdf_redacted_copy"));
  }
}

// Both boxes follow the PDF box's rule: ticking writes true even over a file's false, and leaving
// them unticked adds nothing.
TEST(BuildRunConfig, DeepScanAndMoreFormatsAreWrittenOnlyWhenTicked) {
  testing_util::TempDir dir;
  struct Row {
    const char* name;
    std::string file;  // configuration file content ({key} for the box's key); none when empty
    bool ticked;
    std::optional<bool> expected;  // the key in the run configuration
  };
  const Row rows[] = {
      {"unticked, no file", "", false, std::nullopt},
      {"ticked, no file", "", true, true},
      {"unticked leaves the file's value", R"({"{key}": true})", false, true},
      {"ticked over a file that says no", R"({"{key}": false})", true, true},
  };
  // Member pointers let one table of rows drive both boxes through s.*box.
  const std::pair<const char*, bool WindowRunSettings::*> boxes[] = {
      {"deep_scan", &WindowRunSettings::deep_scan},
      {"more_formats", &WindowRunSettings::more_formats}};
  for (const auto& [key, box] : boxes) {
    for (const Row& row : rows) {
      SCOPED_TRACE(std::string(key) + ": " + row.name);
      WindowRunSettings s;
      std::string file = row.file;
      // The five-character placeholder becomes the key, so {"{key}": true} turns into
      // {"deep_scan": true} on the first pass.
      if (auto at = file.find("{key}"); at != std::string::npos) file.replace(at, 5, key);
      // Empty file text means the run gets no configuration path.
      s.config_path = file.empty() ? "" : dir.write("c.json", file);
      s.*box = row.ticked;
      Json cfg = build_run_config(s);
      if (!row.expected) {
        EXPECT_FALSE(cfg.contains(key));
        // Unticked with no file must give exactly the default configuration, so the box adds no
        // false key.
        EXPECT_EQ(cfg, build_run_config(WindowRunSettings{}));
      } else {
        EXPECT_EQ(cfg[key], *row.expected);
      }
    }
  }
}

// OCR follows the same rule: only a ticked box writes ocr = true, and ticking it leaves
// ocr_languages alone.
TEST(BuildRunConfig, OcrIsWrittenOnlyWhenTicked) {
  WindowRunSettings s;
  EXPECT_FALSE(build_run_config(s).contains("ocr"));
  s.ocr = true;
  Json cfg = build_run_config(s);
  EXPECT_EQ(cfg["ocr"], true);
  // The languages stay as the file has them (the default when absent).
  EXPECT_FALSE(cfg.contains("ocr_languages"));
}

// The bank card box writes rules.enable_bank_card inside the rules section, by the same
// ticked-only rule as the other boxes.
TEST(BuildRunConfig, ChineseNumberBoxesWriteTheirRulesKeyOnlyWhenTicked) {
  testing_util::TempDir dir;
  struct Row {
    const char* name;
    std::string file;  // configuration file content; none when empty
    bool ticked;
    std::optional<bool> expected;  // rules.enable_bank_card in the run configuration
  };
  const Row rows[] = {
      {"unticked, no file", "", false, std::nullopt},
      {"ticked, no file", "", true, true},
      {"unticked leaves the file's value", R"({"rules": {"enable_bank_card": true}})", false, true},
      {"ticked over a file that says no", R"({"rules": {"enable_bank_card": false}})", true, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    WindowRunSettings s;
    s.config_path = row.file.empty() ? "" : dir.write("c.json", row.file);
    s.bank_card = row.ticked;
    Json cfg = build_run_config(s);
    if (!row.expected) {
      // With no file and no tick, the rules section is the default one, lacking the key.
      EXPECT_EQ(cfg, build_run_config(WindowRunSettings{}));
      EXPECT_FALSE(cfg["rules"].contains("enable_bank_card"));
    } else {
      EXPECT_EQ(cfg["rules"]["enable_bank_card"], *row.expected);
    }
  }
}

}  // namespace
}  // namespace veilwright
