// detect against the plain reading of the nine patterns (reference_detectors)
// on many seeded random texts built to hit the corners of every detector,
// and on hostile texts that would make a backtracking search quadratic.
#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "core/config.h"
#include "core/utf8.h"
#include "engine/rule_engine.h"
#include "tests/reference_detectors.h"

namespace veilwright {
namespace {

std::vector<std::string> engine_detect(const RuleEngine& engine, std::string_view text) {
  std::vector<std::string> out;
  for (const Detection& d : engine.detect(text))
    out.push_back(d.finding.rule_id + " " + std::to_string(d.byte_start) + " " +
                  std::to_string(d.byte_end));
  return out;
}

// Escapes a text so that a failing case can be pasted back into a test.
std::string c_literal(std::string_view s) {
  std::string out = "\"";
  bool after_hex = false;
  for (unsigned char c : s) {
    if (after_hex && std::isxdigit(c)) out += "\"\"";  // keeps the escape from running on
    after_hex = false;
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c >= 0x20 && c < 0x7F) {
      out += static_cast<char>(c);
    } else {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02X", c);
      out += buf;
      after_hex = true;
    }
  }
  return out + "\"";
}

class TextMaker {
 public:
  explicit TextMaker(std::uint64_t seed) : rng_(seed) {}

  std::string make() {
    std::string out;
    int pieces = pick(40);
    for (int i = 0; i < pieces; ++i) piece(out);
    return out;
  }

 private:
  int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }

  void run(std::string& out, std::string_view alphabet, int min, int max) {
    int n = min + pick(max - min + 1);
    for (int i = 0; i < n; ++i) out += alphabet[pick(static_cast<int>(alphabet.size()))];
  }

  void piece(std::string& out) {
    static const std::vector<std::string> atoms = {"0",
                                                   "1",
                                                   "2",
                                                   "5",
                                                   "9",
                                                   "\xEF\xBC\x91",
                                                   "\xD9\xA3",
                                                   "@",
                                                   ".",
                                                   ".",
                                                   "-",
                                                   "_",
                                                   " ",
                                                   " ",
                                                   "\n",
                                                   "\r",
                                                   "\t",
                                                   ":",
                                                   "=",
                                                   "\"",
                                                   "'",
                                                   "+",
                                                   "(",
                                                   ")",
                                                   "%",
                                                   "a",
                                                   "b",
                                                   "k",
                                                   "s",
                                                   "K",
                                                   "e",
                                                   "y",
                                                   "J",
                                                   "A",
                                                   "Z",
                                                   "中",
                                                   "文",
                                                   "。",
                                                   "，",
                                                   "é",
                                                   "\xCC\x81",
                                                   "\xE2\x84\xAA",
                                                   "\xC5\xBF",
                                                   "\xC4\xB0",
                                                   "\xC4\xB1",
                                                   "\x1C",
                                                   "\xC2\x85",
                                                   "\xE2\x80\x8B",
                                                   "\xEF\xBB\xBF",
                                                   "\xE3\x80\x80",
                                                   "\xC2\xB2",
                                                   "\xE2\x80\xBF"};
    static const std::vector<std::string> words = {"password",
                                                   "passwd",
                                                   "pwd",
                                                   "secret",
                                                   "api",
                                                   "api_key",
                                                   "api-key",
                                                   "apikey",
                                                   "token",
                                                   "PassWord",
                                                   "pa\xC5\xBFswd",
                                                   "to\xE2\x84\xAA"
                                                   "en",
                                                   "sk",
                                                   "rk",
                                                   "pk",
                                                   "SK",
                                                   "AKIA",
                                                   "eyJ",
                                                   "-----BEGIN PRIVATE KEY-----",
                                                   "-----BEGIN RSA PRIVATE KEY-----",
                                                   "-----BEGIN OPENSSH PRIVATE KEY-----",
                                                   "-----END EC PRIVATE KEY-----",
                                                   "-----END PRIVATE KEY-----",
                                                   "-----BEGIN ENCRYPTED PRIVATE KEY-----",
                                                   "-----END ",
                                                   ".com",
                                                   ".io",
                                                   "mail",
                                                   "138",
                                                   "1234",
                                                   "2024",
                                                   "255",
                                                   "256",
                                                   "192.168.",
                                                   "+86 ",
                                                   "(010)",
                                                   "\xEF\xBC\x91\xEF\xBC\x93\xEF\xBC\x98"};
    switch (pick(9)) {
      case 0:
      case 1:
      case 2:
        out += atoms[pick(static_cast<int>(atoms.size()))];
        break;
      case 3:
        out += words[pick(static_cast<int>(words.size()))];
        break;
      case 4:
        run(out, "0123456789", 1, 12);
        break;
      case 5:
        run(out, "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789", 8, 22);
        break;
      case 6:
        run(out, "abcdefghijKLMNOPQRSTuvwxyz0123456789_-", 8, 24);
        break;
      case 7:
        run(out, "abc.-_@", 1, 6);
        break;
      default:
        near_item(out);
        break;
    }
  }

  // Something shaped like an item, with lengths around the limits of its
  // pattern, so that both sides of every limit come up.
  void near_item(std::string& out) {
    static const char* const kB64 = "abcXYZ019_-";
    static const char* const kKeywords[] = {"password", "pwd",   "secret", "api_key",
                                            "apikey",   "TOKEN", "passwd", "api-key"};
    switch (pick(6)) {
      case 0:  // web token
        out += "eyJ";
        run(out, kB64, 7, 13);
        out += '.';
        run(out, kB64, 8, 12);
        out += '.';
        run(out, kB64, 8, 13);
        break;
      case 1:  // access key
        out += "AKIA";
        run(out, "ABCXYZ0189", 14, 17);
        break;
      case 2: {  // dotted quad
        int parts = 3 + pick(3);
        for (int i = 0; i < parts; ++i) {
          if (i) out += '.';
          if (pick(8) == 0)
            out += "\xD9\xA3";
          else
            out += std::to_string(pick(300));
        }
        break;
      }
      case 3: {  // assignment
        out += kKeywords[pick(8)];
        run(out, " \t", 0, 2);
        out += pick(2) ? ':' : '=';
        run(out, " \n\r\t", 0, 4);
        std::string quote = pick(3) == 0 ? "" : pick(2) ? "\"" : "'";
        out += quote;
        run(out, "ab '\"\n#", 0, 6);
        if (pick(2)) out += quote;
        break;
      }
      case 4:  // e-mail address
        run(out, "ab.+_%-", 1, 5);
        out += '@';
        run(out, "ab.-1", 1, 6);
        out += pick(2) ? ".cn" : ".c";
        break;
      default:  // API key
        out += pick(2) ? "sk" : "API";
        out += pick(2) ? '-' : '_';
        run(out, "abcXYZ019", 18, 22);
        break;
    }
  }

  std::mt19937_64 rng_;
};

TEST(DetectDifferential, MatchesThePlainPatternsOnRandomTexts) {
  RuleEngine engine(_default_config());
  int failures = 0;
  for (std::uint64_t seed = 1; seed <= 40000 && failures < 5; ++seed) {
    TextMaker maker(seed);
    std::string text = maker.make();
    auto expected = testing_util::reference_detect(text);
    auto got = engine_detect(engine, text);
    if (got != expected) {
      ++failures;
      ADD_FAILURE() << "seed " << seed << " text " << c_literal(text);
      EXPECT_EQ(got, expected);
    }
  }
}

// The same with CJK characters counted as boundaries: the hand-written e-mail
// scan and the number patterns against the plain expressions of that mode.
TEST(DetectDifferential, CjkBoundariesMatchThePlainPatternsOnRandomTexts) {
  Json cfg = _default_config();
  cfg["rules"]["enable_cn_boundaries"] = true;
  RuleEngine engine(cfg);
  int failures = 0;
  for (std::uint64_t seed = 1; seed <= 10000 && failures < 5; ++seed) {
    TextMaker maker(seed);
    std::string text = maker.make();
    auto expected = testing_util::reference_detect(text, true);
    auto got = engine_detect(engine, text);
    if (got != expected) {
      ++failures;
      ADD_FAILURE() << "seed " << seed << " text " << c_literal(text);
      EXPECT_EQ(got, expected);
    }
  }
}

// apply_redaction against a plain reading of its algorithm: code points in a
// u32 copy, a linear search for the line, overlapping detections skipped.
TEST(RedactionDifferential, PositionsAndTextOnRandomTexts) {
  RuleEngine engine(_default_config());
  for (std::uint64_t seed = 1; seed <= 5000; ++seed) {
    TextMaker maker(seed);
    std::string text = maker.make();
    auto dets = engine.detect(text);
    auto [out, findings] = engine.apply_redaction(text, dets);
    std::u32string cps = utf8_to_u32(text);
    std::string expected_out;
    std::vector<std::string> expected_findings;
    std::size_t cursor = 0;
    for (const Detection& d : dets) {
      if (d.start < cursor) continue;
      expected_out += u32_to_utf8(cps.substr(cursor, d.start - cursor));
      std::string span = u32_to_utf8(cps.substr(d.start, d.end - d.start));
      expected_out += engine.redact_span(d.finding, span);
      std::size_t line = 1, line_start = 0;
      for (std::size_t i = 0; i < d.start; ++i)
        if (cps[i] == U'\n') {
          ++line;
          line_start = i + 1;
        }
      expected_findings.push_back(d.finding.rule_id + " " + std::to_string(line) + ":" +
                                  std::to_string(d.start - line_start + 1));
      cursor = d.end;
    }
    expected_out += u32_to_utf8(cps.substr(cursor));
    std::vector<std::string> got_findings;
    for (const Finding& f : findings)
      got_findings.push_back(f.rule_id + " " + std::to_string(*f.line) + ":" +
                             std::to_string(*f.col));
    ASSERT_EQ(out, expected_out) << "seed " << seed << " text " << c_literal(text);
    ASSERT_EQ(got_findings, expected_findings) << "seed " << seed << " text " << c_literal(text);
  }
}

struct Hostile {
  const char* name;
  std::string unit;
};

const std::vector<Hostile>& hostile_units() {
  static const std::vector<Hostile> units = {
      {"web-token starts", "eyJ-"},
      {"dotted user parts", "a.a.a.@"},
      {"at signs", "a@"},
      {"long domain", "a@b"},
      {"assignments", "password="},
      {"keywords and blanks", "password  "},
      {"digits", "1"},
      {"digits and blanks", "1 "},
      {"dotted digits", "1."},
      {"BEGIN lines", "-----BEGIN PRIVATE KEY-----\n"},
      {"bare BEGIN", "-----BEGIN"},
      {"key prefixes", "sk-"},
      {"key bodies", "sk-aaaaaaaaaaaaaaaaaaaaaa_"},
      {"access key prefixes", "AKIA"},
      {"quotes", "pwd=\"'"},
      {"Chinese", "中文"},
  };
  return units;
}

std::string repeat_to(const std::string& unit, std::size_t bytes) {
  std::string out;
  out.reserve(bytes + unit.size());
  while (out.size() < bytes) out += unit;
  return out;
}

TEST(DetectDifferential, MatchesThePlainPatternsOnShortHostileTexts) {
  RuleEngine engine(_default_config());
  for (const Hostile& h : hostile_units()) {
    SCOPED_TRACE(h.name);
    for (const char* tail : {"", "x", ".com", "-----END RSA PRIVATE KEY-----", "\"", "中"}) {
      std::string text = repeat_to(h.unit, 600) + tail;
      EXPECT_EQ(engine_detect(engine, text), testing_util::reference_detect(text));
    }
  }
}

TEST(DetectDifferential, HostileMegabyteTextsFinishInLinearTime) {
  RuleEngine engine(_default_config());
  for (const Hostile& h : hostile_units()) {
    SCOPED_TRACE(h.name);
    std::string text = repeat_to(h.unit, 1 << 20);
    auto t0 = std::chrono::steady_clock::now();
    auto dets = engine.detect(text);
    engine.apply_redaction(text, dets);
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    EXPECT_LT(seconds, 10.0);
  }
}

}  // namespace
}  // namespace veilwright
