#include "handlers/discovery.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unicode/uchar.h>

#include <algorithm>
#include <stdexcept>
#include <unordered_set>

#include "core/paths.h"
#include "core/utf8.h"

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
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return true;
  return size_is_too_big(static_cast<std::int64_t>(st.st_size), limit_mb);
}

namespace {

enum class Kind { Folder, FolderLink, RegularFile, Other };

Kind classify(const std::string& path, unsigned char d_type) {
  if (d_type == DT_DIR) return Kind::Folder;
  if (d_type == DT_REG) return Kind::RegularFile;
  if (d_type != DT_LNK && d_type != DT_UNKNOWN) return Kind::Other;
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return Kind::Other;
  bool link = false;
  if (d_type == DT_LNK) {
    link = true;
  } else {
    struct stat lst {};
    link = ::lstat(path.c_str(), &lst) == 0 && S_ISLNK(lst.st_mode);
  }
  if (S_ISDIR(st.st_mode)) return link ? Kind::FolderLink : Kind::Folder;
  if (S_ISREG(st.st_mode)) return Kind::RegularFile;
  return Kind::Other;
}

struct Walker {
  const std::unordered_set<std::string>& exts;
  const std::vector<std::string>& exclude_dirs;
  const std::vector<std::string>& exclusions;
  std::vector<std::string>& candidates;

  void take_if_enabled(const std::string& path) {
    if (exts.count(path_extension(path))) candidates.push_back(path);
  }

  // Iterative, so that a very deep tree cannot exhaust the stack.
  void walk(const std::string& top) {
    std::vector<std::string> pending{top};
    while (!pending.empty()) {
      std::string folder = std::move(pending.back());
      pending.pop_back();
      DIR* d = ::opendir(folder.c_str());
      if (!d) continue;
      std::vector<std::string> subfolders;
      std::vector<std::string> others;
      while (dirent* e = ::readdir(d)) {
        std::string_view name(e->d_name);
        if (name == "." || name == "..") continue;
        std::string path = join_path(folder, name, Platform::Posix);
        Kind k = classify(path, e->d_type);
        if (k == Kind::Folder || k == Kind::FolderLink) {
          if (std::find(exclude_dirs.begin(), exclude_dirs.end(), name) != exclude_dirs.end())
            continue;
          if (k == Kind::Folder) subfolders.push_back(std::move(path));
        } else if (k == Kind::RegularFile) {
          others.push_back(std::move(path));
        }
      }
      ::closedir(d);
      for (const auto& path : others)
        if (!excluded_by(path, exclusions)) take_if_enabled(path);
      for (auto it = subfolders.rbegin(); it != subfolders.rend(); ++it)
        pending.push_back(std::move(*it));
    }
  }
};

}  // namespace

std::pair<std::vector<std::string>, std::string> gather_files(
    const std::vector<std::string>& inputs, const Json& cfg) {
  const std::string cwd = current_folder();
  std::unordered_set<std::string> exts;
  for (const auto& e : config_text_list(cfg, "include_exts")) exts.insert(lower_text(e));
  const auto exclude_dirs = config_text_list(cfg, "exclude_dirs");
  const auto exclusions = lowered_exclusions(cfg);

  std::vector<std::string> roots, candidates;
  Walker walker{exts, exclude_dirs, exclusions, candidates};
  for (const auto& raw : inputs) {
    std::string abs = normalize_absolute(raw, cwd, Platform::Posix);
    struct stat st {};
    if (::stat(abs.c_str(), &st) != 0) continue;
    if (S_ISREG(st.st_mode)) {
      std::size_t slash = abs.find_last_of('/');
      roots.push_back(slash == 0 ? "/" : abs.substr(0, slash));
      walker.take_if_enabled(abs);
    } else if (S_ISDIR(st.st_mode)) {
      roots.push_back(abs);
      walker.walk(abs);
    }
  }

  std::string root = cwd;
  if (!roots.empty()) {
    auto common = common_path(roots, native_platform());
    if (!common) throw std::runtime_error("输入路径不在同一个驱动器上，无法确定共同的根目录");
    root = *common;
  }

  std::unordered_set<std::string> seen;
  std::vector<std::string> files;
  files.reserve(candidates.size());
  for (auto& c : candidates)
    if (seen.insert(c).second) files.push_back(std::move(c));
  return {std::move(files), root};
}

}  // namespace veilwright
