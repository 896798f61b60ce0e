// Path rules that differ by platform, as pure functions of the platform so
// that the Windows rules can be tested on any machine: normalisation,
// splitting into components, comparison of components, and the common folder
// of several paths.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace veilwright {

enum class Platform { Posix, Windows };

Platform native_platform();

// The path made absolute against `cwd` and normalised: separators turned into
// the platform's own, repeated separators, "." and ".." removed, no trailing
// separator (except for a root such as "/" or "C:\"). Links are not resolved.
std::string normalize_absolute(std::string_view path, std::string_view cwd, Platform p);

// The longest leading run of whole components shared by all `paths`
// (absolute and normalised), spelled as in the first path. Components compare
// exactly on POSIX and without regard to letter case on Windows. nullopt when
// there is none (paths on different Windows drives or shares) or `paths` is
// empty.
std::optional<std::string> common_path(const std::vector<std::string>& paths, Platform p);

// `path` relative to `root` (both absolute and normalised), written with the
// platform's separator: ".." for each folder of `root` that `path` lies
// outside of, "." when both are the same. Components compare as in
// common_path. nullopt when no relative path leads there: on Windows from
// one drive or share to another.
std::optional<std::string> relative_path(std::string_view path, std::string_view root, Platform p);

// `path` relative to `root`, both made absolute against `cwd` first; the
// last component of `path` when no relative path leads there (another
// drive).
std::string relative_or_name(std::string_view path, std::string_view root, std::string_view cwd,
                             Platform p);

// The length of the root that starts `path`: "/" on POSIX; "C:", "C:",
// "" or "\server\share" on Windows; 0 for a relative path.
std::size_t root_length(std::string_view path, Platform p);

// `dir` joined with `name` by the platform's separator (none added when `dir`
// ends in one); `name` alone when `dir` is empty, the current folder.
std::string join_path(std::string_view dir, std::string_view name, Platform p);

}  // namespace veilwright
