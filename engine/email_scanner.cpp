// EMAIL: \b[A-Z0-9._%+-]+@[A-Z0-9.-]+\.[A-Z]{2,}\b, letter case ignored.
//
// Every match holds exactly one "@", and both sides are decided by that "@"
// alone: the user part is a suffix of the run of user characters before it
// (the greedy run cannot give back characters, since "@" is not among them),
// and the domain is the longest prefix of the run of domain characters after
// it that ends in a dot, two or more letters and a word boundary. So each "@"
// is examined once, looking back and forward only to the neighbouring "@".
//
// With rules.enable_cn_boundaries, "\b" counts CJK characters as non-word
// characters (scan_email_cjk_boundaries), so "邮箱wang@qq.com联系" yields the
// whole address.
#include "engine/scan_util.h"
#include "engine/scanners.h"

namespace veilwright {

namespace {

bool is_tld_char(char32_t c) { return is_caseless_ascii_letter(c); }

bool is_domain_char(char32_t c) {
  return is_tld_char(c) || (c >= '0' && c <= '9') || c == '.' || c == '-';
}

bool is_user_char(char32_t c) { return is_domain_char(c) || c == '_' || c == '%' || c == '+'; }

// End of the match whose "@" is at `at`, or kNotFound when the domain side
// cannot match.
template <bool (*IsWordChar)(char32_t)>
std::size_t domain_end(std::string_view s, std::size_t at) {
  std::size_t best = kNotFound;
  bool in_tld = false;
  std::size_t tld_len = 0;
  std::size_t i = at + 1, next = 0;
  while (i < s.size()) {
    char32_t c = decode_at(s, i, next);
    if (in_tld && !is_tld_char(c)) {
      if (tld_len >= 2 && !IsWordChar(c)) best = i;
      in_tld = false;
    }
    if (!is_domain_char(c)) break;
    if (c == '.') {
      // The dot must follow at least one domain character.
      if (i > at + 1) {
        in_tld = true;
        tld_len = 0;
      }
    } else if (in_tld) {
      ++tld_len;
    }
    i = next;
  }
  if (in_tld && i >= s.size() && tld_len >= 2) best = s.size();
  return best;
}

template <bool (*IsWordChar)(char32_t), bool (*BoundaryAt)(std::string_view, std::size_t)>
void scan_email_with(std::string_view s, std::vector<RawMatch>& out) {
  std::size_t resume = 0;
  std::size_t at = find_byte(s, 0, '@');
  while (at != kNotFound) {
    std::size_t end = at > resume ? domain_end<IsWordChar>(s, at) : kNotFound;
    if (end != kNotFound) {
      std::size_t run = at;
      while (run > resume) {
        std::size_t prev = 0;
        if (!is_user_char(prev_codepoint(s, run, &prev))) break;
        run = prev;
      }
      // The earliest start in the run where "\b" holds wins.
      for (std::size_t p = run, next = 0; p < at; p = next) {
        decode_at(s, p, next);
        if (BoundaryAt(s, p)) {
          out.push_back({p, end, p, end});
          resume = end;
          break;
        }
      }
    }
    at = find_byte(s, std::max(at + 1, resume), '@');
  }
}

}  // namespace

void scan_email(std::string_view s, std::vector<RawMatch>& out) {
  scan_email_with<is_word_char, word_boundary_at>(s, out);
}

void scan_email_cjk_boundaries(std::string_view s, std::vector<RawMatch>& out) {
  scan_email_with<is_word_char_outside_cjk, word_boundary_outside_cjk_at>(s, out);
}

}  // namespace veilwright
