/*
 * Checks residual_items_on_page against a table of original and copied page texts, each with the
 * number of leftover items it should report. page_before rebuilds the original page with the byte
 * ranges the engine detects in it, and one engine built from the default config serves every row.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/config.h"
#include "engine/rule_engine.h"
#include "handlers/pdf/residual.h"

namespace veilwright {
namespace {

// The page as the copy was made from it: its items are what the engine finds.
PageBefore page_before(const RuleEngine& engine, const std::string& text) {
  // Items start empty and hold only what the engine finds, so the baseline comes from the same
  // rules that check the copy.
  PageBefore before{text, {}};
  for (const Detection& d : engine.detect(text))
    before.items.emplace_back(d.byte_start, d.byte_end);
  return before;
}

TEST(PdfResidual, CountsWhatAnItemLeftButNotTextThatWasNeverInOne) {
  struct Row {
    const char* name;
    std::string original;
    std::string copy;
    // Expected count; in the rows, an item wholly absent from the original still counts, as the
    // address row shows.
    std::int64_t expected;
  };
  const std::vector<Row> rows = {
      {"the value line cut, the next line read as the value",
       "Login password=\nNext line words\nThird line text", "Login password=\n\nThird line text",
       0},
      {"the value left in the copy", "Login password=\nNext line words\nThird line text",
       "Login password=\nNext line words\nThird line text", 1},
      {"part of an address left", "Mail alice.wang@example.com now", "Mail wang@example.com now",
       1},
      {"an address the page never held", "Quarterly report", "Mail bob@example.org", 1},
      {"the same value once inside an item and once outside: two left, one counts",
       "password=\nhunter22\nkey hunter22", "password=\nhunter22\npassword=\nhunter22", 1},
      {"nothing found", "Login password=\nNext line words", "Login", 0},
  };
  // One engine serves both page_before and the residual check.
  RuleEngine engine(_default_config());
  for (const Row& row : rows) {
    // Names the failing row in assertion output, since every row runs in one test.
    SCOPED_TRACE(row.name);
    EXPECT_EQ(residual_items_on_page(engine, row.copy, page_before(engine, row.original)),
              row.expected);
  }
}

}  // namespace
}  // namespace veilwright
