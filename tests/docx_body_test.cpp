/*
 * Tests edit_docx_runs on one word/document.xml part. It parses the XML, walks body paragraphs and
 * top-level table cells in document order, and hands each paragraph's run texts to a visitor. It
 * then splices the visitor's TextEdit lists back into the runs they change, and returns an empty
 * optional when nothing changed. The helpers wrap a body in a document root, record the visit
 * order, or cut out the one run of a paragraph after an edit. The cases cover which elements yield
 * text, how replacements keep properties and non-text children, and deep nesting. They also cover
 * other namespace prefixes, byte-for-byte splicing, parse and namespace errors, entities and
 * UTF-16 input.
 */
#include <gtest/gtest.h>

#include "handlers/docx/body.h"
#include "handlers/ooxml/xml.h"

namespace veilwright {
namespace {

const std::string PART = "word/document.xml";
// Declares the w prefix for the transitional namespace; OtherPrefixAndEmptyBody shows another
// namespace under another prefix is accepted too, so the walk does not depend on the prefix.
const std::string W_DECL =
    R"(xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main")";

// For example doc_xml("<w:p/>") gives the UTF-8 declaration, then a w:document root declaring
// W_DECL, with w:body holding <w:p/>.
std::string doc_xml(const std::string& body) {
  return R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
         "<w:document " +
         W_DECL + "><w:body>" + body + "</w:body></w:document>";
}

// Every visited paragraph as "B:" (body) or "T:" (table cell) followed by
// its run texts in brackets, in the order the walk meets them.
std::vector<std::string> visit_order(std::string_view xml) {
  std::vector<std::string> out;
  // The visitor records each paragraph and returns no edit lists, so no run changes and
  // edit_docx_runs must return an empty optional; the check after the call holds for every walk
  // these tests make.
  auto edited =
      edit_docx_runs(xml, PART, [&](RunPlace place, const std::vector<std::string>& runs) {
        // Every RunPlace other than body_paragraph is tagged "T:".
        std::string s = place == RunPlace::body_paragraph ? "B:" : "T:";
        for (const std::string& r : runs) s += "[" + r + "]";
        out.push_back(s);
        return std::vector<std::vector<TextEdit>>{};
      });
  EXPECT_FALSE(edited.has_value());
  return out;
}

// The XML of the only run of a paragraph after the visitor returned `edits`.
std::string edit_single_run(const std::string& run, const std::vector<TextEdit>& edits) {
  // The one returned list applies to run 0, so its offsets index that run's text; the size check
  // guards that the paragraph really has a single run.
  auto edited = edit_docx_runs(doc_xml("<w:p>" + run + "</w:p>"), PART,
                               [&](RunPlace, const std::vector<std::string>& runs) {
                                 EXPECT_EQ(runs.size(), 1u);
                                 return std::vector<std::vector<TextEdit>>{edits};
                               });
  // An empty optional means the edits changed nothing; a sentinel string lets table rows compare
  // that case too.
  if (!edited) return "(unchanged)";
  // 5 is the length of "<w:p>"; slicing from after the first <w:p> to the last </w:p> leaves the
  // run's XML, e.g. "<w:p><w:r>…</w:r></w:p>" yields "<w:r>…</w:r>".
  std::size_t from = edited->find("<w:p>") + 5, to = edited->rfind("</w:p>");
  return edited->substr(from, to - from);
}

// Each row is one run. The walk must report w:tab as a tab and w:br, w:cr and a page break each as
// one line feed, keep blanks and decode CDATA and character references. A text box inside a
// drawing, a field instruction and a footnote reference must add no text.
TEST(DocxRunText, ReadsTextTabsAndBreaksOnly) {
  struct Row {
    const char* name;
    std::string run;
    std::string expected;
  };
  const Row rows[] = {
      {"plain", "<w:r><w:t>hello</w:t></w:r>", "hello"},
      {"tab and breaks",
       R"(<w:r><w:t>a</w:t><w:tab/><w:t>b</w:t><w:br/><w:cr/><w:br w:type="page"/></w:r>)",
       "a\tb\n\n\n"},
      {"blanks kept", R"(<w:r><w:t xml:space="preserve"> x </w:t></w:r>)", " x "},
      {"cdata", "<w:r><w:t>a<![CDATA[<b>]]>c</w:t></w:r>", "a<b>c"},
      {"escapes", "<w:r><w:t>a&amp;b&#x4E2D;</w:t></w:r>", "a&b中"},
      {"picture and text box carry no text",
       "<w:r><w:t>x</w:t><w:drawing><w:txbxContent><w:p><w:r><w:t>inner</w:t></w:r></w:p>"
       "</w:txbxContent></w:drawing><w:t>y</w:t></w:r>",
       "xy"},
      {"field code and footnote reference carry no text",
       R"(<w:r><w:instrText> PAGE </w:instrText><w:footnoteReference w:id="1"/></w:r>)", ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Each run sits alone in one paragraph, so exactly one body-paragraph entry is expected.
    EXPECT_EQ(visit_order(doc_xml("<w:p>" + row.run + "</w:p>")),
              std::vector<std::string>{"B:[" + row.expected + "]"});
  }
}

TEST(DocxRunText, ReplacementKeepsPropertiesAndNonTextChildren) {
  struct Row {
    const char* name;
    std::string run;
    std::vector<TextEdit> edits;
    std::string expected;
  };
  const std::string pr = "<w:rPr><w:b/><w:color w:val=\"FF0000\"/></w:rPr>";
  const Row rows[] = {
      {"one stretch, properties kept",
       "<w:r>" + pr + "<w:t>mail a@b.co now</w:t></w:r>",
       {{5, 11, "a*@b.co"}},
       "<w:r>" + pr + R"(<w:t xml:space="preserve">mail a*@b.co now</w:t></w:r>)"},
      {"picture between text stays in place",
       "<w:r><w:t>Tel </w:t><w:drawing><wp:inline/></w:drawing><w:t>13800138000 ok</w:t></w:r>",
       {{4, 15, "138********"}},
       R"(<w:r><w:t xml:space="preserve">Tel </w:t><w:drawing><wp:inline/></w:drawing>)"
       R"(<w:t xml:space="preserve">138******** ok</w:t></w:r>)"},
      {"kept page break and tab keep their elements",
       R"(<w:r><w:t>a</w:t><w:br w:type="page"/><w:t>1.2.3.4</w:t><w:tab w:foo="1"/></w:r>)",
       {{2, 9, "[REDACTED:IP]"}},
       R"(<w:r><w:t xml:space="preserve">a</w:t><w:br w:type="page"/>)"
       R"(<w:t xml:space="preserve">[REDACTED:IP]</w:t><w:tab w:foo="1"/></w:r>)"},
      {"break inside a replaced stretch goes with it",
       "<w:r><w:t>1234</w:t><w:br/><w:t>5678 x</w:t></w:r>",
       {{0, 9, "123*****"}},
       R"(<w:r><w:t xml:space="preserve">123***** x</w:t></w:r>)"},
      {"tabs and line feeds of a replacement become elements",
       "<w:r><w:t>k=abc</w:t></w:r>",
       {{2, 5, "x\ty\nz"}},
       R"(<w:r><w:t xml:space="preserve">k=x</w:t><w:tab/><w:t xml:space="preserve">y</w:t>)"
       R"(<w:br/><w:t xml:space="preserve">z</w:t></w:r>)"},
      {"child inside a replaced stretch follows the replacement",
       "<w:r><w:t>ab</w:t><w:lastRenderedPageBreak/><w:t>cd</w:t></w:r>",
       {{0, 3, "X"}},
       R"(<w:r><w:t xml:space="preserve">X</w:t><w:lastRenderedPageBreak/>)"
       R"(<w:t xml:space="preserve">d</w:t></w:r>)"},
      {"two edits across pieces",
       "<w:r><w:t>ab</w:t><w:t>cdef</w:t></w:r>",
       {{1, 3, "1"}, {4, 6, "2"}},
       R"(<w:r><w:t xml:space="preserve">a1d2</w:t></w:r>)"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(edit_single_run(row.run, row.edits), row.expected);
  }
}

// Tables before the first paragraph are still visited first, since order follows the source; the
// cases also cover a cell merged by gridSpan and a table nested in a cell.
TEST(DocxBodyWalk, VisitsBodyParagraphsAndTopLevelTableCellsInDocumentOrder) {
  // The opening of a cell up to its w:t; the fragments below close each cell after its text.
  const std::string cell = "<w:tc><w:p><w:r><w:t>";
  const std::string xml = doc_xml(
      // A table before the first paragraph; a merged cell; a nested table.
      "<w:tbl><w:tblGrid><w:gridCol/><w:gridCol/><w:gridCol/></w:tblGrid>"
      "<w:tr><w:tc><w:tcPr><w:gridSpan "
      "w:val=\"2\"/></w:tcPr><w:p><w:r><w:t>merged</w:t></w:r></w:p>"
      "</w:tc>" +
      cell + "c</w:t></w:r></w:p></w:tc></w:tr><w:tr>" + cell + "d</w:t></w:r></w:p><w:tbl><w:tr>" +
      cell +
      "nested</w:t></w:r></w:p></w:tc></w:tr></w:tbl></w:tc></w:tr></w:tbl>"
      "<w:p><w:r><w:t>p1</w:t></w:r>"
      "<w:hyperlink r:id=\"x\"><w:r><w:t>link</w:t></w:r></w:hyperlink>"
      "<w:ins><w:smartTag><w:r><w:t>ins</w:t></w:r></w:smartTag></w:ins>"
      "<w:sdt><w:sdtPr><w:alias w:val=\"a\"/></w:sdtPr><w:sdtContent><w:r><w:t>sdt</w:t></w:r>"
      "</w:sdtContent></w:sdt>"
      "<w:del><w:r><w:delText>gone</w:delText></w:r></w:del>"
      "<w:r><w:rPr><w:b/></w:rPr></w:r><w:r><w:t>end</w:t></w:r></w:p>"
      "<w:sdt><w:sdtContent><w:p><w:r><w:t>block control</w:t></w:r></w:p></w:sdtContent></w:sdt>"
      "<w:p/><w:p><w:pPr/></w:p>"
      "<w:sectPr/>");
  // The nested table's cell gets no entry. The body paragraph's seven runs give six entries, one
  // of them empty, and its deleted text adds nothing. The paragraph inside the block-level sdt,
  // the two paragraphs without runs and sectPr give no entry.
  std::vector<std::string> expected = {"T:[merged]", "T:[c]", "T:[d]",
                                       "B:[p1][link][ins][sdt][][end]"};
  EXPECT_EQ(visit_order(xml), expected);
}

TEST(DocxBodyWalk, DeepNestingIsWalkedOrRefusedWithoutRecursion) {
  // Builds a paragraph whose only run sits under `depth` nested w:hyperlink elements.
  auto nested = [](int depth) {
    std::string open, close;
    for (int i = 0; i < depth; ++i) {
      open += "<w:hyperlink>";
      close += "</w:hyperlink>";
    }
    return doc_xml("<w:p>" + open + "<w:r><w:t>deep</w:t></w:r>" + close + "</w:p>");
  };
  // 5000 levels are walked down to the run, while 200000 levels throw XmlError, so the depth limit
  // lies between them.
  EXPECT_EQ(visit_order(nested(5000)), std::vector<std::string>{"B:[deep]"});
  EXPECT_THROW(visit_order(nested(200000)), XmlError);
}

TEST(DocxBodyWalk, OtherPrefixAndEmptyBody) {
  // The strict namespace under prefix x is accepted and its tab reads as a tab; a root without a
  // body gives no visits at all.
  EXPECT_EQ(visit_order(
                R"(<x:document xmlns:x="http://purl.oclc.org/ooxml/wordprocessingml/main"><x:body>)"
                "<x:p><x:r><x:t>a</x:t><x:tab/></x:r></x:p></x:body></x:document>"),
            std::vector<std::string>{"B:[a\t]"});
  EXPECT_TRUE(visit_order("<w:document " + W_DECL + "/>").empty());
}

// Three runs in one paragraph; only the middle one is edited, and the bytes around it must come
// back exactly.
TEST(DocxBodyWalk, SplicesEditedRunsAndLeavesEveryOtherByte) {
  // Single quotes, character references, blanks and comments survive
  // outside the edited run.
  const std::string before = "<?xml version='1.0' encoding='UTF-8'?>\n<w:document " + W_DECL +
                             ">\n  <w:body>\n    <w:p w:rsidR='00AB'><!-- keep -->"
                             "<w:r><w:t xml:space='preserve'>&#x41;&amp; </w:t></w:r>\n";
  const std::string edited_run = "<w:r><w:t>tel 13800138000</w:t></w:r>";
  const std::string after = "<w:r><w:t>&lt;b&gt;</w:t></w:r></w:p>\n  </w:body>\n</w:document>\n";
  auto out = edit_docx_runs(
      before + edited_run + after, PART, [](RunPlace, const std::vector<std::string>& runs) {
        EXPECT_EQ(runs, (std::vector<std::string>{"A& ", "tel 13800138000", "<b>"}));
        // One edit list per run, in order: the first run gets an empty list, the second its edit,
        // and the third, with no list at all, stays as it was.
        return std::vector<std::vector<TextEdit>>{{}, {{4, 15, "138********"}}};
      });
  ASSERT_TRUE(out.has_value());
  // Only the edited run is written anew, with a double-quoted xml:space attribute; every other
  // byte, single quotes and comment included, matches the input.
  EXPECT_EQ(*out, before + R"(<w:r><w:t xml:space="preserve">tel 138********</w:t></w:r>)" + after);
}

TEST(DocxBodyErrors, BadXmlFailsWithMessage) {
  struct Row {
    const char* name;
    std::string xml;
    std::string message_part;
  };
  const Row rows[] = {
      {"truncated", doc_xml("<w:p><w:r><w:t>abc</w:t></w:r></w:p>").substr(0, 150), "XML 解析失败"},
      {"malformed", "<w:document " + W_DECL + "><w:body><w:p></w:body></w:document>",
       "XML 解析失败"},
      {"empty", "", "XML 解析失败"},
      {"not a word body",
       R"(<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"/>)",
       "不是 Word 文档"},
      {"document without the word namespace", "<w:document xmlns:w=\"urn:other\"/>",
       "不是 Word 文档"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Each row must throw a std::runtime_error whose message holds the row's fragment; the three
    // parse failures share one fragment and the two namespace failures another.
    try {
      visit_order(row.xml);
      ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& e) {
      EXPECT_NE(std::string(e.what()).find(row.message_part), std::string::npos) << e.what();
    }
  }
}

TEST(DocxBodyErrors, EntitiesAreNeverExpanded) {
  // A DTD is refused outright; an entity reference without one stays text.
  std::string dtd = "<!DOCTYPE w:document [<!ENTITY a \"aaaaaaaaaa\">";
  for (int i = 1; i < 10; ++i) {
    std::string prev(1, static_cast<char>('a' + i - 1));
    dtd += "<!ENTITY " + std::string(1, static_cast<char>('a' + i)) + " \"";
    for (int k = 0; k < 10; ++k) dtd += "&" + prev + ";";
    dtd += "\">";
  }
  dtd += "<!ENTITY ext SYSTEM \"file:///etc/passwd\">]>";
  const std::string body = "<w:body><w:p><w:r><w:t>&j;&ext;</w:t></w:r></w:p></w:body>";
  // Any DOCTYPE with entities throws XmlError before a single reference is expanded.
  EXPECT_THROW(visit_order(dtd + "<w:document " + W_DECL + ">" + body + "</w:document>"), XmlError);
  // Without a DTD the undeclared references are passed to the visitor as their literal characters.
  EXPECT_EQ(visit_order("<w:document " + W_DECL + ">" + body + "</w:document>"),
            std::vector<std::string>{"B:[&j;&ext;]"});
}

TEST(DocxBodyXml, Utf16PartIsReadAndWrittenBackAsUtf8) {
  const std::u16string wide =
      u"\uFEFF<?xml version=\"1.0\" encoding=\"UTF-16\"?>"
      u"<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\">"
      u"<w:body><w:p><w:r><w:t>电话 13800138000</w:t></w:r></w:p></w:body></w:document>";
  // The bytes are the char16_t array as it lies in memory, byte order mark first, so they are
  // UTF-16 in the host's byte order.
  std::string bytes(reinterpret_cast<const char*>(wide.data()), wide.size() * 2);
  auto out = edit_docx_runs(bytes, PART, [](RunPlace, const std::vector<std::string>& runs) {
    EXPECT_EQ(runs, std::vector<std::string>{"电话 13800138000"});
    // Offsets count UTF-8 bytes, not characters: the two Chinese characters take three bytes each
    // and the blank one, so the digits start at 7 and {7, 18} covers all eleven.
    return std::vector<std::vector<TextEdit>>{{{7, 18, "138********"}}};
  });
  ASSERT_TRUE(out.has_value());
  // rfind from position 0 tests for a prefix: the copy must begin with a UTF-8 declaration in
  // place of the UTF-16 one.
  EXPECT_EQ(out->rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>", 0), 0u) << out->substr(0, 60);
  EXPECT_NE(out->find(R"(<w:t xml:space="preserve">电话 138********</w:t>)"), std::string::npos);
}

}  // namespace
}  // namespace veilwright
