// Rules people shape: the allow-list, custom detectors with their three
// replacement modes and their overlaps with built-in ones, every
// configuration fault with its message, and the rule listing and sample
// explanation behind the CLI and the window's preview.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <random>
#include <string>
#include <vector>

#include "core/config.h"
#include "core/json_text.h"
#include "engine/custom_prefilter.h"
#include "engine/rule_engine.h"
#include "engine/rule_listing.h"
#include "engine/user_pattern.h"

namespace veilwright {
namespace {

std::vector<std::string> describe(const RuleEngine& engine, const std::string& text) {
  std::vector<std::string> out;
  for (const Detection& d : engine.detect(text))
    out.push_back(d.finding.rule_id + " " + text.substr(d.byte_start, d.byte_end - d.byte_start));
  return out;
}

Json custom(const char* id, const char* pattern, Json extra = Json::object()) {
  Json r = {{"id", id}, {"type", "internal"}, {"pattern", pattern}};
  for (auto it = extra.begin(); it != extra.end(); ++it) r[it.key()] = it.value();
  return r;
}

Json config_with_rules(Json rules) {
  Json cfg = _default_config();
  cfg["custom_rules"] = std::move(rules);
  return cfg;
}

TEST(AllowList, DropsExactAndPatternMatchesOnly) {
  Json cfg = _default_config();
  cfg["allow_list"] = {{"values", {"support@example.com", "13800138000"}},
                       {"patterns", {"10\\.0\\.0\\.[0-9]+", ".*@test\\.invalid"}}};
  RuleEngine engine(cfg);
  struct Row {
    const char* name;
    std::string text;
    std::vector<std::string> expected;
  } rows[] = {
      {"exact value", "写信 support@example.com", {}},
      {"exact value is exact", "写信 Support@example.com", {"EMAIL Support@example.com"}},
      {"allowed next to a denied one",
       "support@example.com,bob@example.com",
       {"EMAIL bob@example.com"}},
      {"pattern matches the whole item", "host 10.0.0.42", {}},
      {"pattern must cover the whole item", "host 110.0.0.42", {"IPV4 110.0.0.42"}},
      {"pattern on the address", "a@test.invalid b@test.invalid.org", {"EMAIL b@test.invalid.org"}},
      {"allowed phone takes its ID_LIKE twin of the same text along", "13800138000", {}},
      {"allowed phone, other number stays",
       "13800138000 13900139000",
       {"PHONE 13900139000", "ID_LIKE 13900139000"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(describe(engine, row.text), row.expected);
  }
  auto [out, findings] = engine.apply_redaction(
      "support@example.com,bob@example.com", engine.detect("support@example.com,bob@example.com"));
  EXPECT_EQ(out, "support@example.com,bo*@example.com");
  ASSERT_EQ(findings.size(), 1u);
  EXPECT_EQ(findings[0].col, 21);
}

TEST(CustomRules, ModesReplaceTheirMatches) {
  Json rules = Json::array(
      {custom("EMPLOYEE_NO", "EMP-[0-9]{6}",
              {{"mode", "mask"}, {"keep_prefix", 4}, {"keep_suffix", 2}, {"mask_char", "#"}}),
       custom("CONTRACT_NO", "HT[0-9]{4}", {{"mode", "placeholder"}, {"placeholder_prefix", "HT"}}),
       custom("HOST", "[a-z]+\\.corp\\.internal", {{"mode", "fixed"}}),
       custom("PROJECT", "项目[A-Z]{2}", {{"confidence", 0.5}})});
  Json cfg = config_with_rules(rules);
  RuleEngine engine(cfg);
  const std::string text = "EMP-123456 签 HT2024 于 db.corp.internal，项目AB 与 HT2024";
  auto dets = engine.detect(text);
  auto [out, findings] = engine.apply_redaction(text, dets);
  const std::string token =
      "[" + stable_token("HT2024", cfg["salt"].get<std::string>(), "HT") + "]";
  EXPECT_EQ(out, "EMP-####56 签 " + token + " 于 [REDACTED:HOST]，**** 与 " + token);
  ASSERT_EQ(findings.size(), 5u);
  EXPECT_EQ(findings[0].rule_id, "EMPLOYEE_NO");
  EXPECT_EQ(findings[0].type, "internal");
  EXPECT_EQ(findings[0].preview, "EMP-123456");
  EXPECT_DOUBLE_EQ(findings[0].confidence, 0.8);
  EXPECT_DOUBLE_EQ(findings[3].confidence, 0.5);
  EXPECT_EQ(findings[3].col, 40);

  Json off = rules;
  off[0]["enabled"] = false;
  EXPECT_EQ(describe(RuleEngine(config_with_rules(off)), "EMP-123456"), std::vector<std::string>{});
}

// Custom detections meet built-in ones like built-in ones meet each other:
// the smaller start wins, and on equal starts the built-in detector.
TEST(CustomRules, OverlapsFollowStartThenDetectorOrder) {
  RuleEngine engine(
      config_with_rules(Json::array({custom("TICKET", "T-[0-9]+", {{"mode", "fixed"}}),
                                     custom("DIGITS", "[0-9]{11}", {{"mode", "fixed"}}),
                                     custom("MAIL_USER", "[a-z]+@", {{"mode", "fixed"}})})));
  struct Row {
    const char* name;
    std::string text;
    std::string redacted;
  } rows[] = {
      {"custom starts first and covers the phone", "T-13800138000", "[REDACTED:TICKET]"},
      {"built-in wins an equal start", "13800138000", "138********"},
      {"built-in starting first wins, custom part stays hidden", "ab@example.com",
       "a*@example.com"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(engine.apply_redaction(row.text, engine.detect(row.text)).first, row.redacted);
  }
}

TEST(CustomRules, LiteralSearchIgnoresAsciiCaseOnly) {
  struct Row {
    const char* name;
    std::string text;
    const char* literal;
    bool found;
  } rows[] = {
      {"same case", "x emp-1", "emp-", true},
      {"upper case", "x EMP-1", "emp-", true},
      {"mixed case at the very end", "xxEmP-", "emp-", true},
      {"cut off at the end", "xx emp", "emp-", false},
      {"other letters", "x emq-", "emp-", false},
      {"punctuation only", "a.corp.example", ".corp.example", true},
      {"longer than the text", "emp", "emp-", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(contains_caseless(row.text, row.literal), row.found);
  }
}

// The literal prefilter must never hide a match: the engine's custom
// detections equal a plain scan of every pattern over random texts built from
// the literals in all letter cases, the Kelvin sign and the long s included.
TEST(CustomRules, FindExactlyWhatAPlainScanFinds) {
  const std::vector<std::pair<std::string, std::string>> rules = {
      {"EMP", "EMP-[0-9]{3}"},
      {"SECRET", "(?i)secret-[a-z]+"},
      {"HOST", "[a-z]+\\.corp\\.example"},
      {"KILO", "(?i)kilo[0-9]"},
      {"PROJECT", "项目[A-Z]{2}"},
      {"SHORT", "X[0-9]"}};
  Json cfg = _default_config();
  for (auto it = cfg["rules"].begin(); it != cfg["rules"].end(); ++it) *it = false;
  cfg["custom_rules"] = Json::array();
  for (const auto& [id, pattern] : rules)
    cfg["custom_rules"].push_back({{"id", id}, {"pattern", pattern}, {"mode", "fixed"}});
  RuleEngine engine(cfg);
  std::vector<std::unique_ptr<UserPattern>> plain;
  for (const auto& r : rules) plain.push_back(std::make_unique<UserPattern>(r.second));

  const std::vector<std::string> atoms = {"EMP-",
                                          "emp-",
                                          "Emp-",
                                          "SECRET-",
                                          "secret-",
                                          "SeCrEt-",
                                          "\xC5\xBF"
                                          "ecret-",
                                          "kilo",
                                          "KILO",
                                          "\xE2\x84\xAA"
                                          "ilo",
                                          "项目",
                                          "AB",
                                          "ab",
                                          "1",
                                          "23",
                                          "X",
                                          ".corp.example",
                                          ".CORP.example",
                                          "db",
                                          " ",
                                          "中",
                                          "\n"};
  std::mt19937 rng(7);
  for (int k = 0; k < 3000; ++k) {
    std::string text;
    int pieces = std::uniform_int_distribution<int>(0, 12)(rng);
    for (int p = 0; p < pieces; ++p)
      text += atoms[std::uniform_int_distribution<std::size_t>(0, atoms.size() - 1)(rng)];
    std::vector<std::pair<std::size_t, std::string>> expected;
    for (std::size_t r = 0; r < rules.size(); ++r) {
      std::size_t pos = 0, b = 0, e = 0;
      while (pos <= text.size() && plain[r]->find(text, pos, b, e)) {
        expected.push_back({b, rules[r].first + " " + std::to_string(b) + " " + std::to_string(e)});
        pos = e;
      }
    }
    std::stable_sort(expected.begin(), expected.end(),
                     [](const auto& x, const auto& y) { return x.first < y.first; });
    std::vector<std::string> want, got;
    for (const auto& x : expected) want.push_back(x.second);
    for (const Detection& d : engine.detect(text))
      got.push_back(d.finding.rule_id + " " + std::to_string(d.byte_start) + " " +
                    std::to_string(d.byte_end));
    ASSERT_EQ(got, want) << text;
  }
}

TEST(CustomRules, HostileMegabyteTextsFinishWithEveryNewDetectorOn) {
  Json cfg = _default_config();
  for (const char* f :
       {"enable_cn_resident_id", "enable_cn_resident_id_15", "enable_cn_uscc", "enable_bank_card"})
    cfg["rules"][f] = true;
  cfg["custom_rules"] = Json::array({custom("A", "[a-z]+\\.corp\\.example"),
                                     custom("B", "(?:[0-9]+-)+X"), custom("C", "(?i)a+b")});
  cfg["allow_list"] = {{"patterns", {"(?:[0-9] )+"}}};
  RuleEngine engine(cfg);
  for (const char* unit : {"1", "1234 ", "1234-", "A", "9A", "aaaaaaaaaaaaaaaaaa.corp.", "1-",
                           "\xEF\xBC\x91", "11010519491231002", "a"}) {
    SCOPED_TRACE(unit);
    std::string text;
    while (text.size() < (1u << 20)) text += unit;
    auto t0 = std::chrono::steady_clock::now();
    auto dets = engine.detect(text);
    engine.apply_redaction(text, dets);
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    EXPECT_LT(seconds, 10.0);
  }
}

TEST(CustomRules, ConfigurationFaultsNameTheRule) {
  struct Row {
    const char* name;
    Json custom_rules;
    Json allow_list;
    const char* message;
  } rows[] = {
      {"not a list", Json::object(), nullptr, "配置项 custom_rules 必须是列表"},
      {"rule not an object", Json::array({"x"}), nullptr, "第 1 条自定义规则不是对象"},
      {"missing id", Json::array({{{"pattern", "a"}}}), nullptr, "第 1 条自定义规则缺少 id"},
      {"bad pattern", Json::array({custom("BAD", "a(b")}), nullptr,
       "自定义规则 BAD：正则表达式无效（missing ): a(b）"},
      {"look-behind is not RE2", Json::array({custom("LB", "(?<=x)y")}), nullptr,
       "自定义规则 LB：正则表达式无效"},
      {"empty match", Json::array({custom("EMPTY", "[0-9]*")}), nullptr,
       "自定义规则 EMPTY：正则表达式可以匹配空文本"},
      {"empty match at a boundary", Json::array({custom("EDGE", "\\b|xyz")}), nullptr,
       "自定义规则 EDGE：正则表达式可以匹配空文本"},
      {"missing pattern", Json::array({{{"id", "NOPAT"}}}), nullptr,
       "自定义规则 NOPAT：缺少 pattern（正则表达式）"},
      {"duplicate id", Json::array({custom("A", "a"), custom("A", "b")}), nullptr,
       "自定义规则 A：id 重复"},
      {"built-in id", Json::array({custom("EMAIL", "a")}), nullptr,
       "自定义规则 EMAIL：id 与内置规则重名"},
      {"validated built-in id", Json::array({custom("BANK_CARD", "a")}), nullptr,
       "自定义规则 BANK_CARD：id 与内置规则重名"},
      {"bad mode", Json::array({custom("M", "a", {{"mode", "hash"}})}), nullptr,
       "自定义规则 M：不支持的脱敏方式 \"hash\"（可选 mask、placeholder、fixed）"},
      {"confidence out of range", Json::array({custom("C", "a", {{"confidence", 2}})}), nullptr,
       "自定义规则 C：confidence 必须是 0 到 1 之间的数"},
      {"unreadable count", Json::array({custom("K", "a", {{"keep_prefix", "many"}})}), nullptr,
       "自定义规则 K：keep_prefix 必须是整数"},
      {"negative count", Json::array({custom("K", "a", {{"keep_suffix", -1}})}), nullptr,
       "自定义规则 K：keep_suffix 必须是 0 到 1000 之间的整数"},
      {"count that keeps every item in clear",
       Json::array({custom("K", "a", {{"keep_prefix", INT64_MAX}})}), nullptr,
       "自定义规则 K：keep_prefix 必须是 0 到 1000 之间的整数"},
      {"count past 64 bits", Json::array({custom("K", "a", {{"keep_prefix", 1e300}})}), nullptr,
       "自定义规则 K：keep_prefix 必须是 0 到 1000 之间的整数"},
      {"two mask characters", Json::array({custom("K", "a", {{"mask_char", "#x"}})}), nullptr,
       "自定义规则 K：mask_char 必须是单个字符"},
      {"NUL as mask", Json::array({custom("K", "a", {{"mask_char", std::string(1, '\0')}})}),
       nullptr, "自定义规则 K：mask_char 不能是控制字符"},
      {"C1 control as mask", Json::array({custom("K", "a", {{"mask_char", "\u0085"}})}), nullptr,
       "自定义规则 K：mask_char 不能是控制字符"},
      {"one byte of a character", Json::array({custom("BYTE", "x\\C")}), nullptr,
       "自定义规则 BYTE：正则表达式含 \\C"},
      {"byte escape in a group", Json::array({custom("BYTE", "(?:\\C{2})+")}), nullptr,
       "自定义规则 BYTE：正则表达式含 \\C"},
      {"allow_list not an object", nullptr, Json::array(), "配置项 allow_list 必须是对象"},
      {"allow values not texts",
       nullptr,
       {{"values", {1}}},
       "配置项 allow_list.values 的每一项都必须是文本"},
      {"allow pattern does not compile",
       nullptr,
       {{"patterns", {"(x"}}},
       "允许列表的正则表达式 \"(x\" 无效"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Json cfg = _default_config();
    if (!row.custom_rules.is_null()) cfg["custom_rules"] = row.custom_rules;
    if (!row.allow_list.is_null()) cfg["allow_list"] = row.allow_list;
    try {
      RuleEngine engine(cfg);
      ADD_FAILURE() << "no error";
    } catch (const ConfigError& e) {
      EXPECT_EQ(std::string(e.what()).substr(0, std::string(row.message).size()), row.message)
          << e.what();
    }
  }
}

TEST(CustomRules, MaskSettingsAtTheirLimitsAreAccepted) {
  struct Row {
    const char* name;
    Json rule;
    const char* text;
    const char* redacted;
  } rows[] = {
      {"largest keep count", custom("K", "AB[0-9]+", {{"keep_prefix", 1000}}), "AB12", "AB12"},
      {"true keeps one", custom("K", "AB[0-9]+", {{"keep_prefix", true}}), "AB12", "A***"},
      {"a count written as text", custom("K", "AB[0-9]+", {{"keep_suffix", " 2 "}}), "AB12",
       "**12"},
      {"one Chinese character as mask", custom("K", "AB[0-9]+", {{"mask_char", "中"}}), "AB12",
       "中中中中"},
      {"a quoted \\C is literal text", custom("K", "\\Q\\C\\E[0-9]"), "x\\C7", "x***"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    RuleEngine engine(config_with_rules(Json::array({row.rule})));
    EXPECT_EQ(engine.apply_redaction(row.text, engine.detect(row.text)).first, row.redacted);
  }
}

TEST(CustomRules, NewKeysAreAbsentFromTheDefaults) {
  const Json defaults = _default_config();
  for (const char* key : {"custom_rules", "allow_list"}) EXPECT_FALSE(defaults.contains(key));
  for (const char* key :
       {"enable_cn_resident_id", "enable_cn_resident_id_15", "enable_cn_uscc", "enable_bank_card"})
    EXPECT_FALSE(defaults["rules"].contains(key)) << key;
  // An empty allow-list and rule list change nothing a run finds.
  Json cfg = _default_config();
  cfg["allow_list"] = Json::object();
  cfg["custom_rules"] = Json::array();
  const std::string text = "a@b.io 13800138000 10.0.0.1 pwd=secret1";
  EXPECT_EQ(describe(RuleEngine(cfg), text), describe(RuleEngine(defaults), text));
}

TEST(RuleListing, ShowsEffectiveSwitchesModesAndSources) {
  Json cfg = _default_config();
  cfg["redaction"]["email"] = "placeholder";
  cfg["rules"]["enable_ip"] = false;
  cfg["rules"]["enable_bank_card"] = true;
  cfg["custom_rules"] =
      Json::array({custom("EMPLOYEE_NO", "EMP-[0-9]+", {{"enabled", false}, {"mode", "fixed"}})});
  std::vector<std::string> got;
  for (const RuleListing& r : list_rules(cfg))
    got.push_back(r.id + " " + r.type + " " + (r.enabled ? "on" : "off") + " " + r.mode + " " +
                  (r.custom ? "custom" : "builtin"));
  EXPECT_EQ(got, (std::vector<std::string>{
                     "EMAIL email on placeholder builtin",
                     "PHONE phone on mask builtin",
                     "IPV4 ip off fixed builtin",
                     "ID_LIKE id_like on fixed builtin",
                     "AWS_ACCESS_KEY secret on fixed builtin",
                     "JWT secret on fixed builtin",
                     "API_KEY secret on fixed builtin",
                     "PRIVATE_KEY_BLOCK secret on fixed builtin",
                     "PASSWORD_ASSIGN password_assign on fixed builtin",
                     "CN_RESIDENT_ID cn_resident_id off fixed builtin",
                     "CN_USCC cn_uscc off fixed builtin",
                     "BANK_CARD bank_card on fixed builtin",
                     "CN_LANDLINE cn_landline off mask builtin",
                     "CN_SERVICE_NUMBER cn_service_number off fixed builtin",
                     "CN_PASSPORT cn_passport off fixed builtin",
                     "CN_TRAVEL_PERMIT cn_travel_permit off fixed builtin",
                     "CN_PLATE cn_plate off fixed builtin",
                     "CN_PERSON_NAME person_name off mask builtin",
                     "CN_ADDRESS address off mask builtin",
                     "CN_ORGANIZATION organization off fixed builtin",
                     "CN_LABELED_NUMBER cn_labeled_number off fixed builtin",
                     "EMPLOYEE_NO internal off fixed custom",
                 }));
}

TEST(RuleListing, ExplainGivesAppliedFindingsWithSpansAndTheRedactedText) {
  Json cfg = config_with_rules(Json::array({custom("TICKET", "T-[0-9]+", {{"mode", "fixed"}})}));
  cfg["allow_list"] = {{"values", {"10.0.0.1"}}};
  RuleEngine engine(cfg);
  Explanation e = explain_text(engine, "工单 T-42\n电话 13800138000 主机 10.0.0.1");
  EXPECT_EQ(e.redacted, "工单 [REDACTED:TICKET]\n电话 138******** 主机 10.0.0.1");
  ASSERT_EQ(e.findings.size(), 2u);  // the phone's ID_LIKE twin is skipped
  EXPECT_EQ(e.findings[0].finding.rule_id, "TICKET");
  EXPECT_EQ(e.findings[0].start, 3u);
  EXPECT_EQ(e.findings[0].end, 7u);
  EXPECT_EQ(e.findings[1].finding.rule_id, "PHONE");
  EXPECT_EQ(e.findings[1].start, 11u);
  EXPECT_EQ(e.findings[1].end, 22u);
  EXPECT_EQ(e.findings[1].finding.line, 2);
  EXPECT_EQ(e.findings[1].finding.col, 4);
  EXPECT_THROW(explain_text(engine, "\xFF"), std::runtime_error);
}

}  // namespace
}  // namespace veilwright
