// RuleEngine construction and detect: runs the enabled built-in detectors and
// custom rules over one validated text, merges their byte matches into
// detections sorted by start with code-point spans, and drops what the
// validated detectors and the allow-list take out.
#include "engine/rule_engine.h"

#include <algorithm>
#include <array>
#include <ctime>
#include <optional>
#include <stdexcept>
#include <unordered_map>

#include "core/utf8.h"
#include "core/values.h"
#include "engine/custom_prefilter.h"
#include "engine/custom_rules.h"
#include "engine/detectors.h"
#include "engine/pem_labels.h"

namespace veilwright {

namespace {

const char* const kSecretPreview = "[REDACTED:SECRET]";
// The generic BEGIN line and an ellipsis: the block itself is never shown.
const std::string kPrivateKeyPreview =
    std::string(PEM_BEGIN) + std::string(PEM_LABELS[0]) + std::string(PEM_DASHES) + " \xE2\x80\xA6";
const char* const kValueMark = "[REDACTED:VALUE]";

std::string make_preview(PreviewKind kind, std::string_view text, const RawMatch& m) {
  switch (kind) {
    case PreviewKind::MATCH:
      return clip(text.substr(m.begin, m.end - m.begin));
    case PreviewKind::SECRET:
      return kSecretPreview;
    case PreviewKind::PRIVATE_KEY:
      return kPrivateKeyPreview;
    case PreviewKind::PASSWORD_VALUE: {
      std::string shown(text.substr(m.begin, m.value_begin - m.begin));
      shown += kValueMark;
      shown.append(text.substr(m.value_end, m.end - m.value_end));
      return clip(shown);
    }
    case PreviewKind::MASKED_NUMBER:
      return clip(mask_text_keep(text.substr(m.begin, m.end - m.begin), 6, 4));
    case PreviewKind::MASKED_NAME:
      return clip(mask_person_name(text.substr(m.begin, m.end - m.begin)));
    case PreviewKind::MASKED_ADDRESS:
      return clip(mask_address(text.substr(m.begin, m.end - m.begin)));
  }
  return clip(text.substr(m.begin, m.end - m.begin));  // unreachable
}

int local_date_today() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return (local.tm_year + 1900) * 10000 + (local.tm_mon + 1) * 100 + local.tm_mday;
}

ValidatedSettings validated_settings(const Json& cfg) {
  ValidatedSettings s;
  s.today = local_date_today();
  if (cfg.is_object()) {
    auto rules = cfg.find("rules");
    if (rules != cfg.end() && rules->is_object()) {
      auto old_form = rules->find("enable_cn_resident_id_15");
      s.resident_id_15 = old_form != rules->end() && is_truthy(*old_form);
      auto cjk = rules->find("enable_cn_boundaries");
      s.cjk_boundaries = cjk != rules->end() && is_truthy(*cjk);
    }
  }
  return s;
}

// The detectors whose matches PHONE and ID_LIKE must not cut up: the
// checksum-validated numbers and the Chinese number forms.
bool is_validated(int detector) {
  return detector == CN_RESIDENT_ID || detector == CN_USCC || detector == BANK_CARD ||
         (detector >= CN_LANDLINE && detector <= CN_PLATE);
}

// Byte spans of the validated detections, sorted by start, with the running
// maximum of their ends: a span [b, e) overlaps one of them exactly when the
// spans starting before e reach beyond b.
class ValidatedSpans {
 public:
  void add(const std::vector<RawMatch>& found) {
    for (const RawMatch& m : found) spans_.push_back({m.value_begin, m.value_end});
  }
  void finish() {
    std::sort(spans_.begin(), spans_.end());
    std::size_t reach = 0;
    for (auto& s : spans_) reach = s.second = std::max(reach, s.second);
  }
  bool empty() const { return spans_.empty(); }
  bool overlaps(std::size_t begin, std::size_t end) const {
    auto it = std::lower_bound(spans_.begin(), spans_.end(), std::make_pair(end, std::size_t{0}));
    return it != spans_.begin() && std::prev(it)->second > begin;
  }

 private:
  std::vector<std::pair<std::size_t, std::size_t>> spans_;  // (begin, running max end)
};

void scan_custom(const CustomRule& rule, std::string_view text, std::vector<RawMatch>& out) {
  std::size_t pos = 0, b = 0, e = 0;
  while (pos <= text.size() && rule.pattern->find(text, pos, b, e)) {
    if (e == b) {  // an empty match finds nothing; go on after its character
      if (b >= text.size()) break;
      pos = b;
      next_codepoint(text, pos);
      continue;
    }
    // Rules that could match part of a character are refused when read; a
    // match that still cuts one is passed over, so no replacement or
    // preview ever splits a character.
    auto inside_char = [&](std::size_t at) {
      return at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80;
    };
    if (inside_char(b) || inside_char(e)) {
      pos = b + 1;
      continue;
    }
    out.push_back({b, e, b, e});
    pos = e;
  }
}

// Which built-in detectors run: each switch under `rules`, or its default
// when absent. Unset when `rules` is not a map, for which detect fails.
std::optional<std::array<bool, DETECTOR_COUNT>> detector_switches(const Json& cfg) {
  static const Json kEmptyMap = Json::object();
  const Json* rules = &kEmptyMap;
  if (cfg.is_object()) {
    auto it = cfg.find("rules");
    if (it != cfg.end()) rules = &*it;
  }
  if (!rules->is_object()) return std::nullopt;
  std::array<bool, DETECTOR_COUNT> on{};
  for (int d = 0; d < DETECTOR_COUNT; ++d) {
    auto it = rules->find(DETECTORS[d].switch_key);
    on[d] = it == rules->end() ? DETECTORS[d].on_when_absent : is_truthy(*it);
  }
  return on;
}

std::vector<std::string> pattern_sources(const std::vector<CustomRule>& rules) {
  std::vector<std::string> out;
  for (const CustomRule& r : rules) out.push_back(r.pattern_source);
  return out;
}

}  // namespace

struct RuleEngine::Impl {
  explicit Impl(const Json& cfg)
      : detectors(validated_settings(cfg), LabelTable(cfg)),
        custom(read_custom_rules(cfg)),
        prefilter(pattern_sources(custom)),
        allow(cfg),
        switches(detector_switches(cfg)) {
    // The salt is hashed once per run; every placeholder continues from it.
    if (cfg.is_object())
      if (auto salt = cfg.find("salt"); salt != cfg.end() && salt->is_string())
        tokens = std::make_unique<SaltedTokens>(salt->get_ref<const std::string&>());
    for (std::size_t i = 0; i < custom.size(); ++i) {
      custom_index.emplace(custom[i].id, i);
      any_custom_enabled = any_custom_enabled || custom[i].enabled;
    }
  }
  DetectorSet detectors;
  std::vector<CustomRule> custom;
  CustomPrefilter prefilter;
  bool any_custom_enabled = false;
  std::unordered_map<std::string, std::size_t> custom_index;
  std::unique_ptr<SaltedTokens> tokens;  // absent when `salt` is not a text
  AllowList allow;
  // Read once: the configuration does not change after construction.
  std::optional<std::array<bool, DETECTOR_COUNT>> switches;
};

RuleEngine::RuleEngine(const Json& cfg, EngineOptions options)
    : cfg_(cfg), options_(options), impl_(std::make_unique<Impl>(cfg)) {}

RuleEngine::~RuleEngine() = default;

const CustomRule* RuleEngine::custom_rule(std::string_view rule_id) const {
  auto it = impl_->custom_index.find(std::string(rule_id));
  return it == impl_->custom_index.end() ? nullptr : &impl_->custom[it->second];
}

std::vector<Detection> RuleEngine::detect(std::string_view text) const {
  std::vector<Detection> out;
  each_detection(text, [&out](Detection& d) { out.push_back(std::move(d)); });
  return out;
}

void RuleEngine::each_detection(std::string_view text,
                                const std::function<void(Detection&)>& visit) const {
  if (!impl_->switches)
    throw std::runtime_error("配置项 rules 不是映射（键值对象），无法检测敏感信息");
  if (!is_valid_utf8(text)) throw std::runtime_error("文本不是有效的 UTF-8 编码，无法检测敏感信息");

  // Lists 0 .. DETECTOR_COUNT-1 are the built-in detectors, the rest the
  // custom rules in configuration order: detector order on equal starts.
  const std::size_t lists = DETECTOR_COUNT + impl_->custom.size();
  ScanContext ctx(text);
  // The built-in lists live on the stack: most texts match nothing, and
  // then detect allocates nothing for them.
  std::array<std::vector<RawMatch>, DETECTOR_COUNT> builtin_found;
  std::vector<std::vector<RawMatch>> custom_found(impl_->custom.size());
  auto found = [&](std::size_t list) -> std::vector<RawMatch>& {
    return list < DETECTOR_COUNT ? builtin_found[list] : custom_found[list - DETECTOR_COUNT];
  };
  std::size_t total = 0;
  ValidatedSpans validated;
  for (int d = 0; d < DETECTOR_COUNT; ++d) {
    if (!(*impl_->switches)[d]) continue;
    impl_->detectors.scan(d, ctx, builtin_found[d]);
    total += builtin_found[d].size();
    if (is_validated(d)) validated.add(builtin_found[d]);
  }
  std::vector<bool> may_match;
  if (impl_->any_custom_enabled) may_match = impl_->prefilter.candidates(text);
  for (std::size_t c = 0; c < impl_->custom.size(); ++c) {
    if (!impl_->custom[c].enabled || !may_match[c]) continue;
    scan_custom(impl_->custom[c], text, custom_found[c]);
    total += custom_found[c].size();
  }
  if (total == 0) return;
  validated.finish();

  // Each list comes in text order, so merging the lists by start, the
  // earlier list first on equal starts, gives the stable sort by start that
  // detect promises without moving any detection.
  std::vector<std::size_t> next(lists, 0);
  Detection det;
  std::size_t at_byte = 0, at_cp = 0;
  for (std::size_t k = 0; k < total; ++k) {
    std::size_t best = lists;
    for (std::size_t d = 0; d < lists; ++d) {
      if (next[d] < found(d).size() &&
          (best == lists || found(d)[next[d]].value_begin < found(best)[next[best]].value_begin))
        best = d;
    }
    const RawMatch& m = found(best)[next[best]++];
    // A checksum-valid number is never cut up by the plain digit patterns.
    if ((best == PHONE || best == ID_LIKE) && !validated.empty() &&
        validated.overlaps(m.value_begin, m.value_end))
      continue;
    if (!impl_->allow.empty() &&
        impl_->allow.allows(text.substr(m.value_begin, m.value_end - m.value_begin)))
      continue;
    at_cp += codepoint_count(text.substr(at_byte, m.value_begin - at_byte));
    at_byte = m.value_begin;
    det.finding = Finding{};  // the visitor may have taken or changed the last one
    if (best < DETECTOR_COUNT) {
      const DetectorInfo& info = DETECTORS[best];
      det.finding.rule_id = info.rule_id;
      det.finding.type = info.type;
      det.finding.preview = make_preview(info.preview, text, m);
      det.finding.confidence = info.confidence;
    } else {
      const CustomRule& rule = impl_->custom[best - DETECTOR_COUNT];
      det.finding.rule_id = rule.id;
      det.finding.type = rule.type;
      det.finding.preview = make_preview(PreviewKind::MATCH, text, m);
      det.finding.confidence = rule.confidence;
    }
    det.start = at_cp;
    det.end = at_cp + codepoint_count(text.substr(m.value_begin, m.value_end - m.value_begin));
    det.byte_start = m.value_begin;
    det.byte_end = m.value_end;
    visit(det);
  }
}

std::optional<Detection> RuleEngine::detect_cell_after_label(std::string_view label_cell,
                                                             std::string_view cell) const {
  if (!impl_->switches || !(*impl_->switches)[CN_PERSON_NAME]) return std::nullopt;
  if (!is_valid_utf8(label_cell) || !is_valid_utf8(cell)) return std::nullopt;
  const LabelTable& labels = impl_->detectors.labels();
  if (codepoint_count(trim_unicode_space(label_cell)) > 10) return std::nullopt;
  const LabelEntry* label = labels.for_header(label_cell);
  if (!label || labels.for_header(cell, true)) return std::nullopt;
  std::string_view value = labeled_cell_value(cell, label->kind);
  if (value.empty()) return std::nullopt;
  if (!impl_->allow.empty() && impl_->allow.allows(value)) return std::nullopt;
  int row = label->kind == LabelKind::NAME           ? CN_PERSON_NAME
            : label->kind == LabelKind::ADDRESS      ? CN_ADDRESS
            : label->kind == LabelKind::ORGANIZATION ? CN_ORGANIZATION
                                                     : CN_LABELED_NUMBER;
  const DetectorInfo& info = DETECTORS[row];
  const std::size_t b = static_cast<std::size_t>(value.data() - cell.data());
  Detection det;
  det.finding.rule_id = info.rule_id;
  det.finding.type = info.type;
  det.finding.preview =
      make_preview(info.preview, cell, {b, b + value.size(), b, b + value.size()});
  det.finding.confidence = info.confidence;
  det.byte_start = b;
  det.byte_end = b + value.size();
  det.start = codepoint_count(cell.substr(0, b));
  det.end = det.start + codepoint_count(value);
  return det;
}

const SaltedTokens* RuleEngine::salted_tokens() const { return impl_->tokens.get(); }

}  // namespace veilwright
