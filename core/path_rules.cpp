/*
 * Parses a path into an anchor, the spelling of its root, and its named components, then rebuilds
 * paths by joining components onto the anchor. Normalisation, common prefixes and relative paths
 * all work on these splits. Components compare exactly on POSIX and by Unicode case folding on
 * Windows, and no function here touches the file system.
 */
#include "core/path_rules.h"

#include <unicode/uchar.h>

#include "core/utf8.h"

namespace veilwright {

Platform native_platform() {
#ifdef _WIN32
  return Platform::Windows;
#else
  return Platform::Posix;
#endif
}

namespace {

bool is_sep(char c, Platform p) { return c == '/' || (p == Platform::Windows && c == '\\'); }

struct Split {
  std::string anchor;  // "/" on POSIX; "C:\" or "\\server\share\" on Windows; "" if relative
  std::vector<std::string> parts;
};

Split split_path(std::string_view path, Platform p) {
  Split s;
  std::size_t i = 0;
  if (p == Platform::Windows) {
    if (path.size() >= 2 && is_sep(path[0], p) && is_sep(path[1], p)) {
      // UNC: \\server\share
      std::size_t j = 2;
      std::string server, share;
      while (j < path.size() && !is_sep(path[j], p)) server += path[j++];
      while (j < path.size() && is_sep(path[j], p)) ++j;
      while (j < path.size() && !is_sep(path[j], p)) share += path[j++];
      // The anchor is rebuilt with backslashes, so "//srv/share/x" and "\\srv\share\x" give the
      // same anchor.
      s.anchor = "\\\\" + server + "\\" + share + "\\";
      i = j;
    } else if (path.size() >= 2 && path[1] == ':') {
      s.anchor = std::string(path.substr(0, 2));
      i = 2;
      // A bare "C:" stays two characters long, which marks it as drive-relative in
      // normalize_absolute.
      if (i < path.size() && is_sep(path[i], p)) s.anchor += "\\";
    } else if (!path.empty() && is_sep(path[0], p)) {
      s.anchor = "\\";
    }
  } else if (!path.empty() && path[0] == '/') {
    s.anchor = "/";
  }
  std::string cur;
  // The loop runs one past the end so that the last component is flushed. Empty names from
  // repeated separators are dropped, while "." and ".." stay for normalize_absolute.
  for (; i <= path.size(); ++i) {
    if (i == path.size() || is_sep(path[i], p)) {
      if (!cur.empty()) s.parts.push_back(cur);
      cur.clear();
    } else {
      cur += path[i];
    }
  }
  return s;
}

bool is_absolute(const Split& s, Platform p) {
  if (p == Platform::Posix) return s.anchor == "/";
  // On Windows only "C:\"-style and UNC anchors count as absolute; "\" and "C:" need the current
  // folder.
  return s.anchor.size() >= 3 || s.anchor.rfind("\\\\", 0) == 0;
}

std::string fold_case(std::string_view s) {
  std::u32string cps = utf8_to_u32(s);
  std::string out;
  // Each code point is folded on its own with ICU's default folding, so "ABC" and "abc" compare
  // equal.
  for (char32_t c : cps)
    append_utf8(out,
                static_cast<char32_t>(u_foldCase(static_cast<UChar32>(c), U_FOLD_CASE_DEFAULT)));
  return out;
}

bool same_component(std::string_view a, std::string_view b, Platform p) {
  if (p == Platform::Posix) return a == b;
  // The exact test comes first, so matching spellings skip folding.
  return a == b || fold_case(a) == fold_case(b);
}

std::string assemble(const std::string& anchor, const std::vector<std::string>& parts, Platform p) {
  const char sep = p == Platform::Windows ? '\\' : '/';
  std::string out = anchor;
  for (std::size_t k = 0; k < parts.size(); ++k) {
    // No separator goes after the anchor, because anchors such as "/" and "C:\" already end in
    // one.
    if (k > 0) out += sep;
    out += parts[k];
  }
  return out;
}

}  // namespace

std::string normalize_absolute(std::string_view path, std::string_view cwd, Platform p) {
  Split s = split_path(path, p);
  if (!is_absolute(s, p)) {
    Split base = split_path(cwd, p);
    // With cwd "D:\work", the rooted path "\x" becomes "D:\x".
    if (p == Platform::Windows && s.anchor == "\\") {
      // Rooted but driveless: the current drive's top folder.
      s.anchor = base.anchor.substr(0, 2) + "\\";
    } else if (p == Platform::Windows && s.anchor.size() == 2) {
      // Drive-relative "C:foo": taken against cwd when on the same drive.
      if (same_component(s.anchor, base.anchor.substr(0, 2), p)) {
        base.parts.insert(base.parts.end(), s.parts.begin(), s.parts.end());
        s.parts = base.parts;
      }
      // With cwd "D:\work", "D:foo" becomes "D:\work\foo", while "E:foo" becomes "E:\foo".
      s.anchor += "\\";
    } else {
      base.parts.insert(base.parts.end(), s.parts.begin(), s.parts.end());
      s.parts = base.parts;
      s.anchor = base.anchor;
    }
  }
  std::vector<std::string> out;
  for (auto& part : s.parts) {
    if (part == ".") continue;
    if (part == "..") {
      // A ".." at the top is dropped, so "/../a" becomes "/a".
      if (!out.empty()) out.pop_back();
      continue;
    }
    out.push_back(part);
  }
  return assemble(s.anchor, out, p);
}

std::optional<std::string> common_path(const std::vector<std::string>& paths, Platform p) {
  if (paths.empty()) return std::nullopt;
  Split first = split_path(paths[0], p);
  std::size_t n = first.parts.size();
  for (std::size_t k = 1; k < paths.size(); ++k) {
    Split other = split_path(paths[k], p);
    if (!same_component(first.anchor, other.anchor, p)) return std::nullopt;
    std::size_t m = 0;
    while (m < n && m < other.parts.size() && same_component(first.parts[m], other.parts[m], p))
      ++m;
    // n only shrinks, so one pass over the paths suffices: "/a/b/c" and "/a/b/d" share two
    // components and give "/a/b". A single path comes back whole.
    n = m;
  }
  first.parts.resize(n);
  return assemble(first.anchor, first.parts, p);
}

std::optional<std::string> relative_path(std::string_view path, std::string_view root, Platform p) {
  const Split to = split_path(path, p), from = split_path(root, p);
  if (!same_component(to.anchor, from.anchor, p)) return std::nullopt;
  std::size_t shared = 0;
  while (shared < to.parts.size() && shared < from.parts.size() &&
         same_component(to.parts[shared], from.parts[shared], p))
    ++shared;
  // shared never exceeds the root's component count, so the subtraction cannot wrap. With root
  // "/a/b/c" and path "/a/d", shared is 1, giving "../../d" on POSIX.
  std::vector<std::string> parts(from.parts.size() - shared, "..");
  parts.insert(parts.end(), to.parts.begin() + static_cast<std::ptrdiff_t>(shared), to.parts.end());
  if (parts.empty()) return ".";
  return assemble("", parts, p);
}

std::string relative_or_name(std::string_view path, std::string_view root, std::string_view cwd,
                             Platform p) {
  const std::string abs = normalize_absolute(path, cwd, p);
  if (auto rel = relative_path(abs, normalize_absolute(root, cwd, p), p)) return *rel;
  const Split s = split_path(abs, p);
  // A path with no components, such as a bare root, is returned as given.
  return s.parts.empty() ? std::string(path) : s.parts.back();
}

std::size_t root_length(std::string_view path, Platform p) {
  if (p == Platform::Posix) return !path.empty() && path[0] == '/' ? 1 : 0;
  if (path.size() >= 2 && is_sep(path[0], p) && is_sep(path[1], p)) {
    // \\server\share\: the root ends after two more names and their separators.
    std::size_t i = 2;
    // For "\\srv\share\x" the loop skips "srv", its separator, "share" and its separator, and
    // returns 12.
    for (int name = 0; name < 2; ++name) {
      while (i < path.size() && !is_sep(path[i], p)) ++i;
      while (i < path.size() && is_sep(path[i], p)) ++i;
    }
    return i;
  }
  // "C:\x" gives 3 and "C:x" gives 2.
  if (path.size() >= 2 && path[1] == ':') return path.size() >= 3 && is_sep(path[2], p) ? 3 : 2;
  return !path.empty() && is_sep(path[0], p) ? 1 : 0;
}

std::string join_path(std::string_view dir, std::string_view name, Platform p) {
  // An empty folder is the current one: the name alone, never a name at the
  // top of the file system.
  if (dir.empty()) return std::string(name);
  std::string out(dir);
  // A trailing separator is reused: "/" and "a" give "/a", not "//a".
  if (!is_sep(out.back(), p)) out += p == Platform::Windows ? '\\' : '/';
  out += name;
  return out;
}

}  // namespace veilwright
