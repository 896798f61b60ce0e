// The private part of RuleEngine, shared by its source files.
#pragma once

#include "engine/detectors.h"
#include "engine/rule_engine.h"

namespace veilwright {

struct RuleEngine::Impl {
  DetectorSet detectors;
};

}  // namespace veilwright
