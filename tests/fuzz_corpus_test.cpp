// Replays the fuzz targets' seed corpora and every kept crash input through
// the same entry points, so that a fixed fault stays fixed in every build.
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/fuzz_entries.h"
#include "tests/test_util.h"

namespace veilwright {
namespace {

namespace fs = std::filesystem;

TEST(FuzzCorpus, EverySeedAndRegressionInputRunsClean) {
  const fs::path base = fs::path(VEILWRIGHT_SOURCE_DIR) / "tests" / "fuzz";
  int replayed = 0;
  for (const auto& [name, entry] : fuzz::all_entries()) {
    for (const char* kind : {"corpus", "regressions"}) {
      fs::path dir = base / kind / name;
      if (!fs::is_directory(dir)) continue;
      for (const auto& file : fs::directory_iterator(dir)) {
        SCOPED_TRACE(file.path().string());
        std::string bytes = testing_util::read_file(file.path());
        EXPECT_EQ(entry(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()), 0);
        ++replayed;
      }
    }
  }
  EXPECT_GT(replayed, 0) << "no seed inputs found under " << base;
}

}  // namespace
}  // namespace veilwright
