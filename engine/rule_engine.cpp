// RuleEngine construction and detect: runs the enabled detectors over one
// validated text and turns their byte matches into sorted detections with
// code-point spans.
#include "engine/rule_engine.h"

#include <array>
#include <stdexcept>

#include "core/utf8.h"
#include "core/values.h"
#include "engine/detectors.h"

namespace veilwright {

namespace {

const char* const kSecretPreview = "[REDACTED:SECRET]";
const char* const kPrivateKeyPreview = "-----BEGIN PRIVATE KEY----- \xE2\x80\xA6";
const char* const kValueMark = "[REDACTED:VALUE]";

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

struct RuleEngine::Impl {
  DetectorSet detectors;
};

RuleEngine::RuleEngine(const Json& cfg, EngineOptions options)
    : cfg_(cfg), options_(options), impl_(std::make_unique<Impl>()) {}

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

  ScanContext ctx(text);
  std::array<std::vector<RawMatch>, DETECTOR_COUNT> found;
  std::size_t total = 0;
  for (int d = 0; d < DETECTOR_COUNT; ++d) {
    auto it = rules->find(DETECTORS[d].switch_key);
    if (it != rules->end() && !is_truthy(*it)) continue;
    impl_->detectors.scan(d, ctx, found[d]);
    total += found[d].size();
  }

  // Each detector's matches come in text order, so merging the lists by
  // start, the earlier detector first on equal starts, gives the stable
  // sort by start that detect promises without moving any detection.
  std::vector<Detection> out;
  out.reserve(total);
  std::array<std::size_t, DETECTOR_COUNT> next{};
  std::size_t at_byte = 0, at_cp = 0;
  for (std::size_t k = 0; k < total; ++k) {
    int best = -1;
    for (int d = 0; d < DETECTOR_COUNT; ++d) {
      if (next[d] < found[d].size() &&
          (best < 0 || found[d][next[d]].value_begin < found[best][next[best]].value_begin))
        best = d;
    }
    const RawMatch& m = found[best][next[best]++];
    at_cp += codepoint_count(text.substr(at_byte, m.value_begin - at_byte));
    at_byte = m.value_begin;
    const DetectorInfo& info = DETECTORS[best];
    Detection& det = out.emplace_back();
    det.finding.rule_id = info.rule_id;
    det.finding.type = info.type;
    det.finding.preview = make_preview(best, text, m);
    det.finding.confidence = info.confidence;
    det.start = at_cp;
    det.end = at_cp + codepoint_count(text.substr(m.value_begin, m.value_end - m.value_begin));
    det.byte_start = m.value_begin;
    det.byte_end = m.value_end;
  }
  return out;
}

}  // namespace veilwright
