// The flat OpenDocument handler (.fodt, .fods, .fodp): one XML document that
// holds what a package holds in its parts (metadata, styles, content), read
// and redacted as the package's content is (content_plan.h), pictures
// (base64 data) left as they are. Like packages, always read the deep way,
// and the copy is read back to count what is left.
#pragma once

#include "handlers/handler.h"

namespace veilwright {

// Findings in document order, named by the part "document"; unless
// scan-only, the copy and its residual check. A file that is no flat
// OpenDocument file (its root is not office:document) or is not well-formed
// XML throws an exception whose message is the file's reason.
HandlerResult process_flat_odf(const HandlerInput& in);

}  // namespace veilwright
