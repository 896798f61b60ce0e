/*
 * Wraps a compiled RE2 expression behind a private Impl so RE2's header stays out of the
 * interface. The constructor compiles with UTF-8 encoding, no error logging and a raised memory
 * budget, and throws when compiling fails. Separately, it scans the source text for the "\C"
 * escape. find and full_match run the compiled expression, and matches_empty probes it for
 * zero-length matches.
 */
#include "engine/user_pattern.h"

#include <re2/re2.h>

#include <stdexcept>

namespace veilwright {

struct UserPattern::Impl {
  explicit Impl(const std::string& source, const RE2::Options& options) : re(source, options) {}
  RE2 re;
};

namespace {

RE2::Options user_options() {
  RE2::Options o;
  o.set_encoding(RE2::Options::EncodingUTF8);
  o.set_log_errors(false);
  // Room for large alternations of names; RE2 still refuses patterns whose
  // program would not fit instead of growing without bound.
  o.set_max_mem(64 << 20);
  return o;
}

// Whether the source holds the one-byte escape "\C" outside a quoted
// stretch ("\Q ... \E", where it is literal text).
bool has_byte_escape(std::string_view source) {
  // A backslash and the character it escapes are stepped over together, so an escaped backslash
  // followed by C is not read as "\C".
  for (std::size_t i = 0; i + 1 < source.size(); ++i) {
    if (source[i] != '\\') continue;
    const char next = source[i + 1];
    if (next == 'C') return true;
    if (next == 'Q') {
      const std::size_t end = source.find("\\E", i + 2);
      if (end == std::string_view::npos) return false;
      // i moves to the backslash of "\E"; the ++i below and the loop's own step then pass both of
      // its characters.
      i = end;
    }
    ++i;  // the escaped character
  }
  return false;
}

}  // namespace

UserPattern::UserPattern(const std::string& source)
    : impl_(std::make_unique<Impl>(source, user_options())), byte_escape_(has_byte_escape(source)) {
  if (!impl_->re.ok()) throw std::invalid_argument(impl_->re.error());
}

bool UserPattern::matches_partial_characters() const { return byte_escape_; }

UserPattern::~UserPattern() = default;

UserPattern::UserPattern(UserPattern&&) noexcept = default;

bool UserPattern::find(std::string_view text, std::size_t pos, std::size_t& begin,
                       std::size_t& end) const {
  if (pos > text.size()) return false;
  // The subject is the whole text, not the tail from pos, so anchors and "\b" at pos see the bytes
  // before it.
  re2::StringPiece subject(text.data(), text.size());
  re2::StringPiece m;
  if (!impl_->re.Match(subject, pos, text.size(), RE2::UNANCHORED, &m, 1)) return false;
  begin = static_cast<std::size_t>(m.data() - text.data());
  end = begin + m.size();
  return true;
}

bool UserPattern::full_match(std::string_view text) const {
  return RE2::FullMatch(re2::StringPiece(text.data(), text.size()), impl_->re);
}

bool UserPattern::matches_empty() const {
  if (full_match("")) return true;
  static const char* const kProbes[] = {"a", "1 a_b", "Ab-9.", "\xE4\xB8\xAD\xE6\x96\x87 x",
                                        "x\ny\r\n"};
  for (const char* probe : kProbes) {
    std::string_view text(probe);
    re2::StringPiece subject(text.data(), text.size());
    for (std::size_t pos = 0; pos <= text.size(); ++pos) {
      // Continuation bytes (10xxxxxx) are skipped, so attempts start only at character boundaries
      // and at the very end.
      if (pos < text.size() && (static_cast<unsigned char>(text[pos]) & 0xC0) == 0x80) continue;
      re2::StringPiece m;
      // For example, "\b" fails full_match on the empty text but matches empty at pos 0 of "a".
      if (impl_->re.Match(subject, pos, text.size(), RE2::ANCHOR_START, &m, 1) && m.empty())
        return true;
    }
  }
  return false;
}

}  // namespace veilwright
