// RuleEngine::redact_span and apply_redaction: the replacement for each
// detection and the assembly of the redacted text with positioned findings.
#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "core/big_integer.h"
#include "core/json_text.h"
#include "core/utf8.h"
#include "core/values.h"
#include "engine/custom_rules.h"
#include "engine/detectors.h"
#include "engine/rule_engine.h"

namespace veilwright {

namespace {

// One static empty object, so the reference returned stays valid for every caller that finds no
// map.
const Json& empty_map() {
  static const Json m = Json::object();
  return m;
}

// The map `redaction`; an absent one reads as empty. Only the replacements
// that read settings call this, so a bad value fails only those.
const Json& redaction_map(const Json& cfg) {
  // A configuration that is not an object has no settings at all, so it reads as an empty
  // redaction map.
  if (!cfg.is_object()) return empty_map();
  auto it = cfg.find("redaction");
  if (it == cfg.end()) return empty_map();
  if (!it->is_object())
    throw std::runtime_error("配置项 redaction 不是映射（键值对象），无法替换电子邮件或电话号码");
  return *it;
}

const std::string& salt_text(const Json& cfg) {
  const Json* salt = nullptr;
  if (cfg.is_object()) {
    auto it = cfg.find("salt");
    if (it != cfg.end()) salt = &*it;
  }
  // Called by the others only for this throw: an absent salt and a salt that is not a string both
  // fail the same way.
  if (!salt || !salt->is_string()) throw std::runtime_error("配置项 salt 不是文本，无法生成占位符");
  return salt->get_ref<const std::string&>();
}

// True only when the key exists, holds a string and equals `value`; a non-string value reads as
// false and falls back to masking.
bool setting_is(const Json& redaction, const char* key, std::string_view value) {
  auto it = redaction.find(key);
  return it != redaction.end() && it->is_string() && it->get_ref<const std::string&>() == value;
}

// A keep setting of phone masking: its key and the name its error gives,
// written out so that reading a setting builds no text.
struct KeySetting {
  const char* key;
  const char* label;
  // Used only when the key is absent; a present but falsy value gives 0 instead.
  long long fallback;
};
constexpr KeySetting kKeepPrefix{"phone_keep_prefix", "脱敏设置 redaction.phone_keep_prefix", 3};
constexpr KeySetting kKeepSuffix{"phone_keep_suffix", "脱敏设置 redaction.phone_keep_suffix", 0};

// Example: with phone_keep_prefix absent this gives 3, with it set to false 0, and otherwise the
// whole number read under the setting's label, which names it in any error.
long long keep_setting(const Json& redaction, const KeySetting& setting) {
  auto it = redaction.find(setting.key);
  if (it == redaction.end()) return setting.fallback;
  if (!is_truthy(*it)) return 0;
  return whole_number_value(*it, setting.label);
}

// The first character of a setting written as text: a text gives its own
// first character, true "T", a number its first digit or sign, a list "["
// and a map "{". Values that are not truthy give "*".
std::string mask_char_setting(const Json& redaction) {
  auto it = redaction.find("phone_mask_char");
  if (it == redaction.end() || !is_truthy(*it)) return "*";
  const Json& v = *it;
  std::string written;
  switch (v.type()) {
    case Json::value_t::string:
      written = v.get<std::string>();
      break;
    case Json::value_t::boolean:
      written = "True";
      break;
    case Json::value_t::number_integer:
      written = std::to_string(v.get<std::int64_t>());
      break;
    case Json::value_t::number_unsigned:
      written = std::to_string(v.get<std::uint64_t>());
      break;
    case Json::value_t::number_float:
      written = json_format_double(v.get<double>());
      break;
    case Json::value_t::array:
      written = "[";
      break;
    default:
      written = big_integer_digits(v).value_or("{");
      break;
  }
  // next_codepoint moves `i` past the first code point, so a multi-byte first character is kept
  // whole rather than cut to its first byte.
  std::size_t i = 0;
  next_codepoint(written, i);
  return written.substr(0, i);
}

std::string placeholder(std::string_view token) {
  std::string out;
  out.reserve(token.size() + 2);
  out += '[';
  out.append(token);
  out += ']';
  return out;
}

std::string masked_email(std::string_view address) {
  // Without an '@', find gives npos and min clamps it to the size, so the whole text is the user
  // part and nothing follows it.
  std::size_t at = std::min(address.find('@'), address.size());
  std::string_view user = address.substr(0, at);
  std::size_t n = codepoint_count(user);
  std::size_t keep = n <= 2 ? 1 : 2;
  std::size_t keep_bytes = byte_offset_of_codepoint(user, keep);
  std::string out(user.substr(0, keep_bytes));
  out.append(n <= 2 ? 1 : n - 2, '*');
  out.append(address.substr(at));
  return out;
}

}  // namespace

std::string RuleEngine::salted_token(std::string_view value, std::string_view prefix) const {
  const SaltedTokens* tokens = salted_tokens();
  // salted_tokens() is null only when the salt is not a text, so salt_text throws here and the
  // dereference below is reached only with tokens.
  if (!tokens) salt_text(cfg_);  // throws: the salt is not a text
  return tokens->token(value, prefix);
}

std::string RuleEngine::redact_span(const Finding& finding, std::string_view span_text) const {
  const DetectorInfo* info = find_detector(finding.rule_id);
  if (!info) {
    const CustomRule* rule = custom_rule(finding.rule_id);
    if (!rule) throw std::runtime_error("未知的规则 " + finding.rule_id + "，无法脱敏");
    // Only placeholder mode needs the salt, so only it fails on a non-text salt; other modes
    // receive salted_tokens() even when it is null.
    if (rule->mode == CustomMode::PLACEHOLDER)
      salt_text(cfg_);  // a salt that is no text fails here
    return custom_replacement(*rule, span_text, salted_tokens());
  }
  switch (info->replacement) {
    case ReplacementKind::EMAIL_ADDRESS: {
      const Json& redaction = redaction_map(cfg_);
      if (setting_is(redaction, "email", "placeholder"))
        return placeholder(salted_token(span_text, "EMAIL"));
      return masked_email(span_text);
    }
    case ReplacementKind::PHONE_NUMBER: {
      const Json& redaction = redaction_map(cfg_);
      if (setting_is(redaction, "phone", "placeholder"))
        return placeholder(salted_token(decimal_digits_of(span_text), "PHONE"));
      long long keep_prefix = keep_setting(redaction, kKeepPrefix);
      long long keep_suffix = keep_setting(redaction, kKeepSuffix);
      // With no settings this keeps the first 3 digits and masks the rest with "*": 11 digits
      // become 3 kept and 8 masked.
      return mask_digits_keep(span_text, keep_prefix, keep_suffix, mask_char_setting(redaction));
    }
    case ReplacementKind::FIXED:
      return info->fixed_text;
    case ReplacementKind::PERSON_NAME:
      return mask_person_name(span_text);
    case ReplacementKind::ADDRESS:
      return mask_address(span_text);
  }
  throw std::runtime_error("未知的替换方式");  // unreachable: every kind is handled above
}

std::optional<std::string> RuleEngine::item_fingerprint(std::string_view rule_id,
                                                        std::string_view item) const {
  // Fingerprints hash the original item, never its replacement, with the rule id as the prefix.
  if (!options_.item_fingerprints || !salted_tokens()) return std::nullopt;
  return salted_tokens()->token(item, rule_id);
}

Redactor::Redactor(const RuleEngine& engine, std::string_view text) : engine_(engine), text_(text) {
  // A sixteenth of headroom beyond the text's size, for replacements longer than their items.
  out_.reserve(text.size() + text.size() / 16);
}

std::pair<std::int64_t, std::int64_t> Redactor::position(std::size_t byte) {
  while (pos_ < byte) {
    const void* nl = std::memchr(text_.data() + pos_, '\n', byte - pos_);
    std::size_t seg_end = nl ? static_cast<const char*>(nl) - text_.data() : byte;
    cp_ += codepoint_count(text_.substr(pos_, seg_end - pos_));
    pos_ = seg_end;
    if (nl) {
      ++line_;
      ++cp_;
      ++pos_;
      line_start_cp_ = cp_;
    }
  }
  return {line_, static_cast<std::int64_t>(cp_ - line_start_cp_) + 1};
}

bool Redactor::take(Detection& d, Finding& f, AppliedSpan* span) {
  // A detection starting inside the last one applied returns false with `out_` and `f` untouched;
  // starts that pass are ascending, as position requires.
  if (d.byte_start < cursor_) return false;
  if (d.byte_end < d.byte_start || d.byte_end > text_.size())
    throw std::runtime_error("检测结果与文本不一致，无法脱敏");
  out_.append(text_.substr(cursor_, d.byte_start - cursor_));
  const std::size_t out_start = out_.size();
  const std::string_view item = text_.substr(d.byte_start, d.byte_end - d.byte_start);
  out_ += engine_.redact_span(d.finding, item);
  // The span is recorded right after the append, so out_start and out_end bracket exactly the
  // replacement bytes.
  if (span) *span = {d.byte_start, d.byte_end, d.start, d.end, out_start, out_.size()};
  auto [line, col] = position(d.byte_start);
  // The strings are moved out of `d`, so its finding is emptied; the rule id is read from `f`
  // afterwards.
  f.rule_id = std::move(d.finding.rule_id);
  f.type = std::move(d.finding.type);
  f.preview = std::move(d.finding.preview);
  f.confidence = d.finding.confidence;
  f.line = line;
  f.col = col;
  // `f` may be a reused finding, so the cell, part, page and box positions of a previous one are
  // cleared.
  f.cell.reset();
  f.part.reset();
  f.page.reset();
  f.box.reset();
  f.fingerprint = engine_.item_fingerprint(f.rule_id, item);
  cursor_ = d.byte_end;
  return true;
}

std::string Redactor::finish() {
  out_.append(text_.substr(std::min(cursor_, text_.size())));
  // Moving the cursor to the end means a later finish appends no text again.
  cursor_ = text_.size();
  return std::move(out_);
}

std::pair<std::string, std::vector<Finding>> RuleEngine::apply_redaction(
    std::string_view text, const std::vector<Detection>& detections,
    std::vector<AppliedSpan>* applied) const {
  if (applied) applied->clear();
  std::vector<Finding> findings;
  findings.reserve(detections.size());
  Redactor redactor(*this, text);
  AppliedSpan span;
  for (const Detection& d : detections) {
    // The redactor takes the strings of what it is given: a copy keeps the
    // caller's detections as they were.
    Detection taken = d;
    Finding f;
    // A skipped detection adds neither a span nor a finding, so `applied` and the findings stay
    // index-aligned.
    if (!redactor.take(taken, f, applied ? &span : nullptr)) continue;
    if (applied) applied->push_back(span);
    findings.push_back(std::move(f));
  }
  return {redactor.finish(), std::move(findings)};
}

}  // namespace veilwright
