// What a re-run needs from the results.json an earlier run left: whether it
// is ours and the copies it names, read in one pass that builds no tree (the
// records of a dense run can be far larger than the run's memory).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace veilwright {

struct EarlierResults {
  bool ours = false;  // an object whose "meta" object names this tool
  // Every `redacted_relpath` and `redacted_pdf_relpath` text of the entries
  // of its "results" list (empty unless that member is a list).
  std::vector<std::string> copies;
};

// nullopt when `text` is no JSON text.
std::optional<EarlierResults> read_earlier_results(std::string_view text);

}  // namespace veilwright
