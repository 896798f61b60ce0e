// Digit clusters: the only places where PHONE, IPV4 and ID_LIKE can match.
//
// Inside a match of any of the three, at most two non-digit characters stand
// in a row ("+86 (10) 1234" has ") " between digit groups), and a match starts
// at most one character ("+" or "(") before its first digit and ends with a
// digit. So a cluster (digits joined by gaps of at most two other
// characters) holds every match that touches it, and searching each cluster
// on its own finds exactly the matches a search of the whole text finds.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

namespace veilwright {

struct DigitCluster {
  std::size_t search_begin;  // one character before the first digit, if any
  std::size_t subject_end;   // three characters after the last digit, or the text end
  int digits;                // decimal digits in the cluster
  int dots;                  // "." between its first and last digit
};

// Whether `lead` can be the first byte of a non-ASCII decimal digit (false
// for every ASCII byte and every continuation byte).
bool may_start_decimal_digit(unsigned char lead);

// Whether every lead byte of a non-ASCII digit is 0xD9 or above and outside
// 0xE2..0xE9 (so that a vector filter on those ranges finds every digit).
bool digit_leads_in_vector_filter();

// Byte offset of the next Unicode decimal digit at or after `pos`, or npos.
std::size_t find_decimal_digit(std::string_view s, std::size_t pos);

// Every cluster of valid UTF-8 `s` with at least `min_digits` digits, in
// text order. (No detector matches fewer than four digits, and most numbers
// in prose are shorter, so the list stays small.)
void find_digit_clusters(std::string_view s, int min_digits, std::vector<DigitCluster>& out);

}  // namespace veilwright
