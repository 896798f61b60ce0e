// veilwright-cli merge: joins the output folders of a job's shards.
#pragma once

#include <string>
#include <vector>

namespace veilwright {

// Runs `merge` with the arguments after the word "merge"; returns the exit
// status: 0 merged, 2 usage error or refused (nothing written), 3 failed on
// the way.
int merge_main(const std::vector<std::string>& args);

}  // namespace veilwright
