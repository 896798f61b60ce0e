// A quick test of which custom rules can match a text at all, so that a
// rule whose required literal ("corp.example" in "[a-z]+\.corp\.example")
// does not occur in the text costs one substring search instead of a full
// expression scan. RE2 works out each pattern's required literals (atoms, in
// lower case); the text is searched for them ignoring ASCII case. A pattern
// with no usable literal is always scanned.
//
// Immutable after construction; candidates may be called from any thread.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace veilwright {

class CustomPrefilter {
 public:
  // One entry per custom rule, in rule order. Throws std::invalid_argument
  // for a pattern RE2 refuses (the rules are checked before this is built).
  explicit CustomPrefilter(const std::vector<std::string>& patterns);
  ~CustomPrefilter();
  CustomPrefilter(const CustomPrefilter&) = delete;
  CustomPrefilter& operator=(const CustomPrefilter&) = delete;

  // For each rule, whether it may match somewhere in `text` (valid UTF-8).
  // False only when a literal every match needs is absent.
  std::vector<bool> candidates(std::string_view text) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Whether `text` holds `lower_ascii` (ASCII, lower case) with its letters
// in any case.
bool contains_caseless(std::string_view text, std::string_view lower_ascii);

}  // namespace veilwright
