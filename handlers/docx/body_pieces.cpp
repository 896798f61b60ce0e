#include "handlers/docx/body_pieces.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <thread>

#include "handlers/docx/body_walker.h"
#include "handlers/ooxml/xml.h"

namespace veilwright {

namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// True when xml[at] starts the tag of an element named `name`.
bool starts_tag(std::string_view xml, std::size_t at, std::string_view name) {
  if (at + 1 + name.size() >= xml.size() || xml[at] != '<' ||
      xml.compare(at + 1, name.size(), name) != 0)
    return false;
  const char after = xml[at + 1 + name.size()];
  return after == '>' || after == '/' || is_space(after);
}

// A place where a piece could start, and where the walk would stand there.
struct Cut {
  std::size_t at = 0;
  BodyWalkState state;
};

// How far past a paragraph followed by another the bytes are read for
// something that tells where those paragraphs are.
constexpr std::size_t LOOK_AHEAD = 64 * 1024;

// How far into the part the root element must start for it to be cut.
constexpr std::size_t ROOT_WITHIN = 64 * 1024;

// Pieces per thread: the threads take the next piece as they finish one,
// so pieces that cost more than others even out.
constexpr std::size_t PIECES_PER_THREAD = 4;

// The first likely cut at or after `from` and before `limit`. Paragraphs
// that follow one another may lie in the body, in a cell or in a content
// control; what follows the last of them tells: a table, the section
// properties or the body's end make a cut after the first one a cut between
// body-level blocks, a cell's end makes the next table row the cut, any
// other end tag rules them out. Only a guess: the walk of the piece before
// it checks it.
std::optional<Cut> guess_cut(std::string_view xml, std::size_t from, std::size_t limit,
                             const WordNames& w, std::string_view root) {
  const std::string paragraph_end = "</" + w.p + ">";
  const std::string cell_end = "</" + w.tc + ">";
  const std::string body_end = "</" + w.body + ">";
  // w:p's prefix, if any, is the prefix of every Word name.
  const std::string section = w.p.substr(0, w.p.size() - 1) + "sectPr";
  const auto body_cut = [&](std::size_t at) {
    return Cut{at, {{root, w.body}, {BodyRole::document, BodyRole::body}}};
  };
  constexpr std::size_t NONE = std::string_view::npos;
  std::size_t candidate = NONE;  // after a paragraph another follows
  for (std::size_t at = from;;) {
    std::size_t end = xml.find(paragraph_end, at);
    if (end == NONE || end >= limit || (candidate != NONE && end > candidate + LOOK_AHEAD)) {
      if (candidate != NONE) return body_cut(candidate);
      return std::nullopt;
    }
    at = end + paragraph_end.size();
    std::size_t next = at;
    while (next < xml.size() && is_space(xml[next])) ++next;
    if (starts_tag(xml, next, w.p)) {
      if (candidate == NONE) candidate = at;
    } else if (starts_tag(xml, next, w.tbl) || starts_tag(xml, next, section) ||
               xml.compare(next, body_end.size(), body_end) == 0) {
      return body_cut(candidate != NONE ? candidate : at);
    } else if (xml.compare(next, cell_end.size(), cell_end) == 0) {
      const std::string row_start = "<" + w.tr;
      for (std::size_t row = xml.find(row_start, next);
           row != std::string_view::npos && row < limit; row = xml.find(row_start, row + 1))
        if (starts_tag(xml, row, w.tr))
          return Cut{
              row, {{root, w.body, w.tbl}, {BodyRole::document, BodyRole::body, BodyRole::table}}};
      return std::nullopt;
    } else if (xml.compare(next, 2, "</") == 0) {
      candidate = NONE;
    }
  }
}

// The names under the root's prefix and the root's name; throws as the walk
// would for a part that is not a Word document, and when the root does not
// start near the beginning. Only that beginning is read (up to a '<', which
// never lies inside a character).
std::pair<WordNames, std::string_view> read_root(std::string_view xml, const std::string& part) {
  const std::size_t head = std::min(xml.find('<', ROOT_WITHIN), xml.size());
  XmlScanner sc(xml, part, XmlScanner::Piece{0, head, {}, false});
  for (;;) {
    const XmlScanner::Token token = sc.next();
    if (token == XmlScanner::Token::start_element) break;
    if (token == XmlScanner::Token::end_of_document) sc.fail("没有根元素");
  }
  return {WordNames(word_prefix(sc)), sc.name()};
}

class PieceWalker {
 public:
  PieceWalker(std::string_view xml, const std::string& part, PieceVisitor& visitor,
              bool deflate_edited)
      : xml_(xml), part_(part), visitor_(visitor), deflate_edited_(deflate_edited) {}

  BodyPieces walk(std::size_t threads, std::size_t min_split_bytes) {
    // Pieces of at least a quarter of the size worth splitting, so that
    // many threads do not cut a part into slivers.
    const std::size_t pieces = std::min(
        threads * PIECES_PER_THREAD, xml_.size() / std::max<std::size_t>(1, min_split_bytes / 4));
    threads_ = std::min(threads, pieces);
    if (threads_ > 1 && xml_.size() >= min_split_bytes && !looks_utf16(xml_) && plan(pieces) &&
        walk_pieces())
      return assemble();
    return walk_whole();
  }

 private:
  // Cuts the part into about equal pieces; false when it found no cut.
  bool plan(std::size_t pieces) {
    try {
      auto [names, root] = read_root(xml_, part_);
      names_.emplace(std::move(names));
      starts_.push_back(Cut{0, {}});
      for (std::size_t k = 1; k < pieces; ++k) {
        const std::size_t target = xml_.size() / pieces * k;
        const std::size_t limit = xml_.size() / pieces * (k + 1);
        if (target <= starts_.back().at) continue;
        if (std::optional<Cut> cut = guess_cut(xml_, target, limit, *names_, root))
          starts_.push_back(std::move(*cut));
      }
    } catch (...) {
      return false;  // the whole walk gives the error
    }
    return starts_.size() > 1;
  }

  std::size_t end_of(std::size_t piece) const {
    return piece + 1 < starts_.size() ? starts_[piece + 1].at : xml_.size();
  }

  // Walks `piece` from `from` into pieces_ and walks_ (its end state), and
  // deflates it there and then when it was edited and that is wanted.
  void walk_piece(std::size_t piece, const BodyWalkState& from) {
    visitor_.start_piece(piece);
    const ParagraphVisitor visit = [&](RunPlace place, const std::vector<std::string>& runs) {
      return visitor_.visit(piece, place, runs);
    };
    const bool last = piece + 1 == starts_.size();
    const std::size_t begin = starts_[piece].at;
    walks_[piece] = walk_body_piece(xml_, part_, piece == 0 ? nullptr : &*names_,
                                    XmlScanner::Piece{begin, end_of(piece), from.open, last},
                                    from.roles, visit);
    BodyPiece& p = pieces_[piece];
    p.original = xml_.substr(begin, end_of(piece) - begin);
    p.splices = std::move(walks_[piece].splices);
    for (TextEdit& e : p.splices) {
      e.start -= begin;
      e.end -= begin;
    }
    p.deflated.reset();
    if (deflate_edited_ && !p.splices.empty()) p.deflated = deflate_piece(p.stretches(), last);
  }

  // Walks the pieces on the threads, then checks each cut against where
  // the walk before it ended, walking a piece again from there when the
  // guess was wrong but the cut fell between paragraphs. False when the
  // part must be walked whole.
  bool walk_pieces() {
    const std::size_t n = starts_.size();
    visitor_.begin_walk(n);
    walks_.resize(n);
    pieces_.resize(n);
    std::vector<char> failed(n, false);  // one byte each: written from several threads
    run_on_threads(threads_, n, [&](std::size_t piece) {
      try {
        walk_piece(piece, starts_[piece].state);
      } catch (...) {
        failed[piece] = true;
      }
    });
    for (std::size_t piece = 1; piece < n; ++piece) {
      if (failed[piece - 1]) return false;
      const BodyWalkState& reached = walks_[piece - 1].end;
      if (same_walk_state(reached, starts_[piece].state)) continue;
      if (!is_between_paragraphs(reached)) return false;
      starts_[piece].state = reached;
      try {
        walk_piece(piece, BodyWalkState(reached));
        failed[piece] = false;
      } catch (...) {
        return false;
      }
    }
    return !failed[n - 1];
  }

  BodyPieces assemble() {
    BodyPieces out;
    out.pieces = std::move(pieces_);
    for (const BodyPiece& p : out.pieces) out.edited = out.edited || !p.splices.empty();
    return out;
  }

  BodyPieces walk_whole() {
    visitor_.begin_walk(1);
    visitor_.start_piece(0);
    BodyPieces out;
    if (std::optional<std::string> utf8 = utf8_form_of_utf16(xml_, part_))
      out.converted = std::make_unique<const std::string>(std::move(*utf8));
    const std::string_view text = out.converted ? std::string_view(*out.converted) : xml_;
    const ParagraphVisitor visit = [&](RunPlace place, const std::vector<std::string>& runs) {
      return visitor_.visit(0, place, runs);
    };
    BodyPieceWalk walk =
        walk_body_piece(text, part_, nullptr, {0, text.size(), {}, true}, {}, visit);
    out.edited = !walk.splices.empty();
    out.pieces.push_back(BodyPiece{text, std::move(walk.splices), std::nullopt});
    return out;
  }

  std::string_view xml_;
  const std::string& part_;
  PieceVisitor& visitor_;
  const bool deflate_edited_;
  std::size_t threads_ = 1;
  std::optional<WordNames> names_;
  std::vector<Cut> starts_;           // where each piece starts, and the walk's state there
  std::vector<BodyPieceWalk> walks_;  // the end state of each piece's walk
  std::vector<BodyPiece> pieces_;
};

}  // namespace

void run_on_threads(std::size_t threads, std::size_t tasks,
                    const std::function<void(std::size_t)>& task) {
  std::vector<std::exception_ptr> errors(tasks);
  std::atomic<std::size_t> next{0};
  const auto work = [&] {
    for (std::size_t i = next++; i < tasks; i = next++) {
      try {
        task(i);
      } catch (...) {
        errors[i] = std::current_exception();
      }
    }
  };
  {
    const std::size_t helpers = std::min(threads, tasks) - (tasks > 0 ? 1 : 0);
    std::vector<std::jthread> started;  // joined when the block ends, however it ends
    started.reserve(helpers);
    try {
      while (started.size() < helpers) started.emplace_back(work);
    } catch (const std::system_error&) {
      // No more threads to be had: those started and this one do the work.
    }
    work();
  }
  for (const std::exception_ptr& e : errors)
    if (e) std::rethrow_exception(e);
}

Stretches BodyPiece::stretches() const {
  Stretches out;
  out.reserve(2 * splices.size() + 1);
  std::size_t at = 0;
  for (const TextEdit& e : splices) {
    out.push_back(original.substr(at, e.start - at));
    out.push_back(e.replacement);
    at = e.end;
  }
  out.push_back(original.substr(at));
  return out;
}

BodyPieces edit_docx_runs_in_pieces(std::string_view xml, const std::string& part_name,
                                    std::size_t threads, std::size_t min_split_bytes,
                                    PieceVisitor& visitor, bool deflate_edited) {
  return PieceWalker(xml, part_name, visitor, deflate_edited).walk(threads, min_split_bytes);
}

DeflatedPart deflate_body_pieces(const BodyPieces& walked, std::size_t threads) {
  std::vector<Stretches> data;
  for (const BodyPiece& piece : walked.pieces) data.push_back(piece.stretches());
  std::vector<DeflatedPiece> packed(data.size());
  run_on_threads(threads, data.size(), [&](std::size_t i) {
    const std::optional<DeflatedPiece>& done = walked.pieces[i].deflated;
    packed[i] = done ? *done : deflate_piece(data[i], i + 1 == data.size());
  });
  return join_deflated_pieces(data, packed);
}

}  // namespace veilwright
