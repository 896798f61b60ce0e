#include "handlers/docx/docx.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "core/config.h"
#include "handlers/docx/body.h"
#include "handlers/ooxml/xml.h"
#include "tests/docx_fixture.h"
#include "tests/test_util.h"
#include "tests/zip_builder.h"

namespace veilwright {
namespace {

namespace fs = std::filesystem;
using testing_util::TempDir;

using testing_util::body_xml;
using testing_util::content_types;
using testing_util::DOC_PART;
using testing_util::docx_bytes;
using testing_util::package_rels;
using testing_util::para;
using testing_util::run;
using testing_util::table;

class DocxHandler : public ::testing::Test {
 protected:
  DocxHandler() : engine_(_default_config()) {}

  HandlerResult process(const std::string& bytes, bool dry_run = false,
                        const PackageLimits& limits = package_limits_for(20)) {
    in_ = dir_.write("in/doc.docx", bytes);
    out_ = (dir_.path() / "out" / "sub" / "doc.docx").string();
    return process_docx(in_, out_, engine_, dry_run, limits);
  }

  // The copy's visited paragraphs in document order, each as its run texts
  // in brackets.
  std::vector<std::string> copy_runs() const {
    return testing_util::visited_run_texts(copy_part(DOC_PART));
  }

  std::string copy_part(const std::string& name) const {
    return OoxmlPackage(out_, package_limits_for(20)).read_part(name);
  }

  TempDir dir_;
  RuleEngine engine_;
  std::string in_, out_;
};

struct Expected {
  std::string rule_id;
  int line, col;
};

void expect_findings(const std::vector<Finding>& got, const std::vector<Expected>& want) {
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(got[i].rule_id, want[i].rule_id);
    EXPECT_EQ(got[i].line, want[i].line);
    EXPECT_EQ(got[i].col, want[i].col);
    EXPECT_FALSE(got[i].cell.has_value());
  }
}

TEST_F(DocxHandler, RedactsItemsWithinOneRunOnly) {
  struct Row {
    const char* name;
    std::string body;
    std::vector<Expected> findings;
    std::vector<std::string> copy;
  };
  const Row rows[] = {
      {"address in one run",
       para(run("mail alice@example.com now")),
       {{"EMAIL", 1, 6}},
       {"[mail al***@example.com now]"}},
      {"address with its domain in a bold second run",
       para(run("mail alice@") + run("example.com", "<w:b/>")),
       {},
       {"[mail alice@][example.com]"}},
      {"number inside words keeps the words",
       para(run("请拨打 13800138000 联系", "<w:i/>")),
       {{"PHONE", 1, 5}},
       {"[请拨打 138******** 联系]"}},
      {"finding in the third run counted from that run's start",
       para(run("first run ") + run("second ", "<w:b/>") +
            "<w:r><w:t>x</w:t><w:br/><w:t>host 10.0.0.1</w:t></w:r>"),
       {{"IPV4", 2, 6}},
       {"[first run ][second ][x\nhost [REDACTED:IP]]"}},
      {"runs inside a hyperlink and a tracked insertion",
       para("<w:hyperlink><w:r><w:t>bob@example.org</w:t></w:r></w:hyperlink>"
            "<w:ins><w:r><w:t>tel 13900139000</w:t></w:r></w:ins>"),
       {{"EMAIL", 1, 1}, {"PHONE", 1, 5}},
       {"[bo*@example.org][tel 139********]"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    HandlerResult res = process(docx_bytes(row.body));
    expect_findings(res.findings, row.findings);
    EXPECT_EQ(copy_runs(), row.copy);
  }
}

TEST_F(DocxHandler, ReplacedRunKeepsFormattingAndPicture) {
  const std::string props = "<w:rFonts w:ascii=\"Arial\"/><w:b/><w:color w:val=\"FF0000\"/>";
  const std::string drawing =
      "<w:drawing><wp:inline><wp:extent cx=\"10\" cy=\"10\"/></wp:inline></w:drawing>";
  HandlerResult res =
      process(docx_bytes(para("<w:r><w:rPr>" + props + "</w:rPr><w:t>call </w:t>" + drawing +
                              "<w:t>13800138000</w:t><w:tab/><w:t>now</w:t></w:r>"),
                         {{"word/media/image1.png", "\x89PNG fake"}}));
  expect_findings(res.findings, {{"PHONE", 1, 6}});
  EXPECT_EQ(copy_runs(), std::vector<std::string>{"[call 138********\tnow]"});
  std::string xml = copy_part(DOC_PART);
  EXPECT_NE(xml.find("<w:rPr>" + props + "</w:rPr><w:t xml:space=\"preserve\">call </w:t>" +
                     drawing + "<w:t xml:space=\"preserve\">138********</w:t><w:tab/>"),
            std::string::npos)
      << xml;
  EXPECT_EQ(copy_part("word/media/image1.png"), "\x89PNG fake");
}

TEST_F(DocxHandler, TablesFollowAllBodyParagraphsAndNestedTablesAndHeadersStay) {
  const std::string nested = table({{para(run("nested 13500135000"))}});
  const std::string header_xml =
      R"(<w:hdr xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main">)" +
      para(run("header 13700137000")) + "</w:hdr>";
  HandlerResult res =
      process(docx_bytes(table({{para(run("cell 13600136000")), para(run("own")) + nested}}) +
                             para(run("body 13800138000")) + para(run("more 13900139000")),
                         {{"word/header1.xml", header_xml}}));
  ASSERT_EQ(res.findings.size(), 3u);
  EXPECT_EQ(res.findings[0].preview, "13800138000");
  EXPECT_EQ(res.findings[1].preview, "13900139000");
  EXPECT_EQ(res.findings[2].preview, "13600136000");
  EXPECT_EQ(copy_part("word/header1.xml"), header_xml);
  EXPECT_NE(copy_part(DOC_PART).find("nested 13500135000"), std::string::npos);
}

TEST_F(DocxHandler, WithLabelledFieldsTheCellAfterALabelCellIsItsValue) {
  const std::string bytes = docx_bytes(
      table({{para(run("姓名")), para(run("张三丰")), para(run("性别")), para(run("男"))},
             {para(run("家庭住址：")), para(run(" 浙江省杭州市西湖区文三路90号"))},
             {para(run("姓名")), para(run("部门"))}}));  // a row of headings
  EXPECT_TRUE(process(bytes).findings.empty());          // off by default

  Json cfg = _default_config();
  cfg["rules"]["enable_cn_labeled_fields"] = true;
  RuleEngine engine(cfg);
  in_ = dir_.write("in/table.docx", bytes);
  out_ = (dir_.path() / "out" / "table.docx").string();
  HandlerResult res = process_docx(in_, out_, engine, false, package_limits_for(20));
  expect_findings(res.findings, {{"CN_PERSON_NAME", 1, 1}, {"CN_ADDRESS", 1, 2}});
  EXPECT_EQ(copy_runs(),
            (std::vector<std::string>{"[姓名]", "[张**]", "[性别]", "[男]", "[家庭住址：]",
                                      "[ 浙江省杭州市*********]", "[姓名]", "[部门]"}));
}

TEST_F(DocxHandler, AllowListedItemsStayInTheCopyAndAreNotRecorded) {
  Json cfg = _default_config();
  cfg["allow_list"] = {{"values", {"support@example.com"}}, {"patterns", {"10\\.0\\.0\\.[0-9]+"}}};
  RuleEngine engine(cfg);
  in_ =
      dir_.write("in/doc.docx",
                 docx_bytes(para(run("mail support@example.com or bob@example.com at 10.0.0.7"))));
  out_ = (dir_.path() / "out" / "doc.docx").string();
  HandlerResult res = process_docx(in_, out_, engine, false, package_limits_for(20));
  expect_findings(res.findings, {{"EMAIL", 1, 29}});
  EXPECT_EQ(copy_runs(),
            std::vector<std::string>{"[mail support@example.com or bo*@example.com at 10.0.0.7]"});
}

TEST_F(DocxHandler, ScanOnlyFindsTheSameAndWritesNothing) {
  const std::string bytes =
      docx_bytes(para(run("a@example.com")) + table({{para(run("13800138000"))}}));
  HandlerResult normal = process(bytes);
  ASSERT_TRUE(fs::exists(out_));
  fs::remove_all(dir_.path() / "out");
  HandlerResult scan = process(bytes, true);
  ASSERT_EQ(scan.findings.size(), normal.findings.size());
  for (std::size_t i = 0; i < scan.findings.size(); ++i)
    EXPECT_EQ(finding_to_json(scan.findings[i]), finding_to_json(normal.findings[i]));
  EXPECT_FALSE(fs::exists(dir_.path() / "out"));
}

TEST_F(DocxHandler, DocumentsWithoutFindingsAreCopiedUnchanged) {
  struct Row {
    const char* name;
    std::string body;
  };
  const Row rows[] = {
      {"nothing found", para(run("nothing to see")) + para("")},
      {"only tables", table({{para(run("x")), para("")}})},
      {"neither paragraphs nor tables", "<w:sectPr/>"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    HandlerResult res = process(docx_bytes(row.body));
    EXPECT_TRUE(res.findings.empty());
    ASSERT_TRUE(fs::exists(out_));
    EXPECT_EQ(copy_part(DOC_PART), body_xml(row.body));
  }
}

TEST_F(DocxHandler, UnreadableDocumentsFailWithAReasonAndWriteNothing) {
  const std::string good = body_xml(para(run("a@example.com")));
  auto zip = [](std::vector<testing_util::ZipEntry> entries) {
    return testing_util::make_zip(entries);
  };
  std::string cfb("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8);
  cfb += std::string(504, '\0');
  PackageLimits small = package_limits_for(20);
  small.max_part_bytes = 64 * 1024;
  struct Row {
    const char* name;
    std::string bytes;
    PackageLimits limits;
    std::string reason_part;
  };
  const Row rows[] = {
      {"not a zip", "just some text, not a document", package_limits_for(20), "zip"},
      {"empty file", "", package_limits_for(20), "zip"},
      {"encrypted document (compound file)", cfb, package_limits_for(20), "加密"},
      {"no main document part",
       zip({{"[Content_Types].xml", content_types()}, {"_rels/.rels", package_rels()}}),
       package_limits_for(20), "主文档"},
      {"malformed XML",
       zip({{"_rels/.rels", package_rels()}, {DOC_PART, body_xml("<w:p><w:r></w:p>")}}),
       package_limits_for(20), "XML"},
      {"truncated XML",
       zip({{"_rels/.rels", package_rels()}, {DOC_PART, good.substr(0, good.size() - 20)}}),
       package_limits_for(20), "XML"},
      {"bytes that are not UTF-8",
       zip({{"_rels/.rels", package_rels()}, {DOC_PART, body_xml(para(run("a\xff b")))}}),
       package_limits_for(20), "UTF-8"},
      {"not a Word body",
       zip({{"_rels/.rels", package_rels()},
            {DOC_PART,
             R"(<workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"/>)"}}),
       package_limits_for(20), "不是 Word 文档"},
      {"decompression bomb",
       zip({{"_rels/.rels", package_rels()},
            {DOC_PART, body_xml(para(run(std::string(200000, 'a'))))}}),
       small, "压缩炸弹"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    try {
      process(row.bytes, false, row.limits);
      ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& e) {
      EXPECT_NE(std::string(e.what()).find(row.reason_part), std::string::npos) << e.what();
      EXPECT_EQ(std::string(e.what()).find("a@example.com"), std::string::npos);
    }
    EXPECT_FALSE(fs::exists(dir_.path() / "out"));
  }
}

TEST_F(DocxHandler, MainPartFoundThroughRelationships) {
  const std::string rels =
      R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
      R"(<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="/word/main2.xml"/>)"
      "</Relationships>";
  HandlerResult res = process(testing_util::make_zip(
      {{"_rels/.rels", rels}, {"word/main2.xml", body_xml(para(run("ip 10.1.2.3")))}}));
  expect_findings(res.findings, {{"IPV4", 1, 4}});
  EXPECT_NE(copy_part("word/main2.xml").find("ip [REDACTED:IP]"), std::string::npos);
}

}  // namespace
}  // namespace veilwright
