// The input root as discovery measures records from it and as the window and
// the command-line tool place the automatic output folder in it: the same
// folder for the same inputs.
#include "core/input_root.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "core/config.h"
#include "core/paths.h"
#include "handlers/discovery.h"
#include "tests/test_util.h"

namespace veilwright {
namespace {

using testing_util::TempDir;

TEST(InputRoot, AutomaticOutputFolderAndDiscoveryAgree) {
  TempDir d;
  const std::string t = d.str();
  d.write("data/a/x.txt", "x");
  d.write("data/b.txt", "x");
  d.write("data/pic.png", "x");
  d.write("other/y.txt", "x");
  ASSERT_EQ(::mkfifo((t + "/other/pipe").c_str(), 0600), 0);
  ASSERT_EQ(::mkfifo((t + "/pipe").c_str(), 0600), 0);

  struct Row {
    const char* name;
    std::vector<std::string> inputs;
    std::string root;
  } rows[] = {
      {"folder and file", {t + "/data/a", t + "/data/b.txt"}, t + "/data"},
      {"file with a disabled extension widens", {t + "/data/a", t + "/data/pic.png"}, t + "/data"},
      {"missing input adds nothing", {t + "/data/a", t + "/nope/z.txt"}, t + "/data/a"},
      // A FIFO is not a file discovery takes, so it must not move the output
      // folder away from the folder the records are measured from.
      {"FIFO adds nothing", {t + "/data/a", t + "/other/pipe"}, t + "/data/a"},
      {"FIFO at the top adds nothing", {t + "/other/y.txt", t + "/pipe"}, t + "/other"},
      {"relative parts resolved", {t + "/data/a/../b.txt", t + "/other/"}, t},
  };
  const Json cfg = _default_config();
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(guess_input_root(r.inputs), r.root);
    EXPECT_EQ(gather_files(r.inputs, cfg).second, r.root);
  }

  // Nothing on disk: no automatic folder, while discovery measures from the
  // current folder.
  std::vector<std::string> none = {t + "/nope", t + "/pipe"};
  EXPECT_EQ(guess_input_root(none), "");
  EXPECT_EQ(gather_files(none, cfg).second, current_folder());
}

}  // namespace
}  // namespace veilwright
