/*
 * Checks that editing a Word body part in pieces on several threads gives exactly what one walk
 * over the whole part gives. walk_whole runs edit_docx_runs with mask_secrets. walk_in_pieces runs
 * edit_docx_runs_in_pieces with a RecordingVisitor, joins the pieces by applying their splices,
 * and deflates them with deflate_body_pieces, checking that the stream inflates back to the joined
 * bytes. Other tests cover parts that must be walked whole, broken parts that must fail with the
 * whole walk's message, run_on_threads, joining deflated pieces into one zip stream, and the docx
 * handler giving the same findings and copy for one, two and four threads.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>

#include "core/config.h"
#include "handlers/docx/body_pieces.h"
#include "handlers/docx/docx.h"
#include "handlers/ooxml/xml.h"
#include "handlers/ooxml/zip_writer.h"
#include "tests/docx_fixture.h"

namespace veilwright {
namespace {

// The small Word documents of the fixture: body_xml, para, run, table ...
using namespace testing_util;

// Replaces every "secret" in a run by "XX", and notes each paragraph it
// sees as its place and run texts ("B:[a][b]" or "T:[c]").
std::vector<std::vector<TextEdit>> mask_secrets(RunPlace place,
                                                const std::vector<std::string>& runs,
                                                std::vector<std::string>& seen) {
  // "B:" marks a body paragraph; every other place gets "T:".
  std::string line = place == RunPlace::body_paragraph ? "B:" : "T:";
  // One edit list per run, in run order, as the walkers expect back.
  std::vector<std::vector<TextEdit>> edits(runs.size());
  for (std::size_t i = 0; i < runs.size(); ++i) {
    line += "[" + runs[i] + "]";
    // The search resumes six bytes past a hit, the length of "secret", so hits never overlap; each
    // edit is {start, end, replacement}.
    for (std::size_t at = runs[i].find("secret"); at != std::string::npos;
         at = runs[i].find("secret", at + 6))
      edits[i].push_back({at, at + 6, "XX"});
  }
  seen.push_back(line);
  return edits;
}

class RecordingVisitor final : public PieceVisitor {
 public:
  void begin_walk(std::size_t pieces) override {
    // Notes are kept per piece index, so pieces walked on different threads can be put back in
    // document order.
    seen_.assign(pieces, {});
    starts_.assign(pieces, 0);
  }
  void start_piece(std::size_t piece) override {
    // Clearing on each start means a piece that is walked again keeps only its last walk's notes;
    // starts_ counts how many times it began.
    seen_.at(piece).clear();
    ++starts_.at(piece);
  }
  std::vector<std::vector<TextEdit>> visit(std::size_t piece, RunPlace place,
                                           const std::vector<std::string>& runs) override {
    // A visit with no start before it for the same piece fails the test.
    EXPECT_GT(starts_.at(piece), 0) << "visited before it was started";
    return mask_secrets(place, runs, seen_.at(piece));
  }
  std::vector<std::string> in_order() const {
    std::vector<std::string> all;
    // Joining the pieces in index order must give the same sequence of notes as the whole walk.
    for (const auto& piece : seen_) all.insert(all.end(), piece.begin(), piece.end());
    return all;
  }

 private:
  std::vector<std::vector<std::string>> seen_;
  std::vector<int> starts_;
};

struct Walked {
  std::vector<std::string> seen;
  std::string bytes;  // the part as written
  std::size_t pieces = 0;
};

Walked walk_whole(const std::string& xml) {
  Walked w;
  // The result is empty when nothing was edited, which is why the input stands in for the written
  // bytes.
  auto out = edit_docx_runs(xml, DOC_PART, [&](RunPlace place, const auto& runs) {
    return mask_secrets(place, runs, w.seen);
  });
  w.bytes = out ? *out : xml;
  w.pieces = 1;
  return w;
}

// The pieces joined, and also deflated (edited pieces during the walk)
// and inflated again.
Walked walk_in_pieces(const std::string& xml, std::size_t threads) {
  RecordingVisitor visitor;
  BodyPieces pieces = edit_docx_runs_in_pieces(xml, DOC_PART, threads, 0, visitor, true);
  Walked w;
  w.seen = visitor.in_order();
  for (const BodyPiece& p : pieces.pieces) {
    // A piece's bytes are its original text with its splices applied.
    w.bytes += apply_text_edits(p.original, p.splices);
    std::string joined;
    // stretches() must give the same bytes, only split into parts.
    for (std::string_view s : p.stretches()) joined += s;
    EXPECT_EQ(joined, apply_text_edits(p.original, p.splices));
    // A piece carries its deflated form only when it was edited and the part was split into more
    // than one piece.
    EXPECT_EQ(p.deflated.has_value(), !p.splices.empty() && pieces.pieces.size() > 1);
  }
  w.pieces = pieces.pieces.size();
  // edited must be true exactly when the joined bytes differ from the input.
  EXPECT_EQ(pieces.edited, w.bytes != xml);
  const DeflatedPart part = deflate_body_pieces(pieces, threads);
  // Method 8 is deflate, so the stream is inflated and checked against size and CRC; otherwise the
  // stored bytes are the part itself.
  EXPECT_EQ(part.method == 8 ? inflate_exactly(part.stored, part.size, part.crc, "x") : part.stored,
            w.bytes);
  return w;
}

std::string repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// A paragraph with two runs, the first holding one "secret".
const std::string P = para(run("a secret") + run("b")) + "\n";
// A table row of two cells; the second cell also ends in an empty paragraph.
const std::string ROW =
    "<w:tr><w:tc><w:p><w:r><w:t>cell secret</w:t></w:r></w:p></w:tc>"
    "<w:tc><w:p><w:r><w:t>x</w:t></w:r></w:p><w:p/></w:tc></w:tr>";

TEST(DocxBodyPieces, PiecesJoinToTheWholeWalkWhereverTheCutsFall) {
  struct Row {
    const char* name;
    std::string body;
    bool split;  // more than one piece is expected
  };
  const std::string tbl = "<w:tbl><w:tblGrid/>" + repeat(ROW, 60) + "</w:tbl>";
  const Row rows[] = {
      {"body paragraphs", repeat(P, 200), true},
      {"one long table", tbl, true},
      {"paragraphs, tables, paragraphs", repeat(P, 50) + tbl + repeat(P, 50) + tbl, true},
      // The guesses fall inside the control; the walk finds out and walks
      // those pieces again from the right place.
      {"block content control",
       "<w:sdt><w:sdtContent>" + repeat(P, 200) + "</w:sdtContent></w:sdt>" + P, true},
      {"nested tables",
       "<w:tbl><w:tr><w:tc><w:tbl>" + repeat(ROW, 60) + "</w:tbl><w:p/></w:tc></w:tr></w:tbl>" + P,
       true},
      // Cuts inside a paragraph (among a text box's paragraphs and tables)
      // or inside a comment: the part is walked whole.
      {"text box paragraphs",
       "<w:p><w:r><w:t>before secret</w:t></w:r><w:r><w:pict><w:txbxContent>" +
           repeat(P + "<w:tbl><w:tr><w:tc><w:p/></w:tc></w:tr></w:tbl>", 100) +
           "</w:txbxContent></w:pict></w:r><w:r><w:t>after</w:t></w:r></w:p><w:bookmarkEnd/>",
       false},
      {"comment", "<!--" + repeat(P, 200) + "-->" + P, false},
      {"CDATA outside runs", repeat(P, 3) + "<w:x><![CDATA[" + repeat(P, 200) + "]]></w:x>", false},
      {"blanks and comments between blocks", repeat(P + "  <!-- c -->\n" + para("") + "\r\n", 100),
       true},
      {"nothing to edit", repeat(para(run("plain")), 200), true},
  };
  for (const Row& row : rows) {
    const std::string xml = body_xml(row.body);
    const Walked whole = walk_whole(xml);
    // Every thread count is compared with the same single whole walk.
    for (std::size_t threads : {2, 3, 5}) {
      SCOPED_TRACE(std::string(row.name) + ", threads " + std::to_string(threads));
      const Walked pieces = walk_in_pieces(xml, threads);
      EXPECT_EQ(pieces.seen, whole.seen);
      EXPECT_EQ(pieces.bytes, whole.bytes);
      if (row.split)
        EXPECT_GT(pieces.pieces, 1u);
      else
        EXPECT_EQ(pieces.pieces, 1u);
    }
  }
}

TEST(DocxBodyPieces, SmallPartsOneThreadAndLateRootsAreWalkedWhole) {
  const std::string xml = body_xml(repeat(P, 50));
  // The root starts more than 70000 bytes in, behind a comment.
  const std::string late_root = "<!--" + std::string(70000, '-') + " -->" + xml;
  struct Row {
    const char* name;
    const std::string& xml;
    // min_split is passed straight to the piece walk; the "small part" row sets it one byte above
    // the part's size.
    std::size_t threads, min_split;
  };
  const Row rows[] = {
      {"one thread", xml, 1, 0},
      {"small part", xml, 4, xml.size() + 1},
      {"root after a long comment", late_root, 4, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    RecordingVisitor visitor;
    const BodyPieces pieces =
        edit_docx_runs_in_pieces(row.xml, DOC_PART, row.threads, row.min_split, visitor);
    EXPECT_EQ(pieces.pieces.size(), 1u);
    EXPECT_EQ(visitor.in_order(), walk_whole(row.xml).seen);
  }
}

TEST(DocxBodyPieces, BrokenPartsFailWithTheWholeWalksMessage) {
  const std::string good = body_xml(repeat(P, 100));
  // Three quarters of the way in puts the faults after the first piece.
  const std::size_t late = good.size() * 3 / 4;
  struct Row {
    const char* name;
    std::string xml;
  };
  const Row rows[] = {
      {"cut short", good.substr(0, late)},
      {"mismatched tag late", good.substr(0, late) + "</w:q>" + good.substr(late)},
      {"bad UTF-8 late", good.substr(0, late) + "\xC3" + good.substr(late)},
      {"DTD", "<!DOCTYPE x>" + good},
      {"not Word",
       "<w:document xmlns:w=\"urn:other\"><w:body>" + repeat(P, 100) + "</w:body></w:document>"},
      {"text after the root", good + "tail"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::string whole_error;
    try {
      walk_whole(row.xml);
    } catch (const std::exception& e) {
      whole_error = e.what();
    }
    // The whole walk must fail, and its message is the one the piece walk has to give.
    ASSERT_FALSE(whole_error.empty());
    RecordingVisitor visitor;
    try {
      edit_docx_runs_in_pieces(row.xml, DOC_PART, 3, 0, visitor);
      ADD_FAILURE() << "no exception";
    } catch (const std::exception& e) {
      EXPECT_EQ(e.what(), whole_error);
    }
  }
}

TEST(DocxBodyPieces, EveryTaskRunsOnceAndTheFirstFailureIsRethrown) {
  for (std::size_t threads : {1, 3, 8}) {
    SCOPED_TRACE(threads);
    std::mutex m;
    std::vector<std::size_t> ran;
    // All six tasks must run even though tasks 2 and 3 throw. With up to eight threads, task 3 may
    // fail first in time, yet task 2's runtime_error is the one expected.
    EXPECT_THROW(run_on_threads(threads, 6,
                                [&](std::size_t i) {
                                  {
                                    std::lock_guard<std::mutex> lock(m);
                                    ran.push_back(i);
                                  }
                                  if (i == 2) throw std::runtime_error("two");
                                  if (i == 3) throw std::logic_error("three");
                                }),
                 std::runtime_error);
    std::sort(ran.begin(), ran.end());
    EXPECT_EQ(ran, (std::vector<std::size_t>{0, 1, 2, 3, 4, 5}));
  }
}

TEST(ZipPieces, DeflatedPiecesJoinIntoOneStream) {
  std::string prose;
  // 97 repeating words make text that compresses well.
  for (int i = 0; i < 20000; ++i) prose += "word" + std::to_string(i % 97) + " ";
  std::string noise;
  std::uint32_t x = 1;
  // Bytes from a multiply-and-add sequence, which the row below expects not to shrink.
  for (int i = 0; i < 5000; ++i) noise += static_cast<char>((x = x * 1103515245u + 12345u) >> 24);
  struct Row {
    const char* name;
    std::vector<std::string> pieces;
    std::uint16_t method;
  };
  const Row rows[] = {
      {"one piece", {prose}, 8},
      {"three pieces", {prose.substr(0, 1000), prose.substr(1000, 50000), prose.substr(51000)}, 8},
      {"a piece that does not shrink", {prose, noise}, 0},
      {"empty", {""}, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Each piece given as stretches of all sizes.
    std::vector<Stretches> data;
    std::vector<DeflatedPiece> packed;
    std::string whole;
    for (std::size_t i = 0; i < row.pieces.size(); ++i) {
      const std::string_view piece = row.pieces[i];
      Stretches stretches;
      // Step sizes go 1, 7, 49, 343 and so on, modulo 100003, so stretch lengths vary widely.
      for (std::size_t at = 0, step = 1; at < piece.size(); at += step, step = step * 7 % 100003)
        stretches.push_back(piece.substr(at, step));
      // An empty piece still gets one empty stretch, so it keeps its entry.
      if (stretches.empty()) stretches.push_back(piece);
      // The flag is set for the last piece only.
      packed.push_back(deflate_piece(stretches, i + 1 == row.pieces.size()));
      data.push_back(std::move(stretches));
      whole += piece;
    }
    // The raw stretches are passed along with the deflated pieces. When compression does not pay,
    // as in the noise and empty rows, the part is stored as method 0.
    const DeflatedPart part = join_deflated_pieces(data, packed);
    EXPECT_EQ(part.method, row.method);
    EXPECT_EQ(part.size, whole.size());
    EXPECT_EQ(part.crc, zip_crc32(whole));
    if (part.method == 8)
      EXPECT_EQ(inflate_exactly(part.stored, part.size, part.crc, "x"), whole);
    else
      EXPECT_EQ(part.stored, whole);
  }
}

// The handler's copy and findings are the same with one thread or several
// on a part large enough to be cut.
TEST(DocxHandlerThreads, ManyThreadsGiveTheOneThreadResult) {
  std::string body;
  // Paragraphs with an address and a number, the second run in bold, grow the body to about 1.5
  // MiB. Tables then take it to 3 MiB, so the part is large enough to be cut.
  for (int i = 0; body.size() < (3u << 20) / 2; ++i)
    body +=
        para(run("row " + std::to_string(i) + " mail user" + std::to_string(i) + "@example.com") +
             run(" call 1380013" + std::to_string(1000 + i % 9000), "<w:b/>"));
  body += table({{para(run("ops@example.org")), para(run("13900139000"))}});
  for (int i = 0; body.size() < (3u << 20); ++i)
    body += table({{para(run("t" + std::to_string(i) + "@example.net")), para(run("x"))}});
  const std::string bytes = docx_bytes(body);
  const RuleEngine engine(_default_config());
  const Json cfg = Json::object();
  auto process = [&](std::size_t threads) {
    HandlerInput in{"doc.docx", bytes, engine, cfg, package_limits_for(20), false, false, threads};
    return process_docx(in);
  };
  const HandlerResult one = process(1);
  // More than 1000 findings, so the order check below covers many of them.
  ASSERT_GT(one.findings.size(), 1000u);
  for (std::size_t threads : {2, 4}) {
    SCOPED_TRACE(threads);
    const HandlerResult many = process(threads);
    ASSERT_EQ(many.findings.size(), one.findings.size());
    // Findings must match one by one, in the same order, in preview, line and column.
    for (std::size_t i = 0; i < one.findings.size(); ++i) {
      ASSERT_EQ(many.findings[i].preview, one.findings[i].preview) << i;
      ASSERT_EQ(many.findings[i].line, one.findings[i].line) << i;
      ASSERT_EQ(many.findings[i].col, one.findings[i].col) << i;
    }
    ASSERT_TRUE(many.copy && one.copy);
    // The document part is read back out of both copies and compared, instead of comparing the
    // package bytes.
    EXPECT_EQ(OoxmlPackage(PackageBytes{*many.copy}, package_limits_for(20)).read_part(DOC_PART),
              OoxmlPackage(PackageBytes{*one.copy}, package_limits_for(20)).read_part(DOC_PART));
  }
}

}  // namespace
}  // namespace veilwright
