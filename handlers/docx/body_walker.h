// The walk behind edit_docx_runs, over the whole document part or over one
// piece of it (body_pieces.h): the roles the walk gives the elements it
// is inside, and what a walk of a piece leaves behind.
//
// Internal to the Word handler.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "handlers/docx/body.h"
#include "handlers/ooxml/xml_scanner.h"

namespace veilwright {

enum class BodyRole : unsigned char {
  other,  // not visited, nor anything inside it
  document,
  body,
  paragraph,
  wrapper,  // inside a visited paragraph; its runs are the paragraph's
  sdt,
  run,
  run_text,
  table,
  row,
  cell,
};

// Where a walk stands between two tokens: the open elements (outermost
// first) and their roles.
struct BodyWalkState {
  std::vector<std::string_view> open;
  std::vector<BodyRole> roles;
};

// True when a walk may stop and another go on in `state`: no paragraph is
// open, so the paragraph being read holds nothing yet.
bool is_between_paragraphs(const BodyWalkState& state);

bool same_walk_state(const BodyWalkState& a, const BodyWalkState& b);

struct BodyPieceWalk {
  std::vector<TextEdit> splices;  // rewritten runs, offsets in the whole part
  BodyWalkState end;              // where the walk stood at the piece's end
};

// Walks xml[piece.begin, piece.end) with the scanner's piece rules (see
// XmlScanner::Piece), `roles` being the roles of `piece.open`. A piece that
// begins the part finds the names from its root; any other needs `names`.
// Throws as edit_docx_runs does.
BodyPieceWalk walk_body_piece(std::string_view xml, const std::string& part_name,
                              const WordNames* names, XmlScanner::Piece piece,
                              std::vector<BodyRole> roles, const ParagraphVisitor& visit);

// The UTF-8 form of a part in UTF-16 (rare but allowed; its declaration
// says so), which is then what is walked and what an edited part is written
// from; nothing for a part in UTF-8. Throws XmlError for malformed XML.
std::optional<std::string> utf8_form_of_utf16(std::string_view xml, const std::string& part_name);

// The prefix the root element the scanner stands on binds to the
// WordprocessingML namespace; throws when the root is not a Word document.
std::string word_prefix(const XmlScanner& sc);

}  // namespace veilwright
