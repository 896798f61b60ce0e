/*
 * Turns entry names inside a message into position labels, and lists a package's entry names. The
 * names come from opening the package with the smallest limits, so only its directory is read.
 */
#include "handlers/ooxml/entry_label.h"

#include "core/utf8.h"
#include "handlers/ooxml/package.h"

namespace veilwright {

std::string entry_label(std::size_t index) { return "第 " + std::to_string(index + 1) + " 个条目"; }

std::string without_entry_names(std::string_view message, const std::vector<std::string>& names) {
  const std::string folded = ascii_lower(message);
  std::vector<std::string> keys;
  keys.reserve(names.size());
  for (const std::string& n : names) keys.push_back(ascii_lower(n));
  std::string out;
  std::size_t i = 0;
  while (i < message.size()) {
    // best == names.size() means no match; only a strictly longer key replaces the current one. An
    // empty name never matches, and of two names that fold alike the first index wins.
    std::size_t best = names.size(), best_len = 0;
    for (std::size_t k = 0; k < keys.size(); ++k) {
      const std::string& key = keys[k];
      if (key.size() > best_len && folded.compare(i, key.size(), key) == 0) {
        best = k;
        best_len = key.size();
      }
    }
    if (best == names.size()) {
      // The byte copied is from the original message, so unmatched text keeps its letter case.
      out += message[i++];
      continue;
    }
    // Skipping past the matched length keeps the inserted label out of later matching.
    out += entry_label(best);
    i += best_len;
  }
  return out;
}

std::vector<std::string> package_entry_names(std::string_view bytes) {
  try {
    // Only the directory is read; the caps on inflating do not matter.
    return OoxmlPackage(PackageBytes{bytes}, package_limits_for(1)).entry_names();
  } catch (const std::exception&) {
    // Any failure to open gives no names, so without_entry_names then returns the message
    // unchanged.
    return {};
  }
}

}  // namespace veilwright
