// Speakers of chat exports. A message line names its sender beside the time
// it was sent, either before the message ("[2023-10-01 10:05] 张三: 好的",
// "2023-10-01 10:05:11 张三：好的") or on a line of its own above it ("张三
// 2023-10-01 10:05"). A name of 2 to 6 Chinese characters in one of those
// two places is a person's name; a time stamp is required on the line, so a
// label at the start of a line ("注意：") is not taken for a speaker.
#include "core/utf8.h"
#include "engine/cn_fields.h"
#include "engine/scan_util.h"

namespace veilwright {

namespace {

bool is_stamp_char(char32_t c) {
  return (c >= '0' && c <= '9') || c == '-' || c == '/' || c == ':' || c == '.' || c == ' ' ||
         c == U'年' || c == U'月' || c == U'日';
}

// The end of a time stamp starting at `i` (in brackets or not), or kNotFound:
// at least eight stamp characters, six of them digits, a date or time mark
// among them.
std::size_t stamp_end(std::string_view line, std::size_t i) {
  std::size_t next = i;
  char32_t close = 0;
  if (i < line.size()) {
    char32_t c = decode_at(line, i, next);
    close = c == '[' ? U']' : c == U'【' ? U'】' : c == '(' ? U')' : c == U'（' ? U'）' : 0;
    if (close) i = next;
  }
  int chars = 0, digits = 0;
  bool mark = false;
  while (i < line.size()) {
    char32_t c = decode_at(line, i, next);
    if (!is_stamp_char(c)) break;
    ++chars;
    digits += c >= '0' && c <= '9';
    mark = mark || c == '-' || c == '/' || c == ':' || c == U'年';
    i = next;
  }
  // Blanks after the stamp belong to the gap before the name.
  if (chars < 8 || digits < 6 || !mark) return kNotFound;
  if (close) {
    if (i >= line.size() || decode_at(line, i, next) != close) return kNotFound;
    i = next;
  }
  return i;
}

// The end of the run of characters from `i` that a name may hold.
std::size_t name_run_end(std::string_view line, std::size_t i) {
  std::size_t next = i;
  while (i < line.size()) {
    char32_t c = decode_at(line, i, next);
    if (is_label_colon(c) || is_form_blank(c) || c < 0x80) break;
    i = next;
  }
  return i;
}

// The speaker of one line, as [begin, end) within it, or begin == end.
std::pair<std::size_t, std::size_t> speaker_of(std::string_view line) {
  std::size_t start = skip_form_blanks(line, 0);
  std::size_t after_stamp = stamp_end(line, start);
  if (after_stamp != kNotFound) {
    // "stamp name: message"
    std::size_t b = skip_form_blanks(line, after_stamp);
    std::size_t e = name_run_end(line, b);
    std::size_t colon = skip_form_blanks(line, e);
    std::size_t next = colon;
    if (e > b && colon < line.size() && is_label_colon(decode_at(line, colon, next))) return {b, e};
    return {0, 0};
  }
  // "name stamp" and nothing else
  std::size_t e = name_run_end(line, start);
  std::size_t s = skip_form_blanks(line, e);
  if (e == start || s == e) return {0, 0};
  std::size_t end = stamp_end(line, s);
  // A place and a date ("杭州 2023年10月1日") ends a letter: only a stamp
  // with a time of day names a speaker here.
  if (end == kNotFound || skip_form_blanks(line, end) != line.size() ||
      line.substr(s, end - s).find(':') == std::string_view::npos)
    return {0, 0};
  return {start, e};
}

}  // namespace

void scan_chat_speakers(std::string_view text, std::vector<LabeledValue>& out) {
  for_each_line(text, [&](std::string_view line, std::size_t pos) {
    auto [b, e] = speaker_of(line);
    if (e <= b) return;
    std::string_view name = line.substr(b, e - b);
    if (labeled_cell_value(name, LabelKind::NAME) == name)
      out.push_back({pos + b, pos + e, LabelKind::NAME});
  });
}

}  // namespace veilwright
