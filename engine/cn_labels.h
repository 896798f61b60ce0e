// Labels of Chinese forms: the words that announce a personal item (姓名,
// 住址, 工作单位, 护照号 …) and the kind of item each announces. The table is
// data: the built-in rows below, extended per run by `rules.labeled_fields`
// (a map from label to kind). The labelled-field detectors and the
// workbook header columns both read it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"

namespace veilwright {

enum class LabelKind {
  NAME,          // a person's name, 2 to 6 characters
  ADDRESS,       // a postal address, at most 60 characters
  ORGANIZATION,  // an employer, bank branch or school, at most 40 characters
  NUMBER,        // a document number (passport, plate, staff number)
  PHONE,         // a telephone column; in running text PHONE finds the number itself
  OTHER,  // a field that is not redacted (性别, 出生日期 …): it only ends the value before it
};

struct LabelEntry {
  std::string text;
  LabelKind kind;
};

class LabelTable {
 public:
  // The built-in labels.
  LabelTable();
  // The built-in labels plus `rules.labeled_fields` of `cfg` when present.
  // Throws ConfigError when that value is not a map, a label is empty or
  // longer than 16 characters, or a kind is not one of person_name,
  // address, organization, number, phone, other.
  explicit LabelTable(const Json& cfg);

  // The longest label that ends at byte `end` of `text`, blanks between its
  // characters allowed (forms write "姓  名"); `begin` receives where it
  // starts. nullptr when none ends there.
  const LabelEntry* ending_at(std::string_view text, std::size_t end, std::size_t* begin) const;

  // Whether a label followed by optional blanks and a colon starts at byte
  // `at`: a value stops before the next labelled field.
  bool field_starts_at(std::string_view text, std::size_t at) const;

  // The label a workbook header names: the header, trimmed and without a
  // trailing colon, ends with a label not of kind OTHER. nullptr otherwise.
  // With `any_kind`, labels of kind OTHER count too.
  const LabelEntry* for_header(std::string_view header, bool any_kind = false) const;

 private:
  std::vector<LabelEntry> entries_;  // longest first
  void sort();
};

// The kind a configuration names ("person_name", …), or false.
bool label_kind_from_name(std::string_view name, LabelKind& kind);

// Blanks a form may put between label characters or around a colon: space,
// tab and the ideographic space.
bool is_form_blank(char32_t c);

// ':' or the full-width '：'.
inline bool is_label_colon(char32_t c) { return c == U':' || c == U'\uFF1A'; }

}  // namespace veilwright
