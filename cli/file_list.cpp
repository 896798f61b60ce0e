/*
 * Turns a list text into input paths. read_file_list takes the text from standard input or a file,
 * and split_file_list cuts it at line feeds or NULs.
 */
#include "cli/file_list.h"

#include <iostream>
#include <iterator>
#include <stdexcept>

#include "core/safe_read.h"

namespace veilwright {

std::vector<std::string> split_file_list(std::string_view text, bool null_separated) {
  std::vector<std::string> out;
  const char sep = null_separated ? '\0' : '\n';
  std::size_t start = 0;
  // A trailing separator ends the loop without adding an entry, and empty entries are skipped, so
  // "a\r\n\r\nb" gives a and b.
  while (start < text.size()) {
    std::size_t end = text.find(sep, start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view entry = text.substr(start, end - start);
    if (!null_separated && !entry.empty() && entry.back() == '\r') entry.remove_suffix(1);
    if (!entry.empty()) out.emplace_back(entry);
    start = end + 1;
  }
  return out;
}

std::vector<std::string> read_file_list(const std::string& path, bool null_separated) {
  std::string text;
  if (path == "-") {
    text.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
    if (std::cin.bad()) throw std::runtime_error("无法读取标准输入中的文件列表");
  } else {
    try {
      text = read_regular_file(path, -1).bytes;
    } catch (const std::exception& e) {
      // Rethrown with the list's path added, so the message names the list.
      throw std::runtime_error("无法读取文件列表 " + path + "：" + e.what());
    }
  }
  return split_file_list(text, null_separated);
}

}  // namespace veilwright
