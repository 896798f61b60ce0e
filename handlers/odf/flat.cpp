/*
 * Reads a flat OpenDocument file as one XML part named "document", using the same plan as a
 * package's content part. Outside scan-only runs the part is redacted, and the copy is read again
 * in check mode so that whatever is found there counts as residual.
 */
#include "handlers/odf/flat.h"

#include <stdexcept>

#include "handlers/deep_package.h"
#include "handlers/odf/content_plan.h"

namespace veilwright {

namespace {

constexpr const char* NAME = "document";

}  // namespace

HandlerResult process_flat_odf(const HandlerInput& in) {
  std::string holder;
  // The returned view may point into `holder`, so `holder` has to live as long as `xml`.
  std::string_view xml = xml_part_as_utf8(in.bytes, NAME, holder);
  if (xml_root_name(xml, NAME) != "document")
    throw std::runtime_error("不是 OpenDocument 文件：根元素不是 OpenDocument 文档");
  const PartPlan plan = odf_content_plan();
  HandlerResult result;
  std::optional<std::string> changed =
      deep_read_xml_part(xml, NAME, NAME, plan, in.engine,
                         in.dry_run ? DeepMode::scan : DeepMode::redact, result.findings);
  if (in.dry_run) return result;
  // When nothing was changed, the UTF-8 XML view itself becomes the copy.
  result.copy = changed ? std::move(*changed) : std::string(xml);
  // The copy read back the same way: whatever is found now was left behind.
  DeepPackagePass check;
  deep_read_xml_part(*result.copy, NAME, NAME, plan, in.engine, DeepMode::check, check.findings);
  result.residual_count = note_residuals(check, result.notes);
  return result;
}

}  // namespace veilwright
