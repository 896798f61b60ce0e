// Small byte-level helpers for the hand-written scanners. Every function
// expects valid UTF-8 (detect validates each text once) and byte offsets that
// lie on character boundaries.
#pragma once

#include <cstddef>
#include <cstring>
#include <string_view>

#include "core/utf8.h"
#include "engine/char_classes.h"

namespace veilwright {

constexpr std::size_t kNotFound = std::string_view::npos;

// The code point at byte offset `i`; `next` receives the offset after it.
inline char32_t decode_at(std::string_view s, std::size_t i, std::size_t& next) {
  next = i;
  return next_codepoint(s, next);
}

// White space as "\s" means it, with an ASCII fast path.
inline bool is_space_char(char32_t c) {
  if (c < 0x80) return (c >= 0x09 && c <= 0x0D) || (c >= 0x1C && c <= 0x20);
  return is_unicode_space(c);
}

// The first occurrence of byte `b` at or after `pos`, or kNotFound.
inline std::size_t find_byte(std::string_view s, std::size_t pos, char b) {
  if (pos >= s.size()) return kNotFound;
  const void* p = std::memchr(s.data() + pos, b, s.size() - pos);
  return p ? static_cast<const char*>(p) - s.data() : kNotFound;
}

// Finds a literal by looking for one of its bytes that ordinary text rarely
// holds (memchr runs far faster than a general substring search), then
// comparing the whole literal around each hit.
class LiteralFinder {
 public:
  LiteralFinder(std::string_view literal, std::size_t rare_index)
      : literal_(literal), rare_index_(rare_index) {}

  // The first occurrence starting at or after `pos`, or kNotFound.
  std::size_t find(std::string_view s, std::size_t pos) const {
    const std::size_t n = literal_.size();
    while (pos + n <= s.size()) {
      std::size_t hit = find_byte(s, pos + rare_index_, literal_[rare_index_]);
      if (hit == kNotFound || hit - rare_index_ + n > s.size()) return kNotFound;
      std::size_t start = hit - rare_index_;
      if (std::memcmp(s.data() + start, literal_.data(), n) == 0) return start;
      pos = start + 1;
    }
    return kNotFound;
  }

  std::size_t size() const { return literal_.size(); }

 private:
  std::string_view literal_;
  std::size_t rare_index_;
};

// Walks the occurrences of two bytes in ascending order (e.g. ':' and '='),
// with one memchr cursor per byte.
class TwoByteCursor {
 public:
  TwoByteCursor(std::string_view s, char a, char b) : s_(s), a_(a), b_(b) {
    next_a_ = find_byte(s_, 0, a_);
    next_b_ = find_byte(s_, 0, b_);
  }

  // The next occurrence at or after `pos`, or kNotFound.
  std::size_t next(std::size_t pos) {
    if (next_a_ != kNotFound && next_a_ < pos) next_a_ = find_byte(s_, pos, a_);
    if (next_b_ != kNotFound && next_b_ < pos) next_b_ = find_byte(s_, pos, b_);
    return next_a_ < next_b_ ? next_a_ : next_b_;
  }

 private:
  std::string_view s_;
  char a_, b_;
  std::size_t next_a_, next_b_;
};

}  // namespace veilwright
