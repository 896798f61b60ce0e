// A regular expression written by the user (custom rules, allow-list
// patterns). These go through RE2, which matches in time linear in the text
// whatever the pattern, so no pattern a user writes can hang a run the way a
// backtracking pattern can. RE2's syntax has no look-around and no
// back-references; "\d", "\w" and "\b" are ASCII there.
//
// Immutable after construction; find and full_match may be called from any
// thread.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace veilwright {

class UserPattern {
 public:
  // Throws std::invalid_argument with RE2's description when the pattern
  // does not compile.
  explicit UserPattern(const std::string& source);
  ~UserPattern();
  UserPattern(const UserPattern&) = delete;
  UserPattern& operator=(const UserPattern&) = delete;
  UserPattern(UserPattern&&) noexcept;

  // The leftmost-first match that starts at byte offset `pos` or later in
  // `text` (valid UTF-8); its byte span goes to begin/end. Look-behind
  // context before `pos` is honoured ("\b" at `pos` sees the previous byte).
  bool find(std::string_view text, std::size_t pos, std::size_t& begin, std::size_t& end) const;

  // Whether the whole of `text` matches.
  bool full_match(std::string_view text) const;

  // Whether the pattern can match an empty stretch of text: the empty text
  // itself, or an empty match at some position of a few probe texts
  // (letters, digits, blanks, Chinese, line breaks) that exercise the
  // anchors and word boundaries.
  bool matches_empty() const;

  // Whether the pattern can match a single byte of a multi-byte character
  // ("\C"), which would split characters in the texts it replaces.
  bool matches_partial_characters() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  bool byte_escape_ = false;
};

}  // namespace veilwright
