// The rows of containers (zip archives, saved e-mails) and the handlers
// their members are read with: the table's own, so that a member is read as
// the same file on its own would be.
#pragma once

#include <string>

#include "handlers/handler.h"

namespace veilwright {

// The handler for a member of this lower-cased extension: the row's, except
// that a PDF member is given a redacted PDF (not its text) so that the
// container keeps its kind of member, and that pictures (read by
// recognition only) and extensions without a row have none.
HandlerFunction member_handler_for(const std::string& ext);

HandlerResult process_zip_row(const HandlerInput& in);
HandlerResult process_eml_row(const HandlerInput& in);

}  // namespace veilwright
