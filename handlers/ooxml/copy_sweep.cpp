#include "handlers/ooxml/copy_sweep.h"

#include <algorithm>

#include "core/utf8.h"
#include "handlers/ooxml/fraction_text.h"
#include "handlers/ooxml/items_left.h"
#include "handlers/ooxml/other_part.h"
#include "handlers/ooxml/xml.h"
#include "handlers/ooxml/xml_scanner.h"
#include "handlers/ooxml/xml_text_redact.h"

namespace veilwright {

namespace {

constexpr std::size_t kMaxDepth = 4;  // packages inside packages

bool starts_as_xml(std::string_view bytes) {
  if (looks_utf16(bytes)) return true;
  if (bytes.substr(0, 3) == "\xEF\xBB\xBF") bytes.remove_prefix(3);
  std::size_t i = bytes.find_first_not_of(" \t\r\n");
  return i != std::string_view::npos && bytes[i] == '<';
}

// The texts of one entry, joined with a separator no item can hold or
// cross: the engine runs once per entry, not once per node, and a
// detection that reaches over a separator is dropped, as the nodes on its
// two sides are never read as one.
class EntryText {
 public:
  static constexpr std::string_view SEPARATOR = "\n\x01\n";

  void add(const std::string& t) {
    if (trim_unicode_space(t).empty() || is_fraction_text(t)) return;
    if (!text_.empty()) text_ += SEPARATOR;
    text_ += t;
  }

  void detect(const RuleEngine& engine, const std::string& entry, std::vector<SweptItem>& out) {
    if (text_.empty()) return;
    std::vector<Detection> left = items_left(engine, text_, engine.detect(text_));
    std::erase_if(left, [&](const Detection& d) {
      return std::string_view(text_).substr(d.byte_start, d.byte_end - d.byte_start).find('\x01') !=
             std::string_view::npos;
    });
    if (left.empty()) return;
    // Overlapping detections count as the one item redaction would make.
    for (Finding& f : engine.apply_redaction(text_, left).second)
      out.push_back({entry, std::move(f.preview)});
  }

 private:
  std::string text_;
};

class Sweep {
 public:
  Sweep(const RuleEngine& engine, std::vector<SweptItem>& out) : engine_(engine), out_(out) {}

  void package(std::string_view bytes, const PackageLimits& limits, const std::string& prefix,
               std::size_t depth) {
    OoxmlPackage pkg(PackageBytes{bytes}, limits);
    for (const std::string& name : pkg.entry_names()) {
      if (name.empty() || name.back() == '/' || is_binary_part_name(name)) continue;
      std::string data;
      try {
        data = pkg.read_part(name);
      } catch (const PackageError&) {
        if (is_textless_part_name(name)) continue;
        throw;
      }
      const std::string entry = prefix + name;
      if (data.substr(0, 4) == "PK\x03\x04") {
        if (depth >= kMaxDepth) continue;
        const PackageLimits& outer = pkg.limits();
        if (pkg.total_read() >= outer.max_total_bytes) continue;
        try {
          package(
              data,
              {outer.max_part_bytes, outer.max_total_bytes - pkg.total_read(), outer.max_entries},
              entry + "/", depth + 1);
        } catch (const PackageError&) {
          // Not a package after all (or one over the caps): its bytes are
          // what the reader of the outer package saw; nothing more to read.
        }
        continue;
      }
      EntryText text;
      if (!(starts_as_xml(data) && xml(data, entry, text)) && is_valid_utf8(data)) text.add(data);
      text.detect(engine_, entry, out_);
    }
  }

 private:
  // False when the part is no well-formed XML (then read as plain text).
  bool xml(std::string_view bytes, const std::string& entry, EntryText& text) {
    try {
      std::string holder;
      std::string_view x = xml_part_as_utf8(bytes, entry, holder);
      if (ascii_lower(entry).ends_with(".rels"))
        external_targets(x, entry, text);
      else if (!holds_no_markup(x))
        nodes(x, entry, text);
      return true;
    } catch (const XmlError&) {
      return false;
    }
  }

  // Character data node by node and the attributes that hold text, straight
  // from the scanner: the sweep reads whole parts, so nothing is copied
  // that is not read.
  static void nodes(std::string_view x, const std::string& entry, EntryText& text) {
    using Token = XmlScanner::Token;
    const XmlTextPlaces& places = other_part_places();
    XmlScanner s(x, entry);
    std::size_t skipped = 0;  // depth of an open element whose text is skipped
    std::string node, value;
    auto flush = [&] {
      if (node.empty()) return;
      text.add(node);
      node.clear();
    };
    for (Token t = s.next(); t != Token::end_of_document; t = s.next()) {
      if (t == Token::text) {
        if (skipped == 0 && s.depth() > 0) append_token_text(node, s, entry);
        continue;
      }
      flush();
      if (t == Token::end_element) {
        if (skipped == s.depth() + 1) skipped = 0;
        continue;
      }
      // What a program writes about itself (its name and version) is no
      // one's text, as the reader of properties holds too.
      std::string_view ln = s.local_name();
      if (skipped == 0 && (ln == "Application" || ln == "AppVersion")) skipped = s.depth();
      for (const XmlAttribute& a : s.attributes()) {
        std::string_view an = local_name(a.name);
        if (an != "v" && std::find(places.attributes.begin(), places.attributes.end(), an) ==
                             places.attributes.end())
          continue;
        value.clear();
        append_xml_text(value, a.raw_value, entry);
        text.add(value);
      }
    }
    flush();
  }

  static void external_targets(std::string_view x, const std::string& entry, EntryText& text) {
    std::vector<XmlTextSpot> spots =
        xml_text_spots(x, entry, XmlTextPlaces{false, {"Target", "TargetMode"}, {}});
    std::vector<std::size_t> external;
    for (const XmlTextSpot& s : spots)
      if (s.name == "TargetMode" && trim_unicode_space(s.text) == "External")
        external.push_back(s.element_begin);
    for (const XmlTextSpot& s : spots)
      if (s.name == "Target" &&
          std::find(external.begin(), external.end(), s.element_begin) != external.end())
        text.add(s.text);
  }

  const RuleEngine& engine_;
  std::vector<SweptItem>& out_;
};

}  // namespace

std::vector<SweptItem> sweep_copy_for_items(std::string_view copy, const RuleEngine& engine,
                                            const PackageLimits& limits) {
  std::vector<SweptItem> out;
  Sweep(engine, out).package(copy, limits, "", 0);
  return out;
}

std::int64_t add_swept_residuals(std::string_view copy, const RuleEngine& engine,
                                 const PackageLimits& limits, std::vector<std::string>& notes) {
  std::vector<std::string> seen;  // the reader's residual notes not yet matched
  for (const std::string& note : notes)
    if (note.rfind("残留：", 0) == 0) seen.push_back(note);
  std::int64_t count = 0;
  for (const SweptItem& item : sweep_copy_for_items(copy, engine, limits)) {
    const std::string tail = " " + item.preview;
    auto it = std::find_if(seen.begin(), seen.end(),
                           [&](const std::string& n) { return n.ends_with(tail); });
    if (it != seen.end()) {
      seen.erase(it);
      continue;
    }
    ++count;
    notes.push_back("残留：" + item.entry + " " + item.preview);
  }
  return count;
}

}  // namespace veilwright
