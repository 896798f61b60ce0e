// The shared-string table of a workbook: the texts that string cells refer
// to by index. Rich text is read as the concatenation of its runs; phonetic
// readings are left out, as a user does not see them in the cell.
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace veilwright {

class SharedStrings {
 public:
  SharedStrings() = default;
  // Reads the part. Throws XmlError for malformed XML.
  SharedStrings(std::string xml, std::string part_name);

  std::size_t size() const { return offsets_.empty() ? 0 : offsets_.size() - 1; }
  // Valid while this table lives. `index` must be below size().
  std::string_view text(std::size_t index) const {
    return std::string_view(pool_).substr(offsets_[index], offsets_[index + 1] - offsets_[index]);
  }
  const std::string& part_name() const { return part_name_; }

  // The part with every entry marked in `clear` emptied (so its text is no
  // longer in the file), every entry in `texts` given that plain text
  // (its runs' formatting and phonetic readings go with the old text), and
  // everything else byte for byte as read. Indexes do not move, so cells
  // elsewhere keep pointing at their strings.
  std::string with_entries_cleared(const std::vector<bool>& clear,
                                   const std::map<std::size_t, std::string>& texts = {}) const;

 private:
  std::string xml_;
  std::string part_name_;
  std::string pool_;
  std::vector<std::size_t> offsets_;                               // size() + 1 entries into pool_
  std::vector<std::pair<std::size_t, std::size_t>> entry_ranges_;  // <si> elements in xml_
};

}  // namespace veilwright
