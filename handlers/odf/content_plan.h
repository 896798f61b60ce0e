// How the content and styles of an OpenDocument file are read, in a package
// (content.xml, styles.xml) and in a flat file (one XML document holding
// both). Stateless.
#pragma once

#include "handlers/deep_package.h"

namespace veilwright {

// Each paragraph and heading as one text however spans split it, with
// line breaks, tabs and space runs ending a text; annotation authors and
// dates and note marks apart; link targets, titles and descriptions; cell
// values (string values redacted, number values written 0). Required.
PartPlan odf_content_plan();

}  // namespace veilwright
