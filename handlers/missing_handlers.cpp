// Document handlers whose library support is not built into this program yet:
// each file of such a kind becomes an error record and the run goes on.
#include "handlers/docx.h"
#include "handlers/xlsx.h"

namespace veilwright {

HandlerResult process_docx(const std::string&, const std::string&, const RuleEngine&, bool) {
  return {{}, "缺少 DOCX 支持：本版本未包含 Word 文档处理"};
}

HandlerResult process_xlsx(const std::string&, const std::string&, const RuleEngine&, const Json&,
                           bool) {
  return {{}, "缺少 Excel 支持：本版本未包含 Excel 处理"};
}

}  // namespace veilwright
