/*
 * Finds values written after a label and a colon, and masks names and addresses.
 * scan_labeled_values walks the text colon by colon and looks back for a label in the LabelTable,
 * either directly or inside brackets. value_end then reads forward under the kind's allowed
 * characters and length bound, trim_value_end drops trailing marks, and value_fits applies the
 * per-kind length, placeholder and content checks. labeled_cell_value runs the same value_end and
 * value_fits over one trimmed cell, which must pass whole. mask_address keeps only the prefix that
 * region_end recognises.
 */
#include "engine/cn_fields.h"

#include <algorithm>

#include "core/utf8.h"
#include "engine/rule_engine.h"
#include "engine/scan_util.h"

namespace veilwright {

namespace {

// Inclusive limits in code points; PHONE and OTHER get zero, so no value of theirs can pass
// value_fits.
struct Bounds {
  std::size_t min_chars, max_chars;
};

Bounds bounds_of(LabelKind kind) {
  switch (kind) {
    case LabelKind::NAME:
      return {2, 6};
    case LabelKind::ADDRESS:
      return {5, 60};
    case LabelKind::ORGANIZATION:
      return {4, 40};
    case LabelKind::NUMBER:
      return {4, 24};
    case LabelKind::PHONE:
    case LabelKind::OTHER:
      return {0, 0};
  }
  return {0, 0};
}

// Used for NAME characters, for the first character of a NUMBER and for the ORGANIZATION count of
// at least two.
bool is_han(char32_t c) {
  return (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x4E00 && c <= 0x9FFF) ||
         (c >= 0xF900 && c <= 0xFAFF) || (c >= 0x20000 && c <= 0x3134F);
}

// The middle dots of transcribed names ("阿依古丽·买买提").
bool is_name_dot(char32_t c) { return c == 0xB7 || c == 0x2022 || c == 0x30FB || c == 0x2027; }

bool is_ascii_alnum(char32_t c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// Where a free-text value (address, organisation) ends.
bool ends_free_value(char32_t c) {
  switch (c) {
    case U'\n':
    case U'\r':
    case U'\f':
    case U'\v':
    case U'，':
    case U',':
    case U'；':
    case U';':
    case U'。':
    case U'|':
    case U'、':
      return true;
    default:
      // Form blanks end the value too, so an address written with a space stops at that space.
      return is_form_blank(c);
  }
}

// Any occurrence anywhere in an address satisfies value_fits, e.g. "文三路" holds "路".
const std::u32string_view kPlaceWords[] = {U"省", U"市", U"区", U"县", U"镇", U"乡",   U"村",
                                           U"路", U"街", U"道", U"巷", U"弄", U"号",   U"栋",
                                           U"楼", U"室", U"幢", U"苑", U"园", U"大厦", U"小区"};

// Words a form puts where a value is missing.
const std::string_view kNoValue[] = {"无",   "暂无", "不详",   "未知", "同上", "见附件", "详见附件",
                                     "待定", "本人", "不适用", "空",   "略",   "见上",   "见下"};

// Per-character test used by value_end, where `index` is the count of characters already taken. A
// NAME may not start with a name dot, and a NUMBER takes a Han character only first, e.g. a
// plate's province character. ADDRESS and ORGANIZATION take any non-control character up to a
// clause mark, blank or colon.
bool allowed_char(LabelKind kind, char32_t c, std::size_t index) {
  switch (kind) {
    case LabelKind::NAME:
      return is_han(c) || (index > 0 && is_name_dot(c));
    case LabelKind::NUMBER:
      return is_ascii_alnum(c) || c == U'-' || (index == 0 && is_han(c)) || is_name_dot(c);
    case LabelKind::ADDRESS:
    case LabelKind::ORGANIZATION:
      return !ends_free_value(c) && !is_label_colon(c) && c >= 0x20;
    case LabelKind::PHONE:
    case LabelKind::OTHER:
      return false;
  }
  return false;
}

// Whether a value whose characters all passed allowed_char fits `kind`.
bool value_fits(LabelKind kind, std::string_view value) {
  const Bounds bounds = bounds_of(kind);
  const std::size_t n = codepoint_count(value);
  if (n < bounds.min_chars || n > bounds.max_chars) return false;
  // Exact matches only: "无" is rejected but "无业" is not.
  for (std::string_view none : kNoValue)
    if (value == none) return false;
  std::u32string u = utf8_to_u32(value);
  switch (kind) {
    case LabelKind::NAME:
      // u is non-empty here because n is at least 2; a name may hold a dot but may not end with
      // one.
      return !is_name_dot(u.back());
    case LabelKind::NUMBER:
      // Only ASCII digits count, e.g. "E1234" has four digits and passes at length 5.
      return std::count_if(u.begin(), u.end(), [](char32_t c) { return c >= '0' && c <= '9'; }) >=
             3;
    case LabelKind::ADDRESS:
      return std::any_of(std::begin(kPlaceWords), std::end(kPlaceWords),
                         [&](std::u32string_view w) { return u.find(w) != u.npos; });
    case LabelKind::ORGANIZATION:
      return std::count_if(u.begin(), u.end(), is_han) >= 2;
    case LabelKind::PHONE:
    case LabelKind::OTHER:
      return false;
  }
  return false;
}

// The end of the value of `kind` starting at `begin`, or kNotFound when the
// characters run past the kind's bound (the value is then not cut).
std::size_t value_end(const LabelTable* labels, std::string_view text, std::size_t begin,
                      LabelKind kind) {
  const std::size_t max_chars = bounds_of(kind).max_chars;
  std::size_t i = begin, next = begin, count = 0;
  while (i < text.size()) {
    // Checked only from the second character on, so a label that begins where the value begins
    // cannot cut it to nothing. A later label plus colon ends the value: "张三性别：男" stops after
    // "张三".
    if (count > 0 && labels && labels->field_starts_at(text, i)) break;
    char32_t c = decode_at(text, i, next);
    if (!allowed_char(kind, c, count)) {
      // A name runs into Latin letters or digits: not a name after all.
      if (kind == LabelKind::NAME && is_ascii_alnum(c)) return kNotFound;
      // The value runs into a field whose label the table lacks: where the
      // value ends is unknown, so nothing is taken.
      if (is_label_colon(c)) return kNotFound;
      break;
    }
    // Over the bound, the whole value is refused rather than cut: a seventh Han character after a
    // NAME label gives kNotFound.
    if (++count > max_chars) return kNotFound;
    i = next;
  }
  return i;
}

// Trailing brackets and marks that close a sentence, not the value.
std::size_t trim_value_end(std::string_view text, std::size_t begin, std::size_t end) {
  while (end > begin) {
    std::size_t start = 0;
    char32_t c = prev_codepoint(text, end, &start);
    // Only '.', ':' of either width and '-' are stripped, repeatedly, so "E1234567." ends before
    // the dot.
    if (c != U'.' && c != U'：' && c != U':' && c != U'-') break;
    end = start;
  }
  return end;
}

std::size_t skip_blanks(std::string_view text, std::size_t i) {
  std::size_t next = i;
  while (i < text.size() && is_form_blank(decode_at(text, i, next))) i = next;
  return i;
}

// Counts, in code points, the region prefix to keep. Otherwise it takes the first province ending
// within the first 10 characters, then a city ending within 10 characters from there. "浙江省杭州市西湖区"
// gives 3 for 省, then 6 for 市; the result is 0 when neither is found.
std::size_t region_end(const std::u32string& u) {
  static const std::u32string_view kMunicipalities[] = {U"北京", U"上海", U"天津", U"重庆"};
  for (std::u32string_view m : kMunicipalities)
    if (u.starts_with(m)) return u.compare(2, 1, U"市") == 0 ? 3 : 2;
  auto first_of = [&](std::size_t from, std::size_t within,
                      std::initializer_list<std::u32string_view> ends) -> std::size_t {
    // Smallest end offset among endings whose start lies before from + within; npos when none
    // does.
    std::size_t best = std::u32string::npos;
    for (std::u32string_view e : ends) {
      std::size_t at = u.find(e, from);
      if (at != u.npos && at < from + within) best = std::min(best, at + e.size());
    }
    return best;
  };
  std::size_t province = first_of(0, 10, {U"省", U"自治区", U"特别行政区"});
  std::size_t from = province == u.npos ? 0 : province;
  // 市 first: the 州 of 杭州 or 广州 is part of a city's name, not its end.
  std::size_t city = first_of(from, 10, {U"市"});
  if (city == u.npos) city = first_of(from, 10, {U"自治州", U"盟", U"地区", U"州"});
  if (city != u.npos) return city;
  return province == u.npos ? 0 : province;
}

// A label written with a bracketed role before the colon, "甲方（出租人）："
// or "联系人(必填):": the label inside the brackets, else the one before them.
const LabelEntry* bracketed_label(const LabelTable& labels, std::string_view text,
                                  std::size_t end) {
  // `end` is the byte after the label text with blanks already trimmed, so only a bracket right
  // there qualifies.
  if (end == 0) return nullptr;
  std::size_t close = 0;
  char32_t c = prev_codepoint(text, end, &close);
  if (c != U')' && c != U'）') return nullptr;
  std::size_t i = close;
  // Searches at most 12 code points back for an opening bracket of either width, giving up at a
  // newline or colon so the search stays within one field.
  for (int n = 0; n < 12 && i > 0; ++n) {
    std::size_t start = 0;
    char32_t o = prev_codepoint(text, i, &start);
    if (o == U'(' || o == U'（') {
      // close is the closing bracket's first byte, so this asks for a label just inside it, such
      // as 出租人 in "甲方（出租人）". start is the opening bracket's first byte, for a label before it,
      // such as 联系人 in "联系人(必填)".
      if (const LabelEntry* inside = labels.ending_at(text, close, nullptr)) return inside;
      return labels.ending_at(text, start, nullptr);
    }
    if (o == U'\n' || is_label_colon(o)) return nullptr;
    i = start;
  }
  return nullptr;
}

}  // namespace

void scan_labeled_values(const LabelTable& labels, std::string_view text,
                         std::vector<LabeledValue>& out) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    // The next ':' or '：' (EF BC 9A).
    std::size_t colon = pos, after = 0;
    for (; colon < text.size(); ++colon) {
      unsigned char b = static_cast<unsigned char>(text[colon]);
      if (b == ':') {
        after = colon + 1;
        break;
      }
      if (b == 0xEF && text.substr(colon, 3) == "\xEF\xBC\x9A") {
        after = colon + 3;
        break;
      }
    }
    if (colon >= text.size()) return;
    // pos moves past each colon even when its field is skipped, so every colon is tried once.
    pos = after;
    std::size_t label_end = colon;
    // Blanks between label and colon are stepped over, so "姓名 ：" still finds 姓名.
    while (label_end > 0) {
      std::size_t start = 0;
      char32_t c = prev_codepoint(text, label_end, &start);
      if (!is_form_blank(c)) break;
      label_end = start;
    }
    const LabelEntry* label = labels.ending_at(text, label_end, nullptr);
    if (!label) label = bracketed_label(labels, text, label_end);
    // Labels of these two kinds are recognised only to be passed over here.
    if (!label || label->kind == LabelKind::PHONE || label->kind == LabelKind::OTHER) continue;
    std::size_t begin = skip_blanks(text, after);
    std::size_t end = value_end(&labels, text, begin, label->kind);
    if (end == kNotFound) continue;
    end = trim_value_end(text, begin, end);
    // For "姓名：张三 性别：男" the value stops at the space: two characters, within 2 to 6, not a
    // placeholder and not ending in a dot, so it is kept.
    if (end == begin || !value_fits(label->kind, text.substr(begin, end - begin))) continue;
    out.push_back({begin, end, label->kind});
    // The next colon search resumes after the value just taken.
    pos = end;
  }
}

std::string_view labeled_cell_value(std::string_view cell, LabelKind kind) {
  std::string_view v = trim_unicode_space(cell);
  if (v.empty() || kind == LabelKind::PHONE || kind == LabelKind::OTHER) return {};
  // No table is passed, so a label inside the cell does not end the value. The value must
  // therefore reach the cell's end, or the cell gives nothing.
  std::size_t end = value_end(nullptr, v, 0, kind);
  if (end != v.size() || !value_fits(kind, v)) return {};
  return v;
}

std::string mask_person_name(std::string_view name) {
  // A single character becomes "*", and an empty name stays empty.
  if (codepoint_count(name) < 2) return std::string(name.empty() ? 0 : 1, '*');
  return mask_text_keep(name, 1, 0, "*");
}

std::string mask_address(std::string_view address) {
  const std::u32string u = utf8_to_u32(address);
  std::size_t keep = region_end(u);
  // "北京市" gives keep 3, which equals the size, so the result is "***".
  if (keep >= u.size()) keep = 0;  // nothing but a region: mask it all
  std::string out(address.substr(0, byte_offset_of_codepoint(address, keep)));
  // The kept prefix is copied as bytes; each masked code point becomes one '*', whatever its byte
  // length.
  out.append(u.size() - keep, '*');
  return out;
}

}  // namespace veilwright
