// Saved e-mails (.eml, RFC 5322 with MIME): the headers people read, every
// text body in its declared charset and transfer encoding, and attachments
// read by the handler of their extension (messages and archives inside
// included, as deep as containers may nest). The copy is the same message,
// part for part, with the items in each of those places redacted.
#pragma once

#include "handlers/container_member.h"
#include "handlers/handler.h"

namespace veilwright {

// A message whose attachment cannot be read by its handler gives an error
// naming it, and no copy: an attachment left as it was would keep its items.
// Attachments no handler reads, and encrypted parts, are kept as they are
// and listed as not read. A message without an item is copied byte for byte.
HandlerResult process_mail(const HandlerInput& in, MemberHandlerFor handler_for);

}  // namespace veilwright
