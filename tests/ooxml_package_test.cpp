/*
 * Tests the zip package reader that the office handlers build on. It is opened from a path or from
 * bytes, finds parts by name regardless of case and leading slash, and writes a copy in which only
 * replaced parts change and untouched entries keep their stored bytes and method. It refuses
 * archives whose names, flags, entry counts, declared sizes or offsets do not fit, and it caps how
 * much one part and the whole package may inflate to. The tests check those caps against the
 * file-size setting, and how relationship targets become part names.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "handlers/ooxml/package.h"
#include "handlers/ooxml/relationships.h"
#include "tests/test_util.h"
#include "tests/zip_builder.h"

namespace veilwright {
namespace {

using testing_util::TempDir;
using testing_util::ZipEntry;

// The caps are 1 MiB per part and 2 MiB in total, with at most 16 entries. The cases below are
// sized against them: 17 entries, 8 MiB of zeros, and three 700 KiB parts totalling 2100 KiB.
constexpr PackageLimits kLimits{1 << 20, 2 << 20, 16};

// The order is fixed because saves are compared entry by entry. The image is stored without
// deflate, so the stored method is checked next to deflated entries. The workbook's 5000 repeated
// bytes make deflate actually shrink it.
std::vector<ZipEntry> sample_entries() {
  return {
      {"[Content_Types].xml", "<Types/>"},
      {"xl/workbook.xml", std::string(5000, 'w')},
      {"xl/media/image1.png", "\x89PNG raw bytes", /*deflate=*/false},
      {"docProps/core.xml", "<coreProperties>unchanged</coreProperties>"},
  };
}

// "/XL/Workbook.xml" must match "xl/workbook.xml". A missing part gives false from has_part but
// throws from read_part.
TEST(OoxmlPackage, ReadsPartsByNameIgnoringCaseAndLeadingSlash) {
  TempDir dir;
  std::string path = testing_util::write_zip(dir.str() + "/a.xlsx", sample_entries());
  OoxmlPackage pkg(path, kLimits);
  EXPECT_EQ(pkg.entry_names().size(), 4u);
  EXPECT_TRUE(pkg.has_part("/XL/Workbook.xml"));
  EXPECT_FALSE(pkg.has_part("xl/missing.xml"));
  EXPECT_EQ(pkg.read_part("xl/workbook.xml"), std::string(5000, 'w'));
  EXPECT_EQ(pkg.read_part("xl/media/image1.png"), "\x89PNG raw bytes");
  EXPECT_THROW(pkg.read_part("xl/missing.xml"), PackageError);
}

// The output folder deep/er does not exist yet, so save_as must create it. Untouched entries are
// compared raw and by compression method, not just by inflated content.
TEST(OoxmlPackage, SaveKeepsOrderAndCopiesUntouchedEntriesByteForByte) {
  TempDir dir;
  std::string in = testing_util::write_zip(dir.str() + "/a.xlsx", sample_entries());
  std::string out = dir.str() + "/deep/er/b.xlsx";
  OoxmlPackage pkg(in, kLimits);
  pkg.save_as(out, {{"xl/workbook.xml", "<workbook/>"}});

  EXPECT_EQ(testing_util::zip_names(out), testing_util::zip_names(in));
  EXPECT_EQ(testing_util::zip_read(out, "xl/workbook.xml"), "<workbook/>");
  for (const char* name : {"[Content_Types].xml", "xl/media/image1.png", "docProps/core.xml"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(testing_util::zip_read_raw(out, name), testing_util::zip_read_raw(in, name));
    EXPECT_EQ(testing_util::zip_method(out, name), testing_util::zip_method(in, name));
  }
  // Only the output itself is left in its folder: no temporary files.
  int files = 0;
  // Exactly one file may remain, which shows the save leaves no temporary sibling behind.
  for (auto& e : std::filesystem::directory_iterator(dir.path() / "deep/er")) {
    (void)e;
    ++files;
  }
  EXPECT_EQ(files, 1);
  // Reopening the copy shows the written archive parses and inflates correctly.
  OoxmlPackage again(out, kLimits);
  EXPECT_EQ(again.read_part("docProps/core.xml"), "<coreProperties>unchanged</coreProperties>");
}

// The third argument of save_as names entries to drop, and the rest keep their order. A
// replacement naming an absent part throws, and no output file is created.
TEST(OoxmlPackage, SaveCanDropAnEntryButNeverAddsOne) {
  TempDir dir;
  std::string in = testing_util::write_zip(dir.str() + "/a.xlsx", sample_entries());
  OoxmlPackage pkg(in, kLimits);
  std::string out = dir.str() + "/b.xlsx";
  pkg.save_as(out, {}, {"docProps/core.xml"});
  EXPECT_EQ(
      testing_util::zip_names(out),
      (std::vector<std::string>{"[Content_Types].xml", "xl/workbook.xml", "xl/media/image1.png"}));

  std::string out2 = dir.str() + "/c.xlsx";
  EXPECT_THROW(pkg.save_as(out2, {{"xl/new.xml", "x"}}), PackageError);
  EXPECT_FALSE(std::filesystem::exists(out2));
}

TEST(OoxmlPackage, RefusesHostileArchivesWithAClearMessage) {
  struct Case {
    const char* name;
    std::string bytes;
    const char* message;
  };
  auto zip = [](std::vector<ZipEntry> e) { return testing_util::make_zip(e); };
  std::vector<ZipEntry> many;
  // Seventeen entries, one more than kLimits allows.
  for (int i = 0; i < 17; ++i) many.push_back({std::string("p") + std::to_string(i), "x"});
  ZipEntry encrypted{"xl/workbook.xml", "secret"};
  encrypted.encrypted_flag = true;
  // Each case is matched on a message fragment only. The first three fail before any entry is
  // parsed, and the encrypted-office case is an eight-byte signature padded with zeros to 512
  // bytes. Since lookup ignores case, names equal apart from case count as duplicates.
  const Case cases[] = {
      {"not a zip", "just some text, not an archive", "不是有效的 zip 文件"},
      {"empty file", "", "不是有效的 zip 文件"},
      {"password-protected office file",
       std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) + std::string(504, '\0'), "加密"},
      {"duplicate names", zip({{"a.xml", "1"}, {"a.xml", "2"}}), "重名"},
      {"names differing in case", zip({{"xl/A.xml", "1"}, {"xl/a.xml", "2"}}), "重名"},
      {"parent traversal", zip({{"../../x", "1"}}), "不安全"},
      {"inner traversal", zip({{"xl/../../x", "1"}}), "不安全"},
      {"drive letter", zip({{"C:\\x", "1"}}), "不安全"},
      {"absolute", zip({{"/etc/x", "1"}}), "不安全"},
      {"backslash", zip({{"xl\\x.xml", "1"}}), "不安全"},
      {"control character", zip({{std::string("a\x01.xml"), "1"}}), "不安全"},
      {"encrypted entry", zip({encrypted}), "已加密"},
      {"too many entries", zip(many), "条目过多"},
  };
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string path = dir.write(std::string(c.name) + ".xlsx", c.bytes);
    // Opening must throw. If the constructor returns, the case fails.
    try {
      OoxmlPackage pkg(path, kLimits);
      ADD_FAILURE() << "opened";
    } catch (const PackageError& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
  }
}

// bomb.xml inflates to 8 MiB against the 1 MiB part cap. liar.xml declares 100 bytes but inflates
// to the same 8 MiB, so the cap must be checked against real output, not the header.
TEST(OoxmlPackage, CapsWhatAPartInflatesToWhateverTheHeadersSay) {
  TempDir dir;
  std::string zeros(8 << 20, '\0');
  ZipEntry lying{"liar.xml", zeros};
  lying.declared_size = 100;
  std::string path =
      testing_util::write_zip(dir.str() + "/bomb.xlsx", {{"bomb.xml", zeros},
                                                         lying,
                                                         {"a.xml", std::string(700 << 10, 'a')},
                                                         {"b.xml", std::string(700 << 10, 'b')},
                                                         {"c.xml", std::string(700 << 10, 'c')}});
  OoxmlPackage pkg(path, kLimits);
  auto start = std::chrono::steady_clock::now();
  EXPECT_THROW(
      {
        try {
          pkg.read_part("bomb.xml");
        } catch (const PackageError& e) {
          EXPECT_NE(std::string(e.what()).find("上限"), std::string::npos) << e.what();
          throw;
        }
      },
      PackageError);
  EXPECT_THROW(pkg.read_part("liar.xml"), PackageError);
  // The 20-second bound shows inflation stops near the cap rather than running to the full output.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));

  // Each of these fits the per-part cap; together they pass the total cap.
  OoxmlPackage fresh(path, kLimits);
  EXPECT_NO_THROW(fresh.read_part("a.xml"));
  EXPECT_NO_THROW(fresh.read_part("b.xml"));
  EXPECT_THROW(fresh.read_part("c.xml"), PackageError);
}

// The entry is stored, not deflated, so offset 100 falls inside its 4000 raw bytes. Opening
// succeeds, and the mismatch shows only when the part is read.
TEST(OoxmlPackage, DamagedDataFailsOnReadNotSilently) {
  TempDir dir;
  std::string bytes = testing_util::make_zip({{"a.xml", std::string(4000, 'x'), false}});
  // Flip a byte of the stored data: the checksum no longer matches.
  bytes[100] = 'y';
  std::string path = dir.write("crc.xlsx", bytes);
  OoxmlPackage pkg(path, kLimits);
  EXPECT_THROW(pkg.read_part("a.xml"), PackageError);
}

// A size or place that the file cannot hold is refused when the package
// opens, before anything is read or reserved by it, and the reason names the
// entry by number only.
TEST(OoxmlPackage, RefusesDeclaredSizesAndPlacesBeyondTheFileOnOpen) {
  using testing_util::ZipClaim;
  const std::string good = testing_util::make_zip(sample_entries());
  // This is the offset of the first central directory header. Adding 10 points into the directory
  // itself rather than at a local header.
  const std::uint64_t directory = good.find(std::string("PK\x01\x02", 4));
  struct Case {
    const char* name;
    ZipClaim claim;
    std::uint64_t value;
    const char* message;
  };
  // Each case rewrites one field of the workbook entry. The message must contain the fragment for
  // that field, the general damage word, and no part name.
  const Case cases[] = {
      {"compressed size near 4 GiB", ZipClaim::compressed_size, 0xFFFFFFA2, "压缩大小"},
      {"compressed size one file long", ZipClaim::compressed_size, good.size(), "压缩大小"},
      {"compressed size in the central record only", ZipClaim::central_compressed_size, 0xFFFFFFA2,
       "压缩大小"},
      {"ZIP64 compressed size", ZipClaim::zip64_compressed_size, 0xFFFFFFFFFFFFFFA2, "压缩大小"},
      {"uncompressed size beyond what deflate gives", ZipClaim::uncompressed_size, 0xFFFFFFA2,
       "解压大小"},
      {"offset past the end", ZipClaim::local_offset, 0xFFFFFFA2, "位置"},
      {"offset inside the central directory", ZipClaim::local_offset, directory + 10, "位置"},
      {"local extra field past the end", ZipClaim::local_extra_length, 0xFFFF, "位置"},
      {"ZIP64 offset", ZipClaim::zip64_local_offset, 1ull << 40, "位置"},
      {"entry count", ZipClaim::entry_count, 0xFFFF, "损坏"},
  };
  const auto start = std::chrono::steady_clock::now();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string bytes = testing_util::with_claim(good, "xl/workbook.xml", c.claim, c.value);
    try {
      OoxmlPackage pkg(PackageBytes{bytes}, kLimits);
      ADD_FAILURE() << "opened";
    } catch (const PackageError& e) {
      const std::string what = e.what();
      EXPECT_NE(what.find(c.message), std::string::npos) << what;
      EXPECT_NE(what.find("损坏"), std::string::npos) << what;
      EXPECT_EQ(what.find("workbook"), std::string::npos) << what;
    }
  }
  // One bound covers all ten opens, so no oversized claim can make the reader read or allocate its
  // size.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
}

// Two entries, one deflated and one stored, are turned into ZIP64 form in turn. Both must read
// back the same, and an unchanged save_to_bytes must reopen.
TEST(OoxmlPackage, ReadsSizesAndPlacesGivenInZip64Form) {
  const std::string bytes = testing_util::to_zip64(
      testing_util::to_zip64(testing_util::make_zip(sample_entries()), "xl/workbook.xml"),
      "xl/media/image1.png");
  OoxmlPackage pkg(PackageBytes{bytes}, kLimits);
  EXPECT_EQ(pkg.read_part("xl/workbook.xml"), std::string(5000, 'w'));
  EXPECT_EQ(pkg.read_part("xl/media/image1.png"), "\x89PNG raw bytes");
  // The package reads from the bytes it is given: they must outlive it.
  const std::string saved = pkg.save_to_bytes({});
  // saved lives until the end of the test, so copy's reads stay valid.
  OoxmlPackage copy(PackageBytes{saved}, kLimits);
  EXPECT_EQ(copy.read_part("xl/media/image1.png"), "\x89PNG raw bytes");
}

// For 5 both caps are 64 × 5 = 320 MiB, with 10000 entries. For 0 the cap is 64 MiB, not zero. For
// 20 it would be 1280 MiB, so it is capped at 384 MiB. 2^40 also gives 384 MiB, with no overflow
// from the multiplication.
TEST(OoxmlPackage, LimitsScaleWithTheFileSizeLimitUpToAFixedCeiling) {
  PackageLimits l = package_limits_for(5);
  EXPECT_EQ(l.max_part_bytes, 64ull * 5 * 1024 * 1024);
  EXPECT_EQ(l.max_total_bytes, 64ull * 5 * 1024 * 1024);
  EXPECT_EQ(l.max_entries, 10000u);
  EXPECT_EQ(package_limits_for(0).max_part_bytes, 64ull * 1024 * 1024);
  EXPECT_EQ(package_limits_for(20).max_part_bytes, 384ull * 1024 * 1024);
  EXPECT_EQ(package_limits_for(1LL << 40).max_total_bytes, 384ull * 1024 * 1024);
}

// Targets resolve against the source part's folder. A leading slash starts at the package root,
// "../" climbs one folder and "./" stays. An empty source means the package root, and climbing
// above it or an empty target throws.
TEST(Relationships, ResolveTargetsAsNamesWithinThePackage) {
  struct Case {
    const char* source;
    const char* target;
    const char* expected;  // nullptr: refused
  };
  const Case cases[] = {
      {"xl/workbook.xml", "worksheets/sheet1.xml", "xl/worksheets/sheet1.xml"},
      {"xl/workbook.xml", "/xl/sharedStrings.xml", "xl/sharedStrings.xml"},
      {"xl/workbook.xml", "../docProps/app.xml", "docProps/app.xml"},
      {"xl/workbook.xml", "./styles.xml", "xl/styles.xml"},
      {"", "xl/workbook.xml", "xl/workbook.xml"},
      {"xl/workbook.xml", "../../etc/passwd", nullptr},
      {"xl/workbook.xml", "", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.source) + " -> " + c.target);
    if (c.expected)
      EXPECT_EQ(resolve_relationship_target(c.source, c.target), c.expected);
    else
      EXPECT_THROW(resolve_relationship_target(c.source, c.target), PackageError);
  }
  // The message says where, never empty brackets and never the target.
  try {
    // With an empty source, the error must name the root relationships part rather than the
    // target.
    resolve_relationship_target("", "../../secret-target");
    ADD_FAILURE() << "climbing above the package root was accepted";
  } catch (const PackageError& e) {
    const std::string what = e.what();
    EXPECT_EQ(what.find("（）"), std::string::npos) << what;
    EXPECT_NE(what.find("_rels/.rels"), std::string::npos) << what;
    EXPECT_EQ(what.find("secret-target"), std::string::npos) << what;
  }
  // The relationships part is the source's file name plus ".rels", in a _rels folder beside it. An
  // empty source maps to the root _rels/.rels.
  EXPECT_EQ(relationships_part_for("xl/workbook.xml"), "xl/_rels/workbook.xml.rels");
  EXPECT_EQ(relationships_part_for(""), "_rels/.rels");
}

}  // namespace
}  // namespace veilwright
