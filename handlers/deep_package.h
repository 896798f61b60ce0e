// The deep reading of a zip package whose parts a format names by a plan:
// each entry is read by what its plan says it holds (XML texts, DrawingML
// paragraphs, relationship targets, an embedded Office package, or unknown
// content read as XML or text when it is one), every item found is
// redacted in place, and the copy is read back the same way and swept
// entry by entry (copy_sweep.h), so that nothing is left. Presentations and
// OpenDocument files are read this way; every part they hold is read, as
// deep mode reads Word documents.
//
// The caps of the package and of the XML scanner apply to every part read,
// and an embedded package gets only what is left of them. Pictures and
// other binary objects are not read and are listed as such. One thread.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "core/records.h"
#include "engine/rule_engine.h"
#include "handlers/handler.h"
#include "handlers/ooxml/package.h"
#include "handlers/ooxml/xml_text_redact.h"

namespace veilwright {

// How one entry is read.
enum class PartRead {
  skip,           // holds no text anyone wrote (a type marker, the list of entries)
  texts,          // each place of `places` on its own
  joined_texts,   // places inside one `places.joined_in` element as one text
  relationships,  // the targets of external relationships (hyperlinks)
  embedded,       // an Office package inside this one, read by its own handler
  other,          // unknown: read as XML or text when it is one (other_part.h)
};

struct PartPlan {
  PartRead read = PartRead::other;
  XmlTextPlaces places = {};
  // A part the file cannot do without: when it cannot be read or parsed the
  // file fails, naming it. Other parts that fail to parse are read as
  // unknown content instead.
  bool required = false;
  // Texts that are numbers with a fraction are no items (charts' caches).
  bool skip_fractions = false;
  // Local names of attributes that hold the value a text beside them shows
  // (a spreadsheet cell's text or number): read and redacted too, a number
  // with an item written as 0 so readers still get a number. Their items
  // are the shown text's and count once, except when a copy is checked.
  std::vector<std::string_view> value_attributes = {};
  std::vector<std::string_view> number_attributes = {};
};

struct DeepPackageFormat {
  std::function<PartPlan(const std::string& name)> plan;
  // How findings name an entry ("slides/slide1", "content").
  std::function<std::string(const std::string& name)> label;
};

enum class DeepMode { scan, redact, check };

// What one reading found, its log lines, and when redacting the rewritten
// parts by name.
struct DeepPackagePass {
  std::vector<Finding> findings;
  std::vector<std::string> notes;
  std::map<std::string, std::string> replaced;
  std::int64_t residuals = 0;  // checking: items left in embedded packages
  std::vector<std::string> parts_not_read;
};

// Reads the XML part `xml` (named `name`, `label` in findings) by its plan
// (texts, joined texts or relationships), appending its findings to
// `findings`; returns the part's new bytes when redacting changed it.
// Throws XmlError.
std::optional<std::string> deep_read_xml_part(std::string_view xml, const std::string& name,
                                              const std::string& label, const PartPlan& plan,
                                              const RuleEngine& engine, DeepMode mode,
                                              std::vector<Finding>& findings);

// The local name of the root element of `xml` (UTF-8), named `part_name` in
// messages; empty when it has none. Throws XmlError for malformed XML.
std::string xml_root_name(std::string_view xml, std::string_view part_name);

// The local name of the root element of the part `name` of `pkg`. Throws
// PackageError when it is missing or cannot be read, XmlError when it is
// no XML.
std::string part_root_name(const OoxmlPackage& pkg, const std::string& name);

// Reads the entry `name` (its `bytes`; `label` names it in findings) as the
// Office package it holds, within `limits`, and adds what it gives to
// `pass`: findings, notes, parts not read, items left, and its copy as the
// entry's replacement. An entry holding no package this build reads is
// listed as not read. Throws as read_embedded_package does.
void add_embedded_package(std::string_view bytes, const std::string& name, const std::string& label,
                          const RuleEngine& engine, const Json& cfg, const PackageLimits& limits,
                          DeepMode mode, DeepPackagePass& pass);

// Reads every entry of `pkg` by its plan. Throws with a message naming the
// part when a required part cannot be read or parsed, and as
// read_embedded_package does for an embedded package.
DeepPackagePass deep_package_pass(const OoxmlPackage& pkg, const DeepPackageFormat& format,
                                  const RuleEngine& engine, const Json& cfg, DeepMode mode);

// Checks a finished copy: how many items the reader's check pass `check`
// found (its findings and the items left in embedded packages), adding a
// note "残留：{part} {preview}" to `notes` for each.
std::int64_t note_residuals(const DeepPackagePass& check, std::vector<std::string>& notes);

// A handler's result from the reading `pass` of `pkg` (scan or redact, as
// `in.dry_run` says): the findings, notes and parts not read (their names
// without items); unless scan-only, the copy with its residual check,
// `check_copy` on the copy's bytes (the reader's own check, which notes
// each item) plus the sweep of every entry (copy_sweep.h).
using CopyCheck =
    std::function<std::int64_t(std::string_view copy, std::vector<std::string>& notes)>;
HandlerResult deep_result(const HandlerInput& in, const OoxmlPackage& pkg, DeepPackagePass pass,
                          const CopyCheck& check_copy);

// The handler's result on an opened package: the findings of every part,
// the parts not read (their names without items), and unless scan-only the
// copy with its residual check (`residual_count`, and one note
// "残留：{part} {preview}" per item still found).
HandlerResult deep_package_result(const HandlerInput& in, const OoxmlPackage& pkg,
                                  const DeepPackageFormat& format);

}  // namespace veilwright
