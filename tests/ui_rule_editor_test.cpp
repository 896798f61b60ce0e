// The column-rule editor's edits, without a window.
#include <gtest/gtest.h>

#include "ui/rule_editor.h"

namespace veilwright {
namespace {

// An enabled column rule with defaults: kind text, keep 3 at the front, 0 at the end, mask "*".
ColumnRule rule(const char* type, const char* match, const char* kind = "text", std::int64_t kp = 3,
                std::int64_t ks = 0, const char* mask = "*") {
  return ColumnRule{true, type, match, kind, kp, ks, mask};
}

// Editor fields as typed; a count of `std::nullopt` stands for a field that did not read as a
// number.
RuleEditorFields fields(const char* type_label, const char* value, const char* kind_label,
                        std::optional<std::int64_t> kp, std::optional<std::int64_t> ks,
                        const char* mask) {
  return RuleEditorFields{type_label, value, kind_label, kp, ks, mask};
}

// Labels map to values (按列字母 to letter, 按表头名称 to header, 手机号 to phone, 地址 to address, 文本 to text,
// 机构名称 to org). Letters are trimmed and fully upper-cased (ß gives SS), headers keep their case,
// negative counts become 0 while large ones stay, and the counts are checked before the match.
TEST(RuleFromEditor, BuildsTheRuleOrNamesTheWarning) {
  struct Row {
    std::string name;
    RuleEditorFields in;
    std::variant<ColumnRule, std::string> expected;
  };
  std::vector<Row> rows = {
      {"letter upper-cased", fields("按列字母", " b ", "手机号", 3, 4, "#"),
       rule("letter", "B", "phone", 3, 4, "#")},
      {"header keeps case", fields("按表头名称", "Phone", "地址", 8, 0, "*"),
       rule("header", "Phone", "address", 8, 0)},
      {"full upper-case mapping", fields("按列字母", "ß", "文本", 0, 0, "*"),
       rule("letter", "SS", "text", 0, 0)},
      {"negative counts become 0", fields("按表头名称", "x", "机构名称", -5, -1, "*"),
       rule("header", "x", "org", 0, 0)},
      {"counts above the range kept", fields("按表头名称", "x", "文本", 250, 101, "*"),
       rule("header", "x", "text", 250, 101)},
      {"first non-blank mask character", fields("按表头名称", "x", "文本", 1, 1, " #x"),
       rule("header", "x", "text", 1, 1, "#")},
      {"blank mask gives *", fields("按表头名称", "x", "文本", 1, 1, "   "),
       rule("header", "x", "text", 1, 1, "*")},
      {"multi-byte mask", fields("按表头名称", "x", "文本", 1, 1, "●○"),
       rule("header", "x", "text", 1, 1, "●")},
      {"empty match", fields("按表头名称", "  ", "文本", 1, 1, "*"),
       std::string("请填写“列/表头”。")},
      {"count no number", fields("按表头名称", "x", "文本", std::nullopt, 1, "*"),
       std::string("前保留/后保留必须是数字。")},
      {"counts judged before match", fields("按表头名称", "", "文本", 1, std::nullopt, "*"),
       std::string("前保留/后保留必须是数字。")},
  };
  // The result is a variant: either the rule or the warning text.
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(rule_from_editor(r.in), r.expected);
  }
}

// A rule's key is its match type together with its match; adding with an existing key replaces
// that rule in place and returns true.
TEST(RuleList, KeyedUpdatesDeletionFromTheTopAndPresets) {
  std::vector<ColumnRule> rules = default_ui_rules();
  ASSERT_EQ(rules, std::vector<ColumnRule>{rule("header", "电话", "phone", 3, 0)});

  // Appends, and returns false because letter B is a new key.
  EXPECT_FALSE(add_or_update_rule(rules, rule("letter", "B")));
  EXPECT_TRUE(add_or_update_rule(rules, rule("letter", "B", "org", 1, 2, "#")));
  // The same match under the header type is a different key, so it is appended.
  EXPECT_FALSE(add_or_update_rule(rules, rule("header", "B")));  // other match type: new key
  ASSERT_EQ(rules.size(), 3u);
  EXPECT_EQ(rules[1], rule("letter", "B", "org", 1, 2, "#"));

  // Two presets are appended; the existing 电话 rule keeps its settings, and a second call adds
  // nothing.
  EXPECT_EQ(add_common_presets(rules), 2);
  EXPECT_EQ(rules[0], rule("header", "电话", "phone", 3, 0));  // not changed by the preset
  EXPECT_EQ(rules[3], rule("header", "手机号", "phone", 3, 0));
  EXPECT_EQ(rules[4], rule("header", "地址", "address", 8, 0));
  EXPECT_EQ(add_common_presets(rules), 0);

  // Indices refer to the list before deletion; 99 and -1 are out of range and ignored.
  delete_rules(rules, {0, 2, 4, 99, -1});
  EXPECT_EQ(rules, (std::vector<ColumnRule>{rule("letter", "B", "org", 1, 2, "#"),
                                            rule("header", "手机号", "phone", 3, 0)}));

  // The exact dump fixes both the field names and their order.
  Json j = column_rules_to_json(rules);
  EXPECT_EQ(j[0].dump(),
            R"({"enabled":true,"match_type":"letter","match":"B","kind":"org","keep_prefix":1,)"
            R"("keep_suffix":2,"mask_char":"#"})");
}

}  // namespace
}  // namespace veilwright
