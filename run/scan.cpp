#include "run/scan.h"

#include <sys/stat.h>

#include <set>
#include <stdexcept>
#include <utility>

#include "core/config.h"
#include "core/hashing.h"
#include "core/json_text.h"
#include "core/path_rules.h"
#include "core/paths.h"
#include "core/records.h"
#include "core/text_file.h"
#include "core/utf8.h"
#include "core/values.h"
#include "engine/rule_engine.h"
#include "handlers/discovery.h"
#include "handlers/docx.h"
#include "handlers/pdf.h"
#include "handlers/xlsx.h"
#include "run/codecs.h"
#include "run/output_layout.h"
#include "run/report.h"
#include "run/run_records.h"
#include "run/sarif.h"

namespace veilwright {

namespace {

using FileId = std::pair<dev_t, ino_t>;

// The files of the run by identity, so that no copy is ever written over one
// of them (through the mirror layout, links or an output folder inside the
// inputs).
std::set<FileId> identities_of(const std::vector<std::string>& files) {
  std::set<FileId> ids;
  for (const auto& f : files) {
    struct stat st {};
    if (::stat(f.c_str(), &st) == 0) ids.insert({st.st_dev, st.st_ino});
  }
  return ids;
}

bool is_run_input(const std::string& path, const std::set<FileId>& ids) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && ids.count({st.st_dev, st.st_ino}) > 0;
}

std::int64_t file_size_or_minus_one(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return -1;
  return static_cast<std::int64_t>(st.st_size);
}

// The text branch: decode, detect, redact, write the copy.
std::vector<Finding> process_text(const std::string& bytes_in, const std::string& out_path,
                                  const RuleEngine& engine, bool dry_run) {
  DecodedText decoded = decode_text_bytes(bytes_in);
  auto detections = engine.detect(decoded.text);
  auto [redacted, findings] = engine.apply_redaction(decoded.text, detections);
  if (!dry_run) write_text_file(out_path, redacted);
  return std::move(findings);
}

struct Settings {
  std::string mode;
  std::int64_t max_mb;
};

Settings read_settings(const Json& cfg) {
  Settings s;
  auto mode = cfg.find("output_mode");
  s.mode = mode != cfg.end() && mode->is_string() ? mode->get<std::string>() : "copy";
  auto mb = cfg.find("max_file_mb");
  s.max_mb = mb == cfg.end() ? 20 : whole_number_value(*mb, "max_file_mb");
  return s;
}

Json build_meta(const std::string& root, const std::string& out_dir, const std::string& hash,
                bool dry_run, std::size_t files, const Json& cfg) {
  bool rules_enabled = true;
  std::int64_t rules_count = 0;
  auto xlsx = cfg.find("xlsx");
  if (xlsx != cfg.end() && xlsx->is_object()) {
    auto en = xlsx->find("enable_column_rules");
    if (en != xlsx->end()) rules_enabled = is_truthy(*en);
    auto rules = xlsx->find("column_rules");
    if (rules != xlsx->end() && rules->is_array())
      rules_count = static_cast<std::int64_t>(rules->size());
  }
  Json meta = Json::object();
  meta["tool_name"] = TOOL_NAME;
  meta["tool_version"] = TOOL_VERSION;
  meta["generated_at"] = utc_iso_now();
  meta["input_root"] = sanitize_utf8(root);
  meta["output_dir"] = sanitize_utf8(out_dir);
  meta["config_hash"] = hash;
  meta["dry_run"] = dry_run;
  meta["files_discovered"] = static_cast<std::int64_t>(files);
  meta["xlsx_column_rules_enabled"] = rules_enabled;
  meta["xlsx_column_rules_count"] = rules_count;
  return meta;
}

class FileChain {
 public:
  FileChain(const std::string& root, const std::string& out_dir, const Json& cfg,
            const RuleEngine& engine, const Settings& settings, bool dry_run,
            std::set<FileId> inputs, const LogCallback& log_cb)
      : root_(root),
        out_dir_(out_dir),
        cfg_(cfg),
        engine_(engine),
        settings_(settings),
        dry_run_(dry_run),
        inputs_(std::move(inputs)),
        exclusions_(lowered_exclusions(cfg)),
        log_(log_cb) {}

  FileResult run(const std::string& path) {
    FileResult r;
    r.path = sanitize_utf8(path);
    const std::string native_rel = relpath_safe(path, root_);
    std::string rel = native_rel;
    for (char& c : rel)
      if (c == '\\') c = '/';
    r.relpath = sanitize_utf8(rel);
    const std::int64_t size = file_size_or_minus_one(path);
    r.size_bytes = std::max<std::int64_t>(0, size);
    const std::string ext = path_extension(path);

    if (excluded_by(path, exclusions_)) return skipped(std::move(r), "路径被排除");
    if (size_is_too_big(size, settings_.max_mb))
      return skipped(std::move(r), "文件过大（>" + std::to_string(settings_.max_mb) + "MB）");

    const bool is_text = TEXT_EXTS.count(ext) > 0;
    std::string text_bytes;
    try {
      if (is_text) {
        // Text files are read whole anyway: hash the same bytes instead of
        // reading the file twice.
        text_bytes = read_file_bytes(path);
        r.file_hash = sha256_bytes(text_bytes);
      } else {
        r.file_hash = sha256_file(path);
      }
    } catch (const std::exception& e) {
      r.status = "error";
      r.reason = "哈希失败：" + std::string(e.what());
      return r;
    }

    const bool is_pdf = ext == ".pdf";
    if (!is_text && ext != ".docx" && ext != ".xlsx" && !is_pdf)
      return skipped(std::move(r), "类型不支持");

    const std::string out_rel = is_pdf ? native_rel + ".txt" : native_rel;
    const std::string out_path = build_output_path(out_dir_, out_rel, settings_.mode);
    try {
      if (!dry_run_) guard_output_path(out_rel, out_path);
      std::vector<Finding> findings;
      if (is_text) {
        findings = process_text(text_bytes, out_path, engine_, dry_run_);
      } else {
        HandlerResult h = ext == ".docx" ? process_docx(path, out_path, engine_, dry_run_,
                                                        package_limits_for(settings_.max_mb))
                          : is_pdf       ? process_pdf(path, out_path, engine_, dry_run_)
                                         : process_xlsx(path, out_path, engine_, cfg_, dry_run_);
        if (!h.error.empty()) throw std::runtime_error(h.error);
        findings = std::move(h.findings);
      }
      r.status = "scanned";
      r.findings_count = static_cast<std::int64_t>(findings.size());
      r.findings = std::move(findings);
      if (!dry_run_)
        r.redacted_relpath =
            sanitize_utf8(output_relpath(is_pdf ? rel + ".txt" : rel, settings_.mode));
      if (log_) log_("    完成，命中 " + std::to_string(r.findings_count) + " 项");
    } catch (const std::exception& e) {
      fail(r, sanitize_utf8(e.what()));
    } catch (...) {
      fail(r, "未知错误");
    }
    return r;
  }

 private:
  static FileResult skipped(FileResult r, std::string reason) {
    r.status = "skipped";
    r.reason = std::move(reason);
    return r;
  }

  void fail(FileResult& r, const std::string& message) {
    r.status = "error";
    r.reason = message;
    r.findings.clear();
    r.findings_count = 0;
    r.redacted_relpath.reset();
    if (log_) log_("    错误：" + message);
  }

  // A copy must land below the output folder and never on a file of the run.
  void guard_output_path(const std::string& out_rel, const std::string& out_path) const {
    if (!is_contained_relpath(out_rel))
      throw std::runtime_error("输出路径会超出输出目录，已拒绝写入");
    if (is_run_input(out_path, inputs_))
      throw std::runtime_error("输出路径与输入文件相同，已拒绝覆盖原文件");
  }

  const std::string& root_;
  const std::string& out_dir_;
  const Json& cfg_;
  const RuleEngine& engine_;
  const Settings& settings_;
  const bool dry_run_;
  const std::set<FileId> inputs_;
  const std::vector<std::string> exclusions_;
  const LogCallback& log_;
};

}  // namespace

Json scan_and_redact(const std::vector<std::string>& inputs, const std::string& out_dir,
                     const Json& cfg, bool dry_run, ProgressCallback progress_cb,
                     LogCallback log_cb, const RunOptions& options) {
  auto [files, root] = gather_files(inputs, cfg);
  ensure_dir(out_dir);
  const std::string hash = config_hash(cfg);
  RuleEngine engine(cfg, EngineOptions{.item_fingerprints = !options.sarif_path.empty()});
  const Settings settings = read_settings(cfg);

  if (!options.sarif_path.empty() && is_run_input(options.sarif_path, identities_of(files)))
    throw std::runtime_error("SARIF 输出路径与输入文件相同，已拒绝覆盖原文件");

  const auto total = static_cast<std::int64_t>(files.size());
  FileChain chain(root, out_dir, cfg, engine, settings, dry_run,
                  dry_run ? std::set<FileId>{} : identities_of(files), log_cb);
  std::vector<FileResult> results;
  results.reserve(files.size());
  for (std::int64_t i = 0; i < total; ++i) {
    const std::string& path = files[static_cast<std::size_t>(i)];
    const std::string shown = sanitize_utf8(path);
    if (progress_cb) progress_cb(i, total, shown);
    if (log_cb)
      log_cb("[" + std::to_string(i + 1) + "/" + std::to_string(total) + "] 扫描：" + shown);
    results.push_back(chain.run(path));
  }
  if (progress_cb) progress_cb(total, total, "");

  Json meta = build_meta(root, out_dir, hash, dry_run, files.size(), cfg);
  const std::string cwd = current_folder();
  std::vector<std::string> normalized;
  for (const auto& in : inputs)
    normalized.push_back(sanitize_utf8(normalize_absolute(in, cwd, native_platform())));

  std::string results_path = write_results_json(out_dir, meta, results);
  std::string report_path = generate_report_html(out_dir, meta, results);
  std::string sarif_path;
  if (!options.sarif_path.empty()) sarif_path = write_sarif(options.sarif_path, meta, results);
  Json audit = build_audit_record(meta, normalized, results);
  std::string audit_path = append_audit(out_dir, audit);

  Json ret = Json::object();
  ret["meta"] = meta;
  ret["results_path"] = sanitize_utf8(results_path);
  ret["report_path"] = sanitize_utf8(report_path);
  ret["audit_path"] = sanitize_utf8(audit_path);
  ret["audit_record"] = audit;
  if (!sarif_path.empty()) ret["sarif_path"] = sanitize_utf8(sarif_path);
  return ret;
}

}  // namespace veilwright
