#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/config.h"
#include "core/json.h"
#include "engine/rule_engine.h"
#include "handlers/pdf/char_boxes.h"
#include "handlers/pdf/mupdf_context.h"
#include "handlers/pdf/objects_sweep.h"
#include "handlers/pdf/redact.h"
#include "tests/pdf_fixture.h"
#include "tests/test_util.h"

namespace veilwright {
namespace {

using testing_util::make_pdf;
using testing_util::make_pdf_objects;
using testing_util::PdfPasswords;
using testing_util::read_file;
using testing_util::TempDir;

const std::string kEmail = "alice.wang@example.com";
const std::string kPhone = "13800138000";

// Output of a shell command (arguments quoted by the caller) and its status;
// its diagnostics too with `with_stderr`.
std::pair<int, std::string> run(const std::string& cmd, bool with_stderr = false) {
  FILE* p = ::popen((cmd + (with_stderr ? " 2>&1" : " 2>/dev/null")).c_str(), "r");
  std::string out;
  std::array<char, 4096> buf;
  for (std::size_t n; (n = std::fread(buf.data(), 1, buf.size(), p)) > 0;)
    out.append(buf.data(), n);
  const int st = ::pclose(p);
  return {WIFEXITED(st) ? WEXITSTATUS(st) : -1, out};
}

// What poppler reads as the text of every page.
std::string pdftotext(const std::string& path) {
  auto [status, out] = run("pdftotext '" + path + "' -");
  EXPECT_EQ(status, 0) << "pdftotext cannot read " << path;
  return out;
}

// Every object of the file with its streams decompressed, as MuPDF's own
// tool writes it: what a search of the file for a left-over item would see.
std::string decompressed(const TempDir& d, const std::string& path) {
  const std::string out = d.str() + "/decompressed.pdf";
  auto [status, text] = run("mutool clean -d '" + path + "' '" + out + "'");
  EXPECT_EQ(status, 0) << "mutool cannot read " << path;
  return read_file(out);
}

// The page count poppler reads, or 0 when it cannot read the file.
std::size_t pdfinfo_pages(const std::string& path) {
  auto [status, info] = run("pdfinfo '" + path + "'");
  const auto at = info.find("Pages:");
  if (status != 0 || at == std::string::npos) return 0;
  return std::stoul(info.substr(at + 6));
}

std::string hex_of(const std::string& s) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (unsigned char c : s) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

bool contains_ci(std::string hay, std::string needle) {
  for (char& c : hay) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (char& c : needle) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return hay.find(needle) != std::string::npos;
}

// No piece of the e-mail address or phone number that could identify them,
// in plain or hexadecimal form. (A masked address keeps its domain.)
void expect_no_item_in(const std::string& text, const std::string& where) {
  for (const std::string& piece : {std::string("alice"), std::string("wang@"), kPhone}) {
    EXPECT_FALSE(contains_ci(text, piece)) << "'" << piece << "' left in " << where;
    EXPECT_FALSE(contains_ci(text, hex_of(piece))) << "hex '" << piece << "' left in " << where;
  }
}

struct Copy {
  PdfRedactReport report;
  std::string path;
};

Copy copy_of(const TempDir& d, const std::string& pdf, const RuleEngine& engine) {
  PdfRedactResult result = redact_pdf_copy(pdf, engine);
  const std::string path = d.write("copy.pdf", result.pdf);
  return {result.report, path};
}

TEST(PdfRedactCopy, RemovesItemsFromPageTextAndKeepsTheWordsAround) {
  const std::string sentence = "(Contact " + kEmail + " today) Tj";
  struct Row {
    const char* name;
    std::vector<std::string> pages;
    std::vector<std::int64_t> removed_per_page;
    std::string page_extra = "";
    std::vector<std::string> kept = {"Contact", "today"};  // words that must remain
  };
  const std::vector<Row> rows = {
      {"one Tj", {"BT /F1 12 Tf 72 700 Td " + sentence + " ET"}, {1}},
      {"TJ array with kerning between the pieces",
       {"BT /F1 12 Tf 72 700 Td [(Contact ali) -20 (ce.wang@exa) 35 (mple.com to) -10 (day)] TJ "
        "ET"},
       {1}},
      {"hex string",
       {"BT /F1 12 Tf 72 700 Td <" + hex_of("Contact " + kEmail + " today") + "> Tj ET"},
       {1}},
      {"second page",
       {"BT /F1 12 Tf 72 700 Td (Contact us) Tj ET", "BT /F1 12 Tf 72 700 Td " + sentence + " ET"},
       {0, 1}},
      {"page turned by 90 degrees",
       {"BT /F1 12 Tf 72 700 Td " + sentence + " ET"},
       {1},
       "/Rotate 90"},
      {"tight lines above and below stay whole",
       {"BT /F1 12 Tf 12 TL 72 700 Td (Above stays whole) Tj T* " + sentence +
        " T* (Below stays whole) Tj ET"},
       {1},
       "",
       {"Contact", "today", "Above stays whole", "Below stays whole"}},
      {"lines 11 pt apart in a 12 pt font: neighbours that touch the box stay",
       {"BT /F1 12 Tf 11 TL 72 700 Td (Above stays whole) Tj T* " + sentence +
        " T* (Below stays whole) Tj ET"},
       {1},
       "",
       {"Contact", "today", "Above stays whole", "Below stays whole"}},
      {"lines 10 pt apart in a 12 pt font",
       {"BT /F1 12 Tf 10 TL 72 700 Td (Above stays whole) Tj T* " + sentence +
        " T* (Below stays whole) Tj ET"},
       {1},
       "",
       {"Contact", "today", "Above stays whole", "Below stays whole"}},
      {"phone and address on two lines",
       {"BT /F1 12 Tf 14 TL 72 700 Td (Contact " + kPhone + " now) Tj T* " + sentence + " ET"},
       {2}},
  };
  RuleEngine engine(_default_config());
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TempDir d;
    const Copy copy = copy_of(d, make_pdf(row.pages, std::nullopt, row.page_extra), engine);
    EXPECT_EQ(copy.report.removed_per_page, row.removed_per_page);
    EXPECT_EQ(copy.report.residual_count, 0);
    const std::string text = pdftotext(copy.path);
    expect_no_item_in(text, "page text");
    for (const std::string& word : row.kept) EXPECT_NE(text.find(word), std::string::npos) << text;
    expect_no_item_in(decompressed(d, copy.path), "the file's objects");
    EXPECT_EQ(pdfinfo_pages(copy.path), row.pages.size());
  }
}

// What MuPDF reads as the text of every page: unlike poppler it keeps a line
// drawn at a slant together, word by word.
std::string mupdf_text(const std::string& path) {
  auto [status, out] = run("mutool draw -F txt '" + path + "'");
  EXPECT_EQ(status, 0) << "mutool cannot read " << path;
  return out;
}

// A line turned by `degrees` about the page's middle, the next line below it
// at the same slant, an upright line above them, and with `picture` a small image in
// a corner, which sends the page through MuPDF's whole redaction.
std::string slanted_lines_pdf(double degrees, bool picture) {
  const double a = degrees * 3.14159265358979 / 180;
  // The first line is some 380 pt long.
  char tm[128];
  std::snprintf(tm, sizeof tm, "%.4f %.4f %.4f %.4f %.2f %.2f Tm", std::cos(a), std::sin(a),
                -std::sin(a), std::cos(a), 306 - 190 * std::cos(a), 396 - 190 * std::sin(a));
  std::string content = "BT /F1 12 Tf 14 TL " + std::string(tm) +
                        " (The quick brown fox jumps over " + kEmail +
                        " and here.) Tj T* (Second line stays whole here.) Tj ET\n"
                        "BT /F1 12 Tf 72 740 Td (Upright words stay too) Tj ET\n";
  if (picture) content += "q 10 0 0 10 580 10 cm BI /W 1 /H 1 /CS /G /BPC 8 ID \x80 EI Q\n";
  return make_pdf({content});
}

TEST(PdfRedactCopy, CutsOnlyTheGlyphsAnItemCoversOnALineAtASlant) {
  struct Row {
    const char* name;
    double degrees;
    bool picture;
  };
  const std::vector<Row> rows = {
      {"30 degrees", 30, false},
      {"-30 degrees", -30, false},
      {"60 degrees", 60, false},
      {"135 degrees", 135, false},
      {"30 degrees, page with a picture", 30, true},
  };
  RuleEngine engine(_default_config());
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TempDir d;
    const std::string original =
        d.write("original.pdf", slanted_lines_pdf(row.degrees, row.picture));
    // MuPDF reads the slanted line whole, so the item is found on it.
    ASSERT_NE(mupdf_text(original).find(kEmail), std::string::npos);
    const Copy copy = copy_of(d, read_file(original), engine);
    EXPECT_EQ(copy.report.removed_per_page, std::vector<std::int64_t>{1});
    EXPECT_EQ(copy.report.residual_count, 0);
    const std::string text = mupdf_text(copy.path);
    expect_no_item_in(text, "page text");
    for (const char* kept : {"The quick brown fox jumps over", "and here.",
                             "Second line stays whole here.", "Upright words stay too"})
      EXPECT_NE(text.find(kept), std::string::npos) << kept << " in\n" << text;
    expect_no_item_in(decompressed(d, copy.path), "the file's objects");
  }
}

// "password=" at the end of a line takes the next line as its value; once
// that line is cut, the one after it would be read as the value.
TEST(PdfRedactCopy, CountsNoResidualWhereTheCutValueGaveWayToTheNextLine) {
  struct Row {
    const char* name;
    std::vector<std::string> lines;
    const char* cut;  // the value, gone from the copy
  };
  const std::vector<Row> rows = {
      {"words after the keyword",
       {"Login password=", "Next line words here", "Third line text"},
       "Next line words"},
      {"the keyword alone", {"password=", "hunter22", "Third line text"}, "hunter22"},
      {"a colon, blank lines between",
       {"password:", "", "hunter22", "", "Third line text"},
       "hunter22"},
  };
  RuleEngine engine(_default_config());
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TempDir d;
    const Copy copy = copy_of(d, make_pdf({testing_util::pdf_text_lines(row.lines)}), engine);
    EXPECT_EQ(copy.report.removed_per_page, std::vector<std::int64_t>{1});
    EXPECT_EQ(copy.report.residual_count, 0);
    const std::string text = mupdf_text(copy.path);
    EXPECT_EQ(text.find(row.cut), std::string::npos) << text;
    EXPECT_NE(text.find("Third line text"), std::string::npos) << text;
  }
}

std::string stream_object(const std::string& dict, const std::string& data) {
  return "<< " + dict + " /Length " + std::to_string(data.size()) + " >>\nstream\n" + data +
         "\nendstream";
}

// One page with a form field, a link, a note; bookmarks, document
// information, XMP metadata, an attached file and a document script, each
// holding an item.
std::string document_with_items_everywhere() {
  const std::string field_look = "/Tx BMC BT /F1 10 Tf 2 6 Td (" + kEmail + ") Tj ET EMC";
  const std::string xmp =
      "<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF "
      "xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'><rdf:Description "
      "xmlns:dc='http://purl.org/dc/elements/1.1/'><dc:creator>" +
      kEmail + "</dc:creator></rdf:Description></rdf:RDF></x:xmpmeta>";
  return make_pdf_objects(
      {
          /* 1 */ "<< /Type /Catalog /Pages 2 0 R /Outlines 8 0 R /Metadata 10 0 R "
                  "/AcroForm << /Fields [5 0 R] /DR << /Font << /F1 3 0 R >> >> "
                  "/DA (/F1 10 Tf 0 g) >> /Names << /EmbeddedFiles << /Names [(a.txt) 11 0 R] >> "
                  "/JavaScript << /Names [(hello) 13 0 R] >> >> >>",
          /* 2 */ "<< /Type /Pages /Kids [4 0 R] /Count 1 >>",
          /* 3 */ "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
          /* 4 */
          "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 3 0 R "
          ">> >> /Contents 7 0 R /Annots [5 0 R 6 0 R 14 0 R] >>",
          /* 5 */
          "<< /Type /Annot /Subtype /Widget /FT /Tx /T (mail) /V (" + kEmail +
              ") /DA (/F1 10 Tf 0 g) /Rect [72 600 300 620] /P 4 0 R /AP << /N 15 0 R >> >>",
          /* 6 */
          "<< /Type /Annot /Subtype /Link /Rect [72 500 200 520] /A << /S /URI /URI (mailto:" +
              kEmail + ") >> >>",
          /* 7 */ stream_object("", "BT /F1 12 Tf 72 700 Td (Quarterly report) Tj ET"),
          /* 8 */ "<< /Type /Outlines /First 9 0 R /Last 9 0 R /Count 1 >>",
          /* 9 */ "<< /Title (Call " + kPhone + ") /Parent 8 0 R /Dest [4 0 R /XYZ 0 792 0] >>",
          /* 10 */ stream_object("/Type /Metadata /Subtype /XML", xmp),
          /* 11 */ "<< /Type /Filespec /F (a.txt) /EF << /F 12 0 R >> >>",
          /* 12 */
          stream_object("/Type /EmbeddedFile", "attached secret note for " + kEmail),
          /* 13 */ "<< /S /JavaScript /JS (app.alert\\('hello'\\);) >>",
          /* 14 */
          "<< /Type /Annot /Subtype /Text /Rect [300 700 320 720] /Contents (Ring " + kPhone +
              ") >>",
          /* 15 */
          stream_object("/Type /XObject /Subtype /Form /BBox [0 0 228 20] /Resources << /Font "
                        "<< /F1 3 0 R >> >>",
                        field_look),
          /* 16 */ "<< /Author (" + kEmail + ") /Title (Phone " + kPhone +
              ") /CreationDate (D:20240101120000Z) >>",
      },
      " /Info 16 0 R");
}

TEST(PdfRedactCopy, CleansInformationBookmarksLinksNotesFormsAndAttachments) {
  RuleEngine engine(_default_config());
  TempDir d;
  const std::string original = d.write("original.pdf", document_with_items_everywhere());
  // The fixture really holds the items where a reader finds them.
  ASSERT_NE(run("pdfinfo '" + original + "'").second.find(kEmail), std::string::npos);

  const Copy copy = copy_of(d, read_file(original), engine);
  EXPECT_EQ(copy.report.residual_count, 0);
  EXPECT_EQ(copy.report.embedded_files_removed, 1);
  EXPECT_EQ(copy.report.javascript_removed, 1);

  auto [status, info] = run("pdfinfo '" + copy.path + "'");
  EXPECT_EQ(status, 0);
  expect_no_item_in(info, "document information");
  const std::string objects = decompressed(d, copy.path);
  expect_no_item_in(objects, "the file's objects");
  EXPECT_EQ(objects.find("attached secret"), std::string::npos);
  EXPECT_EQ(objects.find("app.alert"), std::string::npos);
  // The document's own text and structure stay.
  EXPECT_NE(pdftotext(copy.path).find("Quarterly report"), std::string::npos);
  EXPECT_NE(objects.find("/Widget"), std::string::npos);
  EXPECT_NE(objects.find("/Outlines"), std::string::npos);
  EXPECT_EQ(objects.find("%%EOF"), objects.rfind("%%EOF")) << "an earlier revision survived";
}

// Texts a reader shows or copies that are not the glyphs of the page: the
// replacement text, expansion and description of marked content (written in
// place, kept as a resource, inside a form), a layer switched off, content
// whose layer membership comes out off, and the
// places already cleaned before: a structure element's description, a named
// destination, a page's XMP metadata and its private application data.
std::string document_with_marked_content() {
  const std::string content = "BT /F1 12 Tf 72 700 Td /Span << /ActualText (mail " + kEmail +
                              ") >> BDC (Contact us) Tj EMC ET\n"
                              "/OC /oc1 BDC BT /F1 12 Tf 72 650 Td (Hidden " +
                              kPhone +
                              " layer) Tj ET EMC\n"
                              "BT /F1 12 Tf 72 600 Td /Span << /E (ring " +
                              kPhone +
                              ") >> BDC (abbr) Tj EMC ET\n"
                              "BT /F1 12 Tf 72 550 Td /Span /mc1 BDC (ref) Tj EMC ET\n"
                              "/Fm1 Do\n"
                              "BT /F1 12 Tf 72 450 Td (Visible line) Tj ET\n"
                              "/OC /md1 BDC BT /F1 12 Tf 72 400 Td (Members " +
                              kPhone + " off) Tj ET EMC\n";
  const std::string form = "/Figure << /Alt (Photo of " + kEmail +
                           ") >> BDC BT /F1 12 Tf 72 500 Td (Form words) Tj ET EMC";
  return make_pdf_objects({
      /* 1 */ "<< /Type /Catalog /Pages 2 0 R /StructTreeRoot 9 0 R "
              "/OCProperties << /OCGs [6 0 R 11 0 R] /D << /OFF [6 0 R] >> >> "
              "/Names << /Dests << /Names [(Call " +
          kPhone + ") [3 0 R /XYZ 0 792 0]] >> >> >>",
      /* 2 */ "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      /* 3 */
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
      "/Resources << /Font << /F1 5 0 R >> /XObject << /Fm1 8 0 R >> "
      "/Properties << /oc1 6 0 R /mc1 7 0 R /md1 12 0 R >> >> "
      "/Metadata 13 0 R /PieceInfo << /Editor << /Private (owner " +
          kEmail + ") /LastModified (D:20240101120000Z) >> >> >>",
      /* 4 */ stream_object("", content),
      /* 5 */ "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
      /* 6 */ "<< /Type /OCG /Name (Notes) >>",
      /* 7 */ "<< /ActualText (Phone " + kPhone + ") >>",
      /* 8 */
      stream_object("/Type /XObject /Subtype /Form /BBox [0 0 612 792] /Resources << /Font << "
                    "/F1 5 0 R >> >>",
                    form),
      /* 9 */ "<< /Type /StructTreeRoot /K 10 0 R >>",
      /* 10 */ "<< /Type /StructElem /S /Figure /P 9 0 R /Alt (Photo of " + kEmail + ") >>",
      // A layer that is on, and a membership that shows its content only
      // while the layer is off.
      /* 11 */ "<< /Type /OCG /Name (Shown) >>",
      /* 12 */ "<< /Type /OCMD /OCGs [11 0 R] /P /AllOff >>",
      /* 13 */
      stream_object("/Type /Metadata /Subtype /XML",
                    "<x:xmpmeta xmlns:x='adobe:ns:meta/'><dc:creator>" + kEmail +
                        "</dc:creator></x:xmpmeta>"),
  });
}

TEST(PdfRedactCopy, CleansMarkedContentTextsAndLayersSwitchedOff) {
  RuleEngine engine(_default_config());
  TempDir d;
  const std::string original = d.write("original.pdf", document_with_marked_content());
  // A reader copies the replacement text, not the glyphs it stands for.
  ASSERT_NE(pdftotext(original).find(kEmail), std::string::npos);
  {
    // What the check of a written copy reads outside the pages: each of the
    // seven strings and the page's metadata hold one item.
    MupdfContext mupdf(std::size_t{1} << 28);
    const std::string bytes = read_file(original);
    OwnedDocument doc(mupdf.get(), open_pdf_bytes(mupdf.get(), bytes));
    EXPECT_EQ(sweep_objects(mupdf.get(), doc.get(), engine, false).items, 8);
  }
  const Copy copy = copy_of(d, read_file(original), engine);
  // The layer switched off and the membership that comes out off.
  EXPECT_EQ(copy.report.removed_per_page, std::vector<std::int64_t>{2});
  EXPECT_EQ(copy.report.other_items, 8);
  EXPECT_EQ(copy.report.residual_count, 0);
  expect_no_item_in(pdftotext(copy.path), "page text");
  const std::string text = mupdf_text(copy.path);
  expect_no_item_in(text, "MuPDF's page text");
  for (const char* kept : {"Contact us", "abbr", "ref", "Form words", "Visible line"})
    EXPECT_NE(text.find(kept), std::string::npos) << kept << " in\n" << text;
  const std::string objects = decompressed(d, copy.path);
  expect_no_item_in(objects, "the file's objects");
  // The layer keeps its other words and stays switched off in the copy.
  EXPECT_NE(objects.find("(Hidden"), std::string::npos);
  EXPECT_NE(objects.find("(Members"), std::string::npos);
  EXPECT_NE(objects.find("/OFF"), std::string::npos);
}

// A page whose picture lies under the whole line of text that holds the
// item: the item's glyphs go with MuPDF's whole redaction, pixels included.
// With `hidden`, the picture is in an optional content group that is off,
// so the text pass never sees it, though the page's content still holds it.
std::string picture_under_item_pdf(const std::string& pixels, bool hidden) {
  const std::string picture =
      "q 400 0 0 14 70 697 cm BI /W 2 /H 2 /CS /G /BPC 8 ID " + pixels + " EI Q ";
  const std::string content = (hidden ? "/OC /oc1 BDC " + picture + "EMC " : picture) +
                              "BT /F1 12 Tf 72 700 Td (Contact " + kEmail + " today) Tj ET";
  return make_pdf_objects({
      "<< /Type /Catalog /Pages 2 0 R /OCProperties << /OCGs [6 0 R] /D << /OFF [6 0 R] >> >> >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 5 0 R >> "
      "/Properties << /oc1 6 0 R >> >> /Contents 4 0 R >>",
      stream_object("", content),
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
      "<< /Type /OCG /Name (Picture) >>",
  });
}

TEST(PdfRedactCopy, BlacksOutThePictureUnderAnItem) {
  const std::string pixels("\x5a\xa5\x5a\xa5", 4);
  RuleEngine engine(_default_config());
  for (const bool hidden : {false, true}) {
    SCOPED_TRACE(hidden ? "picture the text pass does not see" : "picture on the page");
    TempDir d;
    const Copy copy = copy_of(d, picture_under_item_pdf(pixels, hidden), engine);
    EXPECT_EQ(copy.report.removed_per_page, std::vector<std::int64_t>{1});
    EXPECT_EQ(copy.report.residual_count, 0);
    const std::string text = pdftotext(copy.path);
    expect_no_item_in(text, "page text");
    EXPECT_NE(text.find("Contact"), std::string::npos) << text;
    const std::string objects = decompressed(d, copy.path);
    expect_no_item_in(objects, "the file's objects");
    EXPECT_EQ(objects.find(pixels), std::string::npos) << "the picture kept its pixels";
    EXPECT_FALSE(contains_ci(objects, hex_of(pixels))) << "the picture kept its pixels";
  }
}

// The residual check reads again what the copy draws where it can still hold
// an item: here the picture of a stamp, on a page whose text held none, and
// that no text string of the file names.
TEST(PdfRedactCopy, CountsAnItemLeftInWhatAPageDraws) {
  const std::string stamp_look = "BT /F1 10 Tf 2 6 Td (" + kEmail + ") Tj ET";
  const std::string pdf = make_pdf_objects({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R 6 0 R] /Count 2 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 5 0 R >> "
      ">> /Contents 4 0 R /Annots [7 0 R] >>",
      stream_object("", "BT /F1 12 Tf 72 700 Td (Quarterly report) Tj ET"),
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 5 0 R >> "
      ">> /Contents 9 0 R >>",
      "<< /Type /Annot /Subtype /Stamp /Rect [72 600 300 620] /AP << /N 8 0 R >> >>",
      stream_object("/Type /XObject /Subtype /Form /BBox [0 0 228 20] /Resources << /Font << "
                    "/F1 5 0 R >> >>",
                    stamp_look),
      stream_object("", "BT /F1 12 Tf 72 700 Td (Contact " + kEmail + " today) Tj ET"),
  });
  RuleEngine engine(_default_config());
  TempDir d;
  const Copy copy = copy_of(d, pdf, engine);
  EXPECT_EQ(copy.report.removed_per_page, (std::vector<std::int64_t>{0, 1}));
  EXPECT_EQ(copy.report.residual_count, 1);
  const auto notes = pdf_copy_notes(copy.report, 1);
  EXPECT_NE(std::find(notes.begin(), notes.end(), "脱敏 PDF 中仍检出 1 项残留"), notes.end());
}

// A PDF whose first page is only an image and whose second page is blank.
std::string image_only_pdf() {
  const std::string pixels("\x00\xff\xff\x00", 4);
  return make_pdf_objects({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R 6 0 R] /Count 2 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /XObject << /Im1 5 0 R "
      ">> >> /Contents 4 0 R >>",
      stream_object("", "q 200 0 0 200 72 500 cm /Im1 Do Q"),
      stream_object("/Type /XObject /Subtype /Image /Width 2 /Height 2 /ColorSpace /DeviceGray "
                    "/BitsPerComponent 8",
                    pixels),
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 7 0 R >>",
      stream_object("", ""),
  });
}

TEST(PdfRedactCopy, ReportsPagesThatAreOnlyAnImage) {
  RuleEngine engine(_default_config());
  const std::string pdf = image_only_pdf();
  TempDir d;
  const Copy copy = copy_of(d, pdf, engine);
  // The blank second page is no scan; only the image page is reported.
  EXPECT_EQ(copy.report.pages_without_text, std::vector<int>{1});
  const auto notes = pdf_copy_notes(copy.report, 0);
  EXPECT_NE(std::find(notes.begin(), notes.end(), "第 1 页没有文字层，未做识别"), notes.end());
}

TEST(PdfRedactCopy, RefusesWhatCannotBeCopiedWithAClearMessage) {
  RuleEngine engine(_default_config());
  const std::string page = "BT /F1 12 Tf 72 700 Td (Contact " + kEmail + ") Tj ET";
  struct Row {
    const char* name;
    std::string pdf;
    PdfRedactLimits limits;
    const char* message_part;
  };
  PdfRedactLimits small_memory;
  small_memory.memory_bytes = 256 * 1024;
  PdfRedactLimits one_page;
  one_page.max_pages = 1;
  const std::vector<Row> rows = {
      {"user password", make_pdf({page}, PdfPasswords{"secret", "owner"}), {}, "加密"},
      {"not a PDF", "this is plain text, no PDF at all", {}, "无法读取或修复 PDF"},
      {"memory budget", make_pdf({page}), small_memory, "内存"},
      {"page cap", make_pdf({page, page}), one_page, "页数过多"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    try {
      redact_pdf_copy(row.pdf, engine, row.limits);
      ADD_FAILURE() << "a copy was made";
    } catch (const PdfCopyError& e) {
      EXPECT_NE(std::string(e.what()).find(row.message_part), std::string::npos) << e.what();
    }
  }
}

// Files MuPDF stops at as they stand, though readers show their page.
TEST(PdfRedactCopy, WritesADamagedFileFromItsRepairedDocument) {
  const std::string content = "BT /F1 12 Tf 72 700 Td (Contact " + kEmail + " today) Tj ET";
  const std::string font = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>";
  const std::string page =
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << "
      "/Font << /F1 5 0 R >> >> /Contents 4 0 R >>";
  std::string offsets_off = make_pdf({content});
  // Every cross-reference offset off by a few bytes: MuPDF rebuilds the table.
  offsets_off.insert(offsets_off.find("1 0 obj"), "\n\n\n\n");
  struct Row {
    const char* name;
    std::string pdf;
  };
  const std::vector<Row> rows = {
      {"cross-reference offsets off", offsets_off},
      {"the tree's root names its page as its parent",
       make_pdf_objects({"<< /Type /Catalog /Pages 2 0 R >>",
                         "<< /Type /Pages /Kids [3 0 R] /Count 1 /Parent 3 0 R >>", page,
                         stream_object("", content), font})},
      {"the tree's root lists itself among its kids",
       make_pdf_objects({"<< /Type /Catalog /Pages 2 0 R >>",
                         "<< /Type /Pages /Kids [3 0 R 2 0 R] /Count 2 >>", page,
                         stream_object("", content), font})},
      {"a parent loop below the root; the page inherits its font and box from the root",
       make_pdf_objects({"<< /Type /Catalog /Pages 2 0 R >>",
                         "<< /Type /Pages /Kids [6 0 R] /Count 1 /MediaBox [0 0 612 792] "
                         "/Resources << /Font << /F1 5 0 R >> >> >>",
                         "<< /Type /Page /Parent 6 0 R /Contents 4 0 R >>",
                         stream_object("", content), font,
                         "<< /Type /Pages /Kids [3 0 R] /Count 1 /Parent 3 0 R >>"})},
  };
  RuleEngine engine(_default_config());
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TempDir d;
    const Copy copy = copy_of(d, row.pdf, engine);
    EXPECT_TRUE(copy.report.repaired);
    EXPECT_EQ(copy.report.removed_per_page, std::vector<std::int64_t>{1});
    EXPECT_EQ(copy.report.residual_count, 0);
    const auto notes = pdf_copy_notes(copy.report, 1);
    EXPECT_EQ(notes.front(), "PDF 文件已损坏，脱敏 PDF 由修复后的文档写出");
    const std::string text = mupdf_text(copy.path);
    expect_no_item_in(text, "page text");
    EXPECT_NE(text.find("Contact"), std::string::npos) << text;
    EXPECT_NE(text.find("today"), std::string::npos) << text;
    EXPECT_EQ(pdfinfo_pages(copy.path), 1u);
  }
}

// The command-line tool over a folder holding sub/a.pdf, with or without
// --pdf-copy, in either layout: where the PDF copy lands, what the record
// says and what the log says.
TEST(PdfCopyRun, WritesThePdfAtItsOwnPathOnlyWhenAsked) {
  struct Row {
    const char* name;
    const char* options;
    std::optional<std::string> pdf_relpath;  // absent: no PDF copy, no record field
    const char* txt_relpath;
  };
  const std::vector<Row> rows = {
      {"off", "", std::nullopt, "redacted/sub/a.pdf.txt"},
      {"copy layout", "--pdf-copy", "redacted/sub/a.pdf", "redacted/sub/a.pdf.txt"},
      {"mirror layout", "--pdf-copy --mode mirror", "sub/a.pdf", "sub/a.pdf.txt"},
      {"scan-only", "--pdf-copy --scan-only", std::nullopt, nullptr},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TempDir d;
    d.write("in/sub/a.pdf",
            make_pdf({"BT /F1 12 Tf 72 700 Td (Contact " + kEmail + " today) Tj ET"}));
    d.write("in/b.txt", "nothing here\n");
    d.write("in/scan.pdf", image_only_pdf());
    const std::string out = d.str() + "/out";
    auto [status, text] = run(std::string(VEILWRIGHT_CLI_PATH) + " " + row.options + " -o '" + out +
                                  "' '" + d.str() + "/in'",
                              true);
    ASSERT_EQ(status, 0) << text;
    const Json results = Json::parse(read_file(out + "/results.json"));
    Json record;
    for (const Json& r : results.at("results"))
      if (r.at("relpath") == "sub/a.pdf") record = r;
    ASSERT_TRUE(record.is_object());
    EXPECT_EQ(record.at("findings_count"), 1);
    if (row.txt_relpath) {
      EXPECT_EQ(record.at("redacted_relpath"), row.txt_relpath);
    }
    if (!row.pdf_relpath) {
      EXPECT_FALSE(record.contains("redacted_pdf_relpath"));
      EXPECT_FALSE(record.contains("residual_count"));
      EXPECT_FALSE(record.contains("pages_without_text"));
      EXPECT_EQ(text.find("脱敏 PDF"), std::string::npos) << text;
      EXPECT_FALSE(std::filesystem::exists(out + "/redacted/sub/a.pdf"));
      EXPECT_FALSE(std::filesystem::exists(out + "/sub/a.pdf"));
      continue;
    }
    EXPECT_EQ(record.at("redacted_pdf_relpath"), *row.pdf_relpath);
    EXPECT_EQ(record.at("residual_count"), 0);
    EXPECT_EQ(record.at("pages_without_text"), 0);
    EXPECT_NE(text.find("    第 1 页没有文字层，未做识别"), std::string::npos) << text;
    for (const Json& r : results.at("results")) {
      if (r.at("relpath") == "scan.pdf") {
        EXPECT_EQ(r.at("pages_without_text"), 1);
      }
    }
    EXPECT_NE(text.find("    已写出脱敏 PDF，移除 1 项"), std::string::npos) << text;
    const std::string copy = out + "/" + *row.pdf_relpath;
    const std::string copy_text = pdftotext(copy);
    expect_no_item_in(copy_text, "page text");
    EXPECT_NE(copy_text.find("today"), std::string::npos);
  }
}

TEST(PdfCopyNotes, SaysWhatWasWrittenAndPerPageWhenTheTextsDiffer) {
  PdfRedactReport report;
  report.removed_per_page = {2, 0, 1};
  struct Row {
    const char* name;
    std::int64_t txt_findings;
    std::int64_t other_items;
    std::vector<std::string> expected;
  };
  const std::vector<Row> rows = {
      {"same as the text copy", 3, 0, {"已写出脱敏 PDF，移除 3 项"}},
      {"differs from the text copy",
       4,
       0,
       {"已写出脱敏 PDF，移除 3 项",
        "脱敏 PDF 的页面文字与文本副本不同，逐页移除：第 1 页 2 项，第 3 页 1 项"}},
      {"items outside the pages",
       3,
       2,
       {"已写出脱敏 PDF，移除 5 项（页面 3 项，元数据、书签、链接、注释与表单 2 项）"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    report.other_items = row.other_items;
    EXPECT_EQ(pdf_copy_notes(report, row.txt_findings), row.expected);
  }
}

TEST(PageCharBoxes, CoversTheSpanPerLineAndKeepsClearOfOtherGlyphs) {
  struct Line {
    std::vector<BoxRect> chars;  // each drawn as "x"
    bool vertical = false;
  };
  struct Row {
    const char* name;
    std::vector<Line> lines;
    std::size_t start, end;  // code points; each line ends in "\n"
    std::vector<std::array<float, 4>> expected;
  };
  // Two 10-wide characters per line; line boxes 10 high, 2 apart.
  const std::vector<Line> spaced = {{{{0, 0, 10, 10}, {10, 0, 20, 10}}},
                                    {{{0, 12, 10, 22}, {10, 12, 20, 22}}}};
  // Boxes 16 high, 12 apart: each overlaps the next by 4.
  const std::vector<Line> tight = {{{{0, 0, 10, 16}, {10, 0, 20, 16}}},
                                   {{{0, 12, 10, 28}, {10, 12, 20, 28}}},
                                   {{{0, 24, 10, 40}, {10, 24, 20, 40}}}};
  // Overlapping so far that only the middle band is left.
  const std::vector<Line> overlapping = {{{{0, 0, 10, 22}}}, {{{0, 12, 10, 28}}}};
  const std::vector<Line> vertical = {{{{0, 0, 10, 8}, {0, 8, 10, 16}}, true}};
  const std::vector<Row> rows = {
      {"ends pulled in along the line", spaced, 1, 2, {{11.5f, 0, 18.5f, 10}}},
      {"one box per line", spaced, 1, 4, {{11.5f, 0, 18.5f, 10}, {1.5f, 12, 8.5f, 22}}},
      {"only line feeds", spaced, 2, 3, {}},
      {"stops short of the lines above and below", tight, 3, 5, {{1.5f, 16.16f, 18.5f, 23.84f}}},
      {"never below the middle band", overlapping, 2, 3, {{1.5f, 16.8f, 8.5f, 28}}},
      {"a line running down the page", vertical, 0, 2, {{0, 1.2f, 10, 14.8f}}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    PageCharBoxes boxes;
    for (const Line& line : row.lines) {
      for (const BoxRect& b : line.chars) boxes.add_char(U'x', b);
      boxes.end_line(false, line.vertical);
    }
    const auto got = boxes.span_boxes(row.start, row.end);
    ASSERT_EQ(got.size(), row.expected.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
      EXPECT_NEAR(got[i].x0, row.expected[i][0], 1e-4);
      EXPECT_NEAR(got[i].y0, row.expected[i][1], 1e-4);
      EXPECT_NEAR(got[i].x1, row.expected[i][2], 1e-4);
      EXPECT_NEAR(got[i].y1, row.expected[i][3], 1e-4);
    }
  }
}

// Each file's log compares its PDF copy's page items with the findings of
// its own text copy, also with several workers. An item drawn beyond the
// page's right edge is in MuPDF's page text only, so the "d" files' logs
// list their items per page and the "a" files' logs do not.
TEST(PdfCopyRun, ComparesEachCopyWithItsOwnTextCopy) {
  TempDir d;
  const std::string item = "BT /F1 12 Tf 72 700 Td (Contact " + kEmail + ") Tj ET";
  for (int i = 0; i < 6; ++i) {
    d.write("in/a" + std::to_string(i) + ".pdf", make_pdf({item}));
    d.write("in/d" + std::to_string(i) + ".pdf",
            make_pdf({item + " BT /F1 12 Tf 900 100 Td (Ring " + kPhone + ") Tj ET"}));
  }
  const std::string out = d.str() + "/out";
  auto [status, log] = run(
      std::string(VEILWRIGHT_CLI_PATH) + " --pdf-copy -j 4 -o '" + out + "' '" + d.str() + "/in'",
      true);
  ASSERT_EQ(status, 0) << log;
  // The log in blocks, one per file, each starting at "扫描：<path>".
  std::size_t at = log.find("扫描：");
  ASSERT_NE(at, std::string::npos) << log;
  int blocks = 0;
  while (at != std::string::npos) {
    const std::size_t next = log.find("扫描：", at + 1);
    const std::string block = log.substr(at, next == std::string::npos ? next : next - at);
    const bool differs = block.find("/in/d") != std::string::npos;
    EXPECT_EQ(block.find("逐页移除") != std::string::npos, differs) << block;
    ++blocks;
    at = next;
  }
  EXPECT_EQ(blocks, 12);
}

// The residual check reads the copy's pages as text alone; what it searches
// must be the very text the boxes were built on.
TEST(PageCharBoxes, GivesTheSameTextWithoutBoxes) {
  const std::vector<std::vector<char32_t>> lines = {
      {U'a', U'\u00e9', 0, U'\u4e2d'}, {}, {0xD800, 0x110000, U' ', 0xA0}, {U'z'}};
  PageCharBoxes with(true), without(false);
  for (std::size_t l = 0; l < lines.size(); ++l) {
    for (char32_t c : lines[l]) {
      with.add_char(c, BoxRect{0, 0, 1, 1});
      without.add_char(c, BoxRect{});
    }
    with.end_line(l % 2 == 1);
    without.end_line(l % 2 == 1);
  }
  EXPECT_EQ(without.text(), with.text());
  EXPECT_EQ(without.has_visible_text(), with.has_visible_text());
  EXPECT_EQ(with.text(), "a\u00e9 \u4e2d\n\n\n\ufffd\ufffd \u00a0\nz\n\n");
  EXPECT_TRUE(without.span_boxes(0, 3).empty());
}

}  // namespace
}  // namespace veilwright
