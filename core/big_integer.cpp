#include "core/big_integer.h"

#include <cstdint>

namespace veilwright {

namespace {

// The subtype that marks a binary value as a wide whole number ("VW").
constexpr std::uint64_t kBigIntegerSubtype = 0x5657;

}  // namespace

Json big_integer(std::string_view digits) {
  return Json::binary(std::vector<std::uint8_t>(digits.begin(), digits.end()), kBigIntegerSubtype);
}

std::optional<std::string> big_integer_digits(const Json& v) {
  if (!v.is_binary()) return std::nullopt;
  const auto& bytes = v.get_binary();
  if (!bytes.has_subtype() || bytes.subtype() != kBigIntegerSubtype) return std::nullopt;
  return std::string(bytes.begin(), bytes.end());
}

bool is_wide_integer_lexeme(std::string_view lexeme) {
  // The reader hands over as fractional only what it could not keep whole:
  // a lexeme of digits alone reached it past 64 bits.
  if (lexeme.empty()) return false;
  std::size_t i = lexeme.front() == '-' ? 1 : 0;
  if (i == lexeme.size()) return false;
  for (; i < lexeme.size(); ++i)
    if (lexeme[i] < '0' || lexeme[i] > '9') return false;
  return true;
}

}  // namespace veilwright
