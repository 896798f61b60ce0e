#include "core/values.h"

#include <cmath>
#include <limits>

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
      return !v.empty();
    default:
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
  // Accumulate as a negative number so that INT64_MIN is representable.
  std::int64_t acc = 0;
  for (std::size_t i = b; i < e; ++i) {
    int d = decimal_digit_value(cps[i]);
    if (d < 0) return false;
    if (acc < (std::numeric_limits<std::int64_t>::min() + d) / 10) return false;
    acc = acc * 10 - d;
  }
  if (!negative) {
    if (acc == std::numeric_limits<std::int64_t>::min()) return false;
    acc = -acc;
  }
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
      if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return fail();
      return static_cast<std::int64_t>(u);
    }
    case Json::value_t::number_float: {
      double d = std::trunc(v.get<double>());
      if (!std::isfinite(d) || d >= 9.2e18 || d <= -9.2e18) return fail();
      return static_cast<std::int64_t>(d);
    }
    case Json::value_t::string: {
      std::int64_t n = 0;
      if (parse_whole_number(v.get_ref<const std::string&>(), n)) return n;
      return fail();
    }
    default:
      return fail();
  }
}

}  // namespace veilwright
