#include "engine/custom_prefilter.h"

#include <re2/filtered_re2.h>

#include <cstring>
#include <stdexcept>

#include "engine/scan_util.h"

namespace veilwright {

struct CustomPrefilter::Impl {
  re2::FilteredRE2 filter{3};  // literals shorter than three bytes filter too little
  std::vector<std::string> atoms;
  std::size_t count = 0;
};

CustomPrefilter::CustomPrefilter(const std::vector<std::string>& patterns)
    : impl_(std::make_unique<Impl>()) {
  impl_->count = patterns.size();
  if (patterns.empty()) return;
  RE2::Options options;
  options.set_encoding(RE2::Options::EncodingUTF8);
  options.set_log_errors(false);
  for (const std::string& p : patterns) {
    int id = 0;
    if (impl_->filter.Add(p, options, &id) != RE2::NoError)
      throw std::invalid_argument("pattern does not compile: " + p);
  }
  impl_->filter.Compile(&impl_->atoms);
}

CustomPrefilter::~CustomPrefilter() = default;

namespace {

// How common a byte is in ordinary text (higher: rarer). A literal is looked
// for by its rarest byte, so that memchr stops seldom.
int rarity(unsigned char c) {
  static const std::string_view kCommonFirst = " etaoinsrhldcumfpgwybvkxjqz";
  if (c >= 'a' && c <= 'z') return 10 + static_cast<int>(kCommonFirst.find(static_cast<char>(c)));
  if (c == ' ' || c == '.' || c == ',' || c == '\n') return 0;
  if (c >= '0' && c <= '9') return 20;
  return 30;
}

bool equal_caseless(std::string_view text, std::string_view lower_ascii) {
  for (std::size_t i = 0; i < lower_ascii.size(); ++i) {
    auto b = static_cast<unsigned char>(text[i]);
    if (static_cast<unsigned>(b - 'A') < 26u) b |= 0x20;
    if (b != static_cast<unsigned char>(lower_ascii[i])) return false;
  }
  return true;
}

}  // namespace

bool contains_caseless(std::string_view text, std::string_view lower_ascii) {
  const std::size_t n = lower_ascii.size();
  if (n == 0) return true;
  if (n > text.size()) return false;
  std::size_t r = 0;
  for (std::size_t i = 1; i < n; ++i)
    if (rarity(static_cast<unsigned char>(lower_ascii[i])) >
        rarity(static_cast<unsigned char>(lower_ascii[r])))
      r = i;
  const char lo = lower_ascii[r];
  const char up = lo >= 'a' && lo <= 'z' ? static_cast<char>(lo - ('a' - 'A')) : lo;
  TwoByteCursor cursor(text, lo, up);
  for (std::size_t p = cursor.next(r); p != kNotFound; p = cursor.next(p + 1)) {
    std::size_t start = p - r;
    if (start + n > text.size()) return false;
    if (equal_caseless(text.substr(start, n), lower_ascii)) return true;
  }
  return false;
}

std::vector<bool> CustomPrefilter::candidates(std::string_view text) const {
  std::vector<bool> out(impl_->count, false);
  if (impl_->count == 0) return out;
  // The Kelvin sign and the long s match k and s when case is ignored; a
  // text holding one counts every literal with that letter as present.
  bool has_kelvin = text.find("\xE2\x84\xAA") != std::string_view::npos;
  bool has_long_s = text.find("\xC5\xBF") != std::string_view::npos;
  std::vector<int> present;
  for (std::size_t a = 0; a < impl_->atoms.size(); ++a) {
    const std::string& atom = impl_->atoms[a];
    // Other letters with case would need full Unicode folding: a literal
    // outside ASCII counts as present rather than miss a match.
    bool ascii = true;
    for (unsigned char c : atom) ascii = ascii && c < 0x80;
    bool found = !ascii || (has_kelvin && atom.find('k') != std::string::npos) ||
                 (has_long_s && atom.find('s') != std::string::npos) ||
                 contains_caseless(text, atom);
    if (found) present.push_back(static_cast<int>(a));
  }
  std::vector<int> ids;
  impl_->filter.AllPotentials(present, &ids);
  for (int id : ids) out[static_cast<std::size_t>(id)] = true;
  return out;
}

}  // namespace veilwright
