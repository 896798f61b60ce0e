// Placeholder tokens and the two masking functions of rule_engine.h.
#include <algorithm>
#include <cctype>

#include "core/hashing.h"
#include "core/utf8.h"
#include "engine/rule_engine.h"

namespace veilwright {

namespace {

// The first code point of `s` as UTF-8, or "*" when `s` is empty.
std::string_view first_char_or_star(std::string_view s) {
  return s.empty() ? std::string_view("*") : first_codepoint(s);
}

}  // namespace

// Hashes the salt and "::" once; token copies this state, so the salt is not rehashed for each
// value.
SaltedTokens::SaltedTokens(std::string_view salt) : salted_(std::make_unique<Sha256Stream>()) {
  salted_->update(salt.data(), salt.size());
  salted_->update("::", 2);
}

SaltedTokens::~SaltedTokens() = default;

// Builds a fresh salted state per call; reusing one SaltedTokens avoids that when many values
// share a salt.
std::string stable_token(std::string_view value, std::string_view salt, std::string_view prefix) {
  return SaltedTokens(salt).token(value, prefix);
}

std::string SaltedTokens::token(std::string_view value, std::string_view prefix) const {
  std::unique_ptr<Sha256Stream> d = salted_->copy();
  d->update(value.data(), value.size());
  // The token is prefix, "_", then the first ten hex digits of SHA-256 over salt, "::" and value,
  // uppercased.
  std::string hex = d->hex_digest().substr(0, 10);
  for (char& c : hex) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  std::string out(prefix);
  out += '_';
  out += hex;
  return out;
}

std::string mask_text_keep(std::string_view text, long long keep_prefix, long long keep_suffix,
                           std::string_view mask_char) {
  if (text.empty()) return std::string(text);
  std::size_t n = codepoint_count(text);
  // Counts are in code points; negative keep counts act as zero, and when the kept parts reach the
  // whole length the text comes back unmasked.
  std::size_t kp = keep_prefix > 0 ? static_cast<std::size_t>(keep_prefix) : 0;
  std::size_t ks = keep_suffix > 0 ? static_cast<std::size_t>(keep_suffix) : 0;
  if (kp >= n || ks >= n || kp + ks >= n) return std::string(text);
  // Only the first code point of mask_char is used. Example: "13812345678" with keep 3 and 4 has n
  // = 11 and yields "138****5678".
  std::string_view mask = first_char_or_star(mask_char);
  std::size_t head_end = byte_offset_of_codepoint(text, kp);
  std::size_t tail_begin = byte_offset_of_codepoint(text, n - ks);
  std::string out;
  out.reserve(head_end + (n - kp - ks) * mask.size() + (text.size() - tail_begin));
  out.append(text.substr(0, head_end));
  for (std::size_t k = 0; k < n - kp - ks; ++k) out.append(mask);
  out.append(text.substr(tail_begin));
  return out;
}

std::string mask_digits_keep(std::string_view raw, long long keep_prefix, long long keep_suffix,
                             std::string_view mask_char) {
  // Masks the string decimal_digits_of returns rather than raw, so anything it leaves out is
  // absent from the result; when it is empty, raw comes back unchanged.
  const std::string digits = decimal_digits_of(raw);
  if (digits.empty()) return std::string(raw);
  return mask_text_keep(digits, keep_prefix, keep_suffix, mask_char);
}

}  // namespace veilwright
