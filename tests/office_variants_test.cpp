// Macro-enabled and template Word and Excel files (.docm .dotx .dotm .xlsm
// .xltx .xltm): read by the Word and Excel handlers through their own rows,
// macros kept byte for byte and unread, and discovered only with
// `more_formats` on.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/config.h"
#include "engine/rule_engine.h"
#include "run/handler_table.h"
#include "run/scan.h"
#include "tests/docx_fixture.h"
#include "tests/test_util.h"
#include "tests/xlsx_fixture.h"
#include "tests/zip_builder.h"

namespace veilwright {
namespace {

using namespace testing_util;

// Every fixture plants this item once in its content. The tests count it as a finding or check
// that it is gone from each redacted part.
constexpr const char* ITEM = "ab@example.com";
// The name is matched as a suffix, so the macro part is recognised both under word/ and under xl/.
constexpr const char* MACROS = "vbaProject.bin";

// A macro project is binary; this one also holds an item, which it keeps.
const std::string VBA_BYTES = std::string("\xD0\xCF\x11\xE0\0\0\x01", 7) + "Sub x ab@example.com";

// The first match of from is replaced. If from is missing, the test fails through EXPECT_NE and
// the text comes back unchanged, so a changed fixture helper is caught.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
  std::size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

// A Default entry for the bin extension is inserted just before the xml Default, which must
// already exist in the content types.
std::string with_vba_type(std::string types) {
  return replaced(
      std::move(types), "<Default Extension=\"xml\"",
      "<Default Extension=\"bin\" ContentType=\"application/vnd.ms-office.vbaProject\"/>"
      "<Default Extension=\"xml\"");
}

// This is a whole relationships part holding only the macro link. The word-processing fixture adds
// it as its own entry, while the spreadsheet fixture splices the same link into its existing
// workbook relationships.
const char* VBA_RELS =
    R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
    R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
    R"(<Relationship Id="rIdVba" Type="http://schemas.microsoft.com/office/2006/relationships/vbaProject" Target="vbaProject.bin"/>)"
    "</Relationships>";

// The creator is the item, so a deep run finds a second item in the document properties.
const char* CORE_PROPS =
    R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
    R"(<cp:coreProperties xmlns:cp="http://schemas.openxmlformats.org/package/2006/metadata/core-properties" )"
    R"(xmlns:dc="http://purl.org/dc/elements/1.1/"><dc:creator>ab@example.com</dc:creator>)"
    "</cp:coreProperties>";

// A Word package of the variant's main content type, the item in its body,
// with a macro project when `macros`, and a property part when `props`.
std::string word_variant(const std::string& main_type, bool macros, bool props) {
  // Only the main part's content type is changed, and the rest keeps the plain document layout.
  std::string types = replaced(content_types(),
                               "application/vnd.openxmlformats-officedocument.wordprocessingml."
                               "document.main+xml",
                               main_type);
  if (macros) types = with_vba_type(types);
  std::vector<ZipEntry> entries = {{"[Content_Types].xml", types},
                                   {"_rels/.rels", package_rels()},
                                   {DOC_PART, body_xml(para(run(std::string("联系 ") + ITEM)))}};
  // The relative target in VBA_RELS resolves beside the document part, to word/vbaProject.bin.
  if (macros) {
    entries.push_back({"word/_rels/document.xml.rels", VBA_RELS});
    entries.push_back({"word/vbaProject.bin", VBA_BYTES});
  }
  // Callers pass v.deep as props, so the properties part is present exactly when the handler runs
  // in deep mode.
  if (props) entries.push_back({"docProps/core.xml", CORE_PROPS});
  return make_zip(entries);
}

// An Excel package of the variant's main content type, the item in a cell.
std::string excel_variant(const std::string& main_type, bool macros, bool props) {
  // The single sheet holds a header in A1 and the item in A2. Only A2 should yield a finding.
  WorkbookFixture book;
  book.sheets.push_back(
      {"表", sheet_data(row(1, text_cell("A1", "名单")) + row(2, text_cell("A2", ITEM))), ""});
  std::vector<ZipEntry> entries = xlsx_entries(book);
  // The content types entry is edited in place, so the entry order compared later matches the
  // fixture's.
  for (ZipEntry& e : entries) {
    if (e.name == "[Content_Types].xml") {
      e.data = replaced(
          e.data, "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml",
          main_type);
      if (macros) e.data = with_vba_type(e.data);
    }
  }
  // The link is spliced before the closing tag. Its target resolves against xl/ to the macro part
  // added right after.
  if (macros) {
    for (ZipEntry& e : entries)
      if (e.name == "xl/_rels/workbook.xml.rels")
        e.data = replaced(
            e.data, "</Relationships>",
            R"(<Relationship Id="rIdVba" Type="http://schemas.microsoft.com/office/2006/relationships/vbaProject" Target="vbaProject.bin"/></Relationships>)");
    entries.push_back({"xl/vbaProject.bin", VBA_BYTES});
  }
  if (props) entries.push_back({"docProps/core.xml", CORE_PROPS});
  return make_zip(entries);
}

// word picks the fixture builder. macros decides whether a macro project is built and whether a
// macro note is expected.
struct Variant {
  const char* ext;
  bool word;
  const char* main_type;
  bool macros;
  bool deep;  // deep mode, with the item also in the document properties
};

// Each extension appears once. Deep mode covers one variant without macros (.xltx) and two with
// macros (.dotm, .xltm).
const Variant VARIANTS[] = {
    {".docm", true, "application/vnd.ms-word.document.macroEnabled.main+xml", true, false},
    {".dotx", true,
     "application/vnd.openxmlformats-officedocument.wordprocessingml.template.main+xml", false,
     false},
    {".dotm", true, "application/vnd.ms-word.template.macroEnabledTemplate.main+xml", true, true},
    {".xlsm", false, "application/vnd.ms-excel.sheet.macroEnabled.main+xml", true, false},
    {".xltx", false,
     "application/vnd.openxmlformats-officedocument.spreadsheetml.template.main+xml", false, true},
    {".xltm", false, "application/vnd.ms-excel.template.macroEnabled.main+xml", true, true},
};

// The row runs on in-memory bytes under the name "x", with the default configuration.
// package_limits_for(20) caps each part and the total at 384 MiB, since 64 × 20 MiB exceeds that
// ceiling. Each call builds its own engine.
HandlerResult run_row(const HandlerRow& row, const std::string& bytes, bool deep) {
  Json cfg = _default_config();
  RuleEngine engine(cfg);
  HandlerInput in{"x", bytes, engine, cfg, package_limits_for(20)};
  in.deep = deep;
  return row.process(in);
}

// The tests expect such a note for exactly the variants with macros.
bool has_macro_note(const HandlerResult& r) {
  for (const std::string& n : r.notes)
    if (n.find("宏") != std::string::npos) return true;
  return false;
}

TEST(OfficeVariants, ItemsGoMacrosAndContentTypesStayAndTheCopyReopens) {
  TempDir d;
  for (const Variant& v : VARIANTS) {
    SCOPED_TRACE(v.ext);
    const HandlerRow* row = handler_for_extension(v.ext);
    ASSERT_NE(row, nullptr);
    // The row must be tied to the more_formats switch, matching discovery in the next test.
    EXPECT_EQ(row->discovered_with, "more_formats");
    const std::string original = v.word ? word_variant(v.main_type, v.macros, v.deep)
                                        : excel_variant(v.main_type, v.macros, v.deep);
    HandlerResult r = run_row(*row, original, v.deep);
    ASSERT_TRUE(r.copy);
    // A deep run finds the item in the content and in the creator. A plain run finds it only in
    // the content.
    EXPECT_EQ(r.findings.size(), v.deep ? 2u : 1u);
    EXPECT_EQ(has_macro_note(r), v.macros);

    // Both files are written to disk because the zip helpers read from paths.
    const std::string in = d.write(std::string("in") + v.ext, original);
    const std::string out = d.write(std::string("out") + v.ext, *r.copy);
    const std::vector<std::string> names = zip_names(in);
    EXPECT_EQ(zip_names(out), names);
    for (const std::string& name : names) {
      SCOPED_TRACE(name);
      // The macro part is compared raw, so it must come through unchanged even though it still
      // holds the item.
      if (name.ends_with(MACROS)) {
        EXPECT_EQ(zip_read_raw(out, name), zip_read_raw(in, name));
      } else {
        // Every other part, including content types and properties, must no longer contain the
        // item.
        EXPECT_EQ(zip_read(out, name).find(ITEM), std::string::npos);
      }
    }
    // The content types must match exactly, so the variant's main type and the bin Default both
    // survive.
    EXPECT_EQ(zip_read(out, "[Content_Types].xml"), zip_read(in, "[Content_Types].xml"));

    // The second pass must parse the copy and find nothing, even though the macro part still
    // contains the item. That only holds if macro bytes are not read.
    HandlerResult again = run_row(*row, *r.copy, v.deep);
    EXPECT_TRUE(again.findings.empty());
  }
}

TEST(OfficeVariants, DamagedFilesAreErrorRecordsAndOnlyTheSwitchDiscoversThem) {
  TempDir d;
  const std::string good = word_variant(VARIANTS[0].main_type, true, false);
  d.write("in/好.docm", good);
  // Keeping the first half drops the central directory at the end of the zip.
  d.write("in/坏.xlsm", good.substr(0, good.size() / 2));  // cut off: no central directory
  d.write("in/空.dotx", "");
  d.write("in/a.txt", "plain\n");

  struct Case {
    const char* name;
    Json extra;
    std::size_t discovered;
  };
  // With the switch off only a.txt is found. With it on, all four files are. include_exts names
  // .txt and .docm, so only a.txt and the good file count.
  const Case cases[] = {
      {"off", Json::object(), 1},
      {"on", Json{{"more_formats", true}}, 4},
      {"listed", Json{{"include_exts", Json::array({".txt", ".docm"})}}, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Json cfg = merge_config(_default_config(), c.extra);
    const std::string out = d.str() + "/out-" + c.name;
    std::string log;
    scan_and_redact({d.str() + "/in"}, out, cfg, false, {},
                    [&](const std::string& line) { log += line + "\n"; });
    Json results = Json::parse(read_file(out + "/results.json"));
    EXPECT_EQ(results["meta"]["files_discovered"], c.discovered);
    // The good file must be scanned with one finding, and its inflated macro part must equal
    // VBA_BYTES. a.txt is not checked, and every other discovered file must be an error with a
    // reason.
    for (const Json& r : results["results"]) {
      const std::string rel = r["relpath"];
      if (rel == "好.docm") {
        EXPECT_EQ(r["status"], "scanned");
        EXPECT_EQ(r["findings_count"], 1);
        EXPECT_EQ(zip_read(out + "/redacted/好.docm", "word/vbaProject.bin"), VBA_BYTES);
      } else if (rel != "a.txt") {
        EXPECT_EQ(r["status"], "error") << r.dump();
        const std::string reason = r["reason"];
        EXPECT_FALSE(reason.empty());
      }
    }
    // The unread-macro log line is checked only in the case with the switch on.
    if (c.discovered == 4) EXPECT_NE(log.find("宏代码未读取"), std::string::npos) << log;
  }
}

}  // namespace
}  // namespace veilwright
