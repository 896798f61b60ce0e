#include "core/config.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "core/big_integer.h"
#include "core/json_text.h"
#include "core/system_error.h"
#include "core/utf8.h"

namespace veilwright {

const std::set<std::string> TEXT_EXTS = {
    ".c",   ".cfg",  ".cpp", ".cs",    ".csv",  ".env", ".go",  ".h",    ".hpp",
    ".ini", ".java", ".js",  ".json",  ".kt",   ".log", ".md",  ".php",  ".py",
    ".rb",  ".rs",   ".sql", ".swift", ".toml", ".ts",  ".txt", ".yaml", ".yml"};

Json _default_column_rules() {
  Json rules = Json::array();
  rules.push_back(Json{{"enabled", true},
                       {"match_type", "header"},
                       {"match", "电话"},
                       {"kind", "phone"},
                       {"keep_prefix", 3},
                       {"keep_suffix", 0},
                       {"mask_char", "*"}});
  rules.push_back(Json{{"enabled", false},
                       {"match_type", "header"},
                       {"match", "地址"},
                       {"kind", "address"},
                       {"keep_prefix", 8},
                       {"keep_suffix", 0},
                       {"mask_char", "*"}});
  return rules;
}

Json _default_config() {
  std::set<std::string> all = TEXT_EXTS;
  for (std::string& e : default_document_extensions()) all.insert(std::move(e));
  Json include = Json::array();
  for (const auto& e : all) include.push_back(e);  // std::set sorts by bytes = code points

  Json cfg = Json::object();
  cfg["output_mode"] = "copy";
  cfg["include_exts"] = include;
  cfg["exclude_dirs"] =
      Json::array({".git", ".venv", "venv", "__pycache__", "node_modules", "dist", "build"});
  cfg["exclude_paths_contains"] = Json::array();
  cfg["max_file_mb"] = 20;
  cfg["salt"] = "PUT_YOUR_OWN_SECRET_SALT_VALUE1";
  cfg["redaction"] = Json{
      {"email", "mask"},          {"phone", "mask"},          {"ip", "placeholder"},
      {"id_like", "placeholder"}, {"secrets", "placeholder"}, {"password_assign", "placeholder"},
      {"phone_keep_prefix", 3},   {"phone_keep_suffix", 0},   {"phone_mask_char", "*"}};
  cfg["rules"] =
      Json{{"enable_email", true},   {"enable_phone", true},   {"enable_ip", true},
           {"enable_id_like", true}, {"enable_secrets", true}, {"enable_password_assign", true}};
  cfg["xlsx"] = Json{{"enable_column_rules", true},
                     {"column_rules_priority", true},
                     {"header_row", 1},
                     {"column_rules", _default_column_rules()}};
  return cfg;
}

Json merge_config(const Json& base, const Json& over) {
  Json out = base;
  for (auto it = over.begin(); it != over.end(); ++it) {
    auto existing = out.find(it.key());
    if (existing != out.end() && it->is_object() && existing->is_object()) {
      *existing = merge_config(*existing, *it);
    } else {
      out[it.key()] = *it;
    }
  }
  return out;
}

namespace {

std::string position_of(const std::string& text, std::size_t byte) {
  std::size_t line = 1, col = 1;
  for (std::size_t i = 0; i < byte && i < text.size(); ++i) {
    if (text[i] == '\n') {
      ++line;
      col = 1;
    } else if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
      ++col;
    }
  }
  return "第 " + std::to_string(line) + " 行第 " + std::to_string(col) + " 列";
}

constexpr std::size_t kMaxConfigDepth = 256;

// The reader's tree builder with two changes: a whole number past 64 bits is
// kept as its digits (core/big_integer.h) instead of as a double, and a fault
// is kept with its byte offset instead of thrown, so that a number too large
// for a double is placed at its own start like any other fault.
class ConfigSax : public nlohmann::detail::json_sax_dom_parser<Json> {
 public:
  using Base = nlohmann::detail::json_sax_dom_parser<Json>;
  explicit ConfigSax(Json& root) : Base(root, false) {}

  bool number_float(double value, const std::string& lexeme) {
    if (!is_wide_integer_lexeme(lexeme)) return Base::number_float(value, lexeme);
    Json digits = big_integer(lexeme);
    return Base::binary(digits.get_binary());
  }

  template <class Exception>
  bool parse_error(std::size_t position, const std::string& last_token, const Exception& ex) {
    // A syntax fault is reported at the character read last; a number the
    // reader could not hold, after the whole number was read.
    fault_byte = position > 0 ? position - 1 : 0;
    if (ex.id == 406 && position >= last_token.size()) fault_byte = position - last_token.size();
    return Base::parse_error(position, last_token, ex);
  }

  std::size_t fault_byte = 0;
};

}  // namespace

Json config_from_text(const std::string& data, const std::string& name) {
  if (!is_valid_utf8(data)) throw ConfigError("配置文件 " + name + " 不是有效的 UTF-8 文本");
  if (data.rfind("\xEF\xBB\xBF", 0) == 0)
    throw ConfigError(
        "配置文件 " + name +
        " 不是有效的 JSON：第 1 行第 1 列有字节顺序标记（BOM），请以无 BOM 的 UTF-8 保存");

  if (json_text_nesting_depth(data) > kMaxConfigDepth)
    throw ConfigError("配置文件 " + name + " 嵌套层级过深（超过 " +
                      std::to_string(kMaxConfigDepth) + " 层）");
  Json parsed;
  ConfigSax sax(parsed);
  // The reader's own text is English and names its internals; the line and
  // column are what the user needs to find the fault.
  if (!Json::sax_parse(data, &sax) || sax.is_errored())
    throw ConfigError("配置文件不是有效的 JSON：" + position_of(data, sax.fault_byte));
  if (!parsed.is_object())
    throw ConfigError("配置文件 " + name + " 的顶层必须是 JSON 对象，实际是 " +
                      std::string(parsed.type_name()));

  Json cfg = merge_config(_default_config(), parsed);
  Json& xlsx = cfg["xlsx"];
  if (!xlsx.is_object())
    throw ConfigError("配置项 xlsx 必须是对象，实际是 " + std::string(xlsx.type_name()));
  if (!xlsx.contains("column_rules") || !xlsx["column_rules"].is_array())
    xlsx["column_rules"] = _default_column_rules();
  return cfg;
}

}  // namespace veilwright
