/*
 * Tests the PDF handler, which extracts each page's text, runs the rule engine over it and writes
 * the masked text to a file, or keeps it in `HandlerResult::copy` when called with a
 * `HandlerInput`. Each test builds PDFs from bytes with the shared helpers or with cairo, runs
 * `process_pdf` through the fixture's temporary folder and default-config engine, then compares
 * the written text, the findings' rule, line and column, and any notes or thrown message. Pages
 * are joined by a blank line, so an empty page between two others shows up as four line feeds in a
 * row. Damaged input is checked twice: for what text survives, and, through `StderrCapture`, that
 * nothing reaches standard error.
 */
#include "handlers/pdf/pdf.h"

#include <cairo-pdf.h>
#include <cairo.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/config.h"
#include "engine/rule_engine.h"
#include "handlers/pdf/text.h"
#include "tests/pdf_fixture.h"
#include "tests/test_util.h"

namespace veilwright {
namespace {

namespace fs = std::filesystem;
using testing_util::make_pdf;
using testing_util::pdf_text_at;
using testing_util::pdf_text_lines;
using testing_util::PdfPasswords;
using testing_util::read_file;
using testing_util::TempDir;
using testing_util::thrown_text;

// Collects everything written to file descriptor 2 while it lives; poppler
// writes its diagnostics there unless they are silenced.
class StderrCapture {
 public:
  // Flushes stderr before `dup` so text already buffered goes to the real stream, not into the
  // capture; `saved_` keeps a duplicate of the original descriptor 2 so `restore` can put it back.
  StderrCapture() : file_(std::tmpfile()) {
    std::fflush(stderr);
    saved_ = ::dup(2);
    ::dup2(::fileno(file_), 2);
  }
  // `restore` does nothing if `text()` already ran, so the destructor can always call it before
  // closing the temporary file.
  ~StderrCapture() {
    restore();
    std::fclose(file_);
  }
  // Restores first, which flushes pending stderr output into the file and stops capturing, then
  // rewinds because writes through descriptor 2 left the shared file position at the end.
  std::string text() {
    restore();
    std::string out;
    std::rewind(file_);
    char buf[4096];
    // Reads in 4096-byte chunks until `fread` returns 0; an empty capture yields "".
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, file_)) > 0;) out.append(buf, n);
    return out;
  }

 private:
  void restore() {
    // `saved_` below zero means the descriptor was already put back, which makes repeated calls
    // harmless.
    if (saved_ < 0) return;
    std::fflush(stderr);
    ::dup2(saved_, 2);
    ::close(saved_);
    // Marks the original as restored so the destructor's second call skips the `dup2` and `close`.
    saved_ = -1;
  }
  // Temporary file that receives everything written to descriptor 2; it is closed only in the
  // destructor.
  std::FILE* file_;
  int saved_ = -1;
};

// A PDF drawn by cairo with an embedded CJK font, one entry of `pages` per
// page, one element per line.
std::string cairo_pdf(const std::vector<std::vector<std::string>>& pages) {
  // The stream callback appends each chunk cairo emits to `bytes`, so the whole PDF is built in
  // memory; the page is A4 (595 × 842 points).
  std::string bytes;
  auto append = [](void* closure, const unsigned char* data, unsigned int length) {
    static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
    return CAIRO_STATUS_SUCCESS;
  };
  cairo_surface_t* surface = cairo_pdf_surface_create_for_stream(append, &bytes, 595, 842);
  cairo_t* cr = cairo_create(surface);
  // A CJK font makes cairo embed glyphs for the Chinese lines, so the handler must read text
  // through the embedded font.
  cairo_select_font_face(cr, "WenQuanYi Micro Hei", CAIRO_FONT_SLANT_NORMAL,
                         CAIRO_FONT_WEIGHT_NORMAL);
  cairo_set_font_size(cr, 12);
  for (const auto& lines : pages) {
    // Each page starts 72 points down from the top, and each line sits 18 points below the
    // previous one.
    double y = 72;
    for (const auto& line : lines) {
      cairo_move_to(cr, 72, y);
      cairo_show_text(cr, line.c_str());
      y += 18;
    }
    // Ends the page even when `lines` is empty, so an empty inner vector still gives a blank page.
    cairo_show_page(cr);
  }
  cairo_destroy(cr);
  // The PDF bytes are complete only after `finish`; checking the status before that could miss
  // write errors.
  cairo_surface_finish(surface);
  EXPECT_EQ(cairo_surface_status(surface), CAIRO_STATUS_SUCCESS);
  cairo_surface_destroy(surface);
  return bytes;
}

class ProcessPdfTest : public ::testing::Test {
 protected:
  // The `out` subfolder is not created beforehand, so each test also checks that the handler
  // creates missing parent folders.
  std::string out_path(const std::string& name = "a.pdf.txt") const {
    return (dir_.path() / "out" / name).string();
  }

  TempDir dir_;
  // One engine built from the default configuration, shared by every test in the fixture.
  RuleEngine engine_{_default_config()};
};

TEST_F(ProcessPdfTest, EmptyMiddlePageLeavesFourLineFeedsBetweenItsNeighbours) {
  auto in = dir_.write("a.pdf", make_pdf({pdf_text_lines({"first page"}), "",
                                          pdf_text_lines({"third page", "last line"})}));
  auto result = process_pdf(in, out_path(), engine_, false);
  EXPECT_TRUE(result.findings.empty());
  // Traced: "first page" + "\n\n" + "" (the empty page) + "\n\n" + "third page\nlast line".
  EXPECT_EQ(read_file(out_path()), "first page\n\n\n\nthird page\nlast line");
}

TEST_F(ProcessPdfTest, AddressOnSecondPageIsReplacedAndCountedOnLineTwelve) {
  std::vector<std::string> page1;
  for (int i = 1; i <= 10; ++i) page1.push_back("line " + std::to_string(i));
  const std::string pdf =
      make_pdf({pdf_text_lines(page1), pdf_text_lines({"Contact: alice@example.com", "bye"})});
  auto in = dir_.write("a.pdf", pdf);

  auto result = process_pdf(in, out_path(), engine_, false);

  ASSERT_EQ(result.findings.size(), 1u);
  EXPECT_EQ(result.findings[0].rule_id, "EMAIL");
  EXPECT_EQ(result.findings[0].line, 12);
  // Columns count from 1: "Contact: " is nine characters, so the address starts at column 10.
  EXPECT_EQ(result.findings[0].col, 10);
  std::string expected;
  for (const auto& line : page1) expected += line + "\n";
  // The address keeps its first two characters and domain; the rest of its local part becomes
  // asterisks.
  expected += "\nContact: al***@example.com\nbye";
  EXPECT_EQ(read_file(out_path()), expected);
  // The PDF is only read: unchanged, and the text file is the only output.
  EXPECT_EQ(read_file(in), pdf);
  // Counts the entries in `out`: exactly one, the text file.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_.path() / "out"), fs::directory_iterator{}),
            1);
}

TEST_F(ProcessPdfTest, TextComesInReadingOrderNotDrawingOrder) {
  // Drawn bottom line first, the address and the number in pieces from right
  // to left; on the second page the right column is drawn before the left.
  std::string pieces = pdf_text_at(72, 686, "second line") +
                       pdf_text_at(120.684, 700, "@example.com") +
                       pdf_text_at(72, 700, "Mail: bob") + pdf_text_at(150, 672, "5678") +
                       pdf_text_at(72, 672, "Tel: 138 1234 ");
  // Two columns of three lines, drawn 14 points apart, right column first.
  std::string columns;
  for (int i = 0; i < 3; ++i)
    columns += pdf_text_at(320, 700 - 14 * i, "right " + std::to_string(i + 1));
  for (int i = 0; i < 3; ++i)
    columns += pdf_text_at(72, 700 - 14 * i, "left " + std::to_string(i + 1));
  auto in = dir_.write("a.pdf", make_pdf({pieces, columns}));

  auto result = process_pdf(in, out_path(), engine_, false);

  // Pieces on one baseline are joined left to right and baselines run top to bottom (y 700, 686,
  // 672). On page two the left column comes out whole before the right, with a blank line between
  // them.
  EXPECT_EQ(read_file(out_path()),
            "Mail: bo*@example.com\nsecond line\nTel: 138********\n\n"
            "left 1\nleft 2\nleft 3\n\nright 1\nright 2\nright 3");
  ASSERT_EQ(result.findings.size(), 2u);
  EXPECT_EQ(result.findings[0].rule_id, "EMAIL");
  EXPECT_EQ(result.findings[0].line, 1);
  EXPECT_EQ(result.findings[1].rule_id, "PHONE");
  EXPECT_EQ(result.findings[1].line, 3);
}

TEST_F(ProcessPdfTest, ChineseTextFromEmbeddedFontToChinesePath) {
  auto in = dir_.write("资料/报告.pdf",
                       cairo_pdf({{"客户报告 第一页", "联系人：张三，邮箱 zhang.san@example.com。",
                                   "电话：13812345678"},
                                  {"第二页：服务器 192.168.1.10"}}));
  // Output under a Chinese folder name that does not exist yet; the handler creates both levels.
  const std::string out = (dir_.path() / "输出" / "资料" / "报告.pdf.txt").string();

  auto result = process_pdf(in, out, engine_, false);

  EXPECT_EQ(read_file(out),
            "客户报告 第一页\n联系人：张三，邮箱 zh*******@example.com。\n电话：138********"
            "\n\n第二页：服务器 [REDACTED:IP]");
  std::vector<std::pair<std::string, std::int64_t>> where;
  for (const auto& f : result.findings) where.emplace_back(f.rule_id, *f.line);
  EXPECT_EQ(where, (std::vector<std::pair<std::string, std::int64_t>>{
                       {"EMAIL", 2}, {"PHONE", 3}, {"IPV4", 5}}));
}

TEST_F(ProcessPdfTest, ScanOnlyFindsTheSameAndWritesNothing) {
  auto in = dir_.write("a.pdf", make_pdf({pdf_text_lines({"x"}),
                                          pdf_text_lines({"ip 10.0.0.1", "bob@example.org"})}));
  // The last argument `true` asks only for findings: not even the `out` folder may appear.
  auto scan = process_pdf(in, out_path(), engine_, true);
  EXPECT_FALSE(fs::exists(dir_.path() / "out"));

  auto full = process_pdf(in, out_path(), engine_, false);
  ASSERT_EQ(scan.findings.size(), 2u);
  ASSERT_EQ(full.findings.size(), scan.findings.size());
  // Scan-only and full runs must agree on every finding's rule, line and column, in order.
  for (std::size_t i = 0; i < scan.findings.size(); ++i) {
    EXPECT_EQ(scan.findings[i].rule_id, full.findings[i].rule_id);
    EXPECT_EQ(scan.findings[i].line, full.findings[i].line);
    EXPECT_EQ(scan.findings[i].col, full.findings[i].col);
  }
}

TEST_F(ProcessPdfTest, DocumentsWithoutTextStillGetTheirFile) {
  struct Case {
    std::string name;
    std::size_t pages;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"one empty page", 1, ""},
      {"two empty pages", 2, "\n\n"},
      {"2000 empty pages", 2000, std::string(2 * 1999, '\n')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto in = dir_.write("empty.pdf", make_pdf(std::vector<std::string>(c.pages, "")));
    fs::remove(out_path());
    auto result = process_pdf(in, out_path(), engine_, false);
    EXPECT_TRUE(result.findings.empty());
    // An empty result still produces a file, so every input has its output.
    ASSERT_TRUE(fs::exists(out_path()));
    EXPECT_EQ(read_file(out_path()), c.expected);
  }
}

TEST_F(ProcessPdfTest, DamagedDocumentsKeepWhatCanBeReadAndStayQuiet) {
  const std::string good =
      make_pdf({pdf_text_lines({"page one"}), "", pdf_text_lines({"page three"})});
  const std::string good_text = "page one\n\n\n\npage three";

  std::string bad_offsets = good;
  // Changes the third-to-last digit of each ten-digit offset in the "nnnnnnnnnn 00000 n"
  // cross-reference entries, so every listed offset points to the wrong place.
  for (auto i = bad_offsets.find(" 00000 n \n"); i != std::string::npos;
       i = bad_offsets.find(" 00000 n \n", i + 1))
    bad_offsets[i - 3] = '9';
  std::string garbage;
  // A fixed-seed linear congruential sequence yields 4000 reproducible junk bytes for a content
  // stream.
  for (unsigned s = 7, i = 0; i < 4000; ++i) {
    s = s * 1103515245u + 12345u;
    garbage += static_cast<char>(s >> 16);
  }

  struct Case {
    std::string name;
    std::string pdf;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"cross-reference offsets wrong", bad_offsets, good_text},
      {"startxref and end marker cut off", good.substr(0, good.find("startxref")), good_text},
      {"owner password forbidding copying",
       make_pdf({pdf_text_lines({"locked for copying"})}, PdfPasswords{"", "owner"}),
       "locked for copying"},
      {"garbage content streams",
       make_pdf({pdf_text_lines({"before"}), garbage, "BT /F1 12 Tf (unterminated Tj ET ] >> {{",
                 pdf_text_lines({"after"})}),
       "before\n\n\n\n\n\nafter"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto in = dir_.write("damaged.pdf", c.pdf);
    // One capture per case; `text()` is called before the next case starts its own.
    StderrCapture stderr_capture;
    auto result = process_pdf(in, out_path(), engine_, false);
    EXPECT_EQ(stderr_capture.text(), "");
    EXPECT_EQ(read_file(out_path()), c.expected);
  }
}

TEST_F(ProcessPdfTest, UnreadableDocumentsAndFailedWritesAreParseErrors) {
  const std::string with_address = make_pdf({pdf_text_lines({"mail bob@example.org"})});
  // A plain file where the output folder should be, so creating that folder must fail.
  dir_.write("blocker", "a file where a folder is expected");
  const std::string not_pdf_message =
      "PDF 解析失败：无法解析 PDF 文档结构（不是 PDF 文件或文件已损坏）";

  struct Case {
    std::string name;
    std::optional<std::string> pdf;  // the input's bytes; no input file when absent
    std::string out;
    std::string error;  // whole message, or its beginning when it ends in "…"
  };
  const std::vector<Case> cases = {
      {"missing file", std::nullopt, out_path(), "PDF 解析失败：无法打开文件…"},
      {"not a PDF", "Hello, this is plain text.\n", out_path(), not_pdf_message},
      {"empty file", std::string(), out_path(), not_pdf_message},
      {"cut in the middle", with_address.substr(0, with_address.size() / 2), out_path(),
       not_pdf_message},
      {"user password",
       make_pdf({pdf_text_lines({"mail bob@example.org"})}, PdfPasswords{"user", "owner"}),
       out_path(), "PDF 解析失败：文档已加密，需要打开密码"},
      {"output folder is a file", with_address, (dir_.path() / "blocker" / "a.pdf.txt").string(),
       "PDF 解析失败：…"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path in = dir_.path() / "in.pdf";
    fs::remove(in);
    // Removing first and writing only when `pdf` is set keeps the "missing file" case from seeing
    // a previous case's input.
    if (c.pdf) dir_.write("in.pdf", *c.pdf);

    StderrCapture stderr_capture;
    // `thrown_text` runs the call and returns the message it throws.
    const std::string error = thrown_text([&] { process_pdf(in.string(), c.out, engine_, false); });
    EXPECT_EQ(stderr_capture.text(), "");

    // A trailing "…" turns the expected text into a prefix; the real message must also carry some
    // reason after it.
    if (c.error.ends_with("…")) {
      std::string prefix = c.error.substr(0, c.error.size() - std::string("…").size());
      EXPECT_TRUE(error.starts_with(prefix)) << error;
      EXPECT_GT(error.size(), prefix.size()) << "no reason given";
    } else {
      EXPECT_EQ(error, c.error);
    }
    // A failure, including a failed write, must leave no output file behind.
    EXPECT_FALSE(fs::exists(c.out));
  }
}

TEST_F(ProcessPdfTest, EngineFailureIsAParseError) {
  Json cfg = _default_config();
  // An empty rule list; the failure must come out of `process_pdf` as a PDF parse error with a
  // reason, and no output file.
  cfg["rules"] = Json::array();
  RuleEngine broken(cfg);
  auto in = dir_.write("a.pdf", make_pdf({pdf_text_lines({"hello"})}));
  const std::string error = thrown_text([&] { process_pdf(in, out_path(), broken, false); });
  EXPECT_TRUE(error.starts_with("PDF 解析失败：")) << error;
  EXPECT_GT(error.size(), std::string("PDF 解析失败：").size());
  EXPECT_FALSE(fs::exists(out_path()));
}

// Runs the handler over PDF bytes held in memory, as the driver does.
HandlerResult process_pdf_bytes(const std::string& pdf, const RuleEngine& engine) {
  // An empty object as the handler's configuration, and `false` for the dry-run flag, so the text
  // comes back in `copy`.
  const Json cfg = Json::object();
  return process_pdf(HandlerInput{"in.pdf", pdf, engine, cfg, package_limits_for(20), false});
}

std::vector<std::string> rule_ids(const std::vector<Finding>& findings) {
  // Rule ids in finding order, for comparing whole sequences.
  std::vector<std::string> ids;
  for (const auto& f : findings) ids.push_back(f.rule_id);
  return ids;
}

TEST_F(ProcessPdfTest, PageTextIsKeptWholePastANulCharacter) {
  using namespace std::string_literals;
  // A marked-content replacement text (as tagged PDFs carry) holding a NUL,
  // then an address and a number on the same page and on the next line.
  const std::string nul_span =
      "BT /F1 12 Tf 72 700 Td /Span << /ActualText (x\\000y) >> BDC "
      "(x) Tj EMC ( mail bob@example.org) Tj ET\n";
  const std::string hex_span =
      "BT /F1 12 Tf 72 700 Td /Span << /ActualText <FEFF004100000042> >> BDC "
      "(x) Tj EMC ( mail bob@example.org) Tj ET\n";
  struct Case {
    std::string name;
    std::vector<std::string> pages;
    std::string expected;
  };
  // The `s` suffix makes each literal a `std::string` that keeps its embedded NUL; a plain literal
  // would stop at it.
  const std::vector<Case> cases = {
      {"NUL inside the line",
       {nul_span + pdf_text_at(72, 680, "tel 13812345678")},
       "x\0y mail bo*@example.org\ntel 138********"s},
      {"NUL in a hex replacement, then a second page",
       {hex_span, pdf_text_lines({"tel 13812345678"})},
       "A\0B mail bo*@example.org\n\ntel 138********"s},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto result = process_pdf_bytes(make_pdf(c.pages), engine_);
    ASSERT_TRUE(result.copy);
    EXPECT_EQ(*result.copy, c.expected);
    // Matching still runs past the NUL and finds both items.
    EXPECT_EQ(rule_ids(result.findings), (std::vector<std::string>{"EMAIL", "PHONE"}));
  }
}

TEST_F(ProcessPdfTest, TextOutsideTheCropBoxIsRead) {
  // Drawn inside the visible top-left corner, to its right, below it, and
  // left of the page's origin where the media box reaches.
  const std::string content = pdf_text_at(72, 700, "inside") +
                              pdf_text_at(400, 700, "right bob@example.org") +
                              pdf_text_at(72, 100, "below 13812345678");
  const std::string left = pdf_text_at(-80, 400, "left 10.1.2.3");
  struct Case {
    std::string name;
    std::string pdf;
    std::string expected;
  };
  // The crop box covers only the top-left corner, yet all text on the media box is read; rotation
  // does not change the order. Columns come out left to right, the left column top to bottom.
  const std::vector<Case> cases = {
      {"crop box in a corner", make_pdf({content}, std::nullopt, "/CropBox [0 600 300 792]"),
       "inside\n\nbelow 138********\n\nright bo*@example.org"},
      {"rotated page", make_pdf({content}, std::nullopt, "/CropBox [0 600 300 792] /Rotate 90"),
       "inside\n\nbelow 138********\n\nright bo*@example.org"},
      {"media box reaching left of the origin",
       [&] {
         // The left piece is drawn at x = −80, outside the default media box until the edit below
         // widens it.
         std::string pdf = make_pdf({content + left}, std::nullopt, "/CropBox [0 600 300 792]");
         // Same length, so the cross-reference offsets stay right.
         const std::string from = "/MediaBox [0 0 612 792]";
         // Only the first media box is replaced, with text of the same length.
         pdf.replace(pdf.find(from), from.size(), "/MediaBox [-99 0 612 792]");
         return pdf;
       }(),
       "inside\n\nleft [REDACTED:IP]\n\nbelow 138********\n\nright bo*@example.org"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto result = process_pdf_bytes(c.pdf, engine_);
    ASSERT_TRUE(result.copy);
    EXPECT_EQ(*result.copy, c.expected);
  }
}

TEST_F(ProcessPdfTest, PageListThatCannotBeReadIsAParseError) {
  const std::string two_pages = make_pdf(
      {pdf_text_lines({"one bob@example.org"}), pdf_text_lines({"two alice@example.org"})});
  // Edits of equal length keep the cross-reference offsets right, so only the
  // page tree is damaged.
  auto edited = [&](const std::string& from, const std::string& to) {
    // Replaces only the first occurrence of `from`; each edit keeps the length so only the page
    // tree breaks.
    std::string pdf = two_pages;
    pdf.replace(pdf.find(from), from.size(), to);
    return pdf;
  };
  const std::string message = "PDF 解析失败：无法读取页面列表（没有可读的页面）";
  struct Case {
    std::string name;
    std::string pdf;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"catalog without page tree", edited("/Pages 2 0 R", "/Pagez 2 0 R"), message},
      {"page tree is not a dictionary", edited("/Pages 2 0 R", "/Pages 5 0 R"), message},
      {"page count zero", edited("/Count 2", "/Count 0"), message},
      {"page count of the wrong type", edited("/Count 2", "/Count ()"), message},
      {"no page at all", make_pdf({}), message},
      {"no kid leads to a page", edited("/Kids [4 0 R 6 0 R ]", "/Kids [8 0 R 9 0 R ]"),
       "PDF 解析失败：无法读取页面列表（列出的页面均无法读取）"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(thrown_text([&] { process_pdf_bytes(c.pdf, engine_); }), c.error);
  }
}

// Files the text extractor gives up on but MuPDF repairs: their text comes
// from MuPDF, with the same page separators, and a note says so. Where MuPDF
// reads no text either, the extractor's error stands.
TEST_F(ProcessPdfTest, TextComesFromMuPdfWhenTheExtractorCannotReadTheFile) {
  // Cutting at "xref\n" removes the table, trailer and `startxref`, which the extractor rejects
  // but MuPDF can rebuild.
  auto without_xref = [](const std::string& pdf) { return pdf.substr(0, pdf.find("xref\n")); };
  const std::string three_pages = without_xref(
      make_pdf({pdf_text_lines({"one bob@example.org", "more"}), "", pdf_text_lines({"three"})}));
  const std::string cut = make_pdf({pdf_text_lines({"mail bob@example.org"})});
  struct Case {
    std::string name;
    std::string pdf;
    std::optional<std::string> copy;  // absent: the extractor's error
  };
  const std::vector<Case> cases = {
      {"no cross-reference table and no trailer", three_pages,
       "one bo*@example.org\nmore\n\n\n\nthree"},
      {"cut before its page's content", cut.substr(0, cut.find("4 0 obj")), std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StderrCapture stderr_capture;
    // Without an expected copy, the extractor's own error must be thrown unchanged and stderr must
    // stay silent.
    if (!c.copy) {
      EXPECT_EQ(thrown_text([&] { process_pdf_bytes(c.pdf, engine_); }),
                "PDF 解析失败：无法解析 PDF 文档结构（不是 PDF 文件或文件已损坏）");
      EXPECT_EQ(stderr_capture.text(), "");
      continue;
    }
    auto result = process_pdf_bytes(c.pdf, engine_);
    EXPECT_EQ(stderr_capture.text(), "");
    ASSERT_TRUE(result.copy);
    EXPECT_EQ(*result.copy, *c.copy);
    // The fallback text still goes through the engine: the one address is found and masked.
    EXPECT_EQ(result.findings.size(), 1u);
    // Exactly one note, naming the extractor's error and MuPDF as the source of the text.
    EXPECT_EQ(result.notes,
              (std::vector<std::string>{
                  "PDF 文字提取失败（无法解析 PDF 文档结构（不是 PDF 文件或文件已损坏）），已改用 "
                  "MuPDF 的结构化文本"}));
  }
}

TEST_F(ProcessPdfTest, PagesThePageTreeDoesNotReachAreBlankAndNamedInANote) {
  const std::string two_pages = make_pdf(
      {pdf_text_lines({"one bob@example.org"}), pdf_text_lines({"two alice@example.org"})});
  struct Case {
    std::string name;
    std::string from, to;
    std::string expected;
    std::string note;
  };
  const std::vector<Case> cases = {
      {"second kid missing", "/Kids [4 0 R 6 0 R ]", "/Kids [4 0 R 9 0 R ]",
       "one bo*@example.org\n\n", "有 1 页无法读取（第 2 页），按空白页处理"},
      {"count larger than the kids", "/Count 2", "/Count 3",
       "one bo*@example.org\n\ntwo al***@example.org\n\n",
       "有 1 页无法读取（第 3 页），按空白页处理"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string pdf = two_pages;
    pdf.replace(pdf.find(c.from), c.from.size(), c.to);
    auto result = process_pdf_bytes(pdf, engine_);
    ASSERT_TRUE(result.copy);
    EXPECT_EQ(*result.copy, c.expected);
    EXPECT_EQ(result.notes, (std::vector<std::string>{c.note}));
  }
}

}  // namespace
}  // namespace veilwright

namespace veilwright {
namespace {

// Pages the extractor cannot read count as unreadable exactly like pages the
// page tree does not reach: "" in their place, their numbers listed, and a
// document none of whose pages can be read is a failure.
TEST(PdfPageTexts, PagesWhoseTextFailsAreListedAsUnreadable) {
  // Pages are fed to `collect_page_texts` through a callback: an empty optional marks a page that
  // cannot be read.
  struct Case {
    std::string name;
    std::vector<std::optional<std::string>> pages;  // nullopt: cannot be read
    std::vector<std::string> texts;
    std::vector<int> unreadable;
    bool fails;
  };
  const std::vector<Case> cases = {
      {"all read", {"a", "", "c"}, {"a", "", "c"}, {}, false},
      {"middle fails", {"a", std::nullopt, "c"}, {"a", "", "c"}, {2}, false},
      {"first and last fail", {std::nullopt, "b", std::nullopt}, {"", "b", ""}, {1, 3}, false},
      {"every page fails", {std::nullopt, std::nullopt}, {}, {1, 2}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<int> unreadable;
    // The callback receives 1-based page numbers; `at` turns them into vector positions.
    auto read = [&c](int number) { return c.pages.at(static_cast<std::size_t>(number - 1)); };
    const int count = static_cast<int>(c.pages.size());
    if (c.fails) {
      // When every page fails, the call throws `std::runtime_error`, yet the numbers of the failed
      // pages are still recorded.
      EXPECT_THROW(collect_page_texts(count, read, &unreadable), std::runtime_error);
    } else {
      EXPECT_EQ(collect_page_texts(count, read, &unreadable), c.texts);
    }
    // Unreadable page numbers are listed in page order, 1-based, and empty when all pages are
    // read.
    EXPECT_EQ(unreadable, c.unreadable);
  }
}

}  // namespace
}  // namespace veilwright
