// What each detector finds, row by row: the cases where the expression
// semantics (Unicode digits, word characters, white space, caseless letters,
// look-around) decide the result, and the order and spans of detections.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/config.h"
#include "core/utf8.h"
#include "engine/rule_engine.h"

namespace veilwright {
namespace {

// "RULE matched-text" per detection, after checking that the code-point span
// agrees with the byte span.
std::vector<std::string> describe(std::string_view text, const std::vector<Detection>& dets) {
  std::vector<std::string> out;
  for (const Detection& d : dets) {
    EXPECT_EQ(d.start, codepoint_count(text.substr(0, d.byte_start)));
    EXPECT_EQ(d.end - d.start,
              codepoint_count(text.substr(d.byte_start, d.byte_end - d.byte_start)));
    out.push_back(d.finding.rule_id + " " +
                  std::string(text.substr(d.byte_start, d.byte_end - d.byte_start)));
  }
  return out;
}

struct Row {
  const char* name;
  std::string text;
  std::vector<std::string> expected;
};

void run_rows(const std::vector<Row>& rows) {
  RuleEngine engine(_default_config());
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(describe(row.text, engine.detect(row.text)), row.expected);
  }
}

TEST(EmailDetector, WordBoundariesCaseAndNeighbours) {
  run_rows({
      {"plain", "联系 a.b@example.com 谢谢", {"EMAIL a.b@example.com"}},
      {"glued to Chinese", "联系ab@example.com", {}},
      {"glued, starts at the dot", "联系a.b@example.com", {"EMAIL .b@example.com"}},
      {"glued, starts at the plus", "联系ab+x@example.com", {"EMAIL +x@example.com"}},
      {"Chinese after a one-dot domain", "ab@example.com中", {}},
      {"Chinese after a two-dot domain", "ab@mail.example.com中文", {"EMAIL ab@mail.example"}},
      {"Chinese full stop after", "ab@example.com。", {"EMAIL ab@example.com"}},
      {"digit after the top-level domain", "ab@example.com1", {}},
      {"caseless specials",
       "见 \xC5\xBF\xC4\xB0@ex.\xE2\x84\xAA\xC4\xB1 止",
       {"EMAIL \xC5\xBF\xC4\xB0@ex.\xE2\x84\xAA\xC4\xB1"}},
      {"other accented letter ends the user part", "café@ex.com", {}},
      {"one-letter top-level domain", "ab@ex.c", {}},
      {"combining mark is not a word character",
       "e\xCC\x81"
       "a@ex.com",
       {"EMAIL a@ex.com"}},
      {"two addresses", "a@b.io,c@d.io", {"EMAIL a@b.io", "EMAIL c@d.io"}},
  });
}

TEST(PhoneDetector, DigitLookAroundSeparatorsAndDigitCount) {
  run_rows({
      {"mobile alone", "13800138000", {"PHONE 13800138000", "ID_LIKE 13800138000"}},
      {"after Chinese", "电话13800138000", {"PHONE 13800138000"}},
      {"seven digits dropped", "拨 123-4567 号", {}},
      {"eight digits (a date)", "20240115", {"PHONE 20240115"}},
      {"eighteen digits", "123456789012345678", {}},
      {"line feed between groups", "1234\n5678", {"PHONE 1234\n5678"}},
      {"country code and blanks", "+86 138 0013 8000", {"PHONE +86 138 0013 8000"}},
      {"brackets", "(010)8888-6666", {"PHONE (010)8888-6666"}},
      {"full-width digits",
       "１３８００１３８０００",
       {"PHONE １３８００１３８０００", "ID_LIKE １３８００１３８０００"}},
      {"information separator is white space",
       "1234\x1c"
       "5678",
       {"PHONE 1234\x1c"
        "5678"}},
      {"next line is white space",
       "1234\xC2\x85"
       "5678",
       {"PHONE 1234\xC2\x85"
        "5678"}},
      {"ideographic space",
       "1234\xE3\x80\x80"
       "5678",
       {"PHONE 1234\xE3\x80\x80"
        "5678"}},
      {"zero-width space is not",
       "1234\xE2\x80\x8B"
       "5678",
       {}},
      {"byte-order mark is not",
       "1234\xEF\xBB\xBF"
       "5678",
       {}},
  });
}

TEST(NumberDetectors, Ipv4AndIdLike) {
  run_rows({
      {"address in text", "ip=10.0.0.1;", {"IPV4 10.0.0.1"}},
      {"five parts", "1.2.3.4.5", {"IPV4 1.2.3.4"}},
      {"octet too large", "256.1.1.1", {}},
      {"glued to Chinese", "地址192.168.1.1", {}},
      {"Chinese after", "192.168.1.1中", {}},
      {"Unicode digits in an octet", "\xD9\xA1\xD9\xA2.1.1.1", {"IPV4 \xD9\xA1\xD9\xA2.1.1.1"}},
      {"the written 1 stays ASCII", "\xD9\xA1\xD9\xA2\xD9\xA3.1.1.1", {}},
      {"id with blank", "ID 1234567 12345", {"ID_LIKE 1234567 12345"}},
      {"id with hyphen", "12345678-123456", {"PHONE 12345678", "ID_LIKE 12345678-123456"}},
      {"phone but no id after letters", "x12345678901", {"PHONE 12345678901"}},
  });
}

TEST(SecretDetectors, PrefixesBoundariesAndPreviews) {
  const std::string jwt =
      "eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIxMjM0NTY3ODkwIn0.dozjgNryP4J3jVmNHl0w5N_"
      "XgL0n3I9PlFUP0THsR8U";
  run_rows({
      {"aws key", "key AKIAIOSFODNN7EXAMPLE end", {"AWS_ACCESS_KEY AKIAIOSFODNN7EXAMPLE"}},
      {"aws key too long", "AKIAIOSFODNN7EXAMPLEX", {}},
      {"aws prefix is case-sensitive", "akiaIOSFODNN7EXAMPLE", {}},
      {"aws key after a combining mark",
       "\xCC\x81"
       "AKIAIOSFODNN7EXAMPLE",
       {"AWS_ACCESS_KEY AKIAIOSFODNN7EXAMPLE"}},
      {"aws key after connector punctuation",
       "\xE2\x80\xBF"
       "AKIAIOSFODNN7EXAMPLE",
       {"AWS_ACCESS_KEY AKIAIOSFODNN7EXAMPLE"}},
      {"aws key after a superscript digit",
       "\xC2\xB2"
       "AKIAIOSFODNN7EXAMPLE",
       {}},
      {"aws key with Unicode digits", "AKIA\xD9\xA1\xD9\xA2\xD9\xA3\xD9\xA4IOSFODNN7EXAM", {}},
      {"jwt", "Bearer " + jwt, {"JWT " + jwt}},
      {"jwt ends before a trailing hyphen",
       "eyJaaaaaaaaaa.bbbbbbbbbb.cccccccccc-",
       {"JWT eyJaaaaaaaaaa.bbbbbbbbbb.cccccccccc"}},
      {"jwt segment too short", "eyJaaaaaaaaaa.bbbbbbbbb.cccccccccc", {}},
      {"api key", "key sk-ABCDEFGHIJKLMNOPQRST x", {"API_KEY sk-ABCDEFGHIJKLMNOPQRST"}},
      {"api key prefix in upper case",
       "SK_abcdefghijklmnopqrstu",
       {"API_KEY SK_abcdefghijklmnopqrstu"}},
      {"api key with long s",
       "\xC5\xBFk-abcdefghijklmnopqrstu",
       {"API_KEY \xC5\xBFk-abcdefghijklmnopqrstu"}},
      {"api key with dotless i",
       "ap\xC4\xB1_abcdefghijklmnopqrstu",
       {"API_KEY ap\xC4\xB1_abcdefghijklmnopqrstu"}},
      {"api key body too short", "api-abcdefghijklmnopqrs", {}},
      {"api key glued to a word", "xsk-abcdefghijklmnopqrstu", {}},
      {"api key followed by Chinese", "pk-abcdefghijklmnopqrstu中", {}},
  });
  RuleEngine engine(_default_config());
  for (const Detection& d :
       engine.detect("AKIAIOSFODNN7EXAMPLE " + jwt + " rk-abcdefghijklmnopqrstu"))
    EXPECT_EQ(d.finding.preview, "[REDACTED:SECRET]");
}

TEST(PrivateKeyDetector, LabelsBodiesAndOrder) {
  const std::string rsa_ec = "-----BEGIN RSA PRIVATE KEY-----\nMIIB\n-----END EC PRIVATE KEY-----";
  const std::string plain = "-----BEGIN PRIVATE KEY-----\nAA\n-----END PRIVATE KEY-----";
  run_rows({
      {"mixed labels", "x\n" + rsa_ec + "\ny", {"PRIVATE_KEY_BLOCK " + rsa_ec}},
      {"empty body", "-----BEGIN PRIVATE KEY----------END PRIVATE KEY-----", {}},
      {"empty body, later END",
       "-----BEGIN PRIVATE KEY----------END PRIVATE KEY-----x-----END PRIVATE KEY-----",
       {"PRIVATE_KEY_BLOCK -----BEGIN PRIVATE KEY----------END PRIVATE KEY-----x-----END PRIVATE "
        "KEY-----"}},
      {"two blocks",
       plain + "\n" + plain,
       {"PRIVATE_KEY_BLOCK " + plain, "PRIVATE_KEY_BLOCK " + plain}},
      {"encrypted key",
       "-----BEGIN ENCRYPTED PRIVATE KEY-----\nx\n-----END ENCRYPTED PRIVATE KEY-----",
       {}},
      {"no END line", "-----BEGIN OPENSSH PRIVATE KEY-----\nabc\n", {}},
      {"label is case-sensitive", "-----BEGIN private KEY-----\nx\n-----END PRIVATE KEY-----", {}},
  });
  RuleEngine engine(_default_config());
  auto dets = engine.detect(plain);
  ASSERT_EQ(dets.size(), 1u);
  EXPECT_EQ(dets[0].finding.preview, "-----BEGIN PRIVATE KEY----- …");
  EXPECT_EQ(dets[0].finding.confidence, 0.99);
}

TEST(PasswordDetector, AssignmentForms) {
  run_rows({
      {"quoted", "password = \"hunter22\"", {"PASSWORD_ASSIGN hunter22"}},
      {"single quotes", "secret:'abc'", {"PASSWORD_ASSIGN abc"}},
      {"unquoted runs to the line end", "pwd: abc  # note\nnext", {"PASSWORD_ASSIGN abc  # note"}},
      {"carriage return ends the value", "token=abcd\r\n", {"PASSWORD_ASSIGN abcd"}},
      {"keyword with suffix", "password_hash=abcdef", {}},
      {"api_key", "api_key=xyz1", {"PASSWORD_ASSIGN xyz1"}},
      {"api-key", "api-key: xyz", {"PASSWORD_ASSIGN xyz"}},
      {"apikey", "APIKEY=xyz", {"PASSWORD_ASSIGN xyz"}},
      {"short value", "password=\"ab\"", {}},
      {"unclosed quote", "password=\"abc", {}},
      {"other quote inside", "password=\"ab'cd\"", {}},
      {"value on the next line", "password=\nsecret1", {"PASSWORD_ASSIGN secret1"}},
      {"blanks as value", "pwd:   ", {"PASSWORD_ASSIGN " + std::string(3, ' ')}},
      {"blanks before a short quoted value",
       "pwd:    \"ab\"",
       {"PASSWORD_ASSIGN " + std::string(3, ' ')}},
      {"upper case", "PASSWORD=Secret123", {"PASSWORD_ASSIGN Secret123"}},
      {"long s and Kelvin sign",
       "pa\xC5\xBF\xC5\xBFword: abc to\xE2\x84\xAA"
       "en=def",
       {"PASSWORD_ASSIGN abc to\xE2\x84\xAA"
        "en=def"}},
      {"dotted capital I", "ap\xC4\xB0-key=xyz", {"PASSWORD_ASSIGN xyz"}},
      {"keyword glued to Chinese", "密码password=abc", {}},
      {"e-mail value", "password=a@b.io x", {"EMAIL a@b.io", "PASSWORD_ASSIGN a@b.io x"}},
  });
  RuleEngine engine(_default_config());
  auto dets = engine.detect("db password = 'hunter22' # x");
  ASSERT_EQ(dets.size(), 1u);
  EXPECT_EQ(dets[0].finding.preview, "password = '[REDACTED:VALUE]'");
}

TEST(RuleEngineDetect, SwitchesAndFailures) {
  Json cfg = _default_config();
  const std::string text = "a@b.io 13800138000 1.2.3.4 AKIAIOSFODNN7EXAMPLE pwd=abc";
  for (const char* key : {"enable_email", "enable_phone", "enable_ip", "enable_id_like",
                          "enable_secrets", "enable_password_assign"})
    cfg["rules"][key] = false;
  EXPECT_TRUE(RuleEngine(cfg).detect(text).empty());
  cfg["rules"]["enable_ip"] = "no";  // any non-empty text switches on
  cfg["rules"]["enable_secrets"] = Json::array({0});
  EXPECT_EQ(describe(text, RuleEngine(cfg).detect(text)),
            (std::vector<std::string>{"IPV4 1.2.3.4", "AWS_ACCESS_KEY AKIAIOSFODNN7EXAMPLE"}));
  cfg["rules"].erase("enable_email");  // absent means on
  cfg["rules"]["enable_ip"] = 0;
  cfg["rules"]["enable_secrets"] = Json::object();
  EXPECT_EQ(describe(text, RuleEngine(cfg).detect(text)),
            (std::vector<std::string>{"EMAIL a@b.io"}));

  RuleEngine engine(_default_config());
  EXPECT_TRUE(engine.detect("").empty());
  EXPECT_THROW(engine.detect("ab\xFF"
                             "cd"),
               std::runtime_error);
  EXPECT_THROW(engine.detect("\xE4\xB8"), std::runtime_error);

  for (Json bad : {Json(nullptr), Json::array(), Json("rules")}) {
    Json c = _default_config();
    c["rules"] = bad;
    RuleEngine broken(c);
    EXPECT_THROW(broken.detect(""), std::runtime_error);
  }
}

TEST(RuleEngineDetect, SortsStablyByStart) {
  RuleEngine engine(_default_config());
  auto dets = engine.detect("api_key=sk-ABCDEFGHIJKLMNOPQRSTUV rest 10.0.0.1 a@b.io");
  std::vector<std::string> rules;
  for (const auto& d : dets) rules.push_back(d.finding.rule_id + "@" + std::to_string(d.start));
  EXPECT_EQ(rules,
            (std::vector<std::string>{"API_KEY@8", "PASSWORD_ASSIGN@8", "IPV4@39", "EMAIL@48"}));
}

}  // namespace
}  // namespace veilwright
