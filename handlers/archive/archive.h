// Zip archives: every member read by the handler of its extension (archives
// inside included, as deep as containers may nest), and a copy with the same
// member names, order, times and methods in which only the members that
// held items change.
#pragma once

#include "handlers/container_member.h"
#include "handlers/handler.h"

namespace veilwright {

// An archive that cannot be opened as a whole (damaged, encrypted members,
// unsafe or duplicate names, too many members) or whose member cannot be
// read within the package caps or by its handler gives an error naming why:
// no copy is made, since a member left as it was would keep its items.
// Members no handler reads are kept as they are and listed as not read.
HandlerResult process_archive(const HandlerInput& in, MemberHandlerFor handler_for);

}  // namespace veilwright
