// Labelled fields of Chinese documents: the value after a label and a colon
// ("姓名：张三", "住址: 浙江省杭州市…"), bounded per kind, and the masked forms
// their detectors write.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "engine/cn_labels.h"

namespace veilwright {

struct LabeledValue {
  std::size_t begin;  // bytes of the value, label and colon excluded
  std::size_t end;
  LabelKind kind;
};

// Every labelled value of `text` (valid UTF-8), in text order. A value
// starts after the colon and the blanks that follow it and ends at the line
// end, a blank, a clause mark (，；。) or the next labelled field; a value
// that breaks its kind's bounds (length, characters, an address without a
// place word) is left out whole rather than cut. Labels of kind PHONE give
// nothing here: the phone detector finds the number itself.
void scan_labeled_values(const LabelTable& labels, std::string_view text,
                         std::vector<LabeledValue>& out);

// The same bounds for one value alone, as a table cell holds it (the cell
// after a label cell): the trimmed value when it fits `kind`, else empty.
std::string_view labeled_cell_value(std::string_view cell, LabelKind kind);

// "张三" -> "张*", "欧阳娜娜" -> "欧***": the first character kept, every
// other one masked.
std::string mask_person_name(std::string_view name);

// The province and city of an address kept, the rest masked character by
// character: "浙江省杭州市西湖区文三路 9 号" -> "浙江省杭州市*********…";
// a municipality keeps its own name ("北京市******"). An address whose
// region is not recognised is masked whole.
std::string mask_address(std::string_view address);

}  // namespace veilwright
