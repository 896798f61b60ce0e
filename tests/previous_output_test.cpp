// Finding an earlier run's output folder among a run's inputs.
#include "run/previous_output.h"

#include <gtest/gtest.h>

#include <functional>

#include "tests/test_util.h"

namespace veilwright {
namespace {

using testing_util::TempDir;

TEST(PreviousOutputInInputs, NamesTheEarlierOutputFolderOnlyWhenItHoldsRunRecords) {
  struct Row {
    const char* name;
    std::function<void(const TempDir&)> setup;
    std::vector<std::string> inputs;  // relative to the temporary folder
    std::string out_dir;              // relative; "" for none
    std::string expected;             // relative; "" for none
  };
  // Taken together, the rows show the rules. A folder is named only if it lies inside a folder
  // input and holds results.json or audit.log. It is found even when out_dir points elsewhere. A
  // file input does not search its own folder. A sibling that only shares a name prefix, such as
  // "pp" beside "p", is not inside the input.
  const std::vector<Row> rows = {
      {"automatic output folder with records, re-run over its parent",
       [](const TempDir& d) { d.write("p/_redacted_out/results.json", "{}"); },
       {"p"},
       "p/_redacted_out",
       "p/_redacted_out"},
      {"only an audit log left",
       [](const TempDir& d) { d.write("p/_redacted_out/audit.log", "{}\n"); },
       {"p/"},
       "p/_redacted_out",
       "p/_redacted_out"},
      {"another output folder, but the old one is still inside the input",
       [](const TempDir& d) { d.write("p/_redacted_out/results.json", "{}"); },
       {"p"},
       "elsewhere",
       "p/_redacted_out"},
      {"a chosen output folder inside the input",
       [](const TempDir& d) { d.write("p/out/results.json", "{}"); },
       {"p"},
       "p/out",
       "p/out"},
      {"first run: the folder does not exist yet",
       [](const TempDir& d) { d.write("p/a.txt", "a"); },
       {"p"},
       "p/_redacted_out",
       ""},
      {"an output folder without records is ours to fill",
       [](const TempDir& d) { d.write("p/_redacted_out/redacted/a.txt", "a"); },
       {"p"},
       "p/_redacted_out",
       ""},
      {"a file input: its folder is not scanned",
       [](const TempDir& d) {
         d.write("p/a.txt", "a");
         d.write("p/_redacted_out/results.json", "{}");
       },
       {"p/a.txt"},
       "p/_redacted_out",
       ""},
      {"records of a sibling whose name shares a prefix",
       [](const TempDir& d) {
         d.write("pp/results.json", "{}");
         d.write("p/a.txt", "a");
       },
       {"p"},
       "pp",
       ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TempDir d;
    row.setup(d);
    std::vector<std::string> inputs;
    // Inputs become absolute under the temporary folder. The row "p/" keeps its trailing slash,
    // which must still match the folder inside it.
    for (const std::string& in : row.inputs) inputs.push_back(d.str() + "/" + in);
    // An empty out_dir is passed as "" rather than joined to the temporary folder.
    std::string out = row.out_dir.empty() ? "" : d.str() + "/" + row.out_dir;
    // An expected "" means no earlier output folder is found; otherwise the absolute path of the
    // folder found must be returned.
    EXPECT_EQ(previous_output_in_inputs(inputs, out),
              row.expected.empty() ? "" : d.str() + "/" + row.expected);
  }
}

}  // namespace
}  // namespace veilwright
