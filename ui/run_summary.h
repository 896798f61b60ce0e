// What the window says when a run ends: the status line and the final log
// lines, made from the run's return record (its "audit_record" counts and
// its "meta"). A pure function, so the texts are tested without a window.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "core/json.h"

namespace veilwright {

struct RunEndText {
  std::string status;
  std::vector<std::string> log_lines;  // without time stamps, in order
};

// The texts for the return record `record` of a run that wrote into
// `out_dir`. Counts absent from the record read as 0. Skipped and failed
// files are named on the status and the "扫描文件：" line when there are any;
// files whose copies still hold an item (deep runs only) on that line when
// there are any; a stopped run says how far it came.
RunEndText run_end_text(const Json& record, const std::string& out_dir);

// "命中分类：邮箱 120，手机号 45" from the record's "findings_by_rule": one
// entry per kind of item (the rules of one kind, as the secret rules, added
// up; a rule of its own making named by its id), most first; "" when the
// record has no such counts or they are all 0.
std::string findings_by_kind_line(const Json& record);

// "邮箱 120，手机号 45" from counts by rule id: one entry per kind of item as
// above, most first; "" when every count is 0.
std::string kinds_text(const std::map<std::string, std::int64_t>& per_rule);

// "，{r} 个/秒，剩余约 {t}" once `elapsed_s` reaches 3 seconds and some
// files are done, for the status line beside the count; "" before.
std::string progress_rate_text(std::int64_t done, std::int64_t total, double elapsed_s);

}  // namespace veilwright
