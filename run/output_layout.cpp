/*
 * Maps a file's relative path to where its redacted copy goes below the output folder, and tests
 * whether a relative path stays below that folder.
 */
#include "run/output_layout.h"

namespace veilwright {

std::string output_relpath(std::string_view rel, std::string_view mode) {
  std::string r(rel);
  for (char& c : r)
    if (c == '\\') c = '/';
  return mode == "mirror" ? r : "redacted/" + r;
}

std::string build_output_path(std::string_view out_dir, std::string_view rel,
                              std::string_view mode) {
  std::string out(out_dir);
  if (out.empty() || out.back() != '/') out += '/';
  if (mode != "mirror") out += "redacted/";
  out += rel;
  return out;
}

bool is_contained_relpath(std::string_view rel) {
  if (rel.empty() || rel.front() == '/') return false;
  std::size_t start = 0;
  // The <= lets a trailing '/' produce a last empty part, so "a/" is refused, as is "a//b" through
  // its empty middle part.
  while (start <= rel.size()) {
    std::size_t end = rel.find('/', start);
    if (end == std::string_view::npos) end = rel.size();
    std::string_view part = rel.substr(start, end - start);
    if (part.empty() || part == "." || part == "..") return false;
    start = end + 1;
  }
  return true;
}

}  // namespace veilwright
