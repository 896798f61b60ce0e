// The four secret detectors.
//
// AWS_ACCESS_KEY  \bAKIA[0-9A-Z]{16}\b
// JWT             \beyJ[A-Za-z0-9_-]{10,}\.[A-Za-z0-9_-]{10,}\.[A-Za-z0-9_-]{10,}\b
// API_KEY         \b(?:sk|rk|pk|api)[-_][A-Za-z0-9]{20,}\b, letter case ignored
// PRIVATE_KEY_BLOCK  BEGIN line, [\s\S]+?, END line (engine/pem_labels.h)
#include <array>

#include "engine/pem_labels.h"
#include "engine/scan_util.h"
#include "engine/scanners.h"

namespace veilwright {

namespace {

bool is_upper_or_digit(unsigned char b) { return (b >= '0' && b <= '9') || (b >= 'A' && b <= 'Z'); }

bool is_token_byte(unsigned char b) { return is_ascii_word_byte(b) || b == '-'; }

// End of the run of token characters ([A-Za-z0-9_-]) that starts at `i`.
std::size_t token_run_end(std::string_view s, std::size_t i) {
  while (i < s.size() && is_token_byte(static_cast<unsigned char>(s[i]))) ++i;
  return i;
}

}  // namespace

void scan_aws_access_key(std::string_view s, std::vector<RawMatch>& out) {
  static const LiteralFinder prefix("AKIA", 1);
  for (std::size_t p = prefix.find(s, 0); p != kNotFound; p = prefix.find(s, p + 1)) {
    if (p + 20 > s.size() || word_before(s, p)) continue;
    bool body = true;
    for (std::size_t i = p + 4; i < p + 20 && body; ++i)
      body = is_upper_or_digit(static_cast<unsigned char>(s[i]));
    if (!body || word_at(s, p + 20)) continue;
    out.push_back({p, p + 20, p, p + 20});
    p += 19;
  }
}

// The three segments are greedy runs of token characters, so the first one
// always ends where the run holding "eyJ" ends, whatever the start: the
// outcome after the first segment is the same for every start in one run.
// It is worked out once per run, which keeps a long run with many "eyJ"
// (one that the expression would walk again from every start) linear.
void scan_jwt(std::string_view s, std::vector<RawMatch>& out) {
  static const LiteralFinder start("eyJ", 2);
  std::size_t resume = 0;
  std::size_t run_end = 0;            // end of the run examined last
  std::size_t match_end = kNotFound;  // where a match from that run ends
  for (std::size_t p = start.find(s, 0); p != kNotFound;
       p = start.find(s, std::max(p + 1, resume))) {
    if (word_before(s, p)) continue;
    if (p >= run_end) {
      run_end = token_run_end(s, p + 3);
      match_end = kNotFound;
      if (run_end < s.size() && s[run_end] == '.') {
        std::size_t second_end = token_run_end(s, run_end + 1);
        if (second_end - (run_end + 1) >= 10 && second_end < s.size() && s[second_end] == '.') {
          std::size_t third_begin = second_end + 1;
          std::size_t third_end = token_run_end(s, third_begin);
          // The longest third segment (of at least 10) that ends at "\b".
          for (std::size_t k = third_end; k >= third_begin + 10; --k) {
            if (word_boundary_at(s, k)) {
              match_end = k;
              break;
            }
          }
        }
      }
    }
    if (match_end == kNotFound || run_end - (p + 3) < 10) continue;
    out.push_back({p, match_end, p, match_end});
    resume = match_end;
  }
}

namespace {

// Start of the API key prefix that ends just before the separator at `sep`,
// or kNotFound. The prefixes differ in their last letter (k or i), so at
// most one of them can end there.
std::size_t api_key_prefix_start(std::string_view s, std::size_t sep) {
  if (sep == 0) return kNotFound;
  std::size_t b1 = 0;
  char32_t last = prev_codepoint(s, sep, &b1);
  if (b1 == 0) return kNotFound;
  std::size_t b2 = 0;
  char32_t before = prev_codepoint(s, b1, &b2);
  if (caseless_letter_is(last, 'k')) {
    if (caseless_letter_is(before, 's') || caseless_letter_is(before, 'r') ||
        caseless_letter_is(before, 'p'))
      return b2;
    return kNotFound;
  }
  if (caseless_letter_is(last, 'i') && caseless_letter_is(before, 'p') && b2 > 0) {
    std::size_t b3 = 0;
    if (caseless_letter_is(prev_codepoint(s, b2, &b3), 'a')) return b3;
  }
  return kNotFound;
}

bool is_key_body_char(char32_t c) { return (c >= '0' && c <= '9') || is_caseless_ascii_letter(c); }

}  // namespace

void scan_api_key(std::string_view s, std::vector<RawMatch>& out) {
  TwoByteCursor separators(s, '-', '_');
  std::size_t resume = 0;
  for (std::size_t sep = separators.next(0); sep != kNotFound; sep = separators.next(sep + 1)) {
    std::size_t p = api_key_prefix_start(s, sep);
    if (p == kNotFound || p < resume || word_before(s, p)) continue;
    // The body is all word characters, so "\b" can only follow its last one.
    std::size_t i = sep + 1, next = 0, count = 0;
    while (i < s.size() && is_key_body_char(decode_at(s, i, next))) {
      ++count;
      i = next;
    }
    if (count < 20 || word_at(s, i)) continue;
    out.push_back({p, i, p, i});
    resume = i;
  }
}

namespace {

// Offset after "<label>-----" when one of the labels and the dashes start at
// `i`, else kNotFound.
std::size_t after_label(std::string_view s, std::size_t i) {
  for (std::string_view label : PEM_LABELS) {
    if (s.substr(i, label.size()) == label &&
        s.substr(i + label.size(), PEM_DASHES.size()) == PEM_DASHES)
      return i + label.size() + PEM_DASHES.size();
  }
  return kNotFound;
}

}  // namespace

// The lazy body ends at the first END line after at least one character, so
// the scan for END lines only moves forward; once none is left, no later
// BEGIN line can match either and the scan stops.
void scan_private_key_block(std::string_view s, std::vector<RawMatch>& out) {
  // The letters after the dashes are rarer in text than the dashes.
  static const LiteralFinder begin_line(PEM_BEGIN, 7);
  static const LiteralFinder end_line(PEM_END, 5);
  std::size_t p = begin_line.find(s, 0);
  while (p != kNotFound) {
    std::size_t body = after_label(s, p + begin_line.size());
    if (body == kNotFound) {
      p = begin_line.find(s, p + 1);
      continue;
    }
    std::size_t end = kNotFound;
    for (std::size_t e = end_line.find(s, body + 1); e != kNotFound; e = end_line.find(s, e + 1)) {
      end = after_label(s, e + end_line.size());
      if (end != kNotFound) break;
    }
    if (end == kNotFound) return;
    out.push_back({p, end, p, end});
    p = begin_line.find(s, end);
  }
}

}  // namespace veilwright
