/*
 * Reads every entry of an Office-style package under a per-part plan from a format, in scan,
 * redact or check mode. PackageReader sends XML parts to deep_read_xml_part, unplanned parts and
 * optional parts that fail as XML to read_other_part, and embedded packages, after all other
 * parts, to add_embedded_package. It gathers findings, notes, unread names and replacement bytes
 * into one DeepPackagePass. deep_package_result only scans on a dry run. Otherwise it redacts,
 * saves the copy, reopens it for a check pass whose findings count as residuals, and also sweeps
 * the copy entry by entry.
 */
#include "handlers/deep_package.h"

#include <stdexcept>

#include "handlers/embedded_package.h"
#include "handlers/ooxml/copy_sweep.h"
#include "handlers/ooxml/fraction_text.h"
#include "handlers/ooxml/other_part.h"
#include "handlers/ooxml/part_redactor.h"
#include "handlers/ooxml/xml.h"
#include "handlers/ooxml/xml_scanner.h"

namespace veilwright {

namespace {

// The value attributes of a part, redacted (a number with an item becomes
// 0). The text shown beside each holds the same item and records it, so
// these are recorded only when a copy is checked.
std::optional<std::string> edit_value_attributes(std::string_view xml, const std::string& name,
                                                 const PartPlan& plan,
                                                 const PartRedactor& redactor) {
  // Only attributes are edited here; character data is left to the text pass in
  // deep_read_xml_part.
  XmlTextPlaces places;
  places.character_data = false;
  places.attributes = plan.value_attributes;
  // Number attributes join the places too; is_number then tells which of the redacted values
  // become "0".
  places.attributes.insert(places.attributes.end(), plan.number_attributes.begin(),
                           plan.number_attributes.end());
  if (places.attributes.empty()) return std::nullopt;
  auto is_number = [&](const std::string& attribute) {
    for (std::string_view n : plan.number_attributes)
      if (n == attribute) return true;
    return false;
  };
  return edit_xml_texts(xml, name, places,
                        [&](const XmlTextSpot& spot) -> std::optional<std::string> {
                          std::optional<std::string> redacted = redactor.redact_text(spot);
                          // Any redaction of a number attribute yields "0", whatever replacement
                          // text the redactor produced.
                          if (redacted && is_number(spot.name)) return std::string("0");
                          return redacted;
                        });
}

}  // namespace

std::optional<std::string> deep_read_xml_part(std::string_view xml, const std::string& name,
                                              const std::string& label, const PartPlan& plan,
                                              const RuleEngine& engine, DeepMode mode,
                                              std::vector<Finding>& findings) {
  // Both flags come from the one mode, so at most one is set, and scan mode sets neither.
  const bool edit = mode == DeepMode::redact, check = mode == DeepMode::check;
  PartRedactor redactor(engine, edit, check, findings, label);
  auto redact = [&](const XmlTextSpot& spot) { return redactor.redact_text(spot); };
  // Relationship parts go only through their external targets; no value or text pass runs on them.
  if (plan.read == PartRead::relationships) return edit_external_targets(xml, name, redact);
  // Outside check mode the value pass records into this throwaway vector, since the text beside
  // each value records the same item.
  std::vector<Finding> shown;
  std::optional<std::string> values = edit_value_attributes(
      xml, name, plan, PartRedactor(engine, edit, check, check ? findings : shown, label));
  // Later passes start from the attribute-edited XML; xml now views values, which outlives them
  // here.
  if (values) xml = *values;
  std::optional<std::string> changed;
  if (plan.read == PartRead::texts) {
    changed = edit_xml_texts(xml, name, plan.places, redact);
  } else {
    auto redact_joined = [&](std::string_view text, const std::vector<std::size_t>& starts) {
      // With skip_fractions set, a text that is_fraction_text accepts gets no edits.
      if (plan.skip_fractions && is_fraction_text(text)) return std::vector<TextEdit>();
      return redactor(text, starts);
    };
    // Here the redactor sees the places' texts joined, with the start offset of each piece.
    changed = edit_joined_xml_texts(xml, name, plan.places, redact_joined);
  }
  // The text pass worked on the edited XML, so its result already holds the attribute edits;
  // otherwise those edits alone, or nullopt, are returned.
  if (changed) return changed;
  return values;
}

namespace {

class PackageReader {
 public:
  PackageReader(const OoxmlPackage& pkg, const DeepPackageFormat& format, const RuleEngine& engine,
                const Json& cfg, DeepMode mode)
      : pkg_(pkg), format_(format), engine_(engine), cfg_(cfg), mode_(mode) {}

  DeepPackagePass run() {
    std::vector<std::string> embedded;
    for (const std::string& name : pkg_.entry_names()) {
      // Folder entries (names ending in "/") and parts planned as skip are passed over.
      if (name.ends_with("/")) continue;
      PartPlan plan = format_.plan(name);
      if (plan.read == PartRead::skip) continue;
      if (plan.read == PartRead::embedded)
        embedded.push_back(name);
      else
        read_part(name, plan);
    }
    // Last, so that all the file's own parts count against the caps before
    // them, whatever the order of the entries.
    for (const std::string& name : embedded) read_embedded(name);
    // pass_ is moved out, so a reader yields its pass once.
    return std::move(pass_);
  }

 private:
  PartRedactor redactor_for(const std::string& name, std::vector<Finding>& findings) const {
    return PartRedactor(engine_, mode_ == DeepMode::redact, mode_ == DeepMode::check, findings,
                        format_.label(name));
  }

  void read_part(const std::string& name, const PartPlan& plan) {
    // Optional parts with binary names are listed as not read without being inflated.
    if (plan.read == PartRead::other && !plan.required && is_binary_part_name(name)) {
      pass_.parts_not_read.push_back(name);
      return;
    }
    std::string bytes;
    try {
      bytes = pkg_.read_part(name);
    } catch (const PackageError&) {
      // A damaged part without text (a theme, a picture) costs the copy
      // nothing: it is copied as stored and listed as not read.
      if (plan.required || !is_textless_part_name(name)) throw;
      pass_.notes.push_back("部件无法读取，已跳过（不含文字）：" + name);
      pass_.parts_not_read.push_back(name);
      return;
    }
    // Optional parts for which holds_no_markup is true are left as stored and not listed.
    if (!plan.required && holds_no_markup(bytes)) return;
    if (plan.read == PartRead::other) return read_other(name, bytes);
    std::string holder;
    std::string_view xml;
    try {
      // holder keeps any converted bytes alive, since xml may view it instead of bytes.
      xml = xml_part_as_utf8(bytes, name, holder);
      std::optional<std::string> changed =
          deep_read_xml_part(xml, name, format_.label(name), plan, engine_, mode_, pass_.findings);
      if (changed) pass_.replaced.emplace(name, std::move(*changed));
    } catch (const XmlError&) {
      if (plan.required) throw;
      read_other(name, bytes);
    }
  }

  // A part no plan knows, read as XML or as text; one that is neither is
  // listed as not read.
  void read_other(const std::string& name, std::string_view bytes) {
    PartRedactor redactor = redactor_for(name, pass_.findings);
    // std::ref hands over the redactor itself, so what it records lands in pass_.findings.
    OtherPartReading r = read_other_part(bytes, name, std::ref(redactor));
    if (!r.read) pass_.parts_not_read.push_back(name);
    if (r.edited) pass_.replaced.emplace(name, std::move(*r.edited));
  }

  // An Office package inside this one, read whole by its own handler from
  // memory within what is left of this package's caps, and replaced by its
  // copy; any other object is listed as not read.
  void read_embedded(const std::string& name) {
    const std::string bytes = pkg_.read_part(name);
    if (bytes.empty()) return;  // an empty entry holds nothing
    // limits_left_in gives what this package's caps still leave, which is why run defers embedded
    // parts to the end.
    add_embedded_package(bytes, name, format_.label(name), engine_, cfg_,
                         limits_left_in(pkg_, name), mode_, pass_);
  }

  const OoxmlPackage& pkg_;
  const DeepPackageFormat& format_;
  const RuleEngine& engine_;
  const Json& cfg_;
  const DeepMode mode_;
  DeepPackagePass pass_;
};

}  // namespace

void add_embedded_package(std::string_view bytes, const std::string& name, const std::string& label,
                          const RuleEngine& engine, const Json& cfg, const PackageLimits& limits,
                          DeepMode mode, DeepPackagePass& pass) {
  // The mapping is one to one; scan is the remaining case.
  const EmbeddedMode inner_mode = mode == DeepMode::check    ? EmbeddedMode::check
                                  : mode == DeepMode::redact ? EmbeddedMode::redact
                                                             : EmbeddedMode::scan;
  EmbeddedReading inner =
      read_embedded_package(bytes, name, label, engine, cfg, limits, inner_mode);
  // An object that could not be read is only listed; nothing from it is merged.
  if (!inner.read) {
    pass.parts_not_read.push_back(name);
    return;
  }
  if (inner.copy) pass.replaced.emplace(name, std::move(*inner.copy));
  for (Finding& f : inner.findings) pass.findings.push_back(std::move(f));
  for (std::string& note : inner.notes) pass.notes.push_back(std::move(note));
  for (std::string& part : inner.parts_not_read) pass.parts_not_read.push_back(std::move(part));
  pass.residuals += inner.residuals;
}

// The local name of the first start element, or "" when the document has none.
std::string xml_root_name(std::string_view xml, std::string_view part_name) {
  XmlScanner s(xml, part_name);
  for (XmlScanner::Token t = s.next(); t != XmlScanner::Token::end_of_document; t = s.next())
    if (t == XmlScanner::Token::start_element) return std::string(s.local_name());
  return "";
}

std::string part_root_name(const OoxmlPackage& pkg, const std::string& name) {
  const std::string bytes = pkg.read_part(name);
  std::string holder;
  // holder lives to the end of this function, so the view passed to xml_root_name stays valid.
  return xml_root_name(xml_part_as_utf8(bytes, name, holder), name);
}

DeepPackagePass deep_package_pass(const OoxmlPackage& pkg, const DeepPackageFormat& format,
                                  const RuleEngine& engine, const Json& cfg, DeepMode mode) {
  return PackageReader(pkg, format, engine, cfg, mode).run();
}

std::int64_t note_residuals(const DeepPackagePass& check, std::vector<std::string>& notes) {
  // Each finding left in the copy becomes a note naming its part (empty when none) and its
  // preview.
  for (const Finding& f : check.findings)
    notes.push_back("残留：" + f.part.value_or("") + " " + f.preview);
  // Notes that start with the residual prefix are carried over (rfind at 0 is a starts-with test);
  // the check's other notes are dropped.
  for (const std::string& note : check.notes)
    if (note.rfind("残留：", 0) == 0) notes.push_back(note);
  // For example, 2 findings and a residual tally of 1 give 3.
  return static_cast<std::int64_t>(check.findings.size()) + check.residuals;
}

HandlerResult deep_result(const HandlerInput& in, const OoxmlPackage& pkg, DeepPackagePass pass,
                          const CopyCheck& check_copy) {
  HandlerResult result;
  result.findings = std::move(pass.findings);
  result.notes = std::move(pass.notes);
  // names_without_items turns the unread part names into listing names with any item redacted.
  result.parts_not_read = names_without_items(in.engine, std::move(pass.parts_not_read));
  // A dry run returns before any copy is saved, so it has no residual count.
  if (in.dry_run) return result;
  result.copy = pkg.save_to_bytes(pass.replaced);
  // The copy read back the same way: whatever is found now was left behind.
  result.residual_count = check_copy(*result.copy, result.notes);
  // And read again entry by entry, whatever wrote them.
  *result.residual_count += add_swept_residuals(*result.copy, in.engine, in.limits, result.notes);
  return result;
}

HandlerResult deep_package_result(const HandlerInput& in, const OoxmlPackage& pkg,
                                  const DeepPackageFormat& format) {
  // A dry run is a scan pass; otherwise the pass redacts and collects replacements.
  DeepPackagePass pass = deep_package_pass(pkg, format, in.engine, in.cfg,
                                           in.dry_run ? DeepMode::scan : DeepMode::redact);
  return deep_result(
      in, pkg, std::move(pass), [&](std::string_view bytes, std::vector<std::string>& notes) {
        // The saved copy is reopened under the same limits and read with the same format in check
        // mode.
        OoxmlPackage copy(PackageBytes{bytes}, in.limits);
        return note_residuals(deep_package_pass(copy, format, in.engine, in.cfg, DeepMode::check),
                              notes);
      });
}

}  // namespace veilwright
