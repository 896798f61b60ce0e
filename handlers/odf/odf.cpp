/*
 * Reads OpenDocument packages. check_open_document first refuses anything that is not such a
 * package, or is encrypted. Then deep_package_result reads each entry with the plan chosen by
 * plan_for and names its findings with label_for. Content and styles, at the root or inside
 * embedded objects, share one plan. The metadata gets a text plan, the type marker and manifest
 * are skipped, and every other entry is read as other content.
 */
#include "handlers/odf/odf.h"

#include <stdexcept>

#include "core/utf8.h"
#include "handlers/deep_package.h"
#include "handlers/odf/content_plan.h"
#include "handlers/ooxml/entry_label.h"

namespace veilwright {

namespace {

constexpr const char* CONTENT_PART = "content.xml";
constexpr const char* TYPE_MARKER = "mimetype";
constexpr const char* MANIFEST = "META-INF/manifest.xml";
constexpr std::string_view TYPE_PREFIX = "application/vnd.oasis.opendocument.";

// Matches a root entry or the last path segment inside an object: "object 1/content.xml" matches,
// "mycontent.xml" does not, because the slash is required.
bool is_part(const std::string& lower, std::string_view file) {
  return lower == file || lower.ends_with("/" + std::string(file));
}

PartPlan plan_for(const std::string& name) {
  const std::string lower = ascii_lower(name);
  if (lower == TYPE_MARKER || lower == ascii_lower(MANIFEST)) return {PartRead::skip};
  if (is_part(lower, "content.xml") || is_part(lower, "styles.xml")) return odf_content_plan();
  // Metadata is matched only at the package root.
  if (lower == "meta.xml") {
    PartPlan plan{PartRead::texts};
    plan.places.attributes = {"href", "title"};
    plan.required = true;
    return plan;
  }
  return {PartRead::other};
}

// "content.xml" -> "content"; "Object 1/content.xml" -> "Object 1/content".
std::string label_for(const std::string& name) {
  std::string label = name;
  if (ascii_lower(label).ends_with(".xml")) label.resize(label.size() - 4);
  return label;
}

const DeepPackageFormat OPEN_DOCUMENT{plan_for, label_for};

// Refuses what is no OpenDocument package, and encrypted ones: their parts
// are encrypted inside the archive and read as noise.
void check_open_document(const OoxmlPackage& pkg) {
  // The type marker may be missing, but when it is present it must name an OpenDocument type.
  if (pkg.has_part(TYPE_MARKER)) {
    const std::string type = pkg.read_part(TYPE_MARKER);
    if (!std::string_view(type).starts_with(TYPE_PREFIX))
      throw std::runtime_error("不是 OpenDocument 文件：类型标记不符");
  }
  if (!pkg.has_part(CONTENT_PART))
    throw std::runtime_error("不是 OpenDocument 文件：缺少内容部件（content.xml）");
  // Any manifest that mentions encryption data is treated as an encrypted package, checked before
  // the content root is parsed.
  if (pkg.has_part(MANIFEST) &&
      pkg.read_part(MANIFEST).find("encryption-data") != std::string::npos)
    throw std::runtime_error("OpenDocument 文件已加密，无法读取");
  if (part_root_name(pkg, CONTENT_PART) != "document-content")
    throw std::runtime_error("不是 OpenDocument 文件：内容部件的根元素不是文档内容");
}

HandlerResult process_odf_named(const HandlerInput& in) {
  OoxmlPackage pkg(PackageBytes{in.bytes}, in.limits);
  check_open_document(pkg);
  return deep_package_result(in, pkg, OPEN_DOCUMENT);
}

}  // namespace

HandlerResult process_odf(const HandlerInput& in) {
  return naming_entries_by_position<HandlerResult>(in.bytes, [&] { return process_odf_named(in); });
}

}  // namespace veilwright
