// Chinese number forms that carry no checksum: landlines with area codes,
// 400/800 service numbers, passports, travel permits and licence plates.
// Each is an expression bounded per start position plus the rule that
// expression cannot say (a keyword before a passport, the letters of a
// plate).
#include <algorithm>

#include "core/utf8.h"
#include "engine/pcre_pattern.h"
#include "engine/scan_util.h"
#include "engine/scanners.h"

namespace veilwright {

namespace {

// ASCII letters and digits on neither side: "A0101234567" or a longer digit
// run holds no number of these forms.
const std::string kOpen = "(?<![0-9A-Za-z])";
const std::string kClose = "(?![0-9A-Za-z])";

const std::string& landline_source() {
  // Area codes: 010, 02x, and the three-digit 0[3-9]xx; local numbers of 7
  // or 8 digits starting 2-9, optionally split after 3 or 4 digits.
  static const std::string area = "0(?:10|2[0-9]|[3-9][0-9]{2})";
  static const std::string local = "[2-9][0-9]{2,3}[- ]?[0-9]{4}";
  static const std::string s = kOpen + "(?:\\(" + area + "\\) ?|\\x{FF08}" + area + "\\x{FF09}|" +
                               area + "[- ]?)" + local + "(?![0-9])";
  return s;
}

const std::string kServiceSource =
    "(?<![0-9])[48]00(?:[- ]?[0-9]{3}[- ]?[0-9]{4}|[0-9][- ][0-9]{3}[- ][0-9]{3})(?![0-9])";

// Ordinary passports: E and eight digits, E, a letter other than I and O
// and seven digits, or the older G and eight digits.
const std::string kPassportSource = kOpen + "(?:[EG][0-9]{8}|E[A-HJ-NP-Z][0-9]{7})" + kClose;

// Mainland permits to Hong Kong and Macau (C or W and eight digits, or C, a
// letter and seven digits), permits of Hong Kong and Macau residents (H or
// M and eight or ten digits), and permits to Taiwan (T and eight digits).
const std::string kPermitSource =
    kOpen + "(?:[CW][0-9]{8}|C[A-HJ-NP-Z][0-9]{7}|[HM][0-9]{8}(?:[0-9]{2})?|T[0-9]{8})" + kClose;

// Province character, issuing letter, optional dot, then five characters
// (the last may be 挂 学 警 港 澳) or six for new-energy plates, which put D
// or F first (small cars) or last (large vehicles).
const std::string kPlateSource =
    "(?<![0-9A-Za-z])[京津沪渝冀豫云辽黑湘皖鲁新苏浙赣鄂桂甘晋蒙陕吉闽贵粤青藏川宁琼]"
    "[A-HJ-NP-Z][\\x{B7}\\x{2022}\\x{30FB} ]?"
    "((?:[DF][A-HJ-NP-Z0-9][0-9]{4}|[0-9]{5}[DF])|[A-HJ-NP-Z0-9]{4}[A-HJ-NP-Z0-9挂学警港澳])" +
    kClose;

template <typename Accept>
void scan_pattern(const PcrePattern& pattern, const char* what, std::string_view text,
                  std::vector<RawMatch>& out, Accept accept) {
  thread_local PcreMatcher m;
  std::size_t pos = 0;
  while (pos < text.size() && m.find(pattern, text, pos, false, what)) {
    std::size_t b = m.group_begin(0), e = m.group_end(0);
    if (accept(m, b, e)) {
      out.push_back({b, e, b, e});
      pos = e;
    } else {
      next_codepoint(text, b);
      pos = b;
    }
  }
}

// Whether one of `words` occurs in the 16 characters before byte `at`, on
// the same line.
bool keyword_before(std::string_view text, std::size_t at,
                    std::initializer_list<std::string_view> words) {
  std::size_t from = at;
  for (int n = 0; n < 16 && from > 0; ++n) {
    std::size_t start = 0;
    char32_t c = prev_codepoint(text, from, &start);
    if (c == U'\n' || c == U'\r') break;
    from = start;
  }
  std::string window = ascii_lower(text.substr(from, at - from));
  return std::any_of(words.begin(), words.end(),
                     [&](std::string_view w) { return window.find(w) != std::string::npos; });
}

}  // namespace

void scan_cn_landline(std::string_view text, std::vector<RawMatch>& out) {
  static const PcrePattern pattern(landline_source());
  scan_pattern(pattern, "CN_LANDLINE", text, out, [](auto&, auto, auto) { return true; });
}

void scan_cn_service_number(std::string_view text, std::vector<RawMatch>& out) {
  static const PcrePattern pattern(kServiceSource);
  scan_pattern(pattern, "CN_SERVICE_NUMBER", text, out, [](auto&, auto, auto) { return true; });
}

void scan_cn_passport(std::string_view text, std::vector<RawMatch>& out) {
  static const PcrePattern pattern(kPassportSource);
  scan_pattern(pattern, "CN_PASSPORT", text, out, [&](auto&, std::size_t b, std::size_t) {
    return keyword_before(text, b, {"护照", "passport"});
  });
}

void scan_cn_travel_permit(std::string_view text, std::vector<RawMatch>& out) {
  static const PcrePattern pattern(kPermitSource);
  scan_pattern(pattern, "CN_TRAVEL_PERMIT", text, out, [&](auto&, std::size_t b, std::size_t) {
    return keyword_before(text, b, {"通行证", "回乡证", "来往内地", "台胞证"});
  });
}

void scan_cn_plate(std::string_view text, std::vector<RawMatch>& out) {
  static const PcrePattern pattern(kPlateSource);
  scan_pattern(pattern, "CN_PLATE", text, out, [&](PcreMatcher& m, std::size_t, std::size_t) {
    // A plate has at most two letters after its issuing letter; more is a
    // word written in capitals ("京ABCDE").
    std::string_view tail = text.substr(m.group_begin(1), m.group_end(1) - m.group_begin(1));
    return std::count_if(tail.begin(), tail.end(), [](char c) { return c >= 'A' && c <= 'Z'; }) <=
           2;
  });
}

}  // namespace veilwright
