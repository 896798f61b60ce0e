// Dependencies point one way: ui and cli -> run -> handlers -> engine -> core.
// This reads the include lines of every source file and fails on an include
// a layer may not make: a project folder outside the layer's allowed list,
// Tcl/Tk outside the window, a document library outside the handlers, or a
// file-system header in the engine (which never touches files), or an
// operating system's own header anywhere but core/platform/.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>

namespace {

namespace fs = std::filesystem;

struct Layer {
  std::set<std::string> project_folders;  // folders its includes may name
  bool may_use_tk = false;
  bool may_use_document_libraries = false;
  bool may_use_file_headers = true;
};

const std::map<std::string, Layer>& layers() {
  static const std::map<std::string, Layer> table = {
      {"core", {{"core"}, false, false, true}},
      {"engine", {{"core", "engine"}, false, false, false}},
      {"handlers", {{"core", "engine", "handlers"}, false, true, true}},
      {"run", {{"core", "engine", "handlers", "run"}, false, false, true}},
      {"ui", {{"core", "engine", "handlers", "run", "ui"}, true, false, true}},
      {"cli", {{"core", "engine", "run", "cli"}, false, false, true}},
  };
  return table;
}

bool is_tk(const std::string& target) { return target == "tcl.h" || target == "tk.h"; }

bool is_document_library(const std::string& target) {
  return target == "zip.h" || target == "pugixml.hpp" || target.rfind("poppler", 0) == 0 ||
         target.rfind("mupdf/", 0) == 0 || target.rfind("tesseract/", 0) == 0 ||
         target.rfind("leptonica/", 0) == 0 || target.rfind("gmime/", 0) == 0;
}

bool is_file_header(const std::string& target) {
  static const std::set<std::string> headers = {"filesystem", "fstream",    "fcntl.h",
                                                "unistd.h",   "sys/stat.h", "dirent.h"};
  return headers.count(target) > 0;
}

// Headers of one operating system: POSIX's and Windows' own. The C and C++
// standard headers (<cstdio>, <filesystem>) are the same everywhere.
bool is_system_header(const std::string& target) {
  static const std::set<std::string> headers = {
      "unistd.h",       "fcntl.h", "dirent.h",   "spawn.h",    "signal.h",
      "poll.h",         "pwd.h",   "windows.h",  "shellapi.h", "shlobj.h",
      "knownfolders.h", "io.h",    "winternl.h", "direct.h"};
  return headers.count(target) > 0 || target.rfind("sys/", 0) == 0;
}

bool in_platform_folder(const fs::path& file) {
  const std::string s = file.generic_string();
  return s.find("/core/platform/") != std::string::npos;
}

TEST(Layering, EachLayerIncludesOnlyWhatItMay) {
  const std::regex include_line(R"(^\s*#\s*include\s*([<"])([^>"]+)[>"])");
  const fs::path root(VEILWRIGHT_SOURCE_DIR);
  int files = 0;
  for (const auto& [name, layer] : layers()) {
    for (const auto& entry : fs::recursive_directory_iterator(root / name)) {
      if (!entry.is_regular_file()) continue;
      ++files;
      std::ifstream in(entry.path());
      std::string line;
      while (std::getline(in, line)) {
        std::smatch m;
        if (!std::regex_search(line, m, include_line)) continue;
        const std::string target = m[2];
        SCOPED_TRACE(entry.path().string() + ": " + line);
        if (m[1] == "<") {
          if (is_tk(target)) {
            EXPECT_TRUE(layer.may_use_tk) << "Tcl/Tk outside the window";
          }
          if (is_document_library(target)) {
            EXPECT_TRUE(layer.may_use_document_libraries) << "document library outside handlers";
          }
          if (is_file_header(target)) {
            EXPECT_TRUE(layer.may_use_file_headers) << "file access in the engine";
          }
          if (is_system_header(target)) {
            EXPECT_TRUE(in_platform_folder(entry.path()))
                << "an operating system's header outside core/platform/";
          }
          continue;
        }
        auto slash = target.find('/');
        if (slash == std::string::npos) continue;
        const std::string folder = target.substr(0, slash);
        if (!layers().count(folder)) continue;
        EXPECT_TRUE(layer.project_folders.count(folder)) << "include not allowed in " << name;
      }
    }
  }
  EXPECT_GT(files, 50);
}

}  // namespace
