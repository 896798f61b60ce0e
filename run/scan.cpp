#include "run/scan.h"

#include <algorithm>
#include <cerrno>
#include <exception>
#include <functional>
#include <limits>
#include <optional>
#include <stdexcept>
#include <thread>
#include <utility>

#include "core/config.h"
#include "core/folder_fd.h"
#include "core/json_text.h"
#include "core/name_text.h"
#include "core/output_lock.h"
#include "core/path_rules.h"
#include "core/paths.h"
#include "core/platform/files.h"
#include "core/records.h"
#include "core/safe_read.h"
#include "core/safe_write.h"
#include "core/system_error.h"
#include "core/temporary_registry.h"
#include "core/utf8.h"
#include "core/values.h"
#include "engine/rule_engine.h"
#include "handlers/discovery.h"
#include "handlers/image/ocr_settings.h"
#include "run/config_check.h"
#include "run/earlier_copies.h"
#include "run/handler_table.h"
#include "run/isolated_handler.h"
#include "run/ordered_pool.h"
#include "run/output_layout.h"
#include "run/output_ownership.h"
#include "run/path_claims.h"
#include "run/pdf_copy.h"
#include "run/record_spool.h"
#include "run/report.h"
#include "run/run_records.h"
#include "run/sarif.h"
#include "run/space_reserve.h"

namespace veilwright {

namespace {

// Room set aside for the run records: their fixed parts, the records kept so
// far, and for each file still to come the room of a short record (an error
// without findings takes well under this), up to a bound so that a huge run
// does not claim its whole estimate at once.
constexpr std::uint64_t kRecordsOverhead = std::uint64_t{128} << 10;
constexpr std::uint64_t kRecordRoom = 1024;
constexpr std::uint64_t kRoomAheadCap = std::uint64_t{256} << 20;

std::uint64_t room_ahead(std::size_t files_to_come) {
  return std::min<std::uint64_t>(kRecordRoom * files_to_come, kRoomAheadCap);
}

using FileId = platform::FileId;

// The files of the run by identity, so that no copy is ever written over one
// of them (through the mirror layout, links or an output folder inside the
// inputs).
// Sorted, so that a run of a million files keeps them in 16 bytes each.
using FileIds = std::vector<FileId>;

// The run's files by identity, and the folders that hold them. When every
// file is a plain file with one name, a copy can only land on one of them in
// one of those folders: a copy bound for any other folder needs no look at
// its own name (a look-up of a name not there yet waits while another worker
// creates a file in that folder).
struct RunInputs {
  FileIds files;
  FileIds folders;
  bool linked = false;  // some file is a link or has several names
};

// Runs `first` on a thread of its own and `second` on this one, and waits
// for both; a failure is thrown when both are done, the first's before the
// second's. Without `parallel` (a run of one worker keeps to one thread),
// runs them one after the other.
void side_by_side(bool parallel, const std::function<void()>& first,
                  const std::function<void()>& second) {
  if (!parallel) {
    first();
    second();
    return;
  }
  std::exception_ptr first_failed, second_failed;
  std::thread other([&] {
    try {
      first();
    } catch (...) {
      first_failed = std::current_exception();
    }
  });
  try {
    second();
  } catch (...) {
    second_failed = std::current_exception();
  }
  other.join();
  if (first_failed) std::rethrow_exception(first_failed);
  if (second_failed) std::rethrow_exception(second_failed);
}

// The identities of the files [begin, end) of the list, unsorted. Each file
// is looked up in its folder's descriptor: one path walk per folder instead
// of one per file. The folder is opened as its path names it (links
// followed), like a look-up of the whole path.
RunInputs identities_in(const FileList& files, std::size_t begin, std::size_t end) {
  RunInputs in;
  in.files.reserve(end - begin);
  const std::string* last_folder = nullptr;
  UniqueFd dir;
  std::string name;
  for (std::size_t i = begin; i < end; ++i) {
    platform::FileStatus st;
    if (!last_folder || *last_folder != files.folder(i)) {
      last_folder = &files.folder(i);
      dir = UniqueFd(platform::open_folder_for_lookups(*last_folder));
      if (dir.valid() && platform::status_of(dir.get(), st)) in.folders.push_back(st.id);
    }
    if (!dir.valid()) continue;
    name.assign(files.name(i));
    if (!platform::status_at(dir.get(), name, false, st)) continue;
    if (st.kind == platform::FileKind::link) {
      in.linked = true;
      if (!platform::status_at(dir.get(), name, true, st)) continue;
    }
    in.linked = in.linked || st.names > 1;
    in.files.push_back(st.id);
  }
  return in;
}

// The identities of every file of the list; with `parallel`, each half on a
// thread of its own (a look-up per file is most of a big tree's start).
RunInputs identities_of(const FileList& files, bool parallel) {
  const std::size_t half = files.size() / 2;
  RunInputs in, second;
  side_by_side(
      parallel, [&] { in = identities_in(files, 0, half); },
      [&] { second = identities_in(files, half, files.size()); });
  in.linked = in.linked || second.linked;
  in.files.insert(in.files.end(), second.files.begin(), second.files.end());
  in.folders.insert(in.folders.end(), second.folders.begin(), second.folders.end());
  for (FileIds* ids : {&in.files, &in.folders}) {
    std::sort(ids->begin(), ids->end());
    ids->erase(std::unique(ids->begin(), ids->end()), ids->end());
    ids->shrink_to_fit();
  }
  return in;
}

bool is_run_input(const std::string& path, const FileIds& ids) {
  platform::FileStatus st;
  return platform::status_of_path(path, st) && std::binary_search(ids.begin(), ids.end(), st.id);
}

// Whether the folder of `out_path` may hold a file of the run; the answer for
// the last folder asked is kept in `last`.
struct FolderVerdict {
  std::string folder;
  bool may_hold_inputs = true;
};

bool folder_may_hold_inputs(const std::string& out_path, const RunInputs& in, FolderVerdict& last) {
  if (in.linked) return true;
  const std::size_t slash = out_path.rfind('/');
  if (slash == std::string::npos) return true;
  const std::string_view folder(out_path.data(), slash == 0 ? 1 : slash);
  if (last.folder == folder) return last.may_hold_inputs;
  platform::FileStatus st;
  bool may = true;
  if (platform::status_of_path(std::string(folder), st))
    may = std::binary_search(in.folders.begin(), in.folders.end(), st.id);
  else if (errno == ENOENT)
    may = false;  // made by this run, after its files were listed
  last.folder = folder;
  last.may_hold_inputs = may;
  return may;
}

bool same_file(const std::string& a, const std::string& b) {
  platform::FileStatus sa, sb;
  return platform::status_of_path(a, sa) && platform::status_of_path(b, sb) && sa.id == sb.id;
}

// The size limit in bytes; -1 (none) when the limit in MiB is too large to
// count in bytes.
std::int64_t limit_in_bytes(std::int64_t max_mb) {
  if (max_mb > (std::numeric_limits<std::int64_t>::max() >> 20)) return -1;
  return max_mb < 0 ? 0 : max_mb << 20;
}

struct Settings {
  std::string mode;
  std::int64_t max_mb;
  bool deep = false;
  bool ocr = false;  // `ocr`: pictures and pages without text are recognised
  ParseLimits parse;
  bool pdf_copy = false;            // `pdf_redacted_copy`: a redacted PDF beside a PDF's text
  Sync sync_copies = Sync::no;      // `sync_outputs`: copies reach the disk before their rename
  std::size_t handler_threads = 1;  // the cores left to each worker, for one large file
  std::int64_t max_findings = kDefaultMaxFindingsPerFile;
};

Settings read_settings(const Json& cfg) {
  Settings s;
  auto mode = cfg.find("output_mode");
  s.mode = mode != cfg.end() && mode->is_string() ? mode->get<std::string>() : "copy";
  auto mb = cfg.find("max_file_mb");
  s.max_mb = mb == cfg.end() ? 20 : whole_number_value(*mb, "max_file_mb");
  auto deep = cfg.find("deep_scan");
  s.deep = deep != cfg.end() && is_truthy(*deep);
  s.parse = parse_limits_from(cfg);
  s.ocr = ocr_settings_from(cfg).enabled;
  s.pdf_copy = pdf_copy_enabled(cfg);
  s.max_findings = max_findings_per_file(cfg);
  auto sync = cfg.find("sync_outputs");
  if (sync != cfg.end() && is_truthy(*sync)) s.sync_copies = Sync::yes;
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
  meta["input_root"] = name_text(root);
  meta["output_dir"] = name_text(out_dir);
  meta["config_hash"] = hash;
  meta["dry_run"] = dry_run;
  meta["files_discovered"] = static_cast<std::int64_t>(files);
  meta["xlsx_column_rules_enabled"] = rules_enabled;
  meta["xlsx_column_rules_count"] = rules_count;
  return meta;
}

// The folders one worker keeps open from one file to the next: those it
// read from below the walk's anchor and those it wrote to below the output
// folder.
struct WorkerFolders {
  ReadFolders read;
  FolderChain write;
  FolderVerdict output;  // the last output folder checked for inputs
};

class FileChain {
 public:
  FileChain(const std::string& root, OutputDir& out, const Json& cfg, const RuleEngine& engine,
            const Settings& settings, bool dry_run, RunInputs inputs, const PathClaims& claims,
            DiskVerdict& disk, const std::atomic<bool>* stop)
      : root_(root),
        out_(out),
        cfg_(cfg),
        engine_(engine),
        settings_(settings),
        dry_run_(dry_run),
        inputs_(std::move(inputs)),
        claims_(claims),
        disk_(disk),
        earlier_copies_(out.path()),
        exclusions_(lowered_exclusions(cfg)),
        stop_(stop) {}

  // `anchor` is the input folder whose walk found the file ("" for a file
  // named directly): no folder between the two is read through a link.
  // The record of file `index` of the list; its log lines go to `log` (may
  // be empty) and the paths of the copies it wrote (below the output
  // folder) to `written`. Safe to call from several threads at once, each
  // with its own `folders`.
  FileResult run(std::size_t index, const std::string& path, const std::string& anchor,
                 const LogCallback& log, WorkerFolders& folders,
                 std::vector<std::string>& written) const {
    FileResult r;
    // Names another file's record would show alike are shown byte for byte.
    const bool escaped = claims_.shows_escaped(index);
    auto shown = [escaped](std::string_view name) {
      return escaped ? escaped_name_text(name) : name_text(name);
    };
    r.path = shown(path);
    std::string rel = relpath_safe(path, root_);
    if (escaped) r.relpath = escaped_name_text(rel);
    for (char& c : rel)
      if (c == '\\') c = '/';
    if (!escaped) r.relpath = name_text(rel);
    int size_error = 0;
    std::int64_t size = -1;
    std::string swapped;  // a folder on the way became a link after the walk
    try {
      size = file_size_beneath(path, anchor, size_error, &folders.read);
    } catch (const std::exception& e) {
      swapped = sanitize_utf8(e.what());
    }
    r.size_bytes = std::max<std::int64_t>(0, size);
    const std::string ext = path_extension(path);

    if (excluded_by(path, exclusions_)) return skipped(std::move(r), "路径被排除");
    if (!swapped.empty()) {
      fail(r, swapped, log);
      return r;
    }
    // A file that vanished, a dangling link or a loop: skipped in the place a
    // file too big would be, but with the true reason.
    if (size < 0) return skipped(std::move(r), "无法读取文件大小：" + system_error_zh(size_error));
    if (size_is_too_big(size, settings_.max_mb))
      return skipped(std::move(r), "文件过大（>" + std::to_string(settings_.max_mb) + "MB）");

    // The disk filled up: what is left is recorded, not worked on.
    if (disk_.full()) {
      fail(r, disk_.reason(), log);
      return r;
    }
    // The content is read once, from one descriptor that is checked to be a
    // regular file: the digest and the handler see the same bytes, and a
    // file that grew past the limit since its size was read is refused.
    const HandlerRow* handler = handler_for_file(ext, settings_.ocr);
    std::string bytes;
    try {
      const std::int64_t limit = limit_in_bytes(settings_.max_mb);
      if (handler) {
        FileContent content = read_regular_file(path, limit, anchor, &folders.read);
        bytes = std::move(content.bytes);
        r.file_hash = std::move(content.sha256);
      } else {
        r.file_hash = hash_regular_file(path, limit, anchor, &folders.read).sha256;
      }
    } catch (const std::exception& e) {
      r.status = "error";
      r.reason = "哈希失败：" + sanitize_utf8(e.what());
      return r;
    }
    if (!handler) return skipped(std::move(r), "类型不支持");

    // The copy goes where its record says: below the output folder at the
    // relative path with "/" separators (a backslash in a name becomes a folder).
    const std::string out_rel = rel + std::string(handler->copy_suffix);
    const std::string out_path = build_output_path(out_.path(), out_rel, settings_.mode);
    try {
      if (!dry_run_) {
        if (const std::string* refusal = claims_.copy_refusal(index))
          throw std::runtime_error(*refusal);
        guard_output_path(path, out_rel, out_path, folders.output);
        if (!handler->text_copy_suffix.empty())
          guard_output_path(
              path, rel + std::string(handler->text_copy_suffix),
              build_output_path(out_.path(), rel + std::string(handler->text_copy_suffix),
                                settings_.mode),
              folders.output);
      }
      HandlerResult h =
          process_row(*handler,
                      {path, bytes, engine_, cfg_, package_limits_for(settings_.max_mb), dry_run_,
                       settings_.deep, settings_.handler_threads},
                      settings_.parse, stop_);
      if (h.findings.size() > static_cast<std::uint64_t>(settings_.max_findings))
        throw std::runtime_error(findings_cap_reason(settings_.max_findings));
      if (!dry_run_ && h.copy) {
        if (disk_.full()) throw std::runtime_error(disk_.reason());
        out_.write_file(output_relpath(out_rel, settings_.mode), *h.copy, &folders.write,
                        settings_.sync_copies);
        written.push_back(output_relpath(out_rel, settings_.mode));
      }
      if (!dry_run_ && h.text_copy && !handler->text_copy_suffix.empty()) {
        const std::string text_rel =
            output_relpath(rel + std::string(handler->text_copy_suffix), settings_.mode);
        if (disk_.full()) throw std::runtime_error(disk_.reason());
        out_.write_file(text_rel, *h.text_copy, &folders.write, settings_.sync_copies);
        written.push_back(text_rel);
      }
      if (log)
        for (const std::string& note : h.notes) log("    " + note);
      r.ocr_pages = h.ocr_pages;
      r.ocr_low_confidence_pages = h.ocr_low_confidence_pages;
      // A page nobody read must not let the file pass for clean.
      if (h.pages_not_recognised && *h.pages_not_recognised > 0)
        r.reason = std::to_string(*h.pages_not_recognised) + " 页没有文字层，未做识别";
      r.residual_count = h.residual_count;
      r.parts_not_read = std::move(h.parts_not_read);
      if (!dry_run_ && settings_.pdf_copy && handler->extension == ".pdf")
        write_pdf_copy(path, rel, bytes, static_cast<std::int64_t>(h.findings.size()), r, log,
                       folders, escaped, written);
      r.status = "scanned";
      r.findings_count = static_cast<std::int64_t>(h.findings.size());
      r.findings = std::move(h.findings);
      if (!dry_run_) r.redacted_relpath = shown(output_relpath(out_rel, settings_.mode));
      if (log) log("    完成，命中 " + std::to_string(r.findings_count) + " 项");
    } catch (const RunStopped& e) {
      // The run was stopped while a child parsed the file: not the file's fault.
      fail(r, e.what(), nullptr);
      r.status = "skipped";
      if (log) log("    " + std::string(e.what()));
    } catch (const OutputWriteError& e) {
      if (e.is_out_of_space()) disk_.mark_full(e.error_number());
      fail(r, sanitize_utf8(e.what()), log);
    } catch (const std::exception& e) {
      fail(r, sanitize_utf8(e.what()), log);
    } catch (...) {
      fail(r, "未知错误", log);
    }
    return r;
  }

  // Turns `r` into an "error" record with `message`, and logs it.
  static void fail(FileResult& r, const std::string& message, const LogCallback& log) {
    r.status = "error";
    r.reason = message;
    r.findings.clear();
    r.findings_count = 0;
    r.redacted_relpath.reset();
    r.redacted_pdf_relpath.reset();
    r.residual_count.reset();
    r.pages_without_text.reset();
    r.pdf_copy_error.reset();
    r.parts_not_read.reset();
    r.ocr_pages.reset();
    r.ocr_low_confidence_pages.reset();
    if (log) log("    错误：" + message);
  }

 private:
  static FileResult skipped(FileResult r, std::string reason) {
    r.status = "skipped";
    r.reason = std::move(reason);
    return r;
  }

  // The redacted PDF at the file's own relative path; a PDF that cannot be
  // copied keeps its text copy, and the log says why.
  void write_pdf_copy(const std::string& path, const std::string& rel, std::string_view bytes,
                      std::int64_t txt_findings, FileResult& r, const LogCallback& log,
                      WorkerFolders& folders, bool escaped,
                      std::vector<std::string>& written) const {
    PdfCopyOutcome pdf;
    try {
      guard_output_path(path, rel, build_output_path(out_.path(), rel, settings_.mode),
                        folders.output);
      pdf = make_pdf_copy({path, bytes, engine_, cfg_, package_limits_for(settings_.max_mb)},
                          txt_findings, settings_.parse, stop_);
      if (pdf.copy) {
        if (disk_.full()) throw std::runtime_error(disk_.reason());
        out_.write_file(output_relpath(rel, settings_.mode), *pdf.copy, &folders.write,
                        settings_.sync_copies);
        written.push_back(output_relpath(rel, settings_.mode));
      }
    } catch (const std::exception& e) {
      if (const auto* w = dynamic_cast<const OutputWriteError*>(&e); w && w->is_out_of_space())
        disk_.mark_full(w->error_number());
      pdf.copy.reset();
      pdf.error = sanitize_utf8(e.what());
      pdf.notes = {"未生成脱敏 PDF：" + *pdf.error};
    }
    if (log)
      for (const std::string& note : pdf.notes) log("    " + note);
    if (!pdf.copy) {
      r.pdf_copy_error = pdf.error.value_or("未知错误");
      return;
    }
    const std::string pdf_rel = output_relpath(rel, settings_.mode);
    r.redacted_pdf_relpath = escaped ? escaped_name_text(pdf_rel) : name_text(pdf_rel);
    r.residual_count = pdf.residual_count;
    r.pages_without_text = pdf.pages_without_text;
  }

  // A copy must land below the output folder, never on the file it comes
  // from, and on another file of the run only when that file is a copy an
  // earlier run left in this output folder (a re-run refreshes its copies).
  void guard_output_path(const std::string& path, const std::string& out_rel,
                         const std::string& out_path, FolderVerdict& last) const {
    if (!is_contained_relpath(out_rel))
      throw std::runtime_error("输出路径会超出输出目录，已拒绝写入");
    if (folder_may_hold_inputs(out_path, inputs_, last) && is_run_input(out_path, inputs_.files) &&
        (same_file(out_path, path) || !earlier_copies_.contains(out_path)))
      throw std::runtime_error("输出路径与输入文件相同，已拒绝覆盖原文件");
  }

  const std::string& root_;
  OutputDir& out_;
  const Json& cfg_;
  const RuleEngine& engine_;
  const Settings& settings_;
  const bool dry_run_;
  const RunInputs inputs_;
  const PathClaims& claims_;
  DiskVerdict& disk_;
  const EarlierCopies earlier_copies_;
  const std::vector<std::string> exclusions_;
  const std::atomic<bool>* stop_;  // ends a file's child at once when set
};

// One file's record with the log lines it wrote, held back until its turn
// when several files are worked on at once.
struct FileOutcome {
  FileResult result;      // without its findings once spooled
  SpooledRecord spooled;  // the record serialised on the worker
  RunTally tally;         // the record's figures, findings included
  std::vector<std::string> lines;
  std::vector<std::string> written;  // its copies, below the output folder
};

}  // namespace

Json scan_and_redact(const std::vector<std::string>& inputs, const std::string& out_dir,
                     const Json& cfg, bool dry_run, ProgressCallback progress_cb,
                     LogCallback log_cb, const std::atomic<bool>* stop, const RunOptions& options) {
  // Everything that can fail the run as a whole is settled before the
  // output folder is created: nothing is written for a run that cannot go.
  check_run_config(cfg);
  Settings settings = read_settings(cfg);
  std::size_t workers = options.workers > 0 ? options.workers : configured_workers(cfg);
  if (workers == 0) workers = options.default_workers;
  if (workers == 0) workers = std::max(1u, std::thread::hardware_concurrency());
  // Cores no worker uses go to the workers' large files (one worker on two
  // cores walks a large Word document on both).
  settings.handler_threads =
      std::max<std::size_t>(1, std::thread::hardware_concurrency() / workers);
  // Read-only after construction: every worker shares it. Compiling the
  // rules and walking the inputs take about as long as each other on a big
  // tree, so with several workers the engine is built on a thread of its own
  // meanwhile.
  std::optional<RuleEngine> built_engine;
  Discovered found;
  RunInputs identities;
  const bool need_identities = !dry_run || !options.sarif_path.empty();
  side_by_side(
      workers > 1,
      [&] {
        built_engine.emplace(cfg, EngineOptions{.item_fingerprints = !options.sarif_path.empty()});
      },
      [&] {
        found = discover_files(inputs, discovery_config(cfg));
        if (need_identities) identities = identities_of(found.files, workers > 1);
      });
  const RuleEngine& engine = *built_engine;
  const FileList& files = found.files;
  if (options.on_files_found) options.on_files_found(static_cast<std::int64_t>(files.size()));
  const std::string& root = found.root;
  if (!options.sarif_path.empty() && is_run_input(options.sarif_path, identities.files))
    throw std::runtime_error("SARIF 输出路径与输入文件相同，已拒绝覆盖原文件");
  // Folders are made one level at a time, and nothing below the output
  // folder is written through a link.
  OutputDir out(out_dir);
  // results.json, report.html and audit.log standing here must be ours
  // before anything is written; then one run at a time holds the folder.
  check_run_records_are_ours(out);
  auto lock = OutputLock::acquire(
      out,
      [&] {
        if (log_cb) log_cb("输出目录正被另一个任务使用，等待其结束…");
      },
      [&] { return stop && stop->load(); });
  if (!lock) throw std::runtime_error("已取消：输出目录正被另一个任务使用");
  check_run_records_are_ours(out);  // the other run may have changed them
  // Temporaries a killed run left here, as its list names them; from now on
  // this run's own are listed the same way.
  TemporaryRegistry::remove_leftovers(lock->fd(), out.fd());
  TemporaryRegistry temporaries(lock->fd());
  out.set_temporary_registry(&temporaries);
  const std::string hash = config_hash(cfg);
  if (log_cb)
    for (const auto& u : found.unreadable_dirs)
      log_cb("无法读取文件夹，已跳过：" + sanitize_utf8(u.path) + "（" + u.reason + "）");

  const auto total = static_cast<std::int64_t>(files.size());
  const PathClaims claims(files, root, !dry_run, settings.ocr);
  DiskVerdict disk;
  const FileChain chain(root, out, cfg, engine, settings, dry_run,
                        dry_run ? RunInputs{} : std::move(identities), claims, disk, stop);

  // Records are spooled as files finish; the run records are written from
  // the spool at the end, so memory does not grow with the files. Room for
  // them is set aside on the disk as they grow: a disk that fills up with
  // copies still takes the records of every file.
  RecordSpool spool(out);
  SpaceReserve reserve(out, kRecordsOverhead + room_ahead(files.size()));
  if (reserve.failure()) disk.mark_full(reserve.failure());
  bool told_disk_full = false;
  RunTally tally;
  // With several workers, files finish out of order: each is announced, its
  // log lines replayed and its record kept in file order, exactly as one
  // worker does it.
  const bool parallel = workers > 1;
  auto announce = [&](std::size_t i) {
    const std::string shown = name_text(files.path(i));
    const auto at = static_cast<std::int64_t>(i);
    if (progress_cb) progress_cb(at, total, shown);
    if (log_cb)
      log_cb("[" + std::to_string(at + 1) + "/" + std::to_string(total) + "] 扫描：" + shown);
  };
  std::vector<WorkerFolders> folders(workers);
  const std::function<FileOutcome(std::size_t, std::size_t)> work = [&](std::size_t i,
                                                                        std::size_t w) {
    FileOutcome o;
    if (!parallel) announce(i);
    LogCallback sink = log_cb;
    if (parallel && log_cb) sink = [&o](const std::string& line) { o.lines.push_back(line); };
    o.result = chain.run(i, files.path(i), files.anchor(i), sink, folders[w], o.written);
    o.spooled = RecordSpool::prepare(o.result);
    // The findings live on in the serialised record only: a dense file's
    // findings are not held twice while the record waits for its turn.
    o.tally.add(o.result);
    std::vector<Finding>().swap(o.result.findings);
    return o;
  };
  const std::function<void(std::size_t, FileOutcome &&)> deliver = [&](std::size_t i,
                                                                       FileOutcome&& o) {
    if (parallel) {
      announce(i);
      for (const auto& line : o.lines) log_cb(line);
    }
    // A record the disk has no room for would leave its copy without one:
    // the copy is taken back and the file recorded with the disk's reason.
    if (!reserve.cover(kRecordsOverhead + spool.bytes() + o.spooled.text.size() +
                       room_ahead(files.size() - i - 1))) {
      disk.mark_full(reserve.failure());
      if (o.result.status == "scanned") {
        for (const std::string& copy : o.written) out.remove_file(copy);
        FileChain::fail(o.result, disk.reason(), log_cb);
        o.spooled = RecordSpool::prepare(o.result);
        o.tally = RunTally{};
        o.tally.add(o.result);
      }
    }
    tally.merge(o.tally);
    spool.append(std::move(o.spooled));
    if (options.on_record) options.on_record(o.result, o.tally.per_rule);
    if (const int e = spool.write_failure(); platform::is_out_of_space(e)) disk.mark_full(e);
    if (disk.full() && !told_disk_full && log_cb) {
      log_cb("磁盘空间不足：其余文件不再处理，记录仍会写入");
      told_disk_full = true;
    }
  };
  std::function<bool()> stopped;
  if (stop) stopped = [stop] { return stop->load(); };
  const std::size_t done = run_ordered(files.size(), workers, work, deliver, stopped);
  const bool cancelled = done < files.size();
  if (progress_cb && !cancelled) progress_cb(total, total, "");

  Json meta = build_meta(root, out_dir, hash, dry_run, files.size(), cfg);
  // Only when some folder could not be listed, so an ordinary run's records
  // stay as they were.
  if (!found.unreadable_dirs.empty()) {
    Json dirs = Json::array();
    for (const auto& u : found.unreadable_dirs) dirs.push_back(sanitize_utf8(u.path));
    meta["unreadable_dirs"] = std::move(dirs);
  }
  // Only a stopped run says so; the records then hold the files done.
  if (cancelled) meta["cancelled"] = true;
  // Only a run whose disk filled up says so; its records hold every file.
  if (disk.full()) meta["disk_full"] = true;
  // Deep runs say so and count the copies that still hold an item; other
  // runs keep their records exactly.
  if (settings.deep) {
    meta["deep_scan"] = true;
    meta["files_with_residuals"] = tally.files_with_residuals;
    meta["parts_not_read"] = tally.parts_not_read;
  }
  const std::string cwd = current_folder();
  std::vector<std::string> normalized;
  for (const auto& in : inputs)
    normalized.push_back(name_text(normalize_absolute(in, cwd, native_platform())));

  // The report lists files only: it reads back the rows made beside each file.
  // With several workers the two are written side by side, each reading the
  // spool from its own place.
  std::string results_path, report_path;
  reserve.release();
  side_by_side(
      parallel, [&] { results_path = write_results_json_entries(out, meta, spool.entries()); },
      [&] { report_path = generate_report_html(out, meta, tally, spool.report_rows()); });
  std::string sarif_path;
  if (!options.sarif_path.empty())
    sarif_path = write_sarif(options.sarif_path, meta,
                             [&spool](const FileVisitor& file, const FindingVisitor& finding) {
                               spool.each_finding(file, finding);
                             });
  Json audit = build_audit_record(meta, normalized, tally);
  std::string audit_path = append_audit(out, audit);

  Json ret = Json::object();
  ret["meta"] = meta;
  ret["results_path"] = name_text(results_path);
  ret["report_path"] = name_text(report_path);
  ret["audit_path"] = name_text(audit_path);
  ret["audit_record"] = audit;
  // For the front ends only; no record file holds this object.
  ret["findings_by_rule"] = Json::object();
  for (const auto& [rule, count] : tally.per_rule) ret["findings_by_rule"][rule] = count;
  if (!sarif_path.empty()) ret["sarif_path"] = name_text(sarif_path);
  return ret;
}

}  // namespace veilwright
