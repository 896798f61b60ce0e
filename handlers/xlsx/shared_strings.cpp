/*
 * The constructor scans the sst part once. It appends the visible text of each <si> to one pool
 * and records where each entry's text ends and where its element sits in the XML. text() slices
 * the pool by those offsets. with_entries_cleared uses the element ranges to splice replacement
 * entries into an otherwise unchanged copy of the XML.
 */
#include "handlers/xlsx/shared_strings.h"

#include "handlers/ooxml/xml.h"
#include "handlers/ooxml/xml_scanner.h"
#include "handlers/xlsx/xstring.h"

namespace veilwright {

SharedStrings::SharedStrings(std::string xml, std::string part_name)
    : xml_(std::move(xml)), part_name_(std::move(part_name)) {
  using Token = XmlScanner::Token;
  XmlScanner s(xml_, part_name_);
  // The leading 0 makes entry i span offsets_[i] to offsets_[i+1]: entries "ab" and "c" give {0,
  // 2, 3}.
  offsets_.push_back(0);
  std::size_t entry_begin = 0, entry_start_pos = 0;
  bool in_entry = false, in_run = false, in_phonetic = false, in_text = false;
  for (;;) {
    Token t = s.next();
    if (t == Token::end_of_document) break;
    std::size_t depth = s.depth();
    if (t == Token::start_element) {
      std::string_view name = s.local_name();
      if (depth == 1 && name != "sst") s.fail("共享字符串部件的根元素不是 sst");
      if (depth == 2 && name == "si") {
        in_entry = true;
        entry_begin = s.begin();
        entry_start_pos = pool_.size();
      } else if (in_entry && depth == 3) {
        in_run = name == "r";
        in_phonetic = name == "rPh";
        in_text = name == "t";
      } else if (in_entry && depth == 4 && in_run && name == "t") {
        in_text = true;
      }
    } else if (t == Token::end_element) {
      // Depth is reported after the element closes, so depth 1 here is the end of an <si>.
      if (in_entry && depth == 1) {
        // Escapes are decoded on the entry's whole text, so one that straddles two runs is still
        // seen.
        if (has_xstring_escape(std::string_view(pool_).substr(entry_start_pos))) {
          std::string decoded = decode_xstring(std::string_view(pool_).substr(entry_start_pos));
          pool_.resize(entry_start_pos);
          pool_ += decoded;
        }
        offsets_.push_back(pool_.size());
        // The byte range of the whole <si> element, tags included.
        entry_ranges_.emplace_back(entry_begin, s.end());
        in_entry = in_run = in_phonetic = in_text = false;
      } else if (depth == 2 || (depth == 3 && in_run)) {
        in_text = false;
        if (depth == 2) in_run = in_phonetic = false;
      }
    } else if (in_text && !in_phonetic) {
      append_token_text(pool_, s, part_name_);
    }
  }
}

std::string SharedStrings::with_entries_cleared(
    const std::vector<bool>& clear, const std::map<std::size_t, std::string>& texts) const {
  std::string out;
  out.reserve(xml_.size());
  std::size_t copied = 0;
  for (std::size_t i = 0; i < entry_ranges_.size(); ++i) {
    const bool cleared = i < clear.size() && clear[i];
    auto text = texts.find(i);
    // Untouched entries are not copied here; they travel with the next chunk copied from `copied`.
    if (!cleared && text == texts.end()) continue;
    auto [b, e] = entry_ranges_[i];
    out.append(xml_, copied, b - copied);
    // Keep the element's own prefix so the entry stays in its namespace.
    std::size_t name_end = xml_.find_first_of(" \t\r\n/>", b + 1);
    std::string qname = xml_.substr(b + 1, name_end - b - 1);
    // Dropping the final two characters leaves the prefix: "x:si" gives "x:", so the new <t>
    // shares the entry's namespace.
    std::string prefix = qname.substr(0, qname.size() - 2);  // "si" -> ""
    // Clearing wins over a replacement text, and an empty text is also written as an empty <t/>.
    if (cleared || text->second.empty()) {
      out += "<" + qname + "><" + prefix + "t/></" + qname + ">";
    } else {
      // xml:space="preserve" keeps leading and trailing spaces of the new text.
      out += "<" + qname + "><" + prefix + "t xml:space=\"preserve\">";
      append_xstring_escaped(out, text->second);
      out += "</" + prefix + "t></" + qname + ">";
    }
    copied = e;
  }
  out.append(xml_, copied, std::string::npos);
  return out;
}

}  // namespace veilwright
