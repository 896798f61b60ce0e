// Column rules: masking of whole cell values in chosen spreadsheet columns,
// chosen by column letters or by the text of the column's header cell.
// A rule is a JSON object in the list "column_rules" under "xlsx" of the
// configuration; the window's rule editor makes records of the same form.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "engine/cn_labels.h"

namespace veilwright {

// One column rule, the same record in the configuration, in the window's
// rule list and in the handler. Every constructor below normalises it, so
// two rules that act alike compare equal and write the same JSON.
struct ColumnRule {
  bool enabled = true;
  std::string match_type = "header";  // trimmed, lower case; "letter" or anything else
  std::string match;                  // trimmed; upper case for "letter"
  std::string kind = "text";          // trimmed, lower case; "phone" masks digits
  std::int64_t keep_prefix = 0;       // at least 0
  std::int64_t keep_suffix = 0;       // at least 0
  std::string mask_char = "*";        // one character

  // The rule with its fields normalised: match type and kind trimmed and
  // lower-cased, match trimmed (and upper-cased for column letters),
  // negative counts raised to 0, the mask cut to its first character and
  // "*" when empty (a blank stays a blank).
  static ColumnRule make(bool enabled, std::string_view match_type, std::string_view match,
                         std::string_view kind, std::int64_t keep_prefix, std::int64_t keep_suffix,
                         std::string_view mask_char);
  // Reads a rule object; absent fields take the defaults above. Counts that
  // are null, false, 0 or empty read as 0, true as 1, fractions are cut
  // toward zero and texts holding a whole number are accepted; anything
  // else throws std::runtime_error. An empty, null, false or 0 mask
  // character reads as "*", any other as the first character of its text.
  static ColumnRule from_json(const Json& obj);
  // The object with the seven fields in this order.
  Json to_json() const;

  bool operator==(const ColumnRule&) const = default;
};

// The rules' objects in list order.
Json column_rules_to_json(const std::vector<ColumnRule>& rules);

// A rule in a rule map: the configuration's object, read the first time it
// masks a cell, so that a rule with unusable counts fails a workbook only
// where it applies.
class ColumnRuleRef {
 public:
  explicit ColumnRuleRef(const Json* obj) : obj_(obj) {}
  const ColumnRule& rule() const;

 private:
  const Json* obj_;
  mutable std::optional<ColumnRule> rule_;
};

// With rules.enable_cn_header_columns: a column whose header ends with a
// label of the label table (姓名, 地址, 工作单位, 手机号 …) is masked as if a
// rule of the label's kind named it; rules of the list win.
struct CnHeaderRules {
  LabelTable labels;
  std::vector<ColumnRuleRef> by_kind;  // indexed by LabelKind
};

struct XlsxColumnRuleMaps {
  std::map<std::string, ColumnRuleRef> letter;  // by upper-cased column letters
  std::map<std::string, ColumnRuleRef> header;  // by header text, case kept
  std::optional<CnHeaderRules> cn_headers;      // set when the switch is on
};

// Sets maps.cn_headers when `rules.enable_cn_header_columns` of `cfg` is on.
// Throws ConfigError for a faulty rules.labeled_fields.
void _add_cn_header_rules(XlsxColumnRuleMaps& maps, const Json& cfg);

// "" for an empty cell; otherwise the value's text trimmed of white space.
std::string _normalize_header(std::string_view value_text);

// The two rule maps from "column_rules" of the `xlsx` settings, in list
// order: entries that are not objects, disabled rules and rules whose
// trimmed match is empty are skipped; a later rule replaces an earlier one
// with the same key in the same map. They refer into `xlsx_settings`, which
// must outlive them. The maps are the same for every sheet.
XlsxColumnRuleMaps _build_xlsx_column_rule_maps(const Json& xlsx_settings);

// `text` masked by `rule`: digits only for the kind "phone", the part after
// province and city for "cn_address", characters otherwise, keeping the
// rule's prefix and suffix counts.
std::string _mask_by_column_rule(std::string_view text, const ColumnRule& rule);

}  // namespace veilwright
