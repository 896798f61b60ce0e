#include "run/path_claims.h"

#include <algorithm>
#include <map>
#include <vector>

#include "core/name_text.h"
#include "core/path_rules.h"
#include "core/paths.h"
#include "run/handler_table.h"

namespace veilwright {

namespace {

std::string slashed(std::string rel) {
  std::replace(rel.begin(), rel.end(), '\\', '/');
  return rel;
}

// Whether `s` holds a byte that can make its shown form differ from it.
bool may_show_otherwise(std::string_view s) {
  return std::any_of(s.begin(), s.end(),
                     [](char c) { return c == '\\' || static_cast<unsigned char>(c) >= 0x80; });
}

}  // namespace

PathClaims::PathClaims(const FileList& files, const std::string& root, bool copies, bool ocr) {
  // Names the records may show otherwise than their bytes: only those can
  // meet another name in the records. Each member of a group of names shown
  // alike is kept with whether it shows as itself.
  std::map<std::string, std::vector<std::pair<std::size_t, bool>>> shown;
  // Copies that land where another file's copy may: a copy whose name gains
  // a suffix, and a path whose "\" becomes a folder.
  std::map<std::string, std::vector<std::size_t>> claimed;
  // Whether a file is in the first map, or the second, already.
  std::vector<bool> in_shown(files.size(), false), in_claimed(files.size(), false);
  for (std::size_t i = 0; i < files.size(); ++i) {
    const bool odd = may_show_otherwise(files.name(i)) || may_show_otherwise(files.folder(i));
    const HandlerRow* row = copies ? handler_for_file(path_extension(files.name(i)), ocr) : nullptr;
    const bool suffixed = row && !row->copy_suffix.empty();
    if (!odd && !suffixed) continue;
    const std::string r = relpath_safe(files.path(i), root);
    const std::string text = name_text(slashed(r));
    if (text != r) {
      shown[text].push_back({i, false});
      in_shown[i] = true;
    }
    if (row && (suffixed || r.find('\\') != std::string::npos)) {
      claimed[slashed(r) + std::string(row->copy_suffix)].push_back(i);
      in_claimed[i] = true;
    }
  }
  // Every other file: does it show like, or copy onto, one of those?
  if (!shown.empty() || !claimed.empty())
    for (std::size_t i = 0; i < files.size(); ++i) {
      if (in_shown[i] && in_claimed[i]) continue;
      const std::string r = relpath_safe(files.path(i), root);
      if (!in_shown[i])
        if (auto s = shown.find(r); s != shown.end()) s->second.push_back({i, true});
      if (!copies || in_claimed[i]) continue;
      const HandlerRow* row = handler_for_file(path_extension(files.name(i)), ocr);
      if (!row) continue;
      if (auto c = claimed.find(r + std::string(row->copy_suffix)); c != claimed.end())
        c->second.push_back(i);
    }
  for (const auto& [text, group] : shown) {
    if (group.size() < 2) continue;
    for (const auto& [i, as_itself] : group)
      if (!as_itself) escaped_.insert(i);
  }
  for (const auto& [copy, group] : claimed) {
    if (group.size() < 2) continue;
    const std::size_t first = *std::min_element(group.begin(), group.end());
    const std::string r = relpath_safe(files.path(first), root);
    const std::string owner = shows_escaped(first) ? escaped_name_text(r) : name_text(slashed(r));
    const HandlerRow* row = handler_for_file(path_extension(files.name(first)), ocr);
    const std::string reason = "副本路径与 " + owner + " 的" +
                               (row && !row->copy_suffix.empty() ? "文本副本" : "副本") + "相同";
    for (std::size_t i : group)
      if (i != first) refusals_.emplace(i, reason);
  }
}

const std::string* PathClaims::copy_refusal(std::size_t i) const {
  auto it = refusals_.find(i);
  return it == refusals_.end() ? nullptr : &it->second;
}

}  // namespace veilwright
