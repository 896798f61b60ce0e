/*
 * Tests the pull-style XML scanner and the DOM helpers used on package parts. XmlScanner walks a
 * buffer one token at a time, giving names, attributes, depth and byte offsets into that same
 * buffer. append_xml_text decodes raw text taken from it, and append_xml_escaped encodes in the
 * other direction. parse_xml and serialize_xml wrap a pugixml document. Malformed, truncated,
 * DTD-bearing and UTF-16 input raises XmlError, and parse_xml's message names the part.
 */
#include <gtest/gtest.h>

#include <chrono>

#include "handlers/ooxml/xml.h"
#include "handlers/ooxml/xml_scanner.h"

namespace veilwright {
namespace {

using Token = XmlScanner::Token;

// Pulling tokens until end_of_document means a fault anywhere in the buffer surfaces as the
// exception.
void scan_all(std::string_view doc) {
  XmlScanner s(doc, "part.xml");
  while (s.next() != Token::end_of_document) {
  }
}

TEST(XmlScanner, RefusesMalformedAndTruncatedXml) {
  struct Case {
    const char* name;
    const char* doc;
  };
  // A DOCTYPE is refused even when the entity it defines is tiny. An empty document fails as well,
  // since it has no root element.
  const Case cases[] = {
      {"truncated in a tag", "<a><b x=\"1\""},
      {"truncated in content", "<a><b>text"},
      {"unclosed root", "<a>"},
      {"mismatched end tag", "<a><b></a></b>"},
      {"two roots", "<a/><b/>"},
      {"text outside the root", "<a/>junk"},
      {"unquoted attribute", "<a x=1/>"},
      {"attributes run together", "<a x=\"1\"y=\"2\"/>"},
      {"lt in attribute", "<a x=\"<\"/>"},
      {"doctype", "<!DOCTYPE a [<!ENTITY e \"x\">]><a>&e;</a>"},
      {"unterminated comment", "<a><!-- x</a>"},
      {"empty document", ""},
      {"utf-16", "\xFF\xFE<\0a\0/\0>\0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_THROW(scan_all(c.doc), XmlError);
  }
}

TEST(XmlScanner, GivesTokensWithOffsetsIntoTheBuffer) {
  std::string doc =
      "\xEF\xBB\xBF<?xml version=\"1.0\"?>\n<x:a p='1' x:q=\"2\"><!-- c "
      "--><b/>t&amp;u<![CDATA[<raw>]]></x:a>";
  // The leading bytes, the declaration and the comment give no tokens, so the first token is the
  // root's start.
  XmlScanner s(doc, "part.xml");
  ASSERT_EQ(s.next(), Token::start_element);
  EXPECT_EQ(s.name(), "x:a");
  EXPECT_EQ(s.local_name(), "a");
  EXPECT_EQ(s.attribute("p").value_or(""), "1");
  // Attributes are found by local name, so "q" matches x:q.
  EXPECT_EQ(s.attribute("q").value_or(""), "2");
  EXPECT_FALSE(s.attribute("r").has_value());
  ASSERT_EQ(s.next(), Token::start_element);
  EXPECT_TRUE(s.empty_element());
  // begin and end bound the whole tag. The empty element is still followed by its own end_element
  // token, after which depth is back to the root's 1.
  std::size_t b_begin = s.begin();
  EXPECT_EQ(doc.substr(b_begin, s.end() - b_begin), "<b/>");
  ASSERT_EQ(s.next(), Token::end_element);
  EXPECT_EQ(s.depth(), 1u);
  ASSERT_EQ(s.next(), Token::text);
  std::string text;
  // raw_text keeps the reference undecoded, and decoding is a separate step.
  append_xml_text(text, s.raw_text(), "part.xml");
  EXPECT_EQ(text, "t&u");
  ASSERT_EQ(s.next(), Token::text);
  // CDATA is reported raw with cdata() set, so its markup-like text is not decoded.
  EXPECT_TRUE(s.cdata());
  EXPECT_EQ(s.raw_text(), "<raw>");
  ASSERT_EQ(s.next(), Token::end_element);
  // The last end tag ends exactly at the buffer's end, so trailing data would be detected.
  EXPECT_EQ(s.end(), doc.size());
  EXPECT_EQ(s.next(), Token::end_of_document);
}

TEST(XmlText, DecodesReferencesButNeverExpandsEntities) {
  struct Case {
    const char* raw;
    const char* expected;
  };
  // Unknown names and a reference without its semicolon stay literal. Both CRLF and a lone CR
  // become LF.
  const Case cases[] = {
      {"a&lt;b&gt;c&amp;d&quot;e&apos;f", "a<b>c&d\"e'f"},
      {"&#20013;&#x6587;", "中文"},
      {"&custom; &amp", "&custom; &amp"},
      {"line\r\nbreak\rhere", "line\nbreak\nhere"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.raw);
    std::string out;
    append_xml_text(out, c.raw, "p");
    EXPECT_EQ(out, c.expected);
  }
  std::string out;
  // A character reference to zero or to a surrogate code point throws rather than producing text.
  EXPECT_THROW(append_xml_text(out, "&#0;", "p"), XmlError);
  EXPECT_THROW(append_xml_text(out, "&#xD800;", "p"), XmlError);
  std::string escaped;
  // CR is escaped as &#13; so it survives the newline normalization a parser applies.
  append_xml_escaped(escaped, "<a & \"b\">\r");
  EXPECT_EQ(escaped, "&lt;a &amp; &quot;b&quot;&gt;&#13;");
}

TEST(XmlDocument, RoundTripsAndRefusesDtds) {
  pugi::xml_document doc;
  parse_xml(
      doc,
      "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
      "<w:doc xmlns:w=\"urn:w\"><w:t xml:space=\"preserve\"> </w:t><w:t>a&amp;b</w:t></w:doc>",
      "doc.xml");
  // The whitespace-only text under xml:space="preserve" is kept, not dropped.
  EXPECT_EQ(child_by_local_name(doc.document_element(), "t").text().get(), std::string(" "));
  // Serializing keeps the declaration but drops the newline after it.
  EXPECT_EQ(
      serialize_xml(doc),
      "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>"
      "<w:doc xmlns:w=\"urn:w\"><w:t xml:space=\"preserve\"> </w:t><w:t>a&amp;b</w:t></w:doc>");

  // A billion-laughs document must be refused at once, not expanded.
  std::string laughs =
      "<?xml version=\"1.0\"?><!DOCTYPE l [<!ENTITY a \"ha\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;\">"
      "<!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;\"><!ENTITY d \"&c;&c;&c;&c;&c;&c;&c;\">]><l>&d;</l>";
  auto start = std::chrono::steady_clock::now();
  pugi::xml_document bad;
  EXPECT_THROW(parse_xml(bad, laughs, "doc.xml"), XmlError);
  // The five-second bound shows the DTD is rejected before any entity is expanded.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  try {
    // The error message must carry the part name passed in.
    parse_xml(bad, "<a><b></a>", "word/document.xml");
    ADD_FAILURE();
  } catch (const XmlError& e) {
    EXPECT_NE(std::string(e.what()).find("word/document.xml"), std::string::npos);
  }
}

}  // namespace
}  // namespace veilwright
