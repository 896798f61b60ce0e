// Presentations (.pptx .pptm .ppsx .potx): every place that holds text is
// read and redacted, the copy keeps everything else and reads back clean,
// macros stay byte for byte, and damaged files become error records.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/config.h"
#include "engine/rule_engine.h"
#include "run/handler_table.h"
#include "run/scan.h"
#include "tests/test_util.h"
#include "tests/zip_builder.h"

namespace veilwright {
namespace {

using namespace testing_util;

// XML declaration placed at the head of every XML part built below.
constexpr const char* DECL = R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)";
constexpr const char* NS_A = R"(xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main")";
constexpr const char* NS_P =
    R"(xmlns:p="http://schemas.openxmlformats.org/presentationml/2006/main")";
constexpr const char* NS_R =
    R"(xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships")";
// Base of every relationship Type; rel appends "/" and the kind to it.
constexpr const char* REL_NS =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships";

// Wraps Relationship elements in the package Relationships root, giving the text of a .rels entry.
std::string rels(const std::string& body) {
  return std::string(DECL) +
         R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)" +
         body + "</Relationships>";
}

// One Relationship element: kind "slide" gives a Type of REL_NS + "/slide". External adds
// TargetMode="External", which the copy's slide rels must still carry.
std::string rel(const std::string& id, const std::string& kind, const std::string& target,
                bool external = false) {
  return R"(<Relationship Id=")" + id + R"(" Type=")" + REL_NS + "/" + kind + R"(" Target=")" +
         target + (external ? R"(" TargetMode="External"/>)" : R"("/>)");
}

// A shape with its alt text, one paragraph of runs.
std::string shape(const std::string& descr, const std::vector<std::string>& runs) {
  // The descr attribute of cNvPr carries the alt text, so an item planted there sits in an
  // attribute rather than in a:t text.
  std::string out = R"(<p:sp><p:nvSpPr><p:cNvPr id="2" name="标题 1" descr=")" + descr +
                    R"("/><p:cNvSpPr/><p:nvPr/></p:nvSpPr><p:spPr/><p:txBody><a:bodyPr/><a:p>)";
  // Each string becomes its own run. {"联系 split@", "example", ".com 即可"} gives three runs, and the
  // address exists only once their texts are joined.
  for (const std::string& r : runs)
    out += R"(<a:r><a:rPr lang="zh-CN"/><a:t>)" + r + "</a:t></a:r>";
  return out + "</a:p></p:txBody></p:sp>";
}

// The root name picks the part kind: "sld", "notes", "sldLayout" or "sldMaster", each holding the
// shapes in cSld/spTree.
std::string shapes_part(const std::string& root, const std::string& shapes) {
  return std::string(DECL) + "<p:" + root + " " + NS_A + " " + NS_P + " " + NS_R +
         "><p:cSld><p:spTree>" + shapes + "</p:spTree></p:cSld></p:" + root + ">";
}

// Where an item was planted: the entry, the finding's part and the item.
struct Place {
  // Zip entry whose text in the copy must no longer contain the item.
  const char* entry;
  // Value a Finding's part must equal. In this table it drops "ppt/" and ".xml", while the rels
  // entry keeps its ".xml.rels" ending.
  const char* part;
  // The planted text. The copy is searched for it whole, while findings are matched only on
  // "example.com".
  const char* item;
};

// Fourteen places, one item each. The first test expects exactly this many findings in all, so the
// macro and picture items must give none.
const Place PLACES[] = {
    {"ppt/slides/slide1.xml", "slides/slide1", "split@example.com"},
    {"ppt/slides/slide1.xml", "slides/slide1", "alt@example.com"},
    {"ppt/slides/slide1.xml", "slides/slide1", "cell@example.com"},
    {"ppt/slides/_rels/slide1.xml.rels", "slides/_rels/slide1.xml.rels", "link@example.com"},
    {"ppt/slides/slide1.xml", "slides/slide1", "br@example.com"},
    {"ppt/notesSlides/notesSlide1.xml", "notesSlides/notesSlide1", "notes@example.com"},
    {"ppt/slideLayouts/slideLayout1.xml", "slideLayouts/slideLayout1", "layout@example.com"},
    {"ppt/slideMasters/slideMaster1.xml", "slideMasters/slideMaster1", "master@example.com"},
    {"ppt/comments/comment1.xml", "comments/comment1", "comment@example.com"},
    {"ppt/commentAuthors.xml", "commentAuthors", "author@example.com"},
    {"ppt/charts/chart1.xml", "charts/chart1", "chart@example.com"},
    {"ppt/diagrams/data1.xml", "diagrams/data1", "smart@example.com"},
    {"ppt/presentation.xml", "presentation", "show@example.com"},
    {"docProps/core.xml", "docProps/core", "props@example.com"},
};

// A macro project is binary and holds an item of its own, which it keeps.
const std::string VBA_BYTES = std::string("\xD0\xCF\x11\xE0\0\0\x01", 7) + "Sub x vba@example.com";
// A picture whose bytes happen to spell an item: not read, kept.
const std::string PICTURE = std::string("\x89PNG\r\n\x1a\n", 8) + "pic@example.com";

// Builds the deck's entries in a fixed order. The tests replace entries by index: [2] is
// ppt/presentation.xml and [4] is the slide.
std::vector<ZipEntry> deck_entries(bool macros) {
  // A table cell inside a graphicFrame: text outside any p:sp that must still be read.
  const std::string table =
      R"(<p:graphicFrame><p:nvGraphicFramePr><p:cNvPr id="4" name="表格"/><p:cNvGraphicFramePr/>)"
      R"(<p:nvPr/></p:nvGraphicFramePr><p:xfrm/><a:graphic><a:graphicData><a:tbl><a:tr h="1">)"
      R"(<a:tc><a:txBody><a:bodyPr/><a:p><a:r><a:t>邮箱 cell@example.com</a:t></a:r></a:p>)"
      R"(</a:txBody></a:tc></a:tr></a:tbl></a:graphicData></a:graphic></p:graphicFrame>)";
  const std::string link =
      R"(<p:sp><p:nvSpPr><p:cNvPr id="5" name="链接"/><p:cNvSpPr/><p:nvPr/></p:nvSpPr><p:spPr/>)"
      R"(<p:txBody><a:bodyPr/><a:p><a:r><a:rPr><a:hlinkClick r:id="rId9"/></a:rPr><a:t>写信</a:t>)"
      R"(</a:r></a:p></p:txBody></p:sp>)";
  // Read as one text, the line after the break would extend the item's
  // domain and be redacted with it.
  const std::string two_lines =
      R"(<p:sp><p:nvSpPr><p:cNvPr id="6" name="两行"/><p:cNvSpPr/><p:nvPr/></p:nvSpPr><p:spPr/>)"
      R"(<p:txBody><a:bodyPr/><a:p><a:r><a:t>br@example.com</a:t></a:r><a:br/><a:r>)"
      R"(<a:t>next.org 下一行</a:t></a:r></a:p></p:txBody></p:sp>)";
  // Content types with a png default and one override for the main part. The copy must keep this
  // entry's bytes unchanged.
  std::string types =
      std::string(DECL) +
      R"(<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">)"
      R"(<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>)"
      R"(<Default Extension="xml" ContentType="application/xml"/><Default Extension="png" ContentType="image/png"/>)"
      R"(<Override PartName="/ppt/presentation.xml" ContentType="application/vnd.openxmlformats-officedocument.presentationml.presentation.main+xml"/>)"
      "</Types>";
  std::vector<ZipEntry> entries = {
      {"[Content_Types].xml", types},
      {"_rels/.rels", rels(rel("rId1", "officeDocument", "ppt/presentation.xml"))},
      {"ppt/presentation.xml",
       std::string(DECL) + "<p:presentation " + NS_A + " " + NS_P + " " + NS_R +
           R"(><p:sldIdLst><p:sldId id="256" r:id="rId2"/></p:sldIdLst><p:custShowLst>)"
           R"(<p:custShow name="给 show@example.com" id="0"/></p:custShowLst></p:presentation>)"},
      {"ppt/_rels/presentation.xml.rels",
       rels(rel("rId2", "slide", "slides/slide1.xml") +
            rel("rId3", "slideMaster", "slideMasters/slideMaster1.xml"))},
      {"ppt/slides/slide1.xml",
       shapes_part("sld", shape("图中是 alt@example.com", {"联系 split@", "example", ".com 即可"}) +
                              table + link + two_lines)},
      {"ppt/slides/_rels/slide1.xml.rels",
       rels(rel("rId1", "slideLayout", "../slideLayouts/slideLayout1.xml") +
            rel("rId9", "hyperlink", "mailto:link@example.com", true) +
            rel("rId8", "image", "../media/image1.png"))},
      {"ppt/notesSlides/notesSlide1.xml",
       shapes_part("notes", shape("", {"备注 notes@example.com"}))},
      {"ppt/slideLayouts/slideLayout1.xml",
       shapes_part("sldLayout", shape("", {"版式 layout@example.com"}))},
      {"ppt/slideMasters/slideMaster1.xml",
       shapes_part("sldMaster", shape("", {"母版 master@example.com"}))},
      {"ppt/comments/comment1.xml",
       std::string(DECL) + "<p:cmLst " + NS_P +
           R"(><p:cm authorId="0" dt="2024-01-01T00:00:00" idx="1"><p:pos x="10" y="10"/>)"
           "<p:text>请联系 comment@example.com</p:text></p:cm></p:cmLst>"},
      {"ppt/commentAuthors.xml",
       std::string(DECL) + "<p:cmAuthorLst " + NS_P +
           R"(><p:cmAuthor id="0" name="author@example.com" initials="A" lastIdx="1" clrIdx="0"/>)"
           "</p:cmAuthorLst>"},
      {"ppt/charts/chart1.xml",
       std::string(DECL) +
           R"(<c:chartSpace xmlns:c="http://schemas.openxmlformats.org/drawingml/2006/chart"><c:chart>)"
           R"(<c:plotArea><c:barChart><c:ser><c:tx><c:strRef><c:f>Sheet1!$B$1</c:f><c:strCache>)"
           R"(<c:ptCount val="1"/><c:pt idx="0"><c:v>chart@example.com</c:v></c:pt></c:strCache>)"
           R"(</c:strRef></c:tx><c:val><c:numRef><c:f>Sheet1!$B$2</c:f><c:numCache><c:pt idx="0">)"
           R"(<c:v>12.5</c:v></c:pt></c:numCache></c:numRef></c:val></c:ser></c:barChart>)"
           "</c:plotArea></c:chart></c:chartSpace>"},
      {"ppt/diagrams/data1.xml",
       std::string(DECL) +
           R"(<dgm:dataModel xmlns:dgm="http://schemas.openxmlformats.org/drawingml/2006/diagram" )" +
           NS_A +
           R"(><dgm:ptLst><dgm:pt modelId="1"><dgm:t><a:p><a:r><a:t>smart@example.com</a:t>)"
           "</a:r></a:p></dgm:t></dgm:pt></dgm:ptLst></dgm:dataModel>"},
      {"ppt/media/image1.png", PICTURE, false},
      {"docProps/core.xml",
       std::string(DECL) +
           R"(<cp:coreProperties xmlns:cp="http://schemas.openxmlformats.org/package/2006/metadata/core-properties" )"
           R"(xmlns:dc="http://purl.org/dc/elements/1.1/"><dc:creator>props@example.com</dc:creator>)"
           "</cp:coreProperties>"},
  };
  // Appended last, so the indices of the other entries are the same with or without macros.
  if (macros) entries.push_back({"ppt/vbaProject.bin", VBA_BYTES});
  return entries;
}

// Picks the handler by the ".pptx" extension, whatever the package holds, and gives it the default
// configuration. With dry_run set the handler scans only.
HandlerResult run_deck(const std::string& bytes, bool dry_run = false) {
  Json cfg = _default_config();
  RuleEngine engine(cfg);
  HandlerInput in{"x.pptx", bytes, engine, cfg, package_limits_for(20)};
  in.dry_run = dry_run;
  const HandlerRow* row = handler_for_extension(".pptx");
  EXPECT_NE(row, nullptr);
  return row->process(in);
}

// The deck with macros is written as .pptm for the checks, and its copy is compared entry by
// entry.
TEST(Presentation, EveryPlaceIsRedactedAndTheCopyReadsBackClean) {
  TempDir d;
  const std::string original = make_zip(deck_entries(true));
  HandlerResult r = run_deck(original);
  ASSERT_TRUE(r.copy);
  // residual_count is the handler's own count of items left in the copy; it must be present and
  // zero.
  ASSERT_TRUE(r.residual_count);
  EXPECT_EQ(*r.residual_count, 0);
  const std::string in = d.write("in.pptm", original);
  const std::string out = d.write("out.pptm", *r.copy);
  for (const Place& p : PLACES) {
    SCOPED_TRACE(p.item);
    int found = 0;
    for (const Finding& f : r.findings)
      if (f.part == p.part && f.preview.find("example.com") != std::string::npos) ++found;
    EXPECT_GE(found, 1);
    EXPECT_EQ(zip_read(out, p.entry).find(p.item), std::string::npos);
  }
  // Exactly one finding per place. Duplicates, or any item read from the macro project or the
  // picture, would raise the count.
  EXPECT_EQ(r.findings.size(), std::size(PLACES));
  // Everything but the texts stays: entry order, the picture, the macros,
  // the chart's number and formula, the split paragraph's other text.
  EXPECT_EQ(zip_names(out), zip_names(in));
  // These entries are compared with zip_read_raw, unlike the texts read with zip_read: the macro
  // project, the picture, the content types and the main rels must keep their exact bytes.
  for (const char* kept : {"ppt/vbaProject.bin", "ppt/media/image1.png", "[Content_Types].xml",
                           "ppt/_rels/presentation.xml.rels"})
    EXPECT_EQ(zip_read_raw(out, kept), zip_read_raw(in, kept)) << kept;
  // The chart's cached number and its formula survive; only the string cache held the item.
  const std::string chart = zip_read(out, "ppt/charts/chart1.xml");
  EXPECT_NE(chart.find("<c:v>12.5</c:v>"), std::string::npos);
  EXPECT_NE(chart.find("<c:f>Sheet1!$B$1</c:f>"), std::string::npos);
  const std::string slide = zip_read(out, "ppt/slides/slide1.xml");
  // Text of the split runs around the address survives the redaction.
  EXPECT_NE(slide.find("联系 "), std::string::npos);
  EXPECT_NE(slide.find(" 即可"), std::string::npos);
  EXPECT_NE(slide.find("next.org 下一行"), std::string::npos);
  // The mailto target was redacted, but the relationship is still marked external.
  EXPECT_NE(zip_read(out, "ppt/slides/_rels/slide1.xml.rels").find("TargetMode=\"External\""),
            std::string::npos);
  bool macro_note = false;
  // A note with this text must be present whenever a macro project is in the package.
  for (const std::string& n : r.notes) macro_note |= n.find("宏代码未读取") != std::string::npos;
  EXPECT_TRUE(macro_note);
  // The macro project is also listed among the parts not read.
  ASSERT_TRUE(r.parts_not_read);
  EXPECT_NE(std::find(r.parts_not_read->begin(), r.parts_not_read->end(), "ppt/vbaProject.bin"),
            r.parts_not_read->end());

  // Read again, the copy is a presentation without items; scan-only gives
  // the same findings and no copy.
  HandlerResult again = run_deck(*r.copy);
  // The copy, run through the same handler, gives no findings, even though the picture and the
  // macro project still hold their own items.
  EXPECT_TRUE(again.findings.empty());
  // Scan-only on the original: same number of findings, and no copy produced.
  HandlerResult scan = run_deck(original, true);
  EXPECT_FALSE(scan.copy);
  EXPECT_EQ(scan.findings.size(), r.findings.size());
}

// The copy's check does not rely on the reader: an item in a place the
// reader does not redact (an attribute of an extension) is still counted
// and named.
TEST(Presentation, ItemsTheReaderMissesCountAsLeft) {
  std::vector<ZipEntry> entries = deck_entries(false);
  // Replaces the slide with one item-free shape and a p:ext whose label attribute holds an item.
  // The handler's reader leaves that item, but the copy's own check still finds it.
  entries[4].data = shapes_part("sld", shape("", {"无"}) + R"(<p:ext label="miss@example.com"/>)");
  HandlerResult r = run_deck(make_zip(entries));
  ASSERT_TRUE(r.residual_count);
  // Exactly one item left, the one in the label.
  EXPECT_EQ(*r.residual_count, 1);
  bool named = false;
  // A note starting with this prefix names the entry that still holds it.
  for (const std::string& n : r.notes) named |= n.starts_with("残留：ppt/slides/slide1.xml");
  EXPECT_TRUE(named);
}

TEST(Presentation, DamagedFilesAreErrorRecordsAndOnlyTheSwitchDiscoversThem) {
  TempDir d;
  // Six inputs: a good deck, a .pptx cut in half, a .ppsx with a damaged slide, a .potx whose main
  // part is not a presentation, an empty .pptm and a plain text file.
  const std::string good = make_zip(deck_entries(false));
  std::vector<ZipEntry> broken_slide = deck_entries(false);
  // Cutting the last 20 characters leaves the slide's closing tags unfinished.
  broken_slide[4].data = broken_slide[4].data.substr(0, broken_slide[4].data.size() - 20);
  std::vector<ZipEntry> not_a_deck = deck_entries(false);
  // Index 2 is the main part; its root becomes a foreign w:document.
  not_a_deck[2].data = std::string(DECL) + "<w:document xmlns:w=\"urn:x\"/>";
  d.write("in/好.pptx", good);
  d.write("in/截断.pptx", good.substr(0, good.size() / 2));
  d.write("in/坏页.ppsx", make_zip(broken_slide));
  d.write("in/非演示.potx", make_zip(not_a_deck));
  d.write("in/空.pptm", "");
  d.write("in/a.txt", "plain\n");

  struct Case {
    const char* name;
    Json extra;
    // Expected meta.files_discovered for the run.
    std::size_t discovered;
  };
  // "listed" finds 3: a.txt and the two .pptx files, but not the other presentation extensions.
  // "on" finds all six, and "off" finds only one of them.
  const Case cases[] = {
      {"off", Json::object(), 1},
      {"on", Json{{"more_formats", true}}, 6},
      {"listed", Json{{"include_exts", Json::array({".txt", ".pptx"})}}, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Json cfg = merge_config(_default_config(), c.extra);
    const std::string out = d.str() + "/out-" + c.name;
    // The last argument is a callback that ignores the text it is handed.
    scan_and_redact({d.str() + "/in"}, out, cfg, false, {}, [](const std::string&) {});
    Json results = Json::parse(read_file(out + "/results.json"));
    EXPECT_EQ(results["meta"]["files_discovered"], c.discovered);
    // Only files that were discovered appear in results, so each case checks just the files its
    // switch found.
    for (const Json& r : results["results"]) {
      const std::string rel = r["relpath"];
      SCOPED_TRACE(rel);
      if (rel == "好.pptx") {
        EXPECT_EQ(r["status"], "scanned");
        // The good deck has no macros, so it gives the same fourteen findings as the first test.
        EXPECT_EQ(r["findings_count"], std::size(PLACES));
        EXPECT_EQ(r["residual_count"], 0);
      } else if (rel != "a.txt") {
        // Every presentation other than the good one must be an error record, never a silent skip
        // or a partial scan.
        EXPECT_EQ(r["status"], "error") << r.dump();
        const std::string reason = r["reason"];
        EXPECT_FALSE(reason.empty());
        // The reason must not repeat any item from the damaged file.
        EXPECT_EQ(reason.find("example.com"), std::string::npos);
      }
    }
  }
}

}  // namespace
}  // namespace veilwright
