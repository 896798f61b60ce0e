// Saved e-mails: items in the headers people read, in bodies of any charset
// and transfer encoding, in attachments (an archive and a forwarded message
// included) go; the copy is a message Python's email package reads with the
// same parts; damaged attachments are errors.
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>

#include "core/config.h"
#include "engine/rule_engine.h"
#include "run/handler_table.h"
#include "tests/test_util.h"

namespace veilwright {
namespace {

using namespace testing_util;

// Python script that builds the test message and reports how Python's email package reads a file;
// the path comes from the build's source-folder define.
const std::string FIXTURE = std::string(VEILWRIGHT_SOURCE_DIR) + "/tests/mail/mail_fixture.py";

// Builds a fresh config and engine per call and picks the handler by the .eml extension.
HandlerResult run_mail(const std::string& bytes, bool dry_run = false) {
  Json cfg = _default_config();
  RuleEngine engine(cfg);
  HandlerInput in{"a.eml", bytes, engine, cfg, package_limits_for(20), dry_run};
  return handler_for_extension(".eml")->process(in);
}

// The fixture path is quoted for the shell; a failed popen returns empty output, and any non-zero
// exit status fails the test.
std::string python_output(const std::string& args) {
  std::string out;
  FILE* p = popen(("python3 '" + FIXTURE + "' " + args).c_str(), "r");
  if (!p) return out;
  char buf[4096];
  while (std::size_t n = fread(buf, 1, sizeof buf, p)) out.append(buf, n);
  EXPECT_EQ(pclose(p), 0) << args;
  return out;
}

// Labels a finding by its member when it has one, else by its part, so findings can be compared as
// a multiset of places.
std::string where(const Finding& f) {
  return f.member ? "member " + *f.member : f.part.value_or("<none>");
}

TEST(Mail, ItemsGoFromHeadersBodiesAndAttachmentsAndTheCopyReadsAsTheSameMessage) {
  TempDir d;
  const std::string in = d.str() + "/in.eml";
  python_output("make '" + in + "'");
  const std::string original = read_file(in);
  ASSERT_FALSE(original.empty());

  HandlerResult r = run_mail(original);
  ASSERT_TRUE(r.copy);
  std::multiset<std::string> places;
  for (const Finding& f : r.findings) places.insert(where(f));
  // Exactly one finding per place, nested ones included: an entry inside a zip attachment and a
  // forwarded message.
  EXPECT_EQ(places,
            (std::multiset<std::string>{"邮件头 From", "邮件头 To", "邮件头 Cc", "邮件头 Subject",
                                        "正文", "HTML 正文", "member 名单.txt",
                                        "member 包.zip/inner.txt", "member 转发的邮件1.eml"}));
  ASSERT_TRUE(r.parts_not_read);
  // data.bin is listed as not read rather than silently passed over.
  EXPECT_EQ(*r.parts_not_read, std::vector<std::string>{"data.bin"});

  const std::string out = d.write("out.eml", *r.copy);
  const Json before = Json::parse(python_output("structure '" + in + "'"));
  const Json after = Json::parse(python_output("structure '" + out + "'"));
  // Python must see the same part structure in the copy and report no defects.
  EXPECT_EQ(after["parts"], before["parts"]);
  EXPECT_EQ(after["defects"], Json::array());
  ASSERT_EQ(after["texts"].size(), 3u);
  // What was not an item stays, in the part's own charset.
  EXPECT_NE(after["texts"][0].get<std::string>().find("其他内容保留"), std::string::npos);
  EXPECT_NE(after["texts"][1].get<std::string>().find("其他內容保留"), std::string::npos);
  EXPECT_NE(after["headers"]["Subject"].get<std::string>().find("报价"), std::string::npos);
  EXPECT_EQ(after["headers"]["From"].get<std::string>().find("ab@example.com"), std::string::npos);

  // A second pass over the copy must find nothing left.
  HandlerResult again = run_mail(*r.copy);
  EXPECT_TRUE(again.findings.empty())
      << again.findings.size() << " " << (again.findings.empty() ? "" : where(again.findings[0]));

  // A dry run finds the same items but produces no copy.
  HandlerResult scan_only = run_mail(original, true);
  EXPECT_EQ(scan_only.findings.size(), r.findings.size());
  EXPECT_FALSE(scan_only.copy);
}

TEST(Mail, MessagesWithoutItemsAreCopiedByteForByteAndBadAttachmentsAreErrors) {
  const std::string clean =
      "From: a\r\nTo: b\r\nSubject: hi\r\nMIME-Version: 1.0\r\n"
      "Content-Type: text/plain; charset=utf-8\r\n\r\nnothing here\r\n";
  HandlerResult r = run_mail(clean);
  ASSERT_TRUE(r.copy);
  // With no items the copy equals the input exactly, CRLF line ends included.
  EXPECT_EQ(*r.copy, clean);

  const std::string bad_docx =
      "From: a\nTo: b\nSubject: x\nMIME-Version: 1.0\n"
      "Content-Type: multipart/mixed; boundary=XX\n\n--XX\nContent-Type: text/plain\n\nhi\n"
      "--XX\nContent-Type: application/octet-stream\nContent-Transfer-Encoding: base64\n"
      "Content-Disposition: attachment; filename=\"bad.docx\"\n\nUEsDBG5vdCBhIHppcA==\n--XX--\n";
  // The attachment named bad.docx does not read as a document, so the message fails and the error
  // text names the attachment.
  const std::string error = thrown_text([&] { run_mail(bad_docx); });
  EXPECT_NE(error.find("bad.docx"), std::string::npos) << error;
}

}  // namespace
}  // namespace veilwright
