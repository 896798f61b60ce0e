/*
 * Finds Unicode decimal digits and groups them into the clusters the number detectors search. A
 * table of UTF-8 lead bytes that can start a non-ASCII digit lets most bytes be rejected without
 * decoding. With SSE2, and only while those lead bytes fit the vector filter, 16 bytes at a time
 * are screened and each flagged byte is confirmed by decoding.
 */
#include "engine/digit_clusters.h"

#include <array>

#include "engine/scan_util.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace veilwright {

namespace {

// Lead bytes of multi-byte decimal digits.
const std::array<bool, 256>& digit_lead_bytes() {
  static const std::array<bool, 256> leads = [] {
    std::array<bool, 256> t{};
    // Marks the first byte of the UTF-8 form of every non-ASCII code point that is a decimal
    // digit; the table is built once, on first call.
    for (char32_t c = 0x80; c <= 0x10FFFF; ++c) {
      if (!is_decimal_digit(c)) continue;
      std::string u;
      append_utf8(u, c);
      t[static_cast<unsigned char>(u[0])] = true;
    }
    return t;
  }();
  return leads;
}

// The vector test flags ASCII digits and lead bytes from 0xD9 up, except
// 0xE2..0xE9 (general punctuation, CJK symbols and ideographs, which hold no
// digit). Usable only while every digit lead byte lies in that set.
bool vector_filter_covers_leads() {
  static const bool covers = [] {
    const auto& leads = digit_lead_bytes();
    for (int b = 0; b < 256; ++b)
      if (leads[b] && (b < 0xD9 || (b >= 0xE2 && b <= 0xE9))) return false;
    return true;
  }();
  return covers;
}

bool digit_at(std::string_view s, std::size_t i) {
  unsigned char b = static_cast<unsigned char>(s[i]);
  if (b < 0x80) return b >= '0' && b <= '9';
  if (!digit_lead_bytes()[b]) return false;
  std::size_t next = 0;
  return is_decimal_digit(decode_at(s, i, next));
}

std::size_t find_digit_scalar(std::string_view s, std::size_t pos) {
  const auto& leads = digit_lead_bytes();
  for (std::size_t i = pos; i < s.size(); ++i) {
    unsigned char b = static_cast<unsigned char>(s[i]);
    if ((b >= '0' && b <= '9') || (leads[b] && digit_at(s, i))) return i;
  }
  return kNotFound;
}

}  // namespace

bool may_start_decimal_digit(unsigned char lead) { return digit_lead_bytes()[lead]; }

bool digit_leads_in_vector_filter() { return vector_filter_covers_leads(); }

std::size_t find_decimal_digit(std::string_view s, std::size_t pos) {
#if defined(__SSE2__)
  if (vector_filter_covers_leads()) {
    const __m128i zero_char = _mm_set1_epi8('0');
    const __m128i nine = _mm_set1_epi8(9);
    const __m128i lead_min = _mm_set1_epi8(static_cast<char>(0xD9));
    const __m128i cjk_min = _mm_set1_epi8(static_cast<char>(0xE2));
    const __m128i seven = _mm_set1_epi8(7);
    while (pos + 16 <= s.size()) {
      __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s.data() + pos));
      __m128i d = _mm_sub_epi8(v, zero_char);
      // d <= 9 as unsigned picks '0'..'9'; the next two compares pick bytes from 0xD9 up and bytes
      // in 0xE2..0xE9, and the latter are removed from the high set.
      __m128i ascii_digit = _mm_cmpeq_epi8(_mm_min_epu8(d, nine), d);
      __m128i high = _mm_cmpeq_epi8(_mm_max_epu8(v, lead_min), v);
      __m128i c = _mm_sub_epi8(v, cjk_min);
      __m128i cjk = _mm_cmpeq_epi8(_mm_min_epu8(c, seven), c);
      unsigned mask = static_cast<unsigned>(
          _mm_movemask_epi8(_mm_or_si128(ascii_digit, _mm_andnot_si128(cjk, high))));
      while (mask) {
        std::size_t i = pos + static_cast<std::size_t>(__builtin_ctz(mask));
        // A flagged byte is only a candidate; digit_at decodes it to rule out non-digit characters
        // that share a lead byte with a digit.
        if (digit_at(s, i)) return i;
        mask &= mask - 1;
      }
      pos += 16;
    }
  }
#endif
  // Finishes the last fewer than 16 bytes, or searches the whole text without SSE2 or when the
  // filter does not cover every lead byte.
  return find_digit_scalar(s, pos);
}

void find_digit_clusters(std::string_view s, int min_digits, std::vector<DigitCluster>& out) {
  std::size_t d = find_decimal_digit(s, 0);
  while (d != kNotFound) {
    DigitCluster cl{d, 0, 0, 0};
    if (d > 0) prev_codepoint(s, d, &cl.search_begin);
    std::size_t last_digit_end = d;
    int gap = 0, dots = 0;
    std::size_t i = d, next = 0;
    while (i < s.size()) {
      // Clusters are mostly ASCII: decode and classify those bytes inline.
      const unsigned char b = static_cast<unsigned char>(s[i]);
      char32_t c = b;
      if (b < 0x80)
        next = i + 1;
      else
        c = decode_at(s, i, next);
      if (b < 0x80 ? (b >= '0' && b <= '9') : is_decimal_digit(c)) {
        ++cl.digits;
        cl.dots = dots;
        gap = 0;
        last_digit_end = next;
      } else {
        if (++gap > 2) break;
        dots += c == '.';
      }
      i = next;
    }
    if (cl.digits >= min_digits) {
      std::size_t end = last_digit_end;
      // Advances end by up to three code points past the last digit, stopping at the text end.
      for (int k = 0; k < 3 && end < s.size(); ++k) decode_at(s, end, end);
      cl.subject_end = end;
      out.push_back(cl);
    }
    // Resumes at the non-digit that ended the cluster, so a cluster below min_digits is skipped,
    // not rescanned.
    d = find_decimal_digit(s, i);
  }
}

}  // namespace veilwright
