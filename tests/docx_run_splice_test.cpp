// Rewriting a run by splicing its bytes must give exactly the bytes the
// tree way gives, and must stand aside for every run it cannot be sure of.
#include <gtest/gtest.h>

#include "handlers/docx/run_splice.h"

namespace veilwright {
namespace {

struct Row {
  const char* name;
  std::string run;          // the run's bytes
  std::string item;         // the stretch of its text replaced
  std::string replacement;  // what replaces it
  bool spliced;             // whether the splice answers
};

TEST(DocxRunSplice, GivesTheTreeWaysBytesOrStandsAside) {
  const std::string props =
      "<w:rPr><w:rFonts w:ascii=\"Calibri\" w:hAnsi=\"Calibri\"/><w:b/><w:sz w:val=\"22\"/>"
      "</w:rPr>";
  const Row rows[] = {
      {"plain run", "<w:r>" + props + "<w:t>mail alice@example.com now</w:t></w:r>",
       "alice@example.com", "al***@example.com", true},
      {"attributes on the run, preserved space",
       "<w:r w:rsidR=\"00A1B2C3\" w:rsidRPr=\"&amp;&lt;&quot;\">" + props +
           "<w:t xml:space=\"preserve\">call 13800138000 </w:t></w:r>",
       "13800138000", "138********", true},
      {"references and quotes in the text",
       "<w:r><w:t>Tom &amp; \"Jerry\" 'x' &lt;a&gt; 13800138000</w:t></w:r>", "13800138000", "***",
       true},
      {"an element after the text",
       "<w:r>" + props + "<w:t>13800138000</w:t><w:footnoteReference w:id=\"2\"/></w:r>",
       "13800138000", "[PHONE]", true},
      {"no text left", "<w:r>" + props + "<w:t>13800138000</w:t></w:r>", "13800138000", "", true},
      {"replacement to escape", "<w:r><w:t>x 13800138000 y</w:t></w:r>", "13800138000",
       "<a & b>\"'", true},
      {"white space between children", "<w:r>\n  " + props + "\n  <w:t>13800138000</w:t>\n</w:r>",
       "13800138000", "***", false},
      {"non-ASCII text", "<w:r><w:t>请拨打 13800138000 联系</w:t></w:r>", "13800138000", "电话",
       true},
      {"single quotes", "<w:r><w:rPr><w:sz w:val='22'/></w:rPr><w:t>13800138000</w:t></w:r>",
       "13800138000", "***", false},
      {"blank before the slash", "<w:r><w:rPr><w:b /></w:rPr><w:t>13800138000</w:t></w:r>",
       "13800138000", "***", false},
      {"blank before the end", "<w:r><w:t >13800138000</w:t ></w:r>", "13800138000", "***", false},
      {"empty pair", "<w:r><w:rPr><w:b></w:b></w:rPr><w:t>13800138000</w:t></w:r>", "13800138000",
       "***", false},
      {"two texts", "<w:r><w:t>1380013</w:t><w:t>8000</w:t></w:r>", "13800138000", "***", false},
      {"a tab", "<w:r><w:tab/><w:t>13800138000</w:t></w:r>", "13800138000", "***", false},
      {"character reference", "<w:r><w:t>&#x41; 13800138000</w:t></w:r>", "13800138000", "***",
       false},
      {"quote reference in the text", "<w:r><w:t>&quot;13800138000</w:t></w:r>", "13800138000",
       "***", false},
      {"apostrophe reference in a value",
       "<w:r><w:rPr><w:rStyle w:val=\"a&apos;b\"/></w:rPr><w:t>13800138000</w:t></w:r>",
       "13800138000", "***", false},
      {"comment", "<w:r><!-- c --><w:t>13800138000</w:t></w:r>", "13800138000", "***", false},
      {"CDATA", "<w:r><w:t><![CDATA[13800138000]]></w:t></w:r>", "13800138000", "***", false},
      {"processing instruction", "<w:r><?x y?><w:t>13800138000</w:t></w:r>", "13800138000", "***",
       false},
      {"greater-than in the text", "<w:r><w:t>a > 13800138000</w:t></w:r>", "13800138000", "***",
       false},
      {"carriage return in the text", "<w:r><w:t>a\r\n13800138000</w:t></w:r>", "13800138000",
       "***", false},
      {"line feed in the replacement", "<w:r><w:t>13800138000</w:t></w:r>", "13800138000", "a\nb",
       false},
      {"an element inside the text", "<w:r><w:t>13800138000<w:x/></w:t></w:r>", "13800138000",
       "***", false},
  };
  const WordNames w("w");
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    pugi::xml_document doc;
    ASSERT_TRUE(doc.load_string(row.run.c_str(), pugi::parse_default | pugi::parse_ws_pcdata));
    const std::string text = read_run_text(doc.document_element(), w);
    const std::size_t at = text.find(row.item);
    ASSERT_NE(at, std::string::npos);
    const std::vector<TextEdit> edits = {{at, at + row.item.size(), row.replacement}};
    const std::string tree = rewrite_run_by_tree(row.run, w, text, edits, "part");
    const std::optional<std::string> spliced = rewrite_run_by_splice(row.run, w, text, edits);
    EXPECT_EQ(spliced.has_value(), row.spliced);
    if (spliced) {
      EXPECT_EQ(*spliced, tree);
    }
    EXPECT_EQ(rewrite_run(row.run, w, text, edits, "part"), tree);
  }
}

}  // namespace
}  // namespace veilwright
