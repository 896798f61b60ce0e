/*
 * Reads the custom_rules and allow_list parts of a configuration tree into compiled rules,
 * checking every field and turning each fault into a ConfigError whose Chinese text names the rule
 * by its id or, before the id is known, by its position. read_custom_rules walks the list in order
 * and hands each entry to read_rule, which uses the small *_member readers for single keys.
 * custom_replacement later turns one match into text by the rule's mode, and AllowList keeps exact
 * values and whole-match patterns that allows consults.
 */
#include "engine/custom_rules.h"

#include <set>
#include <stdexcept>

#include "core/config.h"
#include "core/utf8.h"
#include "core/values.h"
#include "engine/detectors.h"
#include "engine/rule_engine.h"

namespace veilwright {

// Gives the same spellings mode_member accepts, so the two stay each other's inverse.
const char* custom_mode_name(CustomMode mode) {
  switch (mode) {
    case CustomMode::MASK:
      return "mask";
    case CustomMode::PLACEHOLDER:
      return "placeholder";
    case CustomMode::FIXED:
      return "fixed";
  }
  return "mask";  // unreachable: every mode is handled above
}

namespace {

// Rule ids that findings already carry and a custom rule may not take.
bool is_builtin_id(const std::string& id) {
  // XLSX_COL_RULE is not in the detector table, yet findings carry it, so it is reserved here too.
  return find_detector(id) != nullptr || id == "XLSX_COL_RULE";
}

// Example: index 2 without an id gives "第 3 条自定义规则"; id "EMP" gives "自定义规则 EMP". Callers append
// "：" and the message, or a bare phrase such as "缺少 id".
std::string rule_name(std::size_t index, const std::string& id) {
  if (!id.empty()) return "自定义规则 " + id;
  return "第 " + std::to_string(index + 1) + " 条自定义规则";
}

// An absent key and JSON null both give nullptr, so null reads as unset; any other non-string
// throws. The pointer refers into `rule` and lives as long as it.
const std::string* text_member(const Json& rule, const char* key, const std::string& who) {
  auto it = rule.find(key);
  if (it == rule.end() || it->is_null()) return nullptr;
  if (!it->is_string()) throw ConfigError(who + "：" + key + " 必须是文本");
  return &it->get_ref<const std::string&>();
}

// Characters a mask may keep in clear at either end. A count past any item a
// rule would mask leaves every item in clear, so larger ones are refused
// rather than read as "keep everything".
constexpr long long kMaxKeepCount = 1000;

// Absent or null gives 0. Whatever whole_number_value refuses is reported as "not an integer"; the
// range is inclusive, so 1000 passes and 1001 throws.
long long count_member(const Json& rule, const char* key, const std::string& who) {
  auto it = rule.find(key);
  if (it == rule.end() || it->is_null()) return 0;
  long long n = 0;
  try {
    n = whole_number_value(*it, key);
  } catch (const std::runtime_error&) {
    throw ConfigError(who + "：" + key + " 必须是整数");
  }
  if (n < 0 || n > kMaxKeepCount)
    throw ConfigError(who + "：" + key + " 必须是 0 到 " + std::to_string(kMaxKeepCount) +
                      " 之间的整数");
  return n;
}

// One character that is not a control character; "*" when absent or empty.
std::string mask_char_member(const Json& rule, const std::string& who) {
  const std::string* mask = text_member(rule, "mask_char", who);
  if (!mask || mask->empty()) return "*";
  std::size_t end = 0;
  // next_codepoint moves `end` past the first code point. "ab" stops at 1 of 2 bytes and is
  // refused, while a three-byte Chinese character stops at 3 of 3 and passes.
  const char32_t c = next_codepoint(*mask, end);
  if (end != mask->size()) throw ConfigError(who + "：mask_char 必须是单个字符");
  // Refuses the C0 controls below 0x20, and DEL with the C1 controls, 0x7F to 0x9F.
  if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) throw ConfigError(who + "：mask_char 不能是控制字符");
  return *mask;
}

CustomMode mode_member(const Json& rule, const std::string& who) {
  const std::string* mode = text_member(rule, "mode", who);
  if (!mode) return CustomMode::MASK;
  // Spellings compare exactly, so "Mask" throws.
  if (*mode == "mask") return CustomMode::MASK;
  if (*mode == "placeholder") return CustomMode::PLACEHOLDER;
  if (*mode == "fixed") return CustomMode::FIXED;
  throw ConfigError(who + "：不支持的脱敏方式 \"" + *mode + "\"（可选 mask、placeholder、fixed）");
}

double confidence_member(const Json& rule, const std::string& who) {
  auto it = rule.find("confidence");
  // The bounds 0 and 1 are both accepted.
  if (it == rule.end() || it->is_null()) return 0.8;
  if (!it->is_number() || it->get<double>() < 0.0 || it->get<double>() > 1.0)
    throw ConfigError(who + "：confidence 必须是 0 到 1 之间的数");
  return it->get<double>();
}

CustomRule read_rule(const Json& entry, std::size_t index) {
  if (!entry.is_object()) throw ConfigError(rule_name(index, "") + "不是对象");
  CustomRule r;
  const std::string* id = text_member(entry, "id", rule_name(index, ""));
  // The position-only name is used until the id is read; from `who` on, messages name the id.
  if (!id || id->empty()) throw ConfigError(rule_name(index, "") + "缺少 id");
  r.id = *id;
  const std::string who = rule_name(index, r.id);
  if (is_builtin_id(r.id)) throw ConfigError(who + "：id 与内置规则重名");

  const std::string* type = text_member(entry, "type", who);
  r.type = type && !type->empty() ? *type : "custom";
  const std::string* pattern = text_member(entry, "pattern", who);
  if (!pattern || pattern->empty()) throw ConfigError(who + "：缺少 pattern（正则表达式）");
  r.pattern_source = *pattern;
  try {
    // The compiler's invalid_argument is reworded with its own message kept.
    r.pattern = std::make_shared<const UserPattern>(*pattern);
  } catch (const std::invalid_argument& e) {
    throw ConfigError(who + "：正则表达式无效（" + e.what() + "）");
  }
  if (r.pattern->matches_empty()) throw ConfigError(who + "：正则表达式可以匹配空文本");
  if (r.pattern->matches_partial_characters())
    throw ConfigError(who + "：正则表达式含 \\C（单个字节），可能截断多字节字符，请改用 .");

  r.confidence = confidence_member(entry, who);
  r.mode = mode_member(entry, who);
  auto enabled = entry.find("enabled");
  // Only an absent key defaults to true; a present one, null included, is judged by is_truthy.
  r.enabled = enabled == entry.end() || is_truthy(*enabled);
  r.keep_prefix = count_member(entry, "keep_prefix", who);
  r.keep_suffix = count_member(entry, "keep_suffix", who);
  r.mask_char = mask_char_member(entry, who);
  const std::string* prefix = text_member(entry, "placeholder_prefix", who);
  // An empty prefix falls back to the id, as an absent one does.
  r.placeholder_prefix = prefix && !prefix->empty() ? *prefix : r.id;
  const std::string* replacement = text_member(entry, "replacement", who);
  // Only an absent or null replacement gets the default, e.g. "[REDACTED:EMP]" for id EMP; an
  // explicit empty text is kept.
  r.replacement = replacement ? *replacement : "[REDACTED:" + r.id + "]";
  return r;
}

}  // namespace

std::vector<CustomRule> read_custom_rules(const Json& cfg) {
  std::vector<CustomRule> rules;
  // A tree that is not an object, or has no custom_rules, yields no rules rather than an error.
  if (!cfg.is_object()) return rules;
  auto it = cfg.find("custom_rules");
  if (it == cfg.end() || it->is_null()) return rules;
  if (!it->is_array()) throw ConfigError("配置项 custom_rules 必须是列表");
  std::set<std::string> ids;
  for (std::size_t i = 0; i < it->size(); ++i) {
    CustomRule r = read_rule((*it)[i], i);
    // The duplicate check runs after read_rule, so a repeated id with other faults reports those
    // first.
    if (!ids.insert(r.id).second) throw ConfigError(rule_name(i, r.id) + "：id 重复");
    rules.push_back(std::move(r));
  }
  return rules;
}

std::string custom_replacement(const CustomRule& rule, std::string_view match,
                               const SaltedTokens* tokens) {
  switch (rule.mode) {
    case CustomMode::MASK:
      return mask_text_keep(match, rule.keep_prefix, rule.keep_suffix, rule.mask_char);
    case CustomMode::PLACEHOLDER:
      // This fault appears only when a match is replaced, so it is a runtime_error, not a
      // ConfigError.
      if (!tokens) throw std::runtime_error("配置项 salt 不是文本，无法生成占位符");
      return "[" + tokens->token(match, rule.placeholder_prefix) + "]";
    case CustomMode::FIXED:
      return rule.replacement;
  }
  return rule.replacement;  // unreachable: every mode is handled above
}

AllowList::AllowList(const Json& cfg) {
  if (!cfg.is_object()) return;
  auto it = cfg.find("allow_list");
  if (it == cfg.end() || it->is_null()) return;
  if (!it->is_object()) throw ConfigError("配置项 allow_list 必须是对象");
  auto texts = [&](const char* key) {
    std::vector<std::string> out;
    auto list = it->find(key);
    if (list == it->end() || list->is_null()) return out;
    if (!list->is_array())
      throw ConfigError(std::string("配置项 allow_list.") + key + " 必须是列表");
    for (const Json& v : *list) {
      if (!v.is_string())
        throw ConfigError(std::string("配置项 allow_list.") + key + " 的每一项都必须是文本");
      out.push_back(v.get<std::string>());
    }
    return out;
  };
  // Repeated values collapse into one entry of the set.
  for (std::string& v : texts("values")) values_.insert(std::move(v));
  // Patterns compile in list order; the first one refused stops the whole construction.
  for (const std::string& p : texts("patterns")) {
    try {
      patterns_.push_back(std::make_unique<UserPattern>(p));
    } catch (const std::invalid_argument& e) {
      throw ConfigError("允许列表的正则表达式 \"" + p + "\" 无效（" + e.what() + "）");
    }
  }
}

bool AllowList::allows(std::string_view text) const {
  // Values compare byte for byte with the whole matched text; the string copy is skipped when
  // there are no values.
  if (!values_.empty() && values_.count(std::string(text))) return true;
  for (const auto& p : patterns_)
    if (p->full_match(text)) return true;
  return false;
}

}  // namespace veilwright
