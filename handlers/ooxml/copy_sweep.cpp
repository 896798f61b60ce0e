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
      if (starts_as_xml(data) && xml(data, entry)) continue;
      if (is_valid_utf8(data)) text(data, entry);
    }
  }

 private:
  void text(std::string_view t, const std::string& entry) {
    if (trim_unicode_space(t).empty() || is_fraction_text(t)) return;
    std::vector<Detection> left = items_left(engine_, t, engine_.detect(t));
    if (left.empty()) return;
    // Overlapping detections count as the one item redaction would make.
    for (Finding& f : engine_.apply_redaction(t, left).second)
      out_.push_back({entry, std::move(f.preview)});
  }

  // False when the part is no well-formed XML (then read as plain text).
  bool xml(std::string_view bytes, const std::string& entry) {
    try {
      std::string holder;
      std::string_view x = xml_part_as_utf8(bytes, entry, holder);
      XmlTextPlaces places = other_part_places();
      places.attributes.push_back("v");
      places.joined_in.clear();
      // What a program writes about itself (its name and version) is no
      // one's text, as the reader of properties holds too.
      places.skip_elements = {"Application", "AppVersion"};
      const bool rels = ascii_lower(entry).ends_with(".rels");
      if (rels) places = XmlTextPlaces{false, {"Target", "TargetMode"}, {}};
      std::vector<XmlTextSpot> spots = xml_text_spots(x, entry, places);
      std::vector<std::size_t> external;
      if (rels)
        for (const XmlTextSpot& s : spots)
          if (s.name == "TargetMode" && trim_unicode_space(s.text) == "External")
            external.push_back(s.element_begin);
      for (const XmlTextSpot& s : spots) {
        if (rels && (s.name != "Target" || std::find(external.begin(), external.end(),
                                                     s.element_begin) == external.end()))
          continue;
        text(s.text, entry);
      }
      return true;
    } catch (const XmlError&) {
      return false;
    }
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
