// The installed extras (desktop entry, manual page, bash completion) kept in
// step with the programs they describe.
#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "cli/options.h"
#include "tests/test_util.h"

namespace veilwright {
namespace {

using testing_util::read_file;

std::string packaging_file(const std::string& rel) {
  return read_file(std::string(VEILWRIGHT_SOURCE_DIR) + "/packaging/" + rel);
}

// Every option spelled in the help text ("-o", "--out", ...).
std::set<std::string> help_options() {
  std::set<std::string> opts;
  const std::string help = cli_help_text();
  static const std::regex option(R"((?:^|[\s,])(--?[a-z][a-z-]*))");
  for (auto it = std::sregex_iterator(help.begin(), help.end(), option);
       it != std::sregex_iterator(); ++it)
    opts.insert((*it)[1].str());
  return opts;
}

// Words of `text` after roff's escaped minus ("\-") is read as "-".
std::set<std::string> words_of(std::string text) {
  for (std::size_t p; (p = text.find("\\-")) != std::string::npos;) text.replace(p, 2, "-");
  std::set<std::string> words;
  static const std::regex word(R"(--?[a-z][a-z-]*)");
  for (auto it = std::sregex_iterator(text.begin(), text.end(), word); it != std::sregex_iterator();
       ++it)
    words.insert(it->str());
  return words;
}

TEST(Packaging, CompletionAndManualPageNameEveryOptionOfTheHelp) {
  const std::set<std::string> opts = help_options();
  ASSERT_TRUE(opts.count("--out") && opts.count("-o") && opts.count("--version"));
  struct Row {
    const char* name;
    std::string text;
  };
  const Row rows[] = {
      {"bash completion", packaging_file("veilwright-cli.bash-completion")},
      {"manual page", packaging_file("man/veilwright-cli.1")},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const std::set<std::string> words = words_of(row.text);
    for (const auto& o : opts) EXPECT_TRUE(words.count(o)) << o << " is missing";
  }
}

TEST(Packaging, DesktopEntryStartsTheWindowForTheFourDocumentKindsAndText) {
  std::map<std::string, std::string> keys;
  std::istringstream in(packaging_file("veilwright.desktop"));
  std::string line;
  std::getline(in, line);
  EXPECT_EQ(line, "[Desktop Entry]");
  while (std::getline(in, line)) {
    auto eq = line.find('=');
    ASSERT_NE(eq, std::string::npos) << line;
    EXPECT_TRUE(keys.emplace(line.substr(0, eq), line.substr(eq + 1)).second)
        << "repeated: " << line;
  }
  EXPECT_EQ(keys["Name"], "墨砾本地敏感信息处理工具");
  EXPECT_EQ(keys["Type"], "Application");
  EXPECT_EQ(keys["Exec"], "veilwright %F");
  EXPECT_EQ(keys["Icon"], "veilwright");
  EXPECT_EQ(keys["Categories"], "Utility;Security;");
  std::set<std::string> mimes;
  std::istringstream mime_list(keys["MimeType"]);
  for (std::string m; std::getline(mime_list, m, ';');) mimes.insert(m);
  EXPECT_EQ(mimes, (std::set<std::string>{
                       "application/vnd.openxmlformats-officedocument.wordprocessingml.document",
                       "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet",
                       "application/pdf", "text/plain"}));
}

}  // namespace
}  // namespace veilwright
