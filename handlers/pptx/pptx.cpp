/*
 * Reads a PowerPoint package: it opens the OOXML package, checks that its main part is a
 * presentation, then hands the package to deep_package_result with a format whose plan_for chooses
 * how each part is read and whose label_for names it. process_pptx runs this inside
 * with_macro_note, which calls naming_entries_by_position, which in turn calls process_pptx_named.
 */
#include "handlers/pptx/pptx.h"

#include <stdexcept>

#include "core/utf8.h"
#include "handlers/deep_package.h"
#include "handlers/embedded_package.h"
#include "handlers/ooxml/entry_label.h"
#include "handlers/ooxml/macros.h"
#include "handlers/ooxml/other_part.h"
#include "handlers/ooxml/relationships.h"

namespace veilwright {

namespace {

constexpr const char* DEFAULT_MAIN_PART = "ppt/presentation.xml";

// Folders whose parts are DrawingML: shapes, text bodies and tables.
constexpr const char* DRAWING_FOLDERS[] = {
    "ppt/slides/",       "ppt/slidelayouts/",    "ppt/slidemasters/",
    "ppt/notesslides/",  "ppt/notesmasters/",    "ppt/handoutmasters/",
    "ppt/diagrams/data", "ppt/diagrams/drawing", "ppt/drawings/"};

// `lower` must already be lowercased, since the folders are listed that way: "ppt/slideLayouts/"
// matches only after ascii_lower.
bool in_drawing_folder(const std::string& lower) {
  for (const char* folder : DRAWING_FOLDERS)
    if (lower.starts_with(folder)) return true;
  return false;
}

// Text is joined per p element with breaks at br, and the listed attributes are read alongside it.
PartPlan joined_plan(std::vector<std::string_view> attributes) {
  PartPlan plan{PartRead::joined_texts};
  plan.places.attributes = std::move(attributes);
  plan.places.joined_in = {"p"};
  plan.places.breaks_in = {"br"};
  plan.places.attribute_line_ends = true;
  plan.required = true;
  return plan;
}

// Only the named attributes are read; character data is skipped.
PartPlan attributes_plan(std::vector<std::string_view> attributes) {
  PartPlan plan{PartRead::texts};
  plan.places.character_data = false;
  plan.places.attributes = std::move(attributes);
  plan.required = true;
  return plan;
}

// The order of the tests decides: "ppt/slides/_rels/slide1.xml.rels" is read as relationships,
// while an .xml part under a _rels/ folder falls to other before any folder test.
PartPlan plan_for(const std::string& name) {
  const std::string lower = ascii_lower(name);
  const bool in_rels = lower.find("_rels/") != std::string::npos;
  if (lower.ends_with(".rels")) return {PartRead::relationships, {}, true};
  if (is_embedded_package_name(lower)) return {PartRead::embedded};
  if (!lower.ends_with(".xml") || in_rels) return {PartRead::other};
  if (lower.starts_with("docprops/")) return {PartRead::texts, {}, true};
  if (in_drawing_folder(lower)) return joined_plan({"descr", "title", "tooltip"});
  if (lower.starts_with("ppt/charts/")) {
    PartPlan plan = joined_plan({});
    plan.places.skip_elements = {"f", "formatCode"};
    plan.places.numeric_in = {"numCache", "numLit", "numDim"};
    plan.skip_fractions = true;
    return plan;
  }
  // Old comments keep their text in one element, new ones in paragraphs.
  if (lower.starts_with("ppt/comments/")) return joined_plan({"author", "initials"});
  // Exact names are compared after lowercasing, so "ppt/commentAuthors.xml" matches here.
  if (lower == "ppt/commentauthors.xml") return attributes_plan({"name", "initials"});
  if (lower == "ppt/authors.xml") return attributes_plan({"name", "initials", "userId"});
  // Custom shows and sections are named by the author.
  if (lower == "ppt/presentation.xml") return joined_plan({"name"});
  // Any other XML part, such as a theme, is read as other.
  return {PartRead::other};
}

// "ppt/slides/slide1.xml" -> "slides/slide1"; "docProps/core.xml" ->
// "docProps/core".
std::string label_for(const std::string& name) {
  // The prefix and suffix are tested case-insensitively but the name keeps its case:
  // "PPT/Slides/Slide1.XML" becomes "Slides/Slide1".
  std::string label = name;
  if (ascii_lower(label).starts_with("ppt/")) label = label.substr(4);
  if (ascii_lower(label).ends_with(".xml")) label.resize(label.size() - 4);
  return label;
}

const DeepPackageFormat PRESENTATION{plan_for, label_for};

// The first internal officeDocument relationship of the package root that names an existing part
// wins; failing that, the default path is used if present. Either way the part's root element must
// be "presentation", or the call throws.
std::string main_presentation_part(const OoxmlPackage& pkg) {
  std::string part;
  for (const Relationship& rel : read_relationships(pkg, ""))
    if (!rel.external && relationship_is(rel, "officeDocument") && pkg.has_part(rel.target)) {
      part = rel.target;
      break;
    }
  if (part.empty() && pkg.has_part(DEFAULT_MAIN_PART)) part = DEFAULT_MAIN_PART;
  if (part.empty()) throw std::runtime_error("不是演示文稿：缺少主部件（ppt/presentation.xml）");
  if (part_root_name(pkg, part) != "presentation")
    throw std::runtime_error("不是演示文稿：主部件的根元素不是演示文稿");
  return part;
}

HandlerResult process_pptx_named(const HandlerInput& in) {
  OoxmlPackage pkg(PackageBytes{in.bytes}, in.limits);
  // Called only for its checks: the part name is dropped, but a package that is not a presentation
  // throws before any part is read.
  main_presentation_part(pkg);
  return deep_package_result(in, pkg, PRESENTATION);
}

HandlerResult process_pptx_unnoted(const HandlerInput& in) {
  return naming_entries_by_position<HandlerResult>(in.bytes,
                                                   [&] { return process_pptx_named(in); });
}

}  // namespace

HandlerResult process_pptx(const HandlerInput& in) {
  return with_macro_note(in, process_pptx_unnoted);
}

}  // namespace veilwright
