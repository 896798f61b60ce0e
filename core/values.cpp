/*
 * Reads JSON configuration values as truthiness or as 64-bit whole numbers. whole_number_value
 * handles each JSON type. Text goes through parse_whole_number, which decodes to code points so
 * that Unicode blanks and decimal digits of any script count, and which clamps overlong numbers to
 * the nearest end of the range.
 */
#include "core/values.h"

#include <cmath>
#include <limits>

#include "core/big_integer.h"
#include "core/utf8.h"

namespace veilwright {

bool is_truthy(const Json& v) {
  switch (v.type()) {
    case Json::value_t::null:
      return false;
    case Json::value_t::boolean:
      return v.get<bool>();
    case Json::value_t::number_integer:
      return v.get<std::int64_t>() != 0;
    case Json::value_t::number_unsigned:
      return v.get<std::uint64_t>() != 0;
    case Json::value_t::number_float:
      return v.get<double>() != 0.0;
    case Json::value_t::string:
      return !v.get_ref<const std::string&>().empty();
    case Json::value_t::array:
    case Json::value_t::object:
      // An empty array or object is false, whatever a non-empty one holds.
      return !v.empty();
    default:
      // Any other JSON type is true.
      return true;
  }
}

bool parse_whole_number(std::string_view text, std::int64_t& out) {
  std::u32string cps = utf8_to_u32(text);
  std::size_t b = 0, e = cps.size();
  while (b < e && is_unicode_space(cps[b])) ++b;
  while (e > b && is_unicode_space(cps[e - 1])) --e;
  if (b == e) return false;
  bool negative = false;
  if (cps[b] == U'+' || cps[b] == U'-') {
    negative = cps[b] == U'-';
    ++b;
  }
  if (b == e) return false;
  // Accumulate as a negative number so that INT64_MIN is representable; a
  // number past 64 bits is read by its sign as the nearest end.
  constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
  std::int64_t acc = 0;
  bool beyond = false;
  for (std::size_t i = b; i < e; ++i) {
    int d = decimal_digit_value(cps[i]);
    // One non-digit anywhere, such as an inner blank or a second sign, rejects the whole text.
    if (d < 0) return false;
    // This test stops acc * 10 - d from going below kMin. For example, with acc =
    // -922337203685477580, d = 8 gives exactly INT64_MIN, while d = 9 exceeds the limit and sets
    // beyond.
    if (beyond || acc < (kMin + d) / 10) {
      beyond = true;
      continue;
    }
    acc = acc * 10 - d;
  }
  if (beyond) acc = kMin;
  // -kMin would overflow, so a positive value of 2^63 or more becomes INT64_MAX. For example,
  // "9223372036854775808" gives INT64_MAX.
  if (!negative) acc = acc == kMin ? std::numeric_limits<std::int64_t>::max() : -acc;
  out = acc;
  return true;
}

std::int64_t whole_number_value(const Json& v, std::string_view what) {
  auto fail = [&]() -> std::int64_t {
    throw std::runtime_error(std::string(what) + " 不是整数：" + v.dump());
  };
  switch (v.type()) {
    case Json::value_t::boolean:
      return v.get<bool>() ? 1 : 0;
    case Json::value_t::number_integer:
      return v.get<std::int64_t>();
    case Json::value_t::number_unsigned: {
      auto u = v.get<std::uint64_t>();
      constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
      // Unsigned values above INT64_MAX are clamped instead of wrapping negative.
      return u > static_cast<std::uint64_t>(kMax) ? kMax : static_cast<std::int64_t>(u);
    }
    case Json::value_t::number_float: {
      // A count too large for 64 bits means "all" by its size, or "none"
      // when negative: the nearest end of the range says the same.
      double d = std::trunc(v.get<double>());
      if (std::isnan(d)) return fail();
      // As a double this literal is exactly 2^63, so every d that passes both tests fits in
      // int64_t.
      if (d >= 9223372036854775807.0) return std::numeric_limits<std::int64_t>::max();
      if (d <= -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
      return static_cast<std::int64_t>(d);
    }
    case Json::value_t::string: {
      std::int64_t n = 0;
      if (parse_whole_number(v.get_ref<const std::string&>(), n)) return n;
      return fail();
    }
    default:
      // Values for which big_integer_digits yields digits are clamped by sign: a leading '-' gives
      // INT64_MIN, and anything else gives INT64_MAX.
      if (auto digits = big_integer_digits(v))
        return digits->front() == '-' ? std::numeric_limits<std::int64_t>::min()
                                      : std::numeric_limits<std::int64_t>::max();
      return fail();
  }
}

}  // namespace veilwright
