// The checksum-validated detectors (CN_RESIDENT_ID, CN_USCC, BANK_CARD): the
// forms they accept, the numbers they refuse, how they meet PHONE and
// ID_LIKE, and a comparison with separately written checksums on generated
// numbers, valid and one character off.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "core/config.h"
#include "core/utf8.h"
#include "engine/rule_engine.h"

namespace veilwright {
namespace {

// ISO 7064 MOD 11-2 in its recursive form (not the weight table): the check
// character c makes ((p + c) mod 11) == 1.
char mod11_2_check(const std::string& first17) {
  // p holds the recursive MOD 11-2 state: each step adds the next digit and doubles modulo 11, so
  // the input must be digits only; for a one-digit head "1", p = (0 + 1) * 2 % 11 = 2.
  int p = 0;
  for (char ch : first17) p = ((p + (ch - '0')) * 2) % 11;
  // Solves (p + c) mod 11 == 1; p is 0..10, so 12 - p stays positive, and p = 1 gives 11 % 11 = 0
  // while p = 2 gives 10, written as 'X'.
  int c = (12 - p) % 11;
  return c == 10 ? 'X' : static_cast<char>('0' + c);
}

// Appends the computed check character to a 17-character head, giving the 18-character form that
// the rows feed to the detector.
std::string resident_id(const std::string& first17) { return first17 + mod11_2_check(first17); }

// A resident ID of region 110105 and birth date 19491231 whose check
// character is `want`, trying the sequence numbers in turn.
std::string resident_id_ending_in(char want) {
  // The sequence number is zero-padded to three digits (7 becomes "007"), so each head is 14 + 3 =
  // 17 characters; the first sequence whose check equals `want` wins, and if none of the 1000
  // does, the empty string comes back.
  for (int seq = 0; seq < 1000; ++seq) {
    std::string head =
        "11010519491231" + std::string(3 - std::to_string(seq).size(), '0') + std::to_string(seq);
    if (mod11_2_check(head) == want) return resident_id(head);
  }
  return "";
}

// The index of a character in this string is its value, 0 to 30; the letters I, O, S, V and Z are
// not in it, which is what the out-of-set row below relies on.
const std::string kUsccChars = "0123456789ABCDEFGHJKLMNPQRTUWXY";

// GB 32100: weights 3^i mod 31, check value (31 - sum mod 31) mod 31.
char uscc_check(const std::string& first17) {
  // w starts at 3^0 = 1 and is multiplied by 3 modulo 31 at each position, giving 1, 3, 9, 27, 19
  // (81 mod 31), and so on.
  int sum = 0, w = 1;
  for (char ch : first17) {
    sum += static_cast<int>(kUsccChars.find(ch)) * w;
    w = w * 3 % 31;
  }
  // The outer % 31 maps a remainder of 0 to 0 rather than 31; a remainder of 5 gives 26, the
  // character 'T'.
  return kUsccChars[(31 - sum % 31) % 31];
}

std::string uscc(const std::string& first17) { return first17 + uscc_check(first17); }

// Luhn: the check digit that makes the doubled-every-second sum end in 0.
std::string luhn_complete(const std::string& body) {
  // Tries each final digit in turn; for a digit-only body exactly one of the ten makes the sum a
  // multiple of 10, because the undoubled last digit moves the sum by one per step.
  for (char c = '0'; c <= '9'; ++c) {
    std::string n = body + c;
    int sum = 0;
    for (std::size_t i = 0; i < n.size(); ++i) {
      // i counts from the right, so i = 0 is the candidate check digit itself and is not doubled;
      // odd positions are doubled and the two digits of the product are added, so 7 becomes 14 and
      // then 1 + 4 = 5.
      int d = n[n.size() - 1 - i] - '0';
      sum += i % 2 ? (d * 2) / 10 + (d * 2) % 10 : d;
    }
    if (sum % 10 == 0) return n;
  }
  return "";
}

// Maps each ASCII digit d to the code point U+FF10 + d and passes it to append_utf8; every other
// character is copied unchanged.
std::string full_width(const std::string& ascii) {
  std::string out;
  for (char c : ascii) {
    if (c >= '0' && c <= '9')
      append_utf8(out, U'\uFF10' + static_cast<char32_t>(c - '0'));
    else
      out += c;
  }
  return out;
}

// The given validated detectors alone, the six default switches off, so
// that a number refused shows no digit-pattern match either.
Json config_with(std::initializer_list<const char*> flags) {
  // Every value under "rules" is overwritten with false, whatever it held, and then each listed
  // key is set true, which creates it when the defaults do not have it.
  Json cfg = _default_config();
  for (auto it = cfg["rules"].begin(); it != cfg["rules"].end(); ++it) *it = false;
  for (const char* f : flags) cfg["rules"][f] = true;
  return cfg;
}

// Keeps the default switches as they are and only adds the given ones, so PHONE and ID_LIKE still
// compete with the validated detectors.
Json defaults_with(std::initializer_list<const char*> flags) {
  Json cfg = _default_config();
  for (const char* f : flags) cfg["rules"][f] = true;
  return cfg;
}

// Renders each detection as "RULE_ID matched-text" by slicing on byte offsets, in the order detect
// returns them, so each row's expected list is order-sensitive.
std::vector<std::string> describe(const RuleEngine& engine, const std::string& text) {
  std::vector<std::string> out;
  for (const Detection& d : engine.detect(text))
    out.push_back(d.finding.rule_id + " " + text.substr(d.byte_start, d.byte_end - d.byte_start));
  return out;
}

struct Row {
  const char* name;
  std::string text;
  std::vector<std::string> expected;
};

// One engine is built per table and shared by every row; SCOPED_TRACE puts the row name on any
// failure inside the loop.
void run_rows(const Json& cfg, const std::vector<Row>& rows) {
  RuleEngine engine(cfg);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(describe(engine, row.text), row.expected);
  }
}

const std::string kIdDigit = resident_id("11010519491231002");
const std::string kIdX = resident_id_ending_in('X');

TEST(ResidentIdDetector, FormsDatesAndBoundaries) {
  ASSERT_EQ(kIdX.back(), 'X');
  // lower_x keeps the first 17 characters and puts a lower-case x in place of the X check
  // character.
  std::string lower_x = kIdX.substr(0, 17) + "x";
  // Puts '1' where the check was '0' and '0' anywhere else, so the last character always differs
  // from the correct one.
  std::string bad_check = kIdDigit.substr(0, 17) + (kIdDigit[17] == '0' ? "1" : "0");
  // The date and region rows all carry a correct check character from resident_id, so only the
  // date (30 February, 29 February in 1900 versus 2000) or the region prefix decides the refusal.
  run_rows(
      config_with({"enable_cn_resident_id"}),
      {
          {"digit check character", "身份证号" + kIdDigit + "。", {"CN_RESIDENT_ID " + kIdDigit}},
          {"X check character", "号码：" + kIdX, {"CN_RESIDENT_ID " + kIdX}},
          {"x in lower case", lower_x + " 号", {"CN_RESIDENT_ID " + lower_x}},
          {"bad check character", bad_check, {}},
          {"impossible date", resident_id("11010519990230002"), {}},
          {"leap day",
           resident_id("11010520000229002"),
           {"CN_RESIDENT_ID " + resident_id("11010520000229002")}},
          {"no leap day in 1900", resident_id("11010519000229002"), {}},
          {"future date", resident_id("11010520990101002"), {}},
          {"unknown province", resident_id("99010519491231002"), {}},
          {"digit before", "1" + kIdDigit, {}},
          {"digit after", kIdDigit + "1", {}},
          {"inside an ASCII word", "ID" + kIdDigit, {}},
          {"full-width digits", full_width(kIdDigit), {"CN_RESIDENT_ID " + full_width(kIdDigit)}},
          {"old form is off by default", "110105491231002", {}},
      });
  // The 15-character form has no check character; in the second row the middle six digits 490231
  // differ from the first row's 491231 only in the month.
  Json cfg = config_with({"enable_cn_resident_id", "enable_cn_resident_id_15"});
  run_rows(cfg, {
                    {"old form", "旧号 110105491231002 止", {"CN_RESIDENT_ID 110105491231002"}},
                    {"old form, impossible date", "110105490231002", {}},
                });
}

TEST(ResidentIdDetector, OffUnlessSwitchedOn) {
  Json cfg = _default_config();
  // Neither with the plain defaults nor with the switch set to false is anything reported for this
  // text, the default detectors included.
  EXPECT_EQ(describe(RuleEngine(cfg), "号 " + kIdDigit), std::vector<std::string>{});
  cfg["rules"]["enable_cn_resident_id"] = false;
  EXPECT_EQ(describe(RuleEngine(cfg), "号 " + kIdDigit), std::vector<std::string>{});
}

TEST(UsccDetector, CheckCharacterAndCodeSet) {
  const std::string code = uscc("91350100M000100Y4");
  // Writes 'B' where the check is 'A' and 'A' anywhere else, so the check character always
  // changes.
  std::string wrong = code.substr(0, 17) + (code[17] == 'A' ? "B" : "A");
  std::string lower = code;
  // Lower-cases every letter and leaves the digits alone; the unsigned char cast keeps
  // std::tolower within its defined input range.
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  run_rows(config_with({"enable_cn_uscc"}),
           {
               {"valid", "统一社会信用代码：" + code, {"CN_USCC " + code}},
               {"wrong check character", wrong, {}},
               {"letters in lower case", lower, {}},
               {"letter outside the code set", uscc("9135010OM000100Y4"), {}},
               {"longer token", code + "A", {}},
           });
}

TEST(BankCardDetector, LuhnGroupsAndLengths) {
  // The bodies have 15, 12 and 18 digits, so the cards are 16, 13 and 19 digits long.
  const std::string card16 = luhn_complete("622202123456789");
  const std::string card13 = luhn_complete("422222222222");
  const std::string card19 = luhn_complete("622202123456789012");
  // Inserts the separator before every fourth character after the first, so 16 digits give groups
  // 4-4-4-4 and 19 digits give 4-4-4-4-3.
  auto grouped = [](const std::string& n, char sep) {
    std::string out;
    for (std::size_t i = 0; i < n.size(); ++i) {
      if (i && i % 4 == 0) out += sep;
      out += n[i];
    }
    return out;
  };
  // Replaces the check digit with '0' or '9', whichever differs from it, and since only one final
  // digit satisfies Luhn the result fails.
  std::string off = card16.substr(0, 15) + (card16[15] == '9' ? "0" : "9");
  run_rows(config_with({"enable_bank_card"}),
           {
               {"16 digits", "卡号" + card16 + "，", {"BANK_CARD " + card16}},
               {"13 digits", card13, {"BANK_CARD " + card13}},
               {"19 digits in groups", grouped(card19, ' '), {"BANK_CARD " + grouped(card19, ' ')}},
               {"hyphen groups", grouped(card16, '-'), {"BANK_CARD " + grouped(card16, '-')}},
               {"mixed separators",
                card16.substr(0, 4) + " " + card16.substr(4, 4) + "-" + card16.substr(8),
                {}},
               {"Luhn fails", off, {}},
               {"12 digits", "424242424242", {}},
               {"20 digits", luhn_complete("6222021234567890123"), {}},
               {"grouped card before a year",
                grouped(card16, ' ') + " 2024",
                {"BANK_CARD " + grouped(card16, ' ')}},
               {"full-width digits", full_width(card16), {"BANK_CARD " + full_width(card16)}},
           });
}

// With the default detectors on, a validated number takes the whole span:
// the PHONE or ID_LIKE match that overlaps it, fully or partly, is dropped.
TEST(ValidatedDetectors, BeatPhoneAndIdLikeOnTheirSpan) {
  const std::string card13 = luhn_complete("422222222222");
  const std::string card16 = luhn_complete("622202123456789");
  std::string grouped16 = card16.substr(0, 4) + " " + card16.substr(4, 4) + " " +
                          card16.substr(8, 4) + " " + card16.substr(12);
  Json cfg = defaults_with({"enable_bank_card", "enable_cn_resident_id"});
  // In the last row no validated number covers the mobile number, so PHONE and ID_LIKE both keep
  // their overlapping matches on it.
  run_rows(cfg, {
                    {"13-digit card and ID_LIKE", "卡 " + card13, {"BANK_CARD " + card13}},
                    {"grouped card and PHONE", grouped16, {"BANK_CARD " + grouped16}},
                    {"resident ID", kIdDigit, {"CN_RESIDENT_ID " + kIdDigit}},
                    {"phone next to a card",
                     "13800138000 " + card13,
                     {"PHONE 13800138000", "ID_LIKE 13800138000", "BANK_CARD " + card13}},
                });
  RuleEngine engine(cfg);
  // The detections from detect are passed straight to apply_redaction, which returns the new text
  // and the findings as a pair.
  auto [out, findings] = engine.apply_redaction(grouped16, engine.detect(grouped16));
  EXPECT_EQ(out, "[REDACTED:CARD]");
  ASSERT_EQ(findings.size(), 1u);
  // grouped16 has 19 characters; the preview keeps its first six (four digits, a space and one
  // digit) and the last four from index 15, with nine asterisks between, so 6 + 9 + 4 = 19.
  EXPECT_EQ(findings[0].preview, grouped16.substr(0, 6) + "*********" + grouped16.substr(15));
  Json plain = _default_config();
  // Under the plain defaults the same 13-digit card is reported only as ID_LIKE.
  EXPECT_EQ(describe(RuleEngine(plain), "卡 " + card13),
            std::vector<std::string>{"ID_LIKE " + card13});
}

// Generated numbers against the separately written checksums above: every
// valid one is found whole, and none with one character changed is found.
TEST(ValidatedDetectors, AgreeWithIndependentChecksumsOnGeneratedNumbers) {
  RuleEngine ids(config_with({"enable_cn_resident_id"}));
  RuleEngine codes(config_with({"enable_cn_uscc"}));
  RuleEngine cards(config_with({"enable_bank_card"}));
  // The fixed seed makes a given standard library generate the same numbers on every run.
  std::mt19937 rng(17);
  // Draws uniformly from 0 to n - 1 inclusive.
  auto pick = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); };
  auto digits = [&](int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += static_cast<char>('0' + pick(10));
    return s;
  };
  auto check = [](const RuleEngine& engine, const std::string& number, bool found) {
    // The number sits between non-digit characters, so its bounds come from its neighbours; a
    // found number needs exactly one detection covering exactly the number.
    std::string text = "号：" + number + "。";
    auto dets = engine.detect(text);
    if (found) {
      // A fatal assertion here returns only from this lambda call, so the loop goes on with the
      // next number.
      ASSERT_EQ(dets.size(), 1u) << number;
      EXPECT_EQ(text.substr(dets[0].byte_start, dets[0].byte_end - dets[0].byte_start), number);
    } else {
      EXPECT_TRUE(dets.empty()) << number;
    }
  };
  // Each two-digit prefix is completed by digits(4) into a six-digit region, and days stop at 28
  // so every generated date exists whatever the month.
  const char* provinces[] = {"11", "31", "44", "65", "82"};
  for (int k = 0; k < 300; ++k) {
    auto two = [](int n) { return std::string(n < 10 ? "0" : "") + std::to_string(n); };
    std::string date = std::to_string(1930 + pick(90)) + two(1 + pick(12)) + two(1 + pick(28));
    std::string id = resident_id(provinces[pick(5)] + digits(4) + date + digits(3));
    check(ids, id, true);
    std::string off = id;
    std::size_t at = static_cast<std::size_t>(pick(17));
    // One of the first 17 digits is shifted by 1 to 9 places modulo 10, never back to itself; 7
    // shifted by 9 gives 16 % 10 = 6, and as 11 is prime any single-digit change alters the MOD
    // 11-2 result.
    off[at] = static_cast<char>('0' + (off[at] - '0' + 1 + pick(9)) % 10);
    check(ids, off, false);

    std::string head;
    for (int i = 0; i < 17; ++i) head += kUsccChars[static_cast<std::size_t>(pick(31))];
    std::string code = uscc(head);
    check(codes, code, true);
    std::string code_off = code;
    std::size_t pos = static_cast<std::size_t>(pick(18));
    std::size_t v = kUsccChars.find(code_off[pos]);
    // Shifts the character's value by 1 to 30 modulo 31, never back to itself; pos can reach the
    // check character too.
    code_off[pos] = kUsccChars[(v + 1 + static_cast<std::size_t>(pick(30))) % 31];
    check(codes, code_off, false);

    // The body has 12 to 18 digits, so the card has 13 to 19; the changed digit may be the check
    // digit, and Luhn catches any single-digit change.
    std::string card = luhn_complete(digits(12 + pick(7)));
    check(cards, card, true);
    std::string card_off = card;
    std::size_t c = static_cast<std::size_t>(pick(static_cast<int>(card.size())));
    card_off[c] = static_cast<char>('0' + (card_off[c] - '0' + 1 + pick(9)) % 10);
    check(cards, card_off, false);
  }
}

}  // namespace
}  // namespace veilwright
