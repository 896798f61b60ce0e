// The JSON value type used for the configuration tree and every record that is
// written as JSON. Member order is kept, and whole and fractional numbers stay
// distinct, so a tree read from a file can be written back exactly.
#pragma once

#include <nlohmann/json.hpp>

namespace veilwright {

using Json = nlohmann::ordered_json;

}  // namespace veilwright
