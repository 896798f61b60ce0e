// OpenDocument files (.odt .ods .odp, and flat .fodt .fods .fodp): every place that holds text is
// read and redacted however spans split it, the type marker, the manifest and every other entry
// stay, the copy reads back clean, and files that are damaged, of another kind or encrypted become
// error records.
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

// XML declaration shared by every entry built below.
constexpr const char* DECL = R"(<?xml version="1.0" encoding="UTF-8"?>)";
// Declarations for every prefix the bodies use, so each entry is well-formed namespaced XML.
constexpr const char* NS =
    R"(xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" )"
    R"(xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" )"
    R"(xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0" )"
    R"(xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0" )"
    R"(xmlns:meta="urn:oasis:names:tc:opendocument:xmlns:meta:1.0" )"
    R"(xmlns:dc="http://purl.org/dc/elements/1.1/" xmlns:xlink="http://www.w3.org/1999/xlink")";

// extra goes inside the content.xml file-entry, where the encrypted case adds its encryption-data
// element.
std::string manifest(const std::string& extra = "") {
  return std::string(DECL) +
         R"(<manifest:manifest xmlns:manifest="urn:oasis:names:tc:opendocument:xmlns:manifest:1.0" manifest:version="1.3">)"
         R"(<manifest:file-entry manifest:full-path="/" manifest:media-type="application/vnd.oasis.opendocument.text"/>)"
         R"(<manifest:file-entry manifest:full-path="content.xml" manifest:media-type="text/xml">)" +
         extra + "</manifest:file-entry></manifest:manifest>";
}

// Wraps a body in a document-content root; used alone, it also gives the flat-file handler a
// document of the wrong kind.
std::string content(const std::string& body) {
  return std::string(DECL) + "<office:document-content " + NS +
         R"( office:version="1.3"><office:body>)" + body +
         "</office:body></office:document-content>";
}

// Where an item was planted: the entry, the finding's part and the item.
struct Place {
  const char* entry;
  const char* part;
  const char* item;
};

// Eleven items with one finding each, since the tests expect exactly std::size(PLACES) findings;
// an entry in a subfolder keeps the folder in its part label, as Object 1/content.
const Place PLACES[] = {
    {"content.xml", "content", "split@example.com"},
    {"content.xml", "content", "note@example.com"},
    {"content.xml", "content", "creator@example.com"},
    {"content.xml", "content", "deleted@example.com"},
    {"content.xml", "content", "link@example.com"},
    {"content.xml", "content", "br@example.com"},
    {"content.xml", "content", "cell@example.com"},
    {"content.xml", "content", "13812345678"},
    {"styles.xml", "styles", "header@example.com"},
    {"meta.xml", "meta", "meta@example.com"},
    {"Object 1/content.xml", "Object 1/content", "chart@example.com"},
};

// Non-text bytes for the thumbnail entry, which the copy must keep byte for byte.
const std::string THUMBNAIL = std::string("\x89PNG\r\n\x1a\n", 8) + "thumb";

// Order matters: later tests change index 0 (mimetype), index 1 (content.xml) and the last entry
// (manifest) by position; the mimetype carries false and the copy's mimetype is checked to be
// stored uncompressed.
std::vector<ZipEntry> document_entries() {
  // Items where text extraction can miss them: a tracked deletion, an annotation and its creator,
  // an address split over two spans, one ending at a line break, a mailto link, and cells whose
  // value attributes repeat the text; 12.5 is a number with no item.
  const std::string body =
      R"(<office:text><text:tracked-changes><text:changed-region text:id="c1"><text:deletion>)"
      R"(<office:change-info><dc:creator>甲</dc:creator><dc:date>2024-01-01T00:00:00</dc:date>)"
      R"(</office:change-info><text:p>删掉 deleted@example.com</text:p></text:deletion>)"
      R"(</text:changed-region></text:tracked-changes>)"
      R"(<text:h text:outline-level="1">标题</text:h>)"
      R"(<text:p text:style-name="P1">联系 <text:span text:style-name="T1">split@</text:span>)"
      R"(<text:span text:style-name="T2">example</text:span>.com 即可)"
      R"(<office:annotation><dc:creator>creator@example.com</dc:creator><dc:date>2024-01-01</dc:date>)"
      R"(<text:p>批注 note@example.com</text:p></office:annotation></text:p>)"
      R"(<text:p>br@example.com<text:line-break/>next.org 下一行</text:p>)"
      R"(<text:p><text:a xlink:type="simple" xlink:href="mailto:link@example.com">写信</text:a></text:p>)"
      R"(<table:table table:name="表1"><table:table-row>)"
      R"(<table:table-cell office:value-type="string" office:string-value="cell@example.com">)"
      R"(<text:p>cell@example.com</text:p></table:table-cell>)"
      R"(<table:table-cell office:value-type="float" office:value="13812345678">)"
      R"(<text:p>13812345678</text:p></table:table-cell>)"
      R"(<table:table-cell office:value-type="float" office:value="12.5"><text:p>12.5</text:p>)"
      R"(</table:table-cell></table:table-row></table:table></office:text>)";
  return {
      {"mimetype", "application/vnd.oasis.opendocument.text", false},
      {"content.xml", content(body)},
      {"styles.xml",
       std::string(DECL) + "<office:document-styles " + NS +
           R"(><office:master-styles><style:master-page style:name="Standard"><style:header>)"
           R"(<text:p>页眉 header@example.com</text:p></style:header></style:master-page>)"
           "</office:master-styles></office:document-styles>"},
      {"meta.xml", std::string(DECL) + "<office:document-meta " + NS +
                       "><office:meta><dc:creator>meta@example.com</dc:creator>"
                       R"(<meta:user-defined meta:name="电话">无</meta:user-defined>)"
                       "</office:meta></office:document-meta>"},
      {"Object 1/content.xml",
       content("<office:chart><text:p>图 chart@example.com</text:p></office:chart>")},
      {"Thumbnails/thumbnail.png", THUMBNAIL, false},
      {"META-INF/manifest.xml", manifest()},
  };
}

// Picks the handler by extension; the row must exist, so an unknown extension fails the test.
HandlerResult run_odf(const std::string& bytes, const char* ext = ".odt") {
  Json cfg = _default_config();
  RuleEngine engine(cfg);
  HandlerInput in{"x", bytes, engine, cfg, package_limits_for(20)};
  const HandlerRow* row = handler_for_extension(ext);
  EXPECT_NE(row, nullptr);
  return row->process(in);
}

TEST(OpenDocument, EveryPlaceIsRedactedAndEverythingElseStays) {
  TempDir d;
  const std::string original = make_zip(document_entries());
  HandlerResult r = run_odf(original);
  ASSERT_TRUE(r.copy);
  ASSERT_TRUE(r.residual_count);
  EXPECT_EQ(*r.residual_count, 0);
  const std::string in = d.write("in.odt", original);
  const std::string out = d.write("out.odt", *r.copy);
  for (const Place& p : PLACES) {
    SCOPED_TRACE(p.item);
    int found = 0;
    for (const Finding& f : r.findings) found += f.part == p.part;
    EXPECT_GE(found, 1);
    // Each item must have a finding in its part and be gone from its entry.
    EXPECT_EQ(zip_read(out, p.entry).find(p.item), std::string::npos);
  }
  EXPECT_EQ(r.findings.size(), std::size(PLACES));
  // Same entry names, the mimetype still stored (method 0), and the kept entries identical even in
  // their compressed bytes.
  EXPECT_EQ(zip_names(out), zip_names(in));
  EXPECT_EQ(zip_method(out, "mimetype"), 0);
  for (const char* kept : {"mimetype", "META-INF/manifest.xml", "Thumbnails/thumbnail.png"})
    EXPECT_EQ(zip_read_raw(out, kept), zip_read_raw(in, kept)) << kept;
  const std::string text = zip_read(out, "content.xml");
  // A number value with an item stays a number; other numbers stay as
  // they are, and so does the text around a split item.
  EXPECT_NE(text.find(R"(office:value="0")"), std::string::npos);
  EXPECT_NE(text.find(R"(office:value="12.5")"), std::string::npos);
  EXPECT_NE(text.find("联系 "), std::string::npos);
  // The .com after the last span is gone while the span tags and 即可 remain: the item is cut out of
  // each span it crosses.
  EXPECT_NE(text.find("</text:span> 即可"), std::string::npos);
  EXPECT_EQ(text.find("split@"), std::string::npos);
  EXPECT_NE(text.find("<text:line-break/>next.org 下一行"), std::string::npos);

  // The copy is re-read through the .ods row and must give no findings.
  HandlerResult again = run_odf(*r.copy, ".ods");
  EXPECT_TRUE(again.findings.empty());
}

// A flat file holds metadata, styles and content in one document; its
// pictures are base64 data, which is no text even where it reads as one.
TEST(OpenDocument, FlatFilesAreReadLikeTheirPackages) {
  // Base64 picture data holding a run of digits shaped like a phone number; it must survive
  // untouched.
  const std::string picture = "iVBORw0KGgo\n13812345678\nAAAA";
  const std::string flat =
      std::string(DECL) + "<office:document " + NS +
      R"( xmlns:draw="urn:oasis:names:tc:opendocument:xmlns:drawing:1.0" office:version="1.3" )"
      R"(office:mimetype="application/vnd.oasis.opendocument.text">)"
      "<office:meta><dc:creator>meta@example.com</dc:creator></office:meta>"
      R"(<office:master-styles><style:master-page style:name="Standard"><style:header>)"
      "<text:p>页眉 header@example.com</text:p></style:header></style:master-page>"
      "</office:master-styles><office:body><office:text>"
      R"(<text:p>联系 <text:span>split@</text:span>example.com</text:p>)"
      "<text:p><draw:frame><draw:image><office:binary-data>" +
      picture + "</office:binary-data></draw:image></draw:frame></text:p>" +
      "</office:text></office:body></office:document>";
  HandlerResult r = run_odf(flat, ".fodt");
  ASSERT_TRUE(r.copy);
  // Three findings: meta, header and the split address; the digits in the picture do not count.
  EXPECT_EQ(r.findings.size(), 3u);
  ASSERT_TRUE(r.residual_count);
  EXPECT_EQ(*r.residual_count, 0);
  for (const char* item : {"meta@example.com", "header@example.com", "split@"})
    EXPECT_EQ(r.copy->find(item), std::string::npos) << item;
  EXPECT_NE(r.copy->find(picture), std::string::npos);
  EXPECT_TRUE(run_odf(*r.copy, ".fods").findings.empty());
  // A content document is no flat file, and half a flat file is refused as well.
  EXPECT_THROW(run_odf(content("<office:text/>"), ".fodp"), std::exception);
  EXPECT_THROW(run_odf(flat.substr(0, flat.size() / 2), ".fodt"), std::exception);
}

TEST(OpenDocument, DamagedForeignAndEncryptedFilesAreErrorRecords) {
  TempDir d;
  const std::string good = make_zip(document_entries());
  // Damaged variants by position: content.xml cut in half, a foreign mimetype, a manifest with
  // encryption-data and content.xml removed; the zip itself cut in half follows below.
  std::vector<ZipEntry> broken = document_entries();
  broken[1].data = broken[1].data.substr(0, broken[1].data.size() / 2);
  std::vector<ZipEntry> foreign = document_entries();
  foreign[0].data = "application/zip";
  std::vector<ZipEntry> encrypted = document_entries();
  encrypted.back().data = manifest(
      R"(<manifest:encryption-data manifest:checksum-type="SHA1/1K" manifest:checksum="x"/>)");
  std::vector<ZipEntry> no_content = document_entries();
  no_content.erase(no_content.begin() + 1);
  d.write("in/好.odt", good);
  d.write("in/截断.ods", good.substr(0, good.size() / 2));
  d.write("in/坏内容.odp", make_zip(broken));
  d.write("in/别的.odt", make_zip(foreign));
  d.write("in/加密.odt", make_zip(encrypted));
  d.write("in/无内容.odt", make_zip(no_content));

  // more_formats is switched on; with it all six files are expected to be discovered.
  Json cfg = merge_config(_default_config(), Json{{"more_formats", true}});
  const std::string out = d.str() + "/out";
  // An empty progress callback and a log that drops its lines.
  scan_and_redact({d.str() + "/in"}, out, cfg, false, {}, [](const std::string&) {});
  Json results = Json::parse(read_file(out + "/results.json"));
  EXPECT_EQ(results["meta"]["files_discovered"], 6);
  for (const Json& r : results["results"]) {
    const std::string rel = r["relpath"];
    SCOPED_TRACE(rel);
    if (rel == "好.odt") {
      EXPECT_EQ(r["status"], "scanned");
      EXPECT_EQ(r["findings_count"], std::size(PLACES));
      EXPECT_EQ(zip_read(out + "/redacted/好.odt", "content.xml").find("split@"),
                std::string::npos);
    } else {
      EXPECT_EQ(r["status"], "error") << r.dump();
      const std::string reason = r["reason"];
      EXPECT_FALSE(reason.empty());
      // The encrypted file's reason must say that it is encrypted.
      if (rel == "加密.odt") {
        EXPECT_NE(reason.find("加密"), std::string::npos);
      }
    }
  }
}

}  // namespace
}  // namespace veilwright
