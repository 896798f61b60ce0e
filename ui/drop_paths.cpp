#include "ui/drop_paths.h"

#include "core/utf8.h"
#include "ui/text_util.h"
#include "ui/tk.h"

namespace veilwright {
namespace {

bool starts_with_file_scheme(std::string_view s) {
  static constexpr std::string_view kScheme = "file://";
  return s.size() >= kScheme.size() && ascii_lower(s.substr(0, kScheme.size())) == kScheme;
}

}  // namespace

std::string file_uri_path(std::string_view uri) {
  const std::size_t scheme_end = uri.find("://");
  std::string_view rest = scheme_end == std::string_view::npos ? uri : uri.substr(scheme_end + 3);
  // The fragment goes first, then the query, then the authority (host).
  rest = rest.substr(0, rest.find('#'));
  rest = rest.substr(0, rest.find('?'));
  std::size_t slash = rest.find('/');
  rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);

  std::string bytes;
  bytes.reserve(rest.size());
  for (std::size_t i = 0; i < rest.size(); ++i) {
    if (rest[i] == '%' && i + 2 < rest.size()) {
      int hi = hex_digit_value(rest[i + 1]), lo = hex_digit_value(rest[i + 2]);
      if (hi >= 0 && lo >= 0) {
        bytes += static_cast<char>(hi * 16 + lo);
        i += 2;
        continue;
      }
    }
    bytes += rest[i];
  }
  return sanitize_utf8(bytes);
}

std::vector<std::string> parse_dropped_paths(std::string_view data, Platform platform) {
  std::vector<std::string> items;
  if (auto split = split_tcl_list(data)) {
    items = std::move(*split);
  } else {
    items.emplace_back(data);
  }

  std::vector<std::string> out;
  for (const std::string& raw : items) {
    std::string item = strip_text(raw);
    if (item.empty()) continue;
    if (item.size() >= 2 && item.front() == '{' && item.back() == '}') {
      item = item.substr(1, item.size() - 2);
    }
    if (starts_with_file_scheme(item)) {
      item = file_uri_path(item);
      if (platform == Platform::Windows) {
        std::u32string cps = utf8_to_u32(item);
        if (cps.size() > 3 && cps[0] == U'/' && cps[2] == U':') item.erase(0, 1);
      }
    }
    if (platform == Platform::Windows) {
      for (char& c : item) {
        if (c == '/') c = '\\';
      }
    }
    // "file://host" without a path or "{}" names nothing; an empty path
    // would otherwise stand for the current folder. No file name holds a
    // NUL, and the system would read such a path only up to it.
    if (item.empty() || item.find('\0') != std::string::npos) continue;
    out.push_back(std::move(item));
  }
  return out;
}

}  // namespace veilwright
