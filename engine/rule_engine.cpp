// RuleEngine construction and detect: runs the enabled detectors over one
// validated text and turns their byte matches into sorted detections with
// code-point spans.
#include "engine/rule_engine.h"

#include <algorithm>
#include <stdexcept>

#include "core/utf8.h"
#include "core/values.h"
#include "engine/detectors.h"
#include "engine/engine_impl.h"
#include "engine/pcre_pattern.h"

namespace veilwright {

namespace {

const char* const kSecretPreview = "[REDACTED:SECRET]";
const char* const kPrivateKeyPreview = "-----BEGIN PRIVATE KEY----- \xE2\x80\xA6";
const char* const kValueMark = "[REDACTED:VALUE]";

// A match waiting for its code-point span.
struct Pending {
  RawMatch m;
  int detector;
  std::size_t start = 0;
  std::size_t end = 0;
};

std::string make_preview(int detector, std::string_view text, const RawMatch& m) {
  switch (detector) {
    case AWS_ACCESS_KEY:
    case JWT:
    case API_KEY:
      return kSecretPreview;
    case PRIVATE_KEY_BLOCK:
      return kPrivateKeyPreview;
    case PASSWORD_ASSIGN: {
      std::string shown(text.substr(m.begin, m.value_begin - m.begin));
      shown += kValueMark;
      shown.append(text.substr(m.value_end, m.end - m.value_end));
      return clip(shown);
    }
    default:
      return clip(text.substr(m.begin, m.end - m.begin));
  }
}

}  // namespace

RuleEngine::RuleEngine(const Json& cfg) : cfg_(cfg), impl_(std::make_unique<Impl>()) {}

RuleEngine::~RuleEngine() = default;

std::vector<Detection> RuleEngine::detect(std::string_view text) const {
  static const Json kEmptyMap = Json::object();
  const Json* rules = &kEmptyMap;
  if (cfg_.is_object()) {
    auto it = cfg_.find("rules");
    if (it != cfg_.end()) rules = &*it;
  }
  if (!rules->is_object())
    throw std::runtime_error("配置项 rules 不是映射（键值对象），无法检测敏感信息");
  if (!is_valid_utf8(text)) throw std::runtime_error("文本不是有效的 UTF-8 编码，无法检测敏感信息");

  std::vector<Pending> pending;
  std::vector<RawMatch> found;
  PcreMatcher matcher;
  for (int d = 0; d < DETECTOR_COUNT; ++d) {
    auto it = rules->find(DETECTORS[d].switch_key);
    if (it != rules->end() && !is_truthy(*it)) continue;
    found.clear();
    impl_->detectors.scan(d, text, matcher, found);
    for (const RawMatch& m : found) pending.push_back({m, d});
  }

  // Within one detector matches come in text order and detectors were run in
  // table order, so a stable sort by start gives the required order.
  std::stable_sort(pending.begin(), pending.end(), [](const Pending& a, const Pending& b) {
    return a.m.value_begin < b.m.value_begin;
  });
  std::size_t at_byte = 0, at_cp = 0;
  for (Pending& p : pending) {
    at_cp += codepoint_count(text.substr(at_byte, p.m.value_begin - at_byte));
    at_byte = p.m.value_begin;
    p.start = at_cp;
    p.end = at_cp + codepoint_count(text.substr(p.m.value_begin, p.m.value_end - p.m.value_begin));
  }

  std::vector<Detection> out;
  out.reserve(pending.size());
  for (const Pending& p : pending) {
    const DetectorInfo& info = DETECTORS[p.detector];
    Detection d;
    d.finding.rule_id = info.rule_id;
    d.finding.type = info.type;
    d.finding.preview = make_preview(p.detector, text, p.m);
    d.finding.confidence = info.confidence;
    d.start = p.start;
    d.end = p.end;
    d.byte_start = p.m.value_begin;
    d.byte_end = p.m.value_end;
    out.push_back(std::move(d));
  }
  return out;
}

}  // namespace veilwright
