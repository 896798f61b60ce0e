// Dependencies point one way: ui and cli -> run -> handlers -> engine -> core.
// This reads the include lines of every source file and fails on an arrow
// that points the other way, or on Tcl/Tk outside the window.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>

namespace {

namespace fs = std::filesystem;

TEST(Layering, IncludesPointDownwardOnly) {
  const std::map<std::string, int> rank = {{"core", 0}, {"engine", 1}, {"handlers", 2},
                                           {"run", 3},  {"ui", 4},     {"cli", 4}};
  const std::regex include_line(R"(^\s*#\s*include\s*[<"]([^>"]+)[>"])");
  const fs::path root(VEILWRIGHT_SOURCE_DIR);
  int files = 0;
  for (const auto& [layer, level] : rank) {
    for (const auto& entry : fs::recursive_directory_iterator(root / layer)) {
      if (!entry.is_regular_file()) continue;
      ++files;
      std::ifstream in(entry.path());
      std::string line;
      while (std::getline(in, line)) {
        std::smatch m;
        if (!std::regex_search(line, m, include_line)) continue;
        const std::string target = m[1];
        SCOPED_TRACE(entry.path().string() + ": " + line);
        if (target == "tcl.h" || target == "tk.h") EXPECT_EQ(layer, "ui");
        auto slash = target.find('/');
        if (slash == std::string::npos) continue;
        auto it = rank.find(target.substr(0, slash));
        if (it == rank.end()) continue;
        EXPECT_TRUE(it->second < level || it->first == layer) << "wrong direction";
      }
    }
  }
  EXPECT_GT(files, 50);
}

}  // namespace
