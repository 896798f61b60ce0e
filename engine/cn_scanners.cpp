// The checksum-validated detectors.
//
// All three look at tokens: maximal runs of decimal digits (any script, as
// "\d" means it for the built-in detectors, so full-width digits count with
// their values) and ASCII letters. A number must be a whole token, so it is
// never found inside a longer run of digits or letters, while Chinese text
// or punctuation right before or after it does not hide it.
//
// CN_RESIDENT_ID  18 characters: a six-digit region code whose first two
//                 digits name a province, a birth date YYYYMMDD that exists
//                 and is not after today (year 1800 or later), three sequence
//                 digits and the ISO 7064 MOD 11-2 check character (0-9, X or
//                 x). With the old form switched on also 15 digits: region,
//                 YYMMDD of a 19xx birth date, three sequence digits.
// CN_USCC         18 ASCII characters from 0-9 and the upper-case letters
//                 without I, O, S, V and Z, the last one the GB 32100 check
//                 character of the first seventeen (modulus 31).
// BANK_CARD       13 to 19 digits passing the Luhn check, either as one token
//                 or as groups of four joined by one separator (a blank or a
//                 hyphen, the same throughout), the last group 1 to 4 digits;
//                 groups are taken while the total stays within 19.
//
// Every resident ID and card number holds a run of at least four digits, so
// for them only the digit clusters of the text (digit_clusters.h) are
// examined. A USCC may hold fewer digits; its scan looks for runs of 18
// ASCII digits and capitals instead.
#include <algorithm>
#include <array>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <string>

#include "engine/scan_util.h"
#include "engine/scanners.h"

namespace veilwright {

namespace {

bool is_ascii_letter(char32_t c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

bool is_token_char(char32_t c) { return is_ascii_letter(c) || is_decimal_digit(c); }

// A token: its byte span and its first characters (enough for every form).
struct Token {
  std::size_t begin = 0;
  std::size_t end = 0;
  std::size_t length = 0;  // in code points
  std::array<char32_t, 20> chars{};
  bool all_digits = true;
};

// The token that holds the character at byte offset `pos`.
Token token_at(std::string_view s, std::size_t pos) {
  Token t;
  t.begin = pos;
  while (t.begin > 0) {
    std::size_t before = 0;
    if (!is_token_char(prev_codepoint(s, t.begin, &before))) break;
    t.begin = before;
  }
  std::size_t i = t.begin, next = 0;
  while (i < s.size()) {
    char32_t c = decode_at(s, i, next);
    if (!is_token_char(c)) break;
    if (t.length < t.chars.size()) t.chars[t.length] = c;
    t.all_digits = t.all_digits && is_decimal_digit(c);
    ++t.length;
    i = next;
  }
  t.end = i;
  return t;
}

// Calls `visit` once for every token that holds a digit of a digit cluster,
// in text order. `visit` returns the byte offset where the search goes on
// (the token's end, or further when it took more than one token).
template <typename Visit>
void for_each_cluster_token(ScanContext& ctx, Visit visit) {
  std::string_view s = ctx.text;
  std::size_t done = 0;
  for (const DigitCluster& cl : ctx.digit_clusters()) {
    std::size_t pos = find_decimal_digit(s, std::max(cl.search_begin, done));
    while (pos != kNotFound && pos < cl.subject_end) {
      done = visit(token_at(s, pos));
      pos = find_decimal_digit(s, done);
    }
  }
}

int digit_value(char32_t c) { return decimal_digit_value(c); }

// Value of the first `n` characters read as decimal digits.
int number_at(const Token& t, std::size_t from, std::size_t n) {
  int v = 0;
  for (std::size_t i = from; i < from + n; ++i) v = v * 10 + digit_value(t.chars[i]);
  return v;
}

bool is_province(int code) {
  static const std::array<int, 35> kProvinces = {11, 12, 13, 14, 15, 21, 22, 23, 31, 32, 33, 34,
                                                 35, 36, 37, 41, 42, 43, 44, 45, 46, 50, 51, 52,
                                                 53, 54, 61, 62, 63, 64, 65, 71, 81, 82, 83};
  for (int p : kProvinces)
    if (p == code) return true;
  return false;
}

bool is_date(int year, int month, int day) {
  static const std::array<int, 12> kDays = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12 || day < 1 || day > kDays[month - 1]) return false;
  bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month != 2 || day <= 28 || leap;
}

bool is_resident_id_18(const Token& t, int today) {
  if (t.length != 18) return false;
  for (std::size_t i = 0; i < 17; ++i)
    if (!is_decimal_digit(t.chars[i])) return false;
  if (!is_province(number_at(t, 0, 2))) return false;
  int year = number_at(t, 6, 4), month = number_at(t, 10, 2), day = number_at(t, 12, 2);
  if (year < 1800 || !is_date(year, month, day) || year * 10000 + month * 100 + day > today)
    return false;
  static const std::array<int, 17> kWeights = {7, 9, 10, 5, 8, 4, 2, 1, 6, 3, 7, 9, 10, 5, 8, 4, 2};
  int sum = 0;
  for (std::size_t i = 0; i < 17; ++i) sum += kWeights[i] * digit_value(t.chars[i]);
  static const char kCheck[] = "10X98765432";
  char want = kCheck[sum % 11];
  char32_t got = t.chars[17];
  if (want == 'X') return got == 'X' || got == 'x';
  return is_decimal_digit(got) && digit_value(got) == want - '0';
}

bool is_resident_id_15(const Token& t) {
  if (t.length != 15 || !t.all_digits || !is_province(number_at(t, 0, 2))) return false;
  return is_date(1900 + number_at(t, 6, 2), number_at(t, 8, 2), number_at(t, 10, 2));
}

// Value of a USCC character: digits 0-9, then the letters of the code set.
int uscc_value(char32_t c) {
  static const char kLetters[] = "ABCDEFGHJKLMNPQRTUWXY";
  if (is_decimal_digit(c)) return digit_value(c);
  for (int i = 0; kLetters[i]; ++i)
    if (c == static_cast<char32_t>(kLetters[i])) return 10 + i;
  return -1;
}

bool is_uscc(const Token& t) {
  if (t.length != 18) return false;
  static const std::array<int, 17> kWeights = {1,  3,  9,  27, 19, 26, 16, 17, 20,
                                               29, 25, 13, 8,  24, 10, 30, 28};
  int sum = 0;
  for (std::size_t i = 0; i < 17; ++i) {
    int v = uscc_value(t.chars[i]);
    if (v < 0) return false;
    sum += kWeights[i] * v;
  }
  int check = (31 - sum % 31) % 31;
  return uscc_value(t.chars[17]) == check;
}

bool luhn_valid(const std::string& digits) {
  int sum = 0;
  bool twice = false;
  for (auto it = digits.rbegin(); it != digits.rend(); ++it) {
    int d = *it - '0';
    if (twice) d = d * 2 > 9 ? d * 2 - 9 : d * 2;
    sum += d;
    twice = !twice;
  }
  return sum % 10 == 0;
}

void append_digits(std::string& out, const Token& t) {
  for (std::size_t i = 0; i < t.length && i < t.chars.size(); ++i)
    out += static_cast<char>('0' + digit_value(t.chars[i]));
}

}  // namespace

void scan_cn_resident_id(ScanContext& ctx, bool old_form, int today, std::vector<RawMatch>& out) {
  for_each_cluster_token(ctx, [&](const Token& t) {
    if (is_resident_id_18(t, today) || (old_form && is_resident_id_15(t)))
      out.push_back({t.begin, t.end, t.begin, t.end});
    return t.end;
  });
}

namespace {

bool is_code_byte(unsigned char b) { return (b >= '0' && b <= '9') || (b >= 'A' && b <= 'Z'); }

// Bit k set when byte `at + k` is an ASCII digit or capital (16 bytes).
unsigned code_mask16(std::string_view s, std::size_t at) {
#if defined(__SSE2__)
  __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s.data() + at));
  __m128i d = _mm_sub_epi8(v, _mm_set1_epi8('0'));
  __m128i digit = _mm_cmpeq_epi8(_mm_min_epu8(d, _mm_set1_epi8(9)), d);
  __m128i c = _mm_sub_epi8(v, _mm_set1_epi8('A'));
  __m128i cap = _mm_cmpeq_epi8(_mm_min_epu8(c, _mm_set1_epi8(25)), c);
  return static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(digit, cap)));
#else
  unsigned m = 0;
  for (unsigned k = 0; k < 16; ++k)
    m |= static_cast<unsigned>(is_code_byte(static_cast<unsigned char>(s[at + k]))) << k;
  return m;
#endif
}

}  // namespace

// A USCC is 18 ASCII digits and capitals in a row (the code set is ASCII;
// full-width forms would need full-width capitals too, which no detector
// reads as letters). The walk keeps the length of the current run of such
// bytes, 16 bytes at a time, and reads a run of exactly 18 as a token.
void scan_cn_uscc(ScanContext& ctx, std::vector<RawMatch>& out) {
  std::string_view s = ctx.text;
  const std::size_t n = s.size();
  auto candidate = [&](std::size_t end) {
    Token t = token_at(s, end - 18);
    if (t.begin == end - 18 && t.length == 18 && is_uscc(t))
      out.push_back({t.begin, t.end, t.begin, t.end});
  };
  std::size_t run = 0, i = 0;
  for (; i + 16 <= n; i += 16) {
    unsigned m = code_mask16(s, i);
    if (m == 0xFFFF) {
      run += 16;
      continue;
    }
    unsigned head = static_cast<unsigned>(__builtin_ctz(~m));  // code bytes at the block start
    if (run + head == 18) candidate(i + head);
    if (m == 0) {
      run = 0;
      continue;
    }
    // Runs inside the block are shorter than 18; only the one reaching its
    // end goes on.
    unsigned inv = ~m & 0xFFFF;
    run = 15 - static_cast<unsigned>(31 - __builtin_clz(inv));
  }
  for (; i < n; ++i) {
    if (is_code_byte(static_cast<unsigned char>(s[i]))) {
      ++run;
      continue;
    }
    if (run == 18) candidate(i);
    run = 0;
  }
  if (run == 18) candidate(n);
}

void scan_bank_card(ScanContext& ctx, std::vector<RawMatch>& out) {
  std::string_view s = ctx.text;
  for_each_cluster_token(ctx, [&](const Token& t) {
    if (!t.all_digits) return t.end;
    std::string digits;
    if (t.length >= 13 && t.length <= 19) {
      append_digits(digits, t);
      if (luhn_valid(digits)) out.push_back({t.begin, t.end, t.begin, t.end});
      return t.end;
    }
    if (t.length != 4 || t.end >= s.size() || (s[t.end] != ' ' && s[t.end] != '-')) return t.end;
    const char sep = s[t.end];
    append_digits(digits, t);
    std::size_t end = t.end;
    int groups = 1;
    while (end + 1 < s.size() && s[end] == sep) {
      std::size_t after = 0;
      if (!is_decimal_digit(decode_at(s, end + 1, after))) break;
      Token g = token_at(s, end + 1);
      if (!g.all_digits || g.length > 4 || digits.size() + g.length > 19) break;
      append_digits(digits, g);
      end = g.end;
      ++groups;
      if (g.length < 4) break;
    }
    if (groups < 2 || digits.size() < 13 || !luhn_valid(digits)) return t.end;
    out.push_back({t.begin, end, t.begin, end});
    return end;
  });
}

}  // namespace veilwright
