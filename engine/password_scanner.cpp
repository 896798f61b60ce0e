// PASSWORD_ASSIGN:
//   \b(password|passwd|pwd|secret|api[_-]?key|token)\b\s*[:=]\s*(["']?)([^"'\n\r]{3,})(\2)
// letter case ignored.
//
// Every match holds one ":" or "=" right after its keyword and white space,
// so the scan visits those characters and looks back for a keyword. The
// value is then settled the way the expression's backtracking settles it:
// first the longest white space after the separator with a quoted value or a
// bare value of three characters, then ever shorter white space, whose
// blanks become part of a bare value.
#include <array>

#include "engine/scan_util.h"
#include "engine/scanners.h"

namespace veilwright {

namespace {

// Keywords, each as a sequence of letter slots; '?' marks the optional
// "_" or "-" of api[_-]?key.
constexpr std::array<std::string_view, 6> kKeywords = {"password", "passwd",  "pwd",
                                                       "secret",   "api?key", "token"};

constexpr int kMaxKeywordChars = 8;

// Start of a keyword ending at `end`, or kNotFound. Letters compare without
// regard to case, the four special letters included.
std::size_t keyword_start(std::string_view s, std::size_t end) {
  // Up to eight code points before `end`, last first.
  std::array<char32_t, kMaxKeywordChars> cps{};
  std::array<std::size_t, kMaxKeywordChars> starts{};
  int have = 0;
  std::size_t at = end;
  while (have < kMaxKeywordChars && at > 0) {
    std::size_t b = 0;
    cps[have] = prev_codepoint(s, at, &b);
    starts[have] = b;
    at = b;
    ++have;
  }
  std::size_t best = kNotFound;
  for (std::string_view kw : kKeywords) {
    int k = 0;  // code points consumed, from the end
    bool ok = true;
    for (std::size_t i = kw.size(); i-- > 0 && ok;) {
      if (kw[i] == '?') {
        if (k < have && (cps[k] == '_' || cps[k] == '-')) ++k;
        continue;
      }
      ok = k < have && caseless_letter_is(cps[k], kw[i]);
      ++k;
    }
    if (ok && starts[k - 1] < best && !word_before(s, starts[k - 1])) best = starts[k - 1];
  }
  return best;
}

bool ends_value(char32_t c) { return c == '"' || c == '\'' || c == '\n' || c == '\r'; }

// End of the run of value characters from `i`, and its length in code points.
std::size_t value_run_end(std::string_view s, std::size_t i, std::size_t& count) {
  count = 0;
  std::size_t next = 0;
  while (i < s.size() && !ends_value(decode_at(s, i, next))) {
    ++count;
    i = next;
  }
  return i;
}

}  // namespace

void scan_password_assign(std::string_view s, std::vector<RawMatch>& out) {
  TwoByteCursor separators(s, ':', '=');
  std::size_t resume = 0;
  for (std::size_t sep = separators.next(0); sep != kNotFound; sep = separators.next(sep + 1)) {
    std::size_t key_end = sep;
    while (key_end > 0) {
      std::size_t b = 0;
      if (!is_space_char(prev_codepoint(s, key_end, &b))) break;
      key_end = b;
    }
    std::size_t p = keyword_start(s, key_end);
    if (p == kNotFound || p < resume) continue;

    std::size_t w = sep + 1, next = 0;
    while (w < s.size() && is_space_char(decode_at(s, w, next))) w = next;

    RawMatch m{p, kNotFound, kNotFound, kNotFound};
    std::size_t count = 0;
    std::size_t stop = w;  // end of a bare value that starts at w
    if (w < s.size() && (s[w] == '"' || s[w] == '\'')) {
      std::size_t end = value_run_end(s, w + 1, count);
      if (count >= 3 && end < s.size() && s[end] == s[w]) m = {p, end + 1, w + 1, end};
      count = 0;
    } else {
      stop = value_run_end(s, w, count);
      if (count >= 3) m = {p, stop, w, stop};
    }
    // Give back white space one character at a time: it joins a bare value
    // unless it is a line break, which ends any value.
    for (std::size_t j = w; m.end == kNotFound && j > sep + 1;) {
      std::size_t b = 0;
      char32_t c = prev_codepoint(s, j, &b);
      j = b;
      if (c == '\n' || c == '\r') {
        stop = j;
        count = 0;
      } else if (++count >= 3) {
        m = {p, stop, j, stop};
      }
    }
    if (m.end == kNotFound) continue;
    out.push_back(m);
    resume = m.end;
  }
}

}  // namespace veilwright
