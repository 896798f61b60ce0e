// Replacement of detections: masks, placeholders, overlaps, positions and the
// failures that only replacing a concerned item may raise.
#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "core/config.h"
#include "core/hashing.h"
#include "engine/rule_engine.h"

namespace veilwright {
namespace {

std::string redacted(const RuleEngine& engine, const std::string& text) {
  return engine.apply_redaction(text, engine.detect(text)).first;
}

TEST(Masking, TextAndDigitMasks) {
  struct Row {
    const char* name;
    std::string got, expected;
  };
  const std::vector<Row> rows = {
      {"keep prefix", mask_text_keep("13812345678", 3, 0, "*"), "138********"},
      {"negative keeps count as zero", mask_text_keep("abcd", -1, -2, "*"), "****"},
      {"keeps cover the text", mask_text_keep("abcd", 2, 2, "*"), "abcd"},
      {"prefix alone covers the text", mask_text_keep("abcd", 5, 0, "*"), "abcd"},
      {"code points, not bytes", mask_text_keep("张三丰", 1, 0, "#"), "张##"},
      {"suffix kept", mask_text_keep("张三丰x", 0, 1, "某"), "某某某x"},
      {"empty mask counts as star", mask_text_keep("abc", 1, 0, ""), "a**"},
      {"empty text", mask_text_keep("", 0, 0, "*"), ""},
      {"digits only, separators dropped", mask_digits_keep("138-1234-5678", 3, 0, "*"),
       "138********"},
      {"digits with suffix", mask_digits_keep("138-1234-5678", 3, 4, "*"), "138****5678"},
      {"country code", mask_digits_keep("+86 138 0013 8000", 3, 0, "*"), "861**********"},
      {"keeps cover all digits", mask_digits_keep("12-34", 2, 2, "*"), "1234"},
      {"full-width digits kept as written", mask_digits_keep("１２-３４", 1, 0, "*"), "１***"},
      {"no digit", mask_digits_keep("abc", 3, 0, "*"), "abc"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(row.got, row.expected);
  }
}

TEST(Masking, StableTokenIsSaltedSha256Prefix) {
  EXPECT_EQ(stable_token("13800138000", "s", "PHONE"), "PHONE_40A32D09C0");
  EXPECT_NE(stable_token("13800138000", "t", "PHONE"), "PHONE_40A32D09C0");
}

TEST(Masking, SaltHashedOnceGivesTheSameTokensForEveryValue) {
  // The salt's hashing state is reused: each token must still be the digest
  // of the whole salt, the separator and its own value, however many come.
  const std::string big_salt(1 << 20, 's');
  const SaltedTokens tokens(big_salt);
  for (const char* value : {"", "a@example.com", "13800138000", "a@example.com"}) {
    SCOPED_TRACE(value);
    std::string hex = sha256_bytes(big_salt + "::" + value).substr(0, 10);
    for (char& c : hex) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_EQ(tokens.token(value, "EMAIL"), "EMAIL_" + hex);
  }
  Json cfg = _default_config();
  cfg["salt"] = big_salt;
  cfg["redaction"]["email"] = "placeholder";
  RuleEngine engine(cfg);
  const std::string text = "x a@example.com y b@example.com";
  EXPECT_EQ(engine.apply_redaction(text, engine.detect(text)).first,
            "x [" + tokens.token("a@example.com", "EMAIL") + "] y [" +
                tokens.token("b@example.com", "EMAIL") + "]");
}

TEST(Redaction, DefaultMasksAndFixedReplacements) {
  RuleEngine engine(_default_config());
  struct Row {
    const char* name;
    std::string text, expected;
  };
  const std::vector<Row> rows = {
      {"one-letter user part grows", "a@x.io", "a*@x.io"},
      {"two-letter user part", "ab@x.io", "a*@x.io"},
      {"five-letter user part", "abcde@x.io", "ab***@x.io"},
      {"user part counted in code points",
       "\xC5\xBF\xC4\xB0"
       "ab@x.io",
       "\xC5\xBF\xC4\xB0**@x.io"},
      {"phone with hyphens", "tel 138-1234-5678.", "tel 138********."},
      {"phone over a line feed", "1234\n5678 end", "123***** end"},
      {"mobile replaced once", "13800138000", "138********"},
      {"ip", "at 10.0.0.1", "at [REDACTED:IP]"},
      {"id", "ID 1234567 12345", "ID [REDACTED:ID]"},
      {"secret", "AKIAIOSFODNN7EXAMPLE", "[REDACTED:SECRET]"},
      {"password keeps quotes", "pwd='abc'", "pwd='[REDACTED:VALUE]'"},
      {"api key inside a password value", "api_key=sk-ABCDEFGHIJKLMNOPQRSTUV rest",
       "api_key=[REDACTED:SECRET] rest"},
      {"nothing found", "普通文本", "普通文本"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(redacted(engine, row.text), row.expected);
  }
}

TEST(Redaction, PhoneSettings) {
  Json cfg = _default_config();
  cfg["redaction"]["phone_keep_prefix"] = "  3 ";
  cfg["redaction"]["phone_keep_suffix"] = 4.9;
  cfg["redaction"]["phone_mask_char"] = "#x";
  EXPECT_EQ(redacted(RuleEngine(cfg), "13812345678"), "138####5678");
  cfg["redaction"]["phone_keep_prefix"] = false;
  cfg["redaction"]["phone_keep_suffix"] = Json::array();
  cfg["redaction"]["phone_mask_char"] = 0;
  EXPECT_EQ(redacted(RuleEngine(cfg), "13812345678"), "***********");
  cfg["redaction"].erase("phone_keep_prefix");
  cfg["redaction"]["phone_keep_suffix"] = true;
  cfg["redaction"]["phone_mask_char"] = 7;
  EXPECT_EQ(redacted(RuleEngine(cfg), "13812345678"),
            "1387777777"
            "8");
}

TEST(Redaction, Placeholders) {
  Json cfg = _default_config();
  cfg["redaction"]["email"] = "placeholder";
  cfg["redaction"]["phone"] = "placeholder";
  RuleEngine engine(cfg);
  EXPECT_EQ(redacted(engine, "13800138000"), "[PHONE_38A3ABC050]");
  EXPECT_EQ(redacted(engine, "138 0013 8000"), "[PHONE_38A3ABC050]");
  EXPECT_EQ(redacted(engine, "138-0013-8000"), "[PHONE_38A3ABC050]");
  EXPECT_EQ(redacted(engine, "ab@x.io"), "[EMAIL_2E6394DEF7]");
  EXPECT_EQ(redacted(engine, "Ab@x.io"), "[EMAIL_C333DD588B]");
  cfg["redaction"]["email"] = "Placeholder";
  EXPECT_EQ(redacted(RuleEngine(cfg), "ab@x.io"), "a*@x.io");
}

TEST(Redaction, OverlapsAndAdjacentSpans) {
  RuleEngine engine(_default_config());
  auto make = [](const char* rule, std::size_t b, std::size_t e) {
    Detection d;
    d.finding = {rule, "ip", "p", 0.9, std::nullopt, std::nullopt, std::nullopt, std::nullopt};
    d.start = d.byte_start = b;
    d.end = d.byte_end = e;
    return d;
  };
  std::vector<AppliedSpan> applied(1);  // replaced, not appended to
  auto [text, findings] = engine.apply_redaction(
      "abcdefgh",
      {make("IPV4", 0, 2), make("ID_LIKE", 2, 4), make("IPV4", 3, 6), make("ID_LIKE", 4, 5)},
      &applied);
  EXPECT_EQ(text, "[REDACTED:IP][REDACTED:ID][REDACTED:ID]fgh");
  ASSERT_EQ(findings.size(), 3u);
  EXPECT_EQ(findings[2].col, 5);
  EXPECT_FALSE(findings[2].cell.has_value());
  // One applied span per finding: the skipped detection has none.
  ASSERT_EQ(applied.size(), 3u);
  const std::size_t spans[3][4] = {{0, 2, 0, 13}, {2, 4, 13, 26}, {4, 5, 26, 39}};
  for (std::size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(applied[i].byte_start, spans[i][0]);
    EXPECT_EQ(applied[i].byte_end, spans[i][1]);
    EXPECT_EQ(applied[i].out_start, spans[i][2]);
    EXPECT_EQ(applied[i].out_end, spans[i][3]);
  }

  auto none = engine.apply_redaction("abc", {});
  EXPECT_EQ(none.first, "abc");
  EXPECT_TRUE(none.second.empty());

  auto one = engine.apply_redaction("13800138000", engine.detect("13800138000"));
  ASSERT_EQ(one.second.size(), 1u);
  EXPECT_EQ(one.second[0].rule_id, "PHONE");
}

TEST(Redaction, LinesAndColumnsCountCodePoints) {
  RuleEngine engine(_default_config());
  const std::string text =
      "a@b.io\r\n中文 c@d.io\n\xEF\xBB\xBF"
      "e@f.io\n\rg@h.io";
  std::vector<AppliedSpan> applied;
  auto [out, findings] = engine.apply_redaction(text, engine.detect(text), &applied);
  EXPECT_EQ(out,
            "a*@b.io\r\n中文 c*@d.io\n\xEF\xBB\xBF"
            "e*@f.io\n\rg*@h.io");
  // The second address: code points and bytes part ways after "中文".
  ASSERT_EQ(applied.size(), 4u);
  EXPECT_EQ(applied[1].start, 11u);
  EXPECT_EQ(applied[1].end, 17u);
  EXPECT_EQ(text.substr(applied[1].byte_start, applied[1].byte_end - applied[1].byte_start),
            "c@d.io");
  EXPECT_EQ(out.substr(applied[1].out_start, applied[1].out_end - applied[1].out_start), "c*@d.io");
  std::vector<std::pair<std::int64_t, std::int64_t>> got;
  for (const Finding& f : findings) got.emplace_back(*f.line, *f.col);
  EXPECT_EQ(got,
            (std::vector<std::pair<std::int64_t, std::int64_t>>{{1, 1}, {2, 4}, {3, 2}, {4, 2}}));
  EXPECT_EQ(findings[1].preview, "c@d.io");
  EXPECT_EQ(findings[1].confidence, 0.95);
}

TEST(Redaction, FailsOnlyWhenAConcernedItemIsReplaced) {
  Json bad_keep = _default_config();
  bad_keep["redaction"]["phone_keep_prefix"] = "three";
  Json bad_salt = _default_config();
  bad_salt["salt"] = 5;
  bad_salt["redaction"]["email"] = "placeholder";
  Json bad_redaction = _default_config();
  bad_redaction["redaction"] = Json::array({1});
  for (const Json* cfg : {&bad_keep, &bad_salt, &bad_redaction}) {
    RuleEngine engine(*cfg);
    EXPECT_EQ(redacted(engine, "ip 10.0.0.1"), "ip [REDACTED:IP]");
    EXPECT_THROW(redacted(engine, cfg == &bad_keep ? "13800138000" : "ab@x.io"),
                 std::runtime_error);
  }
  Json list_keep = _default_config();
  list_keep["redaction"]["phone_keep_suffix"] = Json::array({1});
  EXPECT_THROW(redacted(RuleEngine(list_keep), "13800138000"), std::runtime_error);
}

}  // namespace
}  // namespace veilwright
