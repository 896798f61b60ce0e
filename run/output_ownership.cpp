#include "run/output_ownership.h"

#include <cerrno>
#include <optional>
#include <string_view>

#include "core/json.h"
#include "core/platform/files.h"
#include "core/system_error.h"
#include "run/scan.h"

namespace veilwright {

namespace {

constexpr std::size_t kHeadLimit = 4096;

// The file's bytes, at most `limit` of them; nullopt when it does not exist.
// Throws OutputFolderError when it cannot be read or is no regular file.
std::optional<std::string> read_existing(const OutputDir& dir, const char* name,
                                         std::size_t limit) {
  const std::string shown = dir.path() + "/" + name;
  int raw = platform::open_file_at(dir.fd(), name, platform::OpenMode{});
  if (raw < 0) {
    if (errno == ENOENT) return std::nullopt;
    if (errno == ELOOP)
      throw OutputFolderError("输出目录中的 " + shown + " 是符号链接，已拒绝写入");
    throw OutputFolderError("无法检查输出目录中的 " + shown + "：" + system_error_zh(errno));
  }
  UniqueFd fd(raw);
  platform::FileStatus st;
  if (!platform::status_of(fd.get(), st) || st.kind != platform::FileKind::regular)
    throw OutputFolderError("输出目录中的 " + shown + " 不是普通文件，已拒绝写入");
  std::string data;
  char buf[65536];
  while (data.size() < limit) {
    const std::int64_t n = platform::read_some(fd.get(), buf, sizeof buf);
    if (n < 0)
      throw OutputFolderError("无法检查输出目录中的 " + shown + "：" + system_error_zh(errno));
    if (n == 0) break;
    data.append(buf, static_cast<std::size_t>(n));
  }
  return data;
}

std::string_view strip_cr(std::string_view line) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

// Our writer puts the tool's name first: the head tells, so that a re-run
// over the records of a dense run does not parse them all for this check.
bool results_are_ours(const std::string& head) {
  std::string compact;
  for (char c : head)
    if (c != '\r' && c != '\n' && c != ' ') compact += c;
  return compact.rfind(std::string("{\"meta\":{\"tool_name\":\"") + TOOL_NAME + "\"", 0) == 0;
}

bool report_is_ours(const std::string& head) {
  return head.find(std::string("<title>") + TOOL_NAME + " 报告</title>") != std::string::npos;
}

// Every line is one of our audit records, or one cut short (it begins like
// our records and an earlier failure tore it).
bool audit_is_ours(const std::string& data) {
  const std::string torn = "{\"ts\": \"";
  std::size_t i = 0;
  while (i < data.size()) {
    std::size_t nl = data.find('\n', i);
    if (nl == std::string::npos) nl = data.size();
    std::string_view line = strip_cr(std::string_view(data).substr(i, nl - i));
    i = nl + 1;
    if (line.empty()) continue;
    Json rec = Json::parse(line, nullptr, false);
    if (!rec.is_discarded()) {
      if (!rec.is_object()) return false;
      auto tool = rec.find("tool");
      if (tool == rec.end() || !tool->is_string() || tool->get<std::string>() != TOOL_NAME)
        return false;
    } else if (line.substr(0, torn.size()) != torn) {
      return false;
    }
  }
  return true;
}

void refuse(const OutputDir& dir, const char* name) {
  throw OutputFolderError("输出目录中已有不是本工具生成的 " + std::string(name) +
                          "，为免覆盖已停止：" + dir.path() + "/" + name);
}

}  // namespace

void check_run_records_are_ours(const OutputDir& dir) {
  auto results = read_existing(dir, "results.json", kHeadLimit);
  if (results && !results->empty() && !results_are_ours(*results)) refuse(dir, "results.json");
  auto report = read_existing(dir, "report.html", 4096);
  if (report && !report->empty() && !report_is_ours(*report)) refuse(dir, "report.html");
  auto audit = read_existing(dir, "audit.log", static_cast<std::size_t>(-1));
  if (audit && !audit->empty() && !audit_is_ours(*audit)) refuse(dir, "audit.log");
}

}  // namespace veilwright
