// The entry-by-entry reading of a copy: it sees items wherever they stand,
// whoever wrote them, and counts none twice with the reader's own check.
#include "handlers/ooxml/copy_sweep.h"

#include <gtest/gtest.h>

#include "core/config.h"
#include "tests/zip_builder.h"

namespace veilwright {
namespace {

using testing_util::make_zip;
using testing_util::ZipEntry;

TEST(CopySweep, SeesItemsInEveryEntryButNotNumbersOrNames) {
  const std::string inner = make_zip({ZipEntry("x/y.xml", "<a><b>in 13800138052</b></a>")});
  const std::string copy = make_zip({
      ZipEntry("word/document.xml",
               "<w:document xmlns:w=\"urn:w\"><w:p><w:r><w:t>tel 13800138050</w:t></w:r>"
               "<w:r><w:t>19444.444444444445</w:t></w:r></w:p></w:document>"),
      ZipEntry("odd/part.xml", "<p caption=\"ann@corp-mail.com\" name=\"bob@corp-mail.com\"/>"),
      ZipEntry("word/_rels/document.xml.rels",
               "<Relationships><Relationship Id=\"r1\" Target=\"mailto:cy@corp-mail.com\" "
               "TargetMode=\"External\"/><Relationship Id=\"r2\" "
               "Target=\"dee@corp-mail.com.xml\"/></Relationships>"),
      ZipEntry("notes.txt", "left 13800138051"),
      ZipEntry("word/embeddings/inner.docx", inner),
      ZipEntry("word/media/image1.png", "tel 13800138053"),
  });
  Json cfg = _default_config();
  RuleEngine engine(cfg);
  std::vector<std::string> got;
  for (const SweptItem& item : sweep_copy_for_items(copy, engine, package_limits_for(20)))
    got.push_back(item.entry + " " + item.preview);
  EXPECT_EQ(got, (std::vector<std::string>{
                     "word/document.xml 13800138050", "odd/part.xml ann@corp-mail.com",
                     "word/_rels/document.xml.rels cy@corp-mail.com", "notes.txt 13800138051",
                     "word/embeddings/inner.docx/x/y.xml 13800138052"}));

  // What the reader's check already counted is not counted again.
  std::vector<std::string> notes = {"其他", "残留：document 13800138050",
                                    "残留：notes 13800138051"};
  EXPECT_EQ(add_swept_residuals(copy, engine, package_limits_for(20), notes), 3);
  EXPECT_EQ(notes.size(), 6u);
  EXPECT_EQ(notes.back(), "残留：word/embeddings/inner.docx/x/y.xml 13800138052");
}

}  // namespace
}  // namespace veilwright
