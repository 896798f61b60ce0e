/*
 * Validates, repairs, decodes and encodes UTF-8, and sorts code points into white space and
 * decimal digits. is_valid_utf8 uses the AVX2 validator when the processor reports AVX2 support at
 * run time, and the scalar one otherwise. sanitize_utf8 and utf8_to_u32 first try that fast check
 * or step through the text with valid_sequence_length, turning each maximal invalid subpart into
 * one U+FFFD. The trimming and digit helpers walk code points with next_codepoint from the header.
 * Outside ASCII, the space and digit tests take the ICU general category.
 */
#include "core/utf8.h"

#include <unicode/uchar.h>

#include <cstdint>
#include <cstring>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

namespace veilwright {

namespace {

// Length of the valid sequence at s[i], or 0 when the bytes there are not a
// valid UTF-8 sequence; `bad_len` gets the length of the maximal invalid part.
std::size_t valid_sequence_length(std::string_view s, std::size_t i, std::size_t& bad_len) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  std::size_t n = s.size();
  unsigned char c = p[i];
  bad_len = 1;
  if (c < 0x80) return 1;
  std::size_t len;
  // lo and hi bound only the second byte. They are narrowed for E0 and F0 to reject overlong
  // forms, for ED to reject surrogates, and for F4 to reject values above U+10FFFF.
  unsigned char lo = 0x80, hi = 0xBF;
  if (c >= 0xC2 && c <= 0xDF) {
    len = 2;
  } else if (c >= 0xE0 && c <= 0xEF) {
    len = 3;
    if (c == 0xE0) lo = 0xA0;
    if (c == 0xED) hi = 0x9F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    len = 4;
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;
  } else {
    // C0, C1, F5..FF and a lone continuation byte never start a sequence, so bad_len stays 1.
    return 0;
  }
  for (std::size_t k = 1; k < len; ++k) {
    // Text that ends inside a sequence counts as invalid, and bad_len covers the bytes that were
    // there.
    if (i + k >= n) return 0;
    unsigned char b = p[i + k];
    unsigned char l = k == 1 ? lo : 0x80, h = k == 1 ? hi : 0xBF;
    if (b < l || b > h) return 0;
    // bad_len counts the lead byte plus each continuation byte accepted so far. For example, E2 82
    // followed by 'A' gives bad_len 2, so both bytes become a single U+FFFD.
    bad_len = k + 1;
  }
  return len;
}

// Validation runs once over every text the engine scans, so it has a vector
// path (AVX2, chosen at run time) and a scalar path that handles the common
// three-byte sequences of CJK text without a general decode.
bool is_valid_utf8_scalar(const unsigned char* p, std::size_t n) {
  const unsigned char* const end = p + n;
  while (p < end) {
    if (*p < 0x80) {
      ++p;
      // The ASCII run is checked 16 bytes per step by OR-ing two 8-byte words and testing every
      // high bit at once; the first non-ASCII byte ends the fast loop.
      while (end - p >= 16) {
        std::uint64_t a, b;
        __builtin_memcpy(&a, p, 8);
        __builtin_memcpy(&b, p + 8, 8);
        if ((a | b) & 0x8080808080808080ULL) break;
        p += 16;
      }
      while (p < end && *p < 0x80) ++p;
      continue;
    }
    unsigned c = *p;
    // Lead bytes E1..EC allow the full continuation range in the second byte, so only the
    // continuation form is checked. A sequence cut short by the end of the text falls through and
    // is rejected below.
    if (c >= 0xE1 && c <= 0xEC && end - p >= 3) {
      if (((p[1] & 0xC0) != 0x80) | ((p[2] & 0xC0) != 0x80)) return false;
      p += 3;
      continue;
    }
    // Continuation bytes 0x80..0xBF arriving without a lead byte, and C0 and C1, fail here.
    if (c < 0xC2) return false;
    if (c < 0xE0) {
      if (end - p < 2 || (p[1] & 0xC0) != 0x80) return false;
      p += 2;
      continue;
    }
    if (c < 0xF0) {
      if (end - p < 3) return false;
      unsigned b1 = p[1];
      if ((b1 & 0xC0) != 0x80 || (p[2] & 0xC0) != 0x80) return false;
      if ((c == 0xE0 && b1 < 0xA0) || (c == 0xED && b1 > 0x9F)) return false;
      p += 3;
      continue;
    }
    // F5..FF, and four-byte leads with fewer than four bytes left, are rejected.
    if (c > 0xF4 || end - p < 4) return false;
    unsigned b1 = p[1];
    if ((b1 & 0xC0) != 0x80 || (p[2] & 0xC0) != 0x80 || (p[3] & 0xC0) != 0x80) return false;
    if ((c == 0xF0 && b1 < 0x90) || (c == 0xF4 && b1 > 0x8F)) return false;
    p += 4;
  }
  return true;
}

#if defined(__x86_64__) && defined(__GNUC__)
#define VEILWRIGHT_HAVE_AVX2_UTF8 1

namespace avx2_utf8 {

// Error bits of the lookup method (Keiser and Lemire, "Validating UTF-8 in
// less than one instruction per byte", 2021): every invalid sequence sets a
// bit that a pair of adjacent bytes alone decides, except for missing or
// surplus continuation bytes, which the length check below catches.
constexpr std::uint8_t TOO_SHORT = 1 << 0;
constexpr std::uint8_t TOO_LONG = 1 << 1;
constexpr std::uint8_t OVERLONG_3 = 1 << 2;
constexpr std::uint8_t TOO_LARGE = 1 << 3;
constexpr std::uint8_t SURROGATE = 1 << 4;
constexpr std::uint8_t OVERLONG_2 = 1 << 5;
constexpr std::uint8_t TOO_LARGE_1000 = 1 << 6;
constexpr std::uint8_t OVERLONG_4 = 1 << 6;
constexpr std::uint8_t TWO_CONTS = 1 << 7;
constexpr std::uint8_t CARRY = TOO_SHORT | TOO_LONG | TWO_CONTS;

// _mm256_shuffle_epi8 looks up within each 128-bit lane, so the 16 table entries are repeated in
// both lanes.
#define VW_TABLE(a0, a1, a2, a3, a4, a5, a6, a7, a8, a9, a10, a11, a12, a13, a14, a15)           \
  _mm256_setr_epi8(a0, a1, a2, a3, a4, a5, a6, a7, a8, a9, a10, a11, a12, a13, a14, a15, a0, a1, \
                   a2, a3, a4, a5, a6, a7, a8, a9, a10, a11, a12, a13, a14, a15)

// The state is carried from block to block: the accumulated error bits, the previous 32 input
// bytes used for look-back, and the flags for a sequence that the previous block left unfinished.
struct State {
  __m256i error, prev_input, prev_incomplete;
};

__attribute__((target("avx2"), always_inline)) inline void check_block(__m256i input, State& st) {
  const __m256i t1 = VW_TABLE(TOO_LONG, TOO_LONG, TOO_LONG, TOO_LONG, TOO_LONG, TOO_LONG, TOO_LONG,
                              TOO_LONG, TWO_CONTS, TWO_CONTS, TWO_CONTS, TWO_CONTS,
                              TOO_SHORT | OVERLONG_2, TOO_SHORT, TOO_SHORT | OVERLONG_3 | SURROGATE,
                              TOO_SHORT | TOO_LARGE | TOO_LARGE_1000 | OVERLONG_4);
  const __m256i t2 =
      VW_TABLE(CARRY | OVERLONG_3 | OVERLONG_2 | OVERLONG_4, CARRY | OVERLONG_2, CARRY, CARRY,
               CARRY | TOO_LARGE, CARRY | TOO_LARGE | TOO_LARGE_1000,
               CARRY | TOO_LARGE | TOO_LARGE_1000, CARRY | TOO_LARGE | TOO_LARGE_1000,
               CARRY | TOO_LARGE | TOO_LARGE_1000, CARRY | TOO_LARGE | TOO_LARGE_1000,
               CARRY | TOO_LARGE | TOO_LARGE_1000, CARRY | TOO_LARGE | TOO_LARGE_1000,
               CARRY | TOO_LARGE | TOO_LARGE_1000, CARRY | TOO_LARGE | TOO_LARGE_1000 | SURROGATE,
               CARRY | TOO_LARGE | TOO_LARGE_1000, CARRY | TOO_LARGE | TOO_LARGE_1000);
  const __m256i t3 = VW_TABLE(
      TOO_SHORT, TOO_SHORT, TOO_SHORT, TOO_SHORT, TOO_SHORT, TOO_SHORT, TOO_SHORT, TOO_SHORT,
      TOO_LONG | OVERLONG_2 | TWO_CONTS | OVERLONG_3 | TOO_LARGE_1000 | OVERLONG_4,
      TOO_LONG | OVERLONG_2 | TWO_CONTS | OVERLONG_3 | TOO_LARGE,
      TOO_LONG | OVERLONG_2 | TWO_CONTS | SURROGATE | TOO_LARGE,
      TOO_LONG | OVERLONG_2 | TWO_CONTS | SURROGATE | TOO_LARGE, TOO_SHORT, TOO_SHORT, TOO_SHORT,
      TOO_SHORT);
  const __m256i low4 = _mm256_set1_epi8(0x0F);
  // An all-ASCII block can hold no error of its own. The only check is whether the previous block
  // ended in the middle of a sequence.
  if (_mm256_movemask_epi8(input) == 0) {
    st.error = _mm256_or_si256(st.error, st.prev_incomplete);
  } else {
    // The low lane gets the previous block's high lane and the high lane gets this block's low
    // lane. The alignr calls then give the input shifted back by 1, 2 and 3 bytes across the block
    // boundary.
    __m256i shifted = _mm256_permute2x128_si256(st.prev_input, input, 0x21);
    __m256i prev1 = _mm256_alignr_epi8(input, shifted, 15);
    __m256i prev2 = _mm256_alignr_epi8(input, shifted, 14);
    __m256i prev3 = _mm256_alignr_epi8(input, shifted, 13);
    __m256i b1h = _mm256_shuffle_epi8(t1, _mm256_and_si256(_mm256_srli_epi16(prev1, 4), low4));
    __m256i b1l = _mm256_shuffle_epi8(t2, _mm256_and_si256(prev1, low4));
    __m256i b2h = _mm256_shuffle_epi8(t3, _mm256_and_si256(_mm256_srli_epi16(input, 4), low4));
    // An error bit survives the AND only when the high nibble of the previous byte, its low nibble
    // and the high nibble of the current byte all name that error.
    __m256i special = _mm256_and_si256(_mm256_and_si256(b1h, b1l), b2h);
    // The saturating subtraction keeps the high bit only where the byte two positions back is a
    // lead of E0 or above, or the byte three back is F0 or above. Those are the positions that
    // must be continuation bytes.
    __m256i third = _mm256_subs_epu8(prev2, _mm256_set1_epi8(static_cast<char>(0xE0 - 0x80)));
    __m256i fourth = _mm256_subs_epu8(prev3, _mm256_set1_epi8(static_cast<char>(0xF0 - 0x80)));
    __m256i must23 =
        _mm256_and_si256(_mm256_or_si256(third, fourth), _mm256_set1_epi8(static_cast<char>(0x80)));
    // At those positions the TWO_CONTS bit of special is expected, and the XOR cancels it. A
    // missing or surplus continuation byte leaves a bit set.
    st.error = _mm256_or_si256(st.error, _mm256_xor_si256(must23, special));
    const __m256i incomplete_max =
        _mm256_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
                         -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, static_cast<char>(0xF0 - 1),
                         static_cast<char>(0xE0 - 1), static_cast<char>(0xC0 - 1));
    // The result is nonzero only where one of the last three bytes starts a sequence needing more
    // bytes than the block has left. The next block must supply them.
    st.prev_incomplete = _mm256_subs_epu8(input, incomplete_max);
  }
  st.prev_input = input;
}

__attribute__((target("avx2"))) bool valid(const unsigned char* p, std::size_t n) {
  State st{_mm256_setzero_si256(), _mm256_setzero_si256(), _mm256_setzero_si256()};
  std::size_t i = 0;
  for (; i + 32 <= n; i += 32)
    check_block(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i)), st);
  // The tail is zero-padded. Zero bytes are ASCII and add no error of their own, but a sequence
  // cut off by the end of the text is caught as too short.
  if (i < n) {
    alignas(32) unsigned char tail[32] = {};
    std::memcpy(tail, p + i, n - i);
    check_block(_mm256_load_si256(reinterpret_cast<const __m256i*>(tail)), st);
  }
  // A sequence still open at the end of the last block counts as an error.
  __m256i error = _mm256_or_si256(st.error, st.prev_incomplete);
  return _mm256_testz_si256(error, error);
}

#undef VW_TABLE

}  // namespace avx2_utf8
#endif

}  // namespace

std::string_view trim_unicode_space(std::string_view text) {
  std::size_t b = 0;
  while (b < text.size()) {
    std::size_t i = b;
    // next_codepoint advances i past the code point, so b moves only past space.
    if (!is_unicode_space(next_codepoint(text, i))) break;
    b = i;
  }
  std::size_t e = text.size();
  while (e > b) {
    std::size_t start = e - 1;
    while (start > b && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
    std::size_t i = start;
    if (!is_unicode_space(next_codepoint(text, i))) break;
    e = start;
  }
  return text.substr(b, e - b);
}

std::string_view first_codepoint(std::string_view s) {
  if (s.empty()) return s;
  std::size_t i = 0;
  next_codepoint(s, i);
  // next_codepoint adds the full sequence length even when the text ends early, so i can exceed
  // the size; std::min clamps it.
  return s.substr(0, std::min(i, s.size()));
}

std::string decimal_digits_of(std::string_view s) {
  std::string digits;
  std::size_t i = 0;
  while (i < s.size()) {
    std::size_t b = i;
    // The digit's original bytes are kept. The clamp covers a truncated final sequence, as in
    // first_codepoint.
    if (decimal_digit_value(next_codepoint(s, i)) >= 0)
      digits.append(s.substr(b, std::min(i, s.size()) - b));
  }
  return digits;
}

std::string ascii_lower(std::string_view s) {
  std::string out(s);
  // Every byte of a multi-byte UTF-8 sequence is 0x80 or above, so only ASCII letters change.
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

bool utf8_vector_validator_available() {
#if defined(VEILWRIGHT_HAVE_AVX2_UTF8)
  // The processor check runs once, on first call, and the static keeps its answer.
  static const bool avx2 = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
  }();
  return avx2;
#else
  return false;
#endif
}

bool is_valid_utf8_by(Utf8Validator validator, std::string_view s) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
#if defined(VEILWRIGHT_HAVE_AVX2_UTF8)
  // A build without the AVX2 path ignores the choice and always validates with the scalar code.
  if (validator == Utf8Validator::vector) return avx2_utf8::valid(p, s.size());
#else
  (void)validator;
#endif
  return is_valid_utf8_scalar(p, s.size());
}

bool is_valid_utf8(std::string_view s) {
  return is_valid_utf8_by(
      utf8_vector_validator_available() ? Utf8Validator::vector : Utf8Validator::scalar, s);
}

std::string sanitize_utf8(std::string_view s) {
  // Valid text is copied unchanged without the slower per-sequence walk.
  if (is_valid_utf8(s)) return std::string(s);
  std::string out;
  out.reserve(s.size() + 16);
  std::size_t i = 0, bad = 0;
  while (i < s.size()) {
    std::size_t len = valid_sequence_length(s, i, bad);
    if (len == 0) {
      out += "\xEF\xBF\xBD";
      // Skips the whole maximal invalid subpart. For example, F0 9F followed by 'A' yields one
      // U+FFFD and then 'A'.
      i += bad;
    } else {
      out.append(s.substr(i, len));
      i += len;
    }
  }
  return out;
}

void append_utf8(std::string& out, char32_t cp) {
  // For example, U+00E9 becomes 0xC0 | (0xE9 >> 6) = C3, then 0x80 | (0xE9 & 0x3F) = A9.
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

std::u32string utf8_to_u32(std::string_view s) {
  std::u32string out;
  out.reserve(s.size());
  std::size_t i = 0, bad = 0;
  while (i < s.size()) {
    std::size_t len = valid_sequence_length(s, i, bad);
    if (len == 0) {
      out += U'\uFFFD';
      i += bad;
      continue;
    }
    std::size_t j = i;
    // next_codepoint runs only after valid_sequence_length has accepted the bytes, so it decodes a
    // complete, valid sequence.
    out += next_codepoint(s, j);
    i += len;
  }
  return out;
}

std::string u32_to_utf8(std::u32string_view s) {
  std::string out;
  out.reserve(s.size());
  for (char32_t c : s) append_utf8(out, c);
  return out;
}

std::size_t codepoint_count(std::string_view s) {
  std::size_t n = 0;
  // Counts every byte that is not a continuation byte, that is, one per lead or ASCII byte.
  for (unsigned char c : s) n += (c & 0xC0) != 0x80;
  return n;
}

std::size_t byte_offset_of_codepoint(std::string_view s, std::size_t cp_index) {
  std::size_t i = 0, k = 0;
  // Each step moves past one lead byte and its continuation bytes. An index past the last code
  // point stops at s.size().
  while (i < s.size() && k < cp_index) {
    ++i;
    while (i < s.size() && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) ++i;
    ++k;
  }
  return i;
}

bool is_unicode_space(char32_t c) {
  if (c < 0x80) return (c >= 0x09 && c <= 0x0D) || (c >= 0x1C && c <= 0x20);
  // U+0085 is a control character, not a separator, so the category test below would miss it.
  if (c == 0x85) return true;
  int8_t t = u_charType(static_cast<UChar32>(c));
  return t == U_SPACE_SEPARATOR || t == U_LINE_SEPARATOR || t == U_PARAGRAPH_SEPARATOR;
}

int decimal_digit_value(char32_t c) {
  if (c >= U'0' && c <= U'9') return static_cast<int>(c - U'0');
  // Every other ASCII character is neither a decimal digit nor in category Nd, so ICU is asked
  // only about non-ASCII code points.
  if (c < 0x80) return -1;
  if (u_charType(static_cast<UChar32>(c)) != U_DECIMAL_DIGIT_NUMBER) return -1;
  return u_charDigitValue(static_cast<UChar32>(c));
}

}  // namespace veilwright
