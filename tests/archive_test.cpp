// Zip archives: members read by their own handlers (nested archives too),
// the copy keeping names, order, times and methods, and every damaged or
// hostile archive a per-file error with nothing written outside the output.
#include <gtest/gtest.h>
#include <zip.h>

#include <map>
#include <string>
#include <vector>

#include "core/config.h"
#include "engine/rule_engine.h"
#include "run/handler_table.h"
#include "tests/docx_fixture.h"
#include "tests/test_util.h"
#include "tests/zip_builder.h"

namespace veilwright {
namespace {

using namespace testing_util;

constexpr const char* MAIL = "ab@example.com";
constexpr const char* PHONE = "13812345678";
// "客户.txt" in GB18030, as Chinese Windows stores it without the UTF-8 flag.
const std::string GB_NAME = "\xBF\xCD\xBB\xA7.txt";

// Runs the zip handler on `bytes` named "a.zip" with the default configuration. dry_run asks for
// findings without a copy, which the scan-only check below relies on.
HandlerResult run_zip(const std::string& bytes, PackageLimits limits = package_limits_for(20),
                      bool dry_run = false) {
  Json cfg = _default_config();
  RuleEngine engine(cfg);
  HandlerInput in{"a.zip", bytes, engine, cfg, limits, dry_run};
  return handler_for_extension(".zip")->process(in);
}

std::string text_of(const std::string& item) { return "联系人：" + item + "\n其他内容保留\n"; }

std::vector<ZipEntry> sample_members() {
  std::vector<ZipEntry> inner = {{"deep.csv", "name,mail\n王,ab@example.com\n"}};
  std::vector<ZipEntry> members = {
      {"名单.txt", text_of(MAIL)},
      {"报表/", "", false},
      {"报表/2024.docx", docx_bytes(para(run(std::string("电话 ") + PHONE)))},
      {"inner.zip", make_zip(inner)},
      {"图片.png", std::string("\x89PNG\r\n\x1A\n", 8) + PHONE},
      {"stored.txt", text_of(PHONE), false},
      {GB_NAME, text_of(MAIL)},
      {"clean.txt", "nothing here\n"},
  };
  // Index 6 is the GB_NAME member. Its finding is expected under the decoded name 客户.txt, so the
  // handler must read those stored bytes as GB18030.
  members[6].plain_name = true;
  return members;
}

std::multiset<std::string> members_found(const HandlerResult& r) {
  std::multiset<std::string> out;
  for (const Finding& f : r.findings) out.insert(f.member.value_or("<none>"));
  return out;
}

TEST(Archive, ItemsInEveryMemberGoAndTheCopyKeepsNamesOrderMethodsAndTimes) {
  TempDir d;
  const std::string original = make_zip(sample_members());
  HandlerResult r = run_zip(original);
  ASSERT_TRUE(r.copy);
  // Only the five members holding an item appear. The folder entry, the picture and clean.txt give
  // none.
  EXPECT_EQ(members_found(r),
            (std::multiset<std::string>{"名单.txt", "报表/2024.docx", "inner.zip/deep.csv",
                                        "stored.txt", "客户.txt"}));
  // The picture is listed as not read, so the phone digits after its PNG signature are not found.
  ASSERT_TRUE(r.parts_not_read);
  EXPECT_EQ(*r.parts_not_read, std::vector<std::string>{"图片.png"});

  const std::string in = d.write("in.zip", original), out = d.write("out.zip", *r.copy);
  const std::vector<std::string> names = zip_names(in);
  EXPECT_EQ(zip_names(out), names);
  zip_t* a = zip_open(in.c_str(), ZIP_RDONLY, nullptr);
  zip_t* b = zip_open(out.c_str(), ZIP_RDONLY, nullptr);
  ASSERT_TRUE(a && b);
  // Pairs members by index, which also proves that the order is kept.
  for (zip_uint64_t i = 0; i < names.size(); ++i) {
    SCOPED_TRACE(names[i]);
    // The stored name bytes, not only their reading.
    EXPECT_STREQ(zip_get_name(b, i, ZIP_FL_ENC_RAW), zip_get_name(a, i, ZIP_FL_ENC_RAW));
    zip_stat_t sa, sb;
    ASSERT_EQ(zip_stat_index(a, i, 0, &sa), 0);
    ASSERT_EQ(zip_stat_index(b, i, 0, &sb), 0);
    EXPECT_EQ(sb.comp_method, sa.comp_method);
    EXPECT_EQ(sb.mtime, sa.mtime);
  }
  zip_close(a);
  zip_close(b);
  // Unread and clean members are copied as they were stored.
  EXPECT_EQ(zip_read_raw(out, "图片.png"), zip_read_raw(in, "图片.png"));
  EXPECT_EQ(zip_read_raw(out, "clean.txt"), zip_read_raw(in, "clean.txt"));
  EXPECT_NE(zip_read(out, "stored.txt").find("其他内容保留"), std::string::npos);

  // Running the handler over its own copy finds nothing, so every item in every member was
  // replaced.
  HandlerResult again = run_zip(*r.copy);
  EXPECT_TRUE(again.findings.empty()) << again.findings.size();

  // The dry run finds as many items but makes no copy.
  HandlerResult scan_only = run_zip(original, package_limits_for(20), true);
  EXPECT_EQ(scan_only.findings.size(), r.findings.size());
  EXPECT_FALSE(scan_only.copy);
}

TEST(Archive, AnArchiveWithoutItemsIsCopiedByteForByte) {
  const std::string original = make_zip({{"a.txt", "nothing\n"}, {"b.bin", "\x01\x02"}});
  HandlerResult r = run_zip(original);
  ASSERT_TRUE(r.copy);
  // The copy equals the input exactly when nothing needed replacing.
  EXPECT_EQ(*r.copy, original);
}

// Wraps the zip holding x.txt in `levels` - 1 further zips, each member named level.zip. nested(1)
// is a single zip.
std::string nested(int levels) {
  std::string bytes = make_zip({{"x.txt", text_of(MAIL)}});
  for (int i = 1; i < levels; ++i) bytes = make_zip({{"level.zip", bytes}});
  return bytes;
}

TEST(Archive, HostileAndDamagedArchivesAreErrorsWithAReason) {
  const std::string zeros(3 << 20, '\0');
  ZipEntry encrypted("a.txt", text_of(MAIL));
  encrypted.encrypted_flag = true;
  ZipEntry lying("a.txt", text_of(MAIL));
  // The header claims 5 bytes while the member holds more. The expected reason names the member.
  lying.declared_size = 5;
  const std::string good = make_zip({{"a.txt", text_of(MAIL)}});
  struct Case {
    const char* what;
    std::string bytes;
    const char* reason_has;
  };
  // Each case must throw, and its text must contain reason_has: either a phrase for the kind of
  // refusal or the name of the member at fault.
  const Case cases[] = {
      {"traversal", make_zip({{"../evil.txt", text_of(MAIL)}}), "不安全"},
      {"absolute", make_zip({{"/tmp/evil.txt", text_of(MAIL)}}), "不安全"},
      {"backslashes", make_zip({{"..\\..\\evil.txt", text_of(MAIL)}}), "不安全"},
      {"encrypted", make_zip({encrypted}), "加密"},
      {"bomb", make_zip({{"zeros.txt", zeros}}), "zeros.txt"},
      {"lying size", make_zip({lying}), "a.txt"},
      {"four levels", nested(4), "嵌套"},
      {"truncated", good.substr(0, good.size() / 2), "压缩包无法处理"},
      {"damaged member", make_zip({{"bad.docx", "PK\x03\x04 not really"}}), "bad.docx"},
  };
  // 1 MiB per member and in all: the 3 MiB of zeros (a few KiB deflated)
  // may not inflate.
  const PackageLimits small{1 << 20, 1 << 20, 100};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string error = thrown_text([&] { run_zip(c.bytes, small); });
    EXPECT_NE(error.find(c.reason_has), std::string::npos) << error;
  }
  // Three levels are still read with the default limits, and the finding carries the whole path.
  // Four levels are refused above.
  HandlerResult three = run_zip(nested(3));
  EXPECT_EQ(members_found(three), std::multiset<std::string>{"level.zip/level.zip/x.txt"});
}

}  // namespace
}  // namespace veilwright
