// The expression wrapper: anchored and unanchored search, byte offsets of
// groups, and the safety limit that turns a runaway match into an error.
#include "engine/pcre_pattern.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace veilwright {
namespace {

TEST(PcrePattern, FindsAnchoredAndUnanchoredWithGroupOffsets) {
  PcrePattern p("(b+)c");
  PcreMatcher m;
  const std::string text = "中abbc";
  ASSERT_TRUE(m.find(p, text, 0, false, "T"));
  EXPECT_EQ(m.group_begin(0), 4u);  // bytes: "中" takes three
  EXPECT_EQ(m.group_end(0), 7u);
  EXPECT_EQ(m.group_begin(1), 4u);
  EXPECT_FALSE(m.find(p, text, 3, true, "T"));
  EXPECT_TRUE(m.find(p, text, 4, true, "T"));
  EXPECT_FALSE(m.find(p, text, 7, false, "T"));
}

TEST(PcrePattern, RunawayBacktrackingFailsWithTheRuleName) {
  PcrePattern p("(?:a|a)+(?:a|a)+$");
  PcreMatcher m;
  std::string text(40, 'a');
  text += 'b';
  try {
    m.find(p, text, 0, false, "TEST_RULE");
    FAIL() << "no error";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("TEST_RULE"), std::string::npos);
  }
  EXPECT_THROW(PcrePattern("(unclosed"), std::runtime_error);
}

}  // namespace
}  // namespace veilwright
