#include "handlers/discovery.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <unordered_set>

#include "core/folder_fd.h"
#include "core/input_root.h"
#include "core/paths.h"
#include "core/platform/files.h"
#include "core/platform/folder_listing.h"
#include "core/system_error.h"
#include "core/utf8.h"
#include "handlers/image/ocr_settings.h"

namespace veilwright {

std::string lower_text(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  std::size_t i = 0;
  while (i < s.size()) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      out += static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
      ++i;
      continue;
    }
    std::size_t start = i;
    char32_t cp = next_codepoint(s, i);
    if (i > s.size()) {  // truncated sequence at the end: keep the bytes
      out.append(s.substr(start));
      break;
    }
    if (cp == 0x130) {
      out += "i\xCC\x87";  // full lower-case mapping of I with dot above
      continue;
    }
    append_utf8(out, static_cast<char32_t>(u_tolower(static_cast<UChar32>(cp))));
  }
  return out;
}

std::vector<std::string> config_text_list(const Json& cfg, const char* key) {
  std::vector<std::string> out;
  auto it = cfg.find(key);
  if (it == cfg.end() || it->is_null()) return out;
  if (!it->is_array()) throw std::runtime_error(std::string("配置项 ") + key + " 必须是文本列表");
  for (const auto& e : *it) {
    if (!e.is_string())
      throw std::runtime_error(std::string("配置项 ") + key + " 的每一项都必须是文本");
    out.push_back(e.get<std::string>());
  }
  return out;
}

std::string path_extension(std::string_view path) {
  std::size_t slash = path.find_last_of(native_platform() == Platform::Windows ? "/\\" : "/");
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return "";
  bool has_other = false;
  for (std::size_t k = 0; k < dot; ++k) has_other |= name[k] != '.';
  if (!has_other) return "";
  return lower_text(name.substr(dot));
}

std::vector<std::string> lowered_exclusions(const Json& cfg) {
  auto entries = config_text_list(cfg, "exclude_paths_contains");
  for (auto& e : entries) e = lower_text(e);
  return entries;
}

bool excluded_by(std::string_view path, const std::vector<std::string>& lowered) {
  if (lowered.empty()) return false;
  std::string p(path);
  std::replace(p.begin(), p.end(), '\\', '/');
  p = lower_text(p);
  for (const auto& e : lowered)
    if (p.find(e) != std::string::npos) return true;
  return false;
}

bool should_exclude(std::string_view path, const Json& cfg) {
  return excluded_by(path, lowered_exclusions(cfg));
}

bool size_is_too_big(std::int64_t size, std::int64_t limit_mb) {
  if (size < 0) return true;
  // Compare in long double so that a huge limit cannot overflow.
  return static_cast<long double>(size) > static_cast<long double>(limit_mb) * 1024.0L * 1024.0L;
}

bool is_too_big(const std::string& path, std::int64_t limit_mb) {
  platform::FileStatus st;
  if (!platform::status_of_path(path, st)) return true;
  return size_is_too_big(st.size, limit_mb);
}

namespace {

enum class Kind { Folder, FolderLink, RegularFile, BrokenLink, Other };

// What the entry `name` of the open folder `dir` is, links followed. A link
// that leads nowhere (dangling, or a loop) is kept apart so that it can be
// listed: the run records it as unreadable instead of passing over it.
Kind classify(int dir, const std::string& name, platform::EntryHint hint) {
  using platform::EntryHint;
  if (hint == EntryHint::folder) return Kind::Folder;
  if (hint == EntryHint::regular) return Kind::RegularFile;
  if (hint != EntryHint::link && hint != EntryHint::unknown) return Kind::Other;
  const bool link = hint == EntryHint::link || is_link_at(dir, name);
  platform::FileStatus st;
  if (!platform::status_at(dir, name, true, st)) return link ? Kind::BrokenLink : Kind::Other;
  if (st.kind == platform::FileKind::folder) return link ? Kind::FolderLink : Kind::Folder;
  if (st.kind == platform::FileKind::regular) return Kind::RegularFile;
  return Kind::Other;  // FIFOs, sockets and devices block or never end when read
}

struct Walker {
  const std::unordered_set<std::string>& exts;
  const std::vector<std::string>& exclude_dirs;
  const std::vector<std::string>& exclusions;
  FileList& files;
  std::vector<UnreadableDir>& unreadable;

  void take_if_enabled(const std::string& folder, const std::string& anchor,
                       std::string_view name) {
    if (exts.count(path_extension(name))) files.add(folder, anchor, name);
  }

  // Opens the folder `rel` below the input folder `top` one level at a time
  // without following links, so a folder swapped for a link during the walk
  // is not entered. Records the folder as unreadable on failure.
  UniqueFd open_walked(const std::string& top, const std::string& rel, const std::string& shown) {
    UniqueFd dir = open_folder(top, false);
    for (std::string_view comp : path_components(rel)) {
      if (!dir.valid()) break;
      dir = open_subfolder_nofollow(dir.get(), std::string(comp), false);
    }
    if (!dir.valid())
      unreadable.push_back(
          {shown, errno == ELOOP ? "文件夹已被替换为符号链接" : system_error_zh(errno)});
    return dir;
  }

  // Iterative, so that a very deep tree cannot exhaust the stack.
  void walk(const std::string& top) {
    // (path as listed, path relative to `top`)
    std::vector<std::pair<std::string, std::string>> pending{{top, ""}};
    while (!pending.empty()) {
      auto [folder, rel] = std::move(pending.back());
      pending.pop_back();
      UniqueFd fd = open_walked(top, rel, folder);
      if (!fd.valid()) continue;
      // The listing owns a second descriptor; `fd` stays for the look-ups.
      const int dir_fd = fd.get();
      auto listing = platform::FolderListing::open(platform::duplicate(dir_fd));
      if (!listing) {
        unreadable.push_back({folder, system_error_zh(errno)});
        continue;
      }
      std::vector<std::pair<std::string, std::string>> subfolders;
      std::vector<std::string> names;  // of the files, kept until the listing is done
      platform::FolderEntry e;
      for (;;) {
        if (!listing->next(e)) {
          if (errno != 0) unreadable.push_back({folder, system_error_zh(errno)});
          break;
        }
        std::string_view name(e.name);
        Kind k = classify(dir_fd, e.name, e.hint);
        if (k == Kind::Folder || k == Kind::FolderLink) {
          if (std::find(exclude_dirs.begin(), exclude_dirs.end(), name) != exclude_dirs.end())
            continue;
          if (k == Kind::Folder)
            subfolders.emplace_back(
                join_path(folder, name, native_platform()),
                rel.empty() ? std::string(name) : rel + "/" + std::string(name));
        } else if (k == Kind::RegularFile || k == Kind::BrokenLink) {
          names.emplace_back(name);
        }
      }
      listing.reset();
      for (const auto& name : names)
        if (exclusions.empty() ||
            !excluded_by(join_path(folder, name, native_platform()), exclusions))
          take_if_enabled(folder, top, name);
      for (auto it = subfolders.rbegin(); it != subfolders.rend(); ++it)
        pending.push_back(std::move(*it));
    }
  }
};

}  // namespace

std::string FileList::path(std::size_t i) const {
  return join_path(folder(i), name(i), native_platform());
}

const std::string& FileList::anchor(std::size_t i) const {
  return anchors_[folders_[entries_[i].folder].anchor];
}

void FileList::add(const std::string& folder_path, const std::string& anchor,
                   std::string_view name) {
  if (name.size() > UINT16_MAX) throw std::runtime_error("文件名过长：" + folder_path);
  if (folders_.empty() || folders_.back().path != folder_path ||
      anchors_[folders_.back().anchor] != anchor) {
    // Few inputs, so few anchors.
    std::size_t index = std::find(anchors_.begin(), anchors_.end(), anchor) - anchors_.begin();
    if (index == anchors_.size()) anchors_.push_back(anchor);
    folders_.push_back({folder_path, static_cast<std::uint32_t>(index)});
  }
  entries_.push_back({names_.size(), static_cast<std::uint32_t>(folders_.size() - 1),
                      static_cast<std::uint16_t>(name.size())});
  names_.append(name);
}

void FileList::drop_repeats() {
  // By the hash of each path, then by the paths themselves within a hash:
  // 16 bytes a file for the while, instead of a set of every path.
  std::vector<std::pair<std::size_t, std::size_t>> keyed(entries_.size());
  for (std::size_t i = 0; i < entries_.size(); ++i)
    keyed[i] = {std::hash<std::string>{}(path(i)), i};
  std::sort(keyed.begin(), keyed.end());
  std::vector<bool> repeated(entries_.size(), false);
  for (std::size_t g = 0; g < keyed.size();) {
    std::size_t end = g + 1;
    while (end < keyed.size() && keyed[end].first == keyed[g].first) ++end;
    for (std::size_t j = g + 1; j < end; ++j) {
      const std::string p = path(keyed[j].second);
      for (std::size_t k = g; k < j && !repeated[keyed[j].second]; ++k)
        if (!repeated[keyed[k].second] && path(keyed[k].second) == p)
          repeated[keyed[j].second] = true;
    }
    g = end;
  }
  std::size_t kept = 0;
  for (std::size_t i = 0; i < entries_.size(); ++i)
    if (!repeated[i]) entries_[kept++] = entries_[i];
  entries_.resize(kept);
  entries_.shrink_to_fit();
}

Discovered discover_files(const std::vector<std::string>& inputs, const Json& cfg) {
  const std::string cwd = current_folder();
  std::unordered_set<std::string> exts;
  for (const auto& e : config_text_list(cfg, "include_exts")) exts.insert(lower_text(e));
  // Pictures are read by recognition only, and found only when it is on.
  if (ocr_enabled(cfg))
    for (const char* e : PICTURE_EXTENSIONS) exts.insert(e);
  const auto exclude_dirs = config_text_list(cfg, "exclude_dirs");
  const auto exclusions = lowered_exclusions(cfg);

  Discovered out;
  std::vector<std::string> roots;
  Walker walker{exts, exclude_dirs, exclusions, out.files, out.unreadable_dirs};
  for (const auto& raw : inputs) {
    std::string abs = normalize_absolute(raw, cwd, native_platform());
    // The input root and discovery follow one rule for what an input adds.
    std::optional<std::string> folder = input_root_folder(abs);
    if (!folder) continue;
    roots.push_back(*folder);
    if (*folder == abs) {
      walker.walk(abs);
    } else {
      walker.take_if_enabled(
          *folder, "",
          std::string_view(abs).substr(abs.find_last_of(platform::path_separators()) + 1));
    }
  }
  // One input cannot list a file twice: each folder is entered once.
  if (inputs.size() > 1) out.files.drop_repeats();

  out.root = input_root_of(roots, cwd, native_platform());
  return out;
}

std::pair<std::vector<std::string>, std::string> gather_files(
    const std::vector<std::string>& inputs, const Json& cfg, DiscoveryNotes* notes) {
  Discovered found = discover_files(inputs, cfg);
  std::vector<std::string> files;
  files.reserve(found.files.size());
  for (std::size_t i = 0; i < found.files.size(); ++i) files.push_back(found.files.path(i));
  if (notes) {
    *notes = DiscoveryNotes{std::move(found.unreadable_dirs), {}};
    for (std::size_t i = 0; i < found.files.size(); ++i)
      notes->anchors.push_back(found.files.anchor(i));
  }
  return {std::move(files), std::move(found.root)};
}

}  // namespace veilwright
