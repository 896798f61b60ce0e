// How messages name the entries of a package: by their position in the
// archive ("第 3 个条目"), never by their names. A name is text from inside
// the file and may hold an item (an e-mail address as a file name), while a
// reason reaches results.json, report.html and the SARIF log, which never
// hold one. Stateless; any thread.
#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace veilwright {

// "第 {index + 1} 个条目".
std::string entry_label(std::size_t index);

// `message` with every entry name that occurs in it (ASCII letter case
// ignored) replaced by its label; at each place the longest name wins, and
// a label is never read again.
std::string without_entry_names(std::string_view message, const std::vector<std::string>& names);

// Runs `process` (a package handler) and gives every failure it throws the
// same message without the entry names of the package `bytes` (the
// archive's own failures already name entries by position).
template <typename Result, typename Process>
Result naming_entries_by_position(std::string_view bytes, Process&& process);

// The entry names of the package `bytes`; none when it does not open.
std::vector<std::string> package_entry_names(std::string_view bytes);

template <typename Result, typename Process>
Result naming_entries_by_position(std::string_view bytes, Process&& process) {
  try {
    return process();
  } catch (const std::exception& e) {
    throw std::runtime_error(without_entry_names(e.what(), package_entry_names(bytes)));
  }
}

}  // namespace veilwright
