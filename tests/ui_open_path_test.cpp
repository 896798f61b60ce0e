// Starting the desktop's opener without a shell.
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/test_util.h"
#include "ui/open_path.h"

namespace veilwright {
namespace {

TEST(OpenPath, StartsProgramsWithAnArgumentVector) {
  EXPECT_EQ(open_command(Desktop::MacOS), "open");
  EXPECT_EQ(open_command(Desktop::Other), "xdg-open");
  // The exit status is ignored; a program that cannot start is an error.
  EXPECT_NO_THROW(spawn_and_wait({"false"}));
  EXPECT_THROW(spawn_and_wait({"vw-no-such-program-xyz"}), std::runtime_error);
  // An argument is never a command line: the ";" reaches touch as part of a name.
  testing_util::TempDir dir;
  std::string odd = (dir.path() / "a; touch b").string();
  spawn_and_wait({"touch", odd});
  EXPECT_TRUE(std::filesystem::exists(odd));
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "b"));
}

}  // namespace
}  // namespace veilwright
