// Hand-written scanners for the detectors whose expressions would backtrack
// over long runs of text. Each gives exactly the matches that its expression
// (pattern_sources.h) gives when all matches are found by one scan from the
// start that resumes at the end of each match, but in time proportional to
// the text: the work an expression would repeat for every start position
// inside one run of characters is done once per run.
//
// All take valid UTF-8 and append byte spans in text order.
#pragma once

#include <string_view>
#include <vector>

#include "engine/detectors.h"

namespace veilwright {

void scan_email(std::string_view text, std::vector<RawMatch>& out);
void scan_aws_access_key(std::string_view text, std::vector<RawMatch>& out);
void scan_jwt(std::string_view text, std::vector<RawMatch>& out);
void scan_api_key(std::string_view text, std::vector<RawMatch>& out);
void scan_private_key_block(std::string_view text, std::vector<RawMatch>& out);
void scan_password_assign(std::string_view text, std::vector<RawMatch>& out);

// The checksum-validated detectors (cn_scanners.cpp). They look only inside
// the context's digit clusters. `today` is the current date as YYYYMMDD.
void scan_cn_resident_id(ScanContext& ctx, bool old_form, int today, std::vector<RawMatch>& out);
void scan_cn_uscc(ScanContext& ctx, std::vector<RawMatch>& out);
void scan_bank_card(ScanContext& ctx, std::vector<RawMatch>& out);

// Chinese number forms without a checksum (cn_number_forms.cpp). Passports
// and travel permits count only after a keyword (护照, 通行证 …) in the 16
// characters before them on the same line.
void scan_cn_landline(std::string_view text, std::vector<RawMatch>& out);
void scan_cn_service_number(std::string_view text, std::vector<RawMatch>& out);
void scan_cn_passport(std::string_view text, std::vector<RawMatch>& out);
void scan_cn_travel_permit(std::string_view text, std::vector<RawMatch>& out);
void scan_cn_plate(std::string_view text, std::vector<RawMatch>& out);

}  // namespace veilwright
