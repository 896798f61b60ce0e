// The main document part walked in pieces on several threads: a large part
// is cut between body-level blocks (or between the rows of a body-level
// table) and the threads take the pieces in turn, each walked as
// edit_docx_runs walks the whole. The rewritten pieces, joined, are byte for byte the part that
// edit_docx_runs writes, and the visitor sees every paragraph it would see,
// piece by piece.
//
// Where the cuts go is guessed from the bytes near them; each piece's walk
// then says where it really ended. A piece that began from a wrong guess is
// walked again from the true place, and when a cut fell inside a paragraph
// (or any walk failed) the part is walked whole, on the calling thread, so
// results and error messages are those of the one-thread walk.
//
// Every thread is joined before a call returns, also when it throws.
//
// Internal to the Word handler.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "handlers/docx/body.h"
#include "handlers/ooxml/zip_writer.h"

namespace veilwright {

// Runs task(0) … task(tasks − 1) on at most `threads` threads, the calling
// one among them (on fewer when no more can be started): each thread takes
// the next task not yet taken until none is left. Returns when every task
// is done, rethrowing the exception of the first task (by number) that
// threw.
void run_on_threads(std::size_t threads, std::size_t tasks,
                    const std::function<void(std::size_t)>& task);

// What the walk tells the caller, piece by piece. visit() is called for
// different pieces at once, from different threads; calls for one piece
// come from one thread at a time, in document order.
class PieceVisitor {
 public:
  virtual ~PieceVisitor() = default;
  // Called on the calling thread before the walk with the number of
  // pieces, and again with 1 when the part is then walked whole after all:
  // what earlier calls gave is to be forgotten.
  virtual void begin_walk(std::size_t pieces) = 0;
  // Called before `piece` is walked, and again before it is walked anew:
  // what earlier calls for the piece gave is to be forgotten.
  virtual void start_piece(std::size_t piece) = 0;
  // As ParagraphVisitor, for a paragraph of `piece`.
  virtual std::vector<std::vector<TextEdit>> visit(std::size_t piece, RunPlace place,
                                                   const std::vector<std::string>& run_texts) = 0;
};

// The part as written, piece by piece: a piece's original bytes and the
// rewritten runs to splice into them (offsets within the piece).
struct BodyPiece {
  std::string_view original;
  std::vector<TextEdit> splices;
  std::optional<DeflatedPiece> deflated;  // the piece as written, deflated during the walk
  // The piece as written: its kept bytes and the rewritten runs in order.
  Stretches stretches() const;
};

struct BodyPieces {
  std::vector<BodyPiece> pieces;  // in document order; one when the part was walked whole
  bool edited = false;
  // The UTF-8 form of a UTF-16 part, which the pieces then view.
  std::unique_ptr<const std::string> converted;
};

// Walks `xml` in pieces on at most `threads` threads when it holds at least
// `min_split_bytes` bytes (otherwise, and for UTF-16 parts, whole as piece
// 0). With `deflate_edited`, a piece of several that has edits is deflated
// on its thread right after its walk (a part with edits is written anew,
// and the threads are busy anyway). Throws as edit_docx_runs does.
BodyPieces edit_docx_runs_in_pieces(std::string_view xml, const std::string& part_name,
                                    std::size_t threads, std::size_t min_split_bytes,
                                    PieceVisitor& visitor, bool deflate_edited = false);

// The part as written, deflated on at most `threads` threads: the pieces
// deflated during the walk as they are, the others now.
DeflatedPart deflate_body_pieces(const BodyPieces& walked, std::size_t threads);

}  // namespace veilwright
