/*
 * Holds the table of label texts and kinds that the field scanners consult. The constructor copies
 * the built-in rows and optionally adds configured ones, where a configured label displaces a
 * built-in of the same text. It then sorts the rows longest first, so the first hit of ending_at
 * is the longest label. ending_at and for_header match backwards from a given end, allow spaces
 * inside a label and match any suffix of longer text. field_starts_at matches forward on exact
 * bytes and requires a colon after optional blanks.
 */
#include "engine/cn_labels.h"

#include <algorithm>

#include "core/config.h"
#include "core/utf8.h"
#include "engine/scan_util.h"

namespace veilwright {

namespace {

// Bound in code points on a configured label, applied after trimming; built-in rows are not
// checked against it.
constexpr std::size_t kMaxLabelChars = 16;

// Suffixes match too ("客户姓名" ends with "姓名"), so a row covers every
// label that ends with it; rows are the common endings of forms, contracts,
// case files and customer lists.
const LabelEntry kBuiltIn[] = {
    {"姓名", LabelKind::NAME},
    {"联系人", LabelKind::NAME},
    {"法定代表人", LabelKind::NAME},
    {"法人代表", LabelKind::NAME},
    {"收件人", LabelKind::NAME},
    {"收货人", LabelKind::NAME},
    {"寄件人", LabelKind::NAME},
    {"申请人", LabelKind::NAME},
    {"委托人", LabelKind::NAME},
    {"出租人", LabelKind::NAME},
    {"承租人", LabelKind::NAME},
    {"买受人", LabelKind::NAME},
    {"出卖人", LabelKind::NAME},
    {"受托人", LabelKind::NAME},
    {"代理人", LabelKind::NAME},
    {"经办人", LabelKind::NAME},
    {"负责人", LabelKind::NAME},
    {"监护人", LabelKind::NAME},
    {"担保人", LabelKind::NAME},
    {"借款人", LabelKind::NAME},
    {"出借人", LabelKind::NAME},
    {"当事人", LabelKind::NAME},
    {"持卡人", LabelKind::NAME},
    {"开户名", LabelKind::NAME},
    {"户名", LabelKind::NAME},
    {"户主", LabelKind::NAME},
    {"配偶", LabelKind::NAME},
    {"住址", LabelKind::ADDRESS},
    {"地址", LabelKind::ADDRESS},
    {"户籍地址", LabelKind::ADDRESS},
    {"家庭住址", LabelKind::ADDRESS},
    {"住所", LabelKind::ADDRESS},
    {"住所地", LabelKind::ADDRESS},
    {"居住地", LabelKind::ADDRESS},
    {"户籍所在地", LabelKind::ADDRESS},
    {"工作单位", LabelKind::ORGANIZATION},
    {"单位名称", LabelKind::ORGANIZATION},
    {"公司名称", LabelKind::ORGANIZATION},
    {"所在单位", LabelKind::ORGANIZATION},
    {"就职单位", LabelKind::ORGANIZATION},
    {"任职单位", LabelKind::ORGANIZATION},
    {"用人单位", LabelKind::ORGANIZATION},
    {"开户行", LabelKind::ORGANIZATION},
    {"开户银行", LabelKind::ORGANIZATION},
    {"毕业院校", LabelKind::ORGANIZATION},
    {"护照号", LabelKind::NUMBER},
    {"护照号码", LabelKind::NUMBER},
    {"车牌号", LabelKind::NUMBER},
    {"车牌号码", LabelKind::NUMBER},
    {"证件号", LabelKind::NUMBER},
    {"证件号码", LabelKind::NUMBER},
    {"通行证号", LabelKind::NUMBER},
    {"通行证号码", LabelKind::NUMBER},
    {"身份证号", LabelKind::NUMBER},
    {"身份证号码", LabelKind::NUMBER},
    {"社保号", LabelKind::NUMBER},
    {"社保卡号", LabelKind::NUMBER},
    {"工号", LabelKind::NUMBER},
    {"员工编号", LabelKind::NUMBER},
    {"手机", LabelKind::PHONE},
    {"手机号", LabelKind::PHONE},
    {"手机号码", LabelKind::PHONE},
    {"电话", LabelKind::PHONE},
    {"联系电话", LabelKind::PHONE},
    {"电话号码", LabelKind::PHONE},
    {"联系方式", LabelKind::PHONE},
    {"性别", LabelKind::OTHER},
    {"年龄", LabelKind::OTHER},
    {"民族", LabelKind::OTHER},
    {"国籍", LabelKind::OTHER},
    {"籍贯", LabelKind::OTHER},
    {"出生日期", LabelKind::OTHER},
    {"出生年月", LabelKind::OTHER},
    {"日期", LabelKind::OTHER},
    {"时间", LabelKind::OTHER},
    {"职务", LabelKind::OTHER},
    {"职位", LabelKind::OTHER},
    {"职业", LabelKind::OTHER},
    {"部门", LabelKind::OTHER},
    {"学历", LabelKind::OTHER},
    {"专业", LabelKind::OTHER},
    {"邮编", LabelKind::OTHER},
    {"邮政编码", LabelKind::OTHER},
    {"邮箱", LabelKind::OTHER},
    {"备注", LabelKind::OTHER},
    {"婚姻状况", LabelKind::OTHER},
    {"政治面貌", LabelKind::OTHER},
    {"关系", LabelKind::OTHER},
    {"金额", LabelKind::OTHER},
    {"编号", LabelKind::OTHER},
    {"签名", LabelKind::OTHER},
    {"签字", LabelKind::OTHER},
};

struct KindName {
  const char* name;
  LabelKind kind;
};
// The six kind names accepted in configuration, the same ones the ConfigError message lists.
const KindName kKindNames[] = {{"person_name", LabelKind::NAME},
                               {"address", LabelKind::ADDRESS},
                               {"organization", LabelKind::ORGANIZATION},
                               {"number", LabelKind::NUMBER},
                               {"phone", LabelKind::PHONE},
                               {"other", LabelKind::OTHER}};

// Matches `label` backwards so that it ends at byte `end`, skipping form
// blanks between (not before) its characters; returns its first byte or
// kNotFound.
std::size_t match_backwards(std::string_view text, std::size_t end, std::string_view label) {
  // Walks label and text backwards one code point at a time and returns the text byte where the
  // label's first character starts.
  std::size_t li = label.size(), ti = end;
  bool first = true;
  while (li > 0) {
    std::size_t lstart = 0;
    char32_t want = prev_codepoint(label, li, &lstart);
    if (ti == 0) return kNotFound;
    std::size_t tstart = 0;
    char32_t got = prev_codepoint(text, ti, &tstart);
    // Blanks are skipped only after the label's last character has matched, so the label must end
    // right at `end`. Space and ideographic space are skipped, but a tab is not: "姓  名" with end
    // after 名 matches 姓名 and returns the offset of 姓.
    if (!first) {
      while (is_form_blank(got) && got != U'\t') {
        ti = tstart;
        if (ti == 0) return kNotFound;
        got = prev_codepoint(text, ti, &tstart);
      }
    }
    if (got != want) return kNotFound;
    ti = tstart;
    li = lstart;
    first = false;
  }
  // Nothing before the label's first character is checked, so "客户姓名" matches 姓名.
  return ti;
}

}  // namespace

bool is_form_blank(char32_t c) { return c == U' ' || c == U'\t' || c == U'\u3000'; }

bool label_kind_from_name(std::string_view name, LabelKind& kind) {
  // On no match, `kind` is left untouched.
  for (const KindName& k : kKindNames)
    if (name == k.name) {
      kind = k.kind;
      return true;
    }
  return false;
}

LabelTable::LabelTable() {
  entries_.assign(std::begin(kBuiltIn), std::end(kBuiltIn));
  sort();
}

LabelTable::LabelTable(const Json& cfg) : LabelTable() {
  // A non-object config, a missing or non-object rules, or a null labeled_fields keeps the
  // built-ins. Only a present, non-null, non-object value is an error.
  if (!cfg.is_object()) return;
  auto rules = cfg.find("rules");
  if (rules == cfg.end() || !rules->is_object()) return;
  auto extra = rules->find("labeled_fields");
  if (extra == rules->end() || extra->is_null()) return;
  if (!extra->is_object())
    throw ConfigError("配置项 rules.labeled_fields 必须是映射（标签 → 类别）");
  for (auto it = extra->begin(); it != extra->end(); ++it) {
    // Keys are trimmed before use, so keys that trim to the same text leave one entry, the one
    // iterated last. Messages quote the untrimmed key.
    std::string label(trim_unicode_space(it.key()));
    const std::string who = "rules.labeled_fields 中的标签 \"" + it.key() + "\"";
    if (label.empty() || codepoint_count(label) > kMaxLabelChars)
      throw ConfigError(who + "：标签不能为空，也不能超过 " + std::to_string(kMaxLabelChars) +
                        " 个字符");
    LabelKind kind;
    if (!it->is_string() || !label_kind_from_name(it->get_ref<const std::string&>(), kind))
      throw ConfigError(
          who + "：类别必须是 person_name、address、organization、number、phone 或 other 之一");
    // A configured label replaces a built-in one of the same text.
    std::erase_if(entries_, [&](const LabelEntry& e) { return e.text == label; });
    entries_.push_back({label, kind});
  }
  // Sorted once, after all additions and removals.
  sort();
}

void LabelTable::sort() {
  // Stable and by byte length, so all-Han labels order by character count and equal lengths keep
  // built-in then configured order. "员工编号" (NUMBER) is therefore tried before "编号" (OTHER).
  std::stable_sort(entries_.begin(), entries_.end(), [](const LabelEntry& a, const LabelEntry& b) {
    return a.text.size() > b.text.size();
  });
}

const LabelEntry* LabelTable::ending_at(std::string_view text, std::size_t end,
                                        std::size_t* begin) const {
  for (const LabelEntry& e : entries_) {
    std::size_t b = match_backwards(text, end, e.text);
    if (b != kNotFound) {
      if (begin) *begin = b;
      return &e;
    }
  }
  return nullptr;
}

bool LabelTable::field_starts_at(std::string_view text, std::size_t at) const {
  for (const LabelEntry& e : entries_) {
    // Exact bytes from `at`, with no blanks inside the label, unlike ending_at. After it only form
    // blanks may precede the colon: "性别 ：" counts, "性别男" does not.
    if (text.substr(at, e.text.size()) != e.text) continue;
    std::size_t i = at + e.text.size(), next = i;
    while (i < text.size()) {
      char32_t c = decode_at(text, i, next);
      if (is_label_colon(c)) return true;
      if (!is_form_blank(c)) break;
      i = next;
    }
  }
  return false;
}

const LabelEntry* LabelTable::for_header(std::string_view header, bool any_kind) const {
  std::string_view h = trim_unicode_space(header);
  while (!h.empty()) {
    std::size_t start = 0;
    // Strips any number of trailing colons, trimming blanks each time, so "姓名 ： " becomes "姓名".
    if (!is_label_colon(prev_codepoint(h, h.size(), &start))) break;
    h = trim_unicode_space(h.substr(0, start));
  }
  if (h.empty()) return nullptr;
  const LabelEntry* e = ending_at(h, h.size(), nullptr);
  // The match may be a suffix of the header, so "客户姓名" yields 姓名.
  return e && (any_kind || e->kind != LabelKind::OTHER) ? e : nullptr;
}

}  // namespace veilwright
