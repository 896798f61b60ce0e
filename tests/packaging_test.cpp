// The installed extras (desktop entry, manual page, bash completion) kept in
// step with the programs they describe.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <array>
#include <cstdio>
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

TEST(Packaging, DesktopEntryPassesTheValidatorAndOpensTheFourDocumentKindsAndText) {
  const std::string path = std::string(VEILWRIGHT_SOURCE_DIR) + "/packaging/veilwright.desktop";
  // The desktop's own checker knows the keys, the version and the syntax;
  // hints (suggested extra categories) are not faults.
  FILE* p = ::popen(("desktop-file-validate '" + path + "' 2>&1").c_str(), "r");
  ASSERT_NE(p, nullptr);
  std::string said;
  std::array<char, 4096> buf;
  for (std::size_t n; (n = std::fread(buf.data(), 1, buf.size(), p)) > 0;)
    said.append(buf.data(), n);
  const int status = ::pclose(p);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << said;
  EXPECT_EQ(said.find("error:"), std::string::npos) << said;
  EXPECT_EQ(said.find("warning:"), std::string::npos) << said;

  // What the checker cannot know: the program and the files it is offered for.
  std::map<std::string, std::string> keys;
  std::istringstream in(packaging_file("veilwright.desktop"));
  for (std::string line; std::getline(in, line);) {
    auto eq = line.find('=');
    if (eq != std::string::npos) keys.emplace(line.substr(0, eq), line.substr(eq + 1));
  }
  EXPECT_EQ(keys["Exec"], "veilwright %F");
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
