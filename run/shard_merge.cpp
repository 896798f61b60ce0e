/*
 * Joins the output folders of shard runs into the records of one run: results.json, report.html,
 * an optional SARIF log and an audit line. merge_shards loads each folder's shard.records header,
 * checks that the folders form one complete job, and takes the output folder's lock. It then
 * streams the shards' records several times through each_merged, which merges them back into
 * single-run order by their place in the whole list. The first pass places the redacted copies and
 * notes which records turn into errors. Later passes write the records, putting those replacements
 * in place of the originals.
 */
#include "run/shard_merge.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <queue>

#include "core/folder_fd.h"
#include "core/json_text.h"
#include "core/name_text.h"
#include "core/output_lock.h"
#include "core/path_rules.h"
#include "core/platform/files.h"
#include "core/records.h"
#include "core/safe_read.h"
#include "core/safe_write.h"
#include "core/system_error.h"
#include "core/temporary_registry.h"
#include "core/utf8.h"
#include "run/entry_reader.h"
#include "run/output_layout.h"
#include "run/output_ownership.h"
#include "run/record_spool.h"
#include "run/report.h"
#include "run/run_records.h"
#include "run/sarif.h"
#include "run/shard.h"

namespace veilwright {

namespace {

// One shard folder and its open shard.records.
struct Shard {
  std::string dir;
  std::string path;  // of shard.records
  UniqueFd fd;
  std::uint64_t size = 0;
  // A byte offset into shard.records: the header line plus the one byte that ends it.
  std::uint64_t records_at = 0;  // where the records begin, after the header
  Json header;
  ShardPosition position;
  std::uint64_t files_total = 0;
  // Taken from files_discovered in the shard's own meta. The shards' counts must add up to
  // files_total.
  std::uint64_t files = 0;  // its own records
  RunTally tally;
  // Its folders, kept open while copies are placed from it.
  UniqueFd base;
  FolderChain chain;
};

const std::string& text_at(const Json& j, const char* key) {
  // A missing or non-string member yields this static empty string, so the returned reference
  // outlives the call.
  static const std::string none;
  auto it = j.find(key);
  return it != j.end() && it->is_string() ? it->get_ref<const std::string&>() : none;
}

// Whether the folder's results.json comes from the run that wrote its
// shard.records (a later run without --shard replaces results.json only).
// The meta record leads results.json and holds no text of the user's before
// its time stamp, so the first time stamp in the file is the run's.
bool written_together(const std::string& dir, const std::string& generated_at) {
  std::int64_t size = 0;
  try {
    UniqueFd fd = open_regular_file(join_path(dir, "results.json", native_platform()), size);
    // Only the first 4096 bytes are read, since the meta record leads the file and its time stamp
    // comes early.
    std::string head(static_cast<std::size_t>(std::min<std::int64_t>(size, 4096)), '\0');
    const std::int64_t n = platform::read_at(fd.get(), head.data(), head.size(), 0);
    if (n < 0) return false;
    head.resize(static_cast<std::size_t>(n));
    const std::string key = "\"generated_at\": ";
    const std::size_t at = head.find(key);
    if (at == std::string::npos) return false;
    std::string stamp;
    // The stamp is written as a JSON string with its quotes, so it must match as a whole value
    // right after the first generated_at key.
    json_write_string(stamp, generated_at);
    return head.compare(at + key.size(), stamp.size(), stamp) == 0;
  } catch (const std::exception&) {
    // Any file that cannot be opened or read counts as not written together.
    return false;
  }
}

std::unique_ptr<Shard> load_shard(const std::string& dir) {
  auto s = std::make_unique<Shard>();
  s->dir = dir;
  s->path = join_path(dir, SHARD_RECORDS_NAME, native_platform());
  auto not_shard = [&dir](const std::string& why) {
    return ShardRefusal("不是分片输出（" + why + "）：" + dir);
  };
  std::int64_t size = 0;
  try {
    // Checks run in order: readable file, parsable header, same run as results.json, then complete
    // members. Each failure becomes a ShardRefusal that names the folder.
    s->fd = open_regular_file(s->path, size);
  } catch (const std::exception&) {
    throw not_shard("没有可读的 " + std::string(SHARD_RECORDS_NAME));
  }
  s->size = static_cast<std::uint64_t>(size);
  static const std::string none;
  SpoolReader reader(s->fd.get(), s->size, none, s->path);
  std::string line;
  try {
    if (!reader.line(line)) throw std::runtime_error("empty");
    s->header = Json::parse(line);
  } catch (const std::exception&) {
    throw not_shard(std::string(SHARD_RECORDS_NAME) + " 无法解析");
  }
  s->records_at = line.size() + 1;
  // Checked before the members, so a shard.records left beside a results.json from a later run is
  // refused even when its header is well formed.
  if (!written_together(dir, text_at(s->header.value("meta", Json::object()), "generated_at")))
    throw not_shard(std::string(SHARD_RECORDS_NAME) + " 与 results.json 不属于同一次运行");
  const Json& h = s->header;
  try {
    if (!h.is_object() || text_at(h, "format") != "veilwright-shard" || h.value("version", 0) != 1)
      throw std::runtime_error("format");
    auto position = parse_shard(text_at(h, "shard"));
    if (!position) throw std::runtime_error("shard");
    s->position = *position;
    // at() and get<>() throw on a missing member or a wrong type; the catch below turns that into
    // the refusal for incomplete content.
    s->files_total = h.at("files_total").get<std::uint64_t>();
    const Json& meta = h.at("meta");
    if (!meta.is_object() || !h.at("audit").is_object() || !h.at("sarif").is_boolean() ||
        !h.at("salt").is_string() || !meta.at("dry_run").is_boolean() ||
        !meta.at("config_hash").is_string() || !meta.at("input_root").is_string())
      throw std::runtime_error("members");
    s->files = meta.at("files_discovered").get<std::uint64_t>();
    s->tally = tally_from_json(h.at("tally"));
  } catch (const std::exception&) {
    throw not_shard(std::string(SHARD_RECORDS_NAME) + " 内容不完整");
  }
  return s;
}

bool same_folder(const std::string& a, const std::string& b) {
  platform::FileStatus sa, sb;
  // False when either status cannot be read or a is not a folder; otherwise compares the two file
  // ids.
  return platform::status_of_path(a, sa) && platform::status_of_path(b, sb) &&
         sa.kind == platform::FileKind::folder && sa.id == sb.id;
}

// Refuses shards that are not the shards of one job, naming the folder that
// differs from the first.
void check_one_job(const std::vector<std::unique_ptr<Shard>>& shards, const std::string& out_dir) {
  // Every shard is compared with the first one given, before sorting. Example: with N = 3 and only
  // 1/3 and 3/3 given, the loop below reports 2/3 missing.
  const Shard& first = *shards.front();
  const Json& m0 = first.header["meta"];
  for (const auto& sp : shards) {
    const Shard& s = *sp;
    const Json& m = s.header["meta"];
    auto differs = [&](const std::string& what) {
      return ShardRefusal("分片的" + what + "与 " + first.dir + " 不同：" + s.dir);
    };
    if (s.header["salt"] != first.header["salt"]) throw differs("盐值（salt）");
    if (m["config_hash"] != m0["config_hash"]) throw differs("配置哈希");
    if (m["input_root"] != m0["input_root"]) throw differs("输入根目录");
    if (s.position.n != first.position.n) throw differs("分片数");
    if (m["dry_run"] != m0["dry_run"]) throw differs("仅扫描模式");
    if (s.files_total != first.files_total) throw differs("发现的文件总数");
    if (m.value("cancelled", false)) throw ShardRefusal("分片未完成（运行被中断）：" + s.dir);
    // Refused because the merged records would be written into a folder the merge still reads
    // from.
    if (same_folder(s.dir, out_dir)) throw ShardRefusal("输出目录不能是分片目录：" + s.dir);
  }
  std::map<std::size_t, const Shard*> seen;
  for (const auto& sp : shards) {
    auto [it, fresh] = seen.emplace(sp->position.k, sp.get());
    if (!fresh)
      throw ShardRefusal("分片 " + shard_text(sp->position) + " 重复：" + it->second->dir + " 与 " +
                         sp->dir);
  }
  for (std::size_t k = 1; k <= first.position.n; ++k)
    if (!seen.count(k))
      throw ShardRefusal("缺少分片 " + shard_text({k, first.position.n}) + "（已给出 " +
                         std::to_string(shards.size()) + " 个分片目录）");
  // The sum must equal files_total exactly, so shards whose counts overlap or fall short are
  // refused here, before any record is read.
  std::uint64_t files = 0;
  for (const auto& sp : shards) files += sp->files;
  if (files != first.files_total)
    throw ShardRefusal("分片的记录数之和与发现的文件总数不符：" + first.dir);
}

// Called with the record's place in the whole list, the shard it came from
// (its position in the list of shards) and its pieces.
using PieceVisitor = std::function<void(std::uint64_t, std::size_t, std::string (&)[kSpoolPieces])>;

// Hands out the records of every shard in the single run's order (by their
// place in the whole list), reading one record of each shard at a time.
// Throws when the places do not make up the whole list exactly once.
void each_merged(const std::vector<std::unique_ptr<Shard>>& shards, std::uint64_t total,
                 unsigned wanted, const PieceVisitor& visit) {
  // A min-heap of (place, shard) holds at most one waiting record per shard. Each pop must be the
  // next expected place, so a gap or a duplicate throws. Example: shard A holds places 0 and 2,
  // shard B holds 1 and 3. The pops are 0(A), 1(B), 2(A), 3(B), and expected ends at 4 = total. A
  // head's pieces are overwritten when advance reads that shard's next record, so visit must use
  // them before it returns.
  static const std::string none;
  struct Head {
    std::unique_ptr<SpoolReader> reader;
    std::string pieces[kSpoolPieces];
  };
  std::vector<Head> heads(shards.size());
  using Item = std::pair<std::uint64_t, std::size_t>;
  std::priority_queue<Item, std::vector<Item>, std::greater<Item>> queue;
  auto inconsistent = [&](std::size_t k) {
    return std::runtime_error("分片记录不一致（文件序号缺失或重复）：" + shards[k]->dir);
  };
  std::string line;
  auto advance = [&](std::size_t k) {
    Head& h = heads[k];
    // Each record starts with a line holding its place as a decimal number, followed by its
    // pieces. Only the pieces whose bits are set in `wanted` are read.
    if (!h.reader->line(line)) return;
    std::uint64_t index = 0;
    const char* end = line.data() + line.size();
    auto [at, ec] = std::from_chars(line.data(), end, index);
    if (ec != std::errc() || at != end || index >= total || !h.reader->record(wanted, h.pieces))
      throw inconsistent(k);
    queue.push({index, k});
  };
  for (std::size_t k = 0; k < shards.size(); ++k) {
    const Shard& s = *shards[k];
    heads[k].reader = std::make_unique<SpoolReader>(s.fd.get(), s.size, none, s.path, s.records_at);
    advance(k);
  }
  std::uint64_t expected = 0;
  while (!queue.empty()) {
    const auto [index, k] = queue.top();
    queue.pop();
    if (index != expected) throw inconsistent(k);
    visit(index, k, heads[k].pieces);
    ++expected;
    advance(k);
  }
  // Reached when every shard ran out before `total` places, as when a record missing from the end
  // leaves no later one to show the gap.
  if (expected != total) throw inconsistent(0);
}

// Places the copy `rel` of shard `s` at the same place below the output
// folder; copies it only when the two lie on different file systems.
void place_copy(OutputDir& out, Shard& s, const std::string& rel, bool move, FolderChain& out_chain,
                std::int64_t& copied) {
  // Paths that leave the shard folder or are empty are refused before any folder is opened.
  if (!is_contained_relpath(rel)) throw std::runtime_error("副本路径超出分片目录：" + rel);
  auto comps = path_components(rel);
  if (comps.empty()) throw std::runtime_error("副本路径为空");
  const std::string name(comps.back());
  comps.pop_back();
  if (!s.base.valid()) {
    s.base = open_folder(s.dir, false);
    if (!s.base.valid())
      throw std::runtime_error("无法打开分片目录 " + s.dir + "：" + system_error_zh(errno));
  }
  std::size_t failed_at = 0;
  // The chain opens the copy's folders below the shard folder. On failure errno still holds the
  // cause named in the message.
  const int dir = s.chain.enter(s.base.get(), comps, false, failed_at);
  const std::string shown = join_path(s.dir, rel, native_platform());
  if (dir < 0)
    throw std::runtime_error("无法打开分片中的副本 " + shown + "：" + system_error_zh(errno));
  try {
    out.place_file(rel, dir, name, move, &out_chain);
  } catch (const OutputWriteError& e) {
    // Only a cross-file-system failure falls back to reading the whole copy and writing it anew.
    // Any other error propagates to the caller.
    if (e.error_number() != EXDEV) throw;
    const FileContent content = read_regular_file(shown, -1, s.dir);
    out.write_file(rel, content.bytes, &out_chain);
    // When moving, the source is removed after the write, which matches what a move would have
    // left.
    if (move) platform::remove_at(dir, name);
    ++copied;
  }
}

void subtract(RunTally& t, const RunTally& o) {
  t.files -= o.files;
  t.scanned -= o.scanned;
  t.skipped -= o.skipped;
  t.errors -= o.errors;
  t.total_findings -= o.total_findings;
  t.files_with_residuals -= o.files_with_residuals;
  t.parts_not_read -= o.parts_not_read;
  for (const auto& [rule, n] : o.per_rule)
    if ((t.per_rule[rule] -= n) == 0) t.per_rule.erase(rule);
}

// A record whose copy could not be placed, as the merged records show it.
struct Replaced {
  std::string entry;
  std::string row;
};

// The merged meta record: the first shard's, as a run over all the files
// would have written it.
Json merged_meta(const std::vector<std::unique_ptr<Shard>>& shards, const std::string& out_dir,
                 const RunTally& tally) {
  const Json& m0 = shards.front()->header["meta"];
  bool disk_full = false;
  // disk_full is true when any shard ran out of disk, not only the first.
  for (const auto& s : shards) disk_full = disk_full || s->header["meta"].value("disk_full", false);
  Json meta = Json::object();
  for (const auto& [key, value] : m0.items()) {
    if (key == "shard") continue;
    // When the first meta has deep_scan, disk_full is inserted just before deep_scan is copied.
    // The assignment after the loop sets it whether or not deep_scan appears.
    if (disk_full && !meta.contains("disk_full") && (key == "deep_scan")) meta["disk_full"] = true;
    meta[key] = value;
  }
  if (disk_full) meta["disk_full"] = true;
  // The merged meta gets a fresh time stamp, this output folder, and the whole job's file count in
  // place of the first shard's own.
  meta["generated_at"] = utc_iso_now();
  meta["output_dir"] = name_text(out_dir);
  meta["files_discovered"] = static_cast<std::int64_t>(shards.front()->files_total);
  if (meta.contains("deep_scan")) {
    meta["files_with_residuals"] = tally.files_with_residuals;
    meta["parts_not_read"] = tally.parts_not_read;
  }
  meta["merged_shards"] = static_cast<std::int64_t>(shards.size());
  return meta;
}

}  // namespace

Json merge_shards(const std::vector<std::string>& dirs, const std::string& out_dir,
                  const MergeOptions& options, const LogCallback& log) {
  // All shards are loaded and checked before the output folder is touched, so a refused job writes
  // nothing.
  if (dirs.empty()) throw ShardRefusal("没有给出分片目录");
  std::vector<std::unique_ptr<Shard>> shards;
  for (const std::string& dir : dirs) shards.push_back(load_shard(dir));
  check_one_job(shards, out_dir);
  // Sorted by K only after the checks, whose messages name folders in the order given. From here
  // the front is shard 1.
  std::sort(shards.begin(), shards.end(),
            [](const auto& a, const auto& b) { return a->position.k < b->position.k; });
  const std::uint64_t total = shards.front()->files_total;
  bool sarif = true;
  // A SARIF log is written only when every shard wrote one.
  for (const auto& s : shards) sarif = sarif && s->header["sarif"].get<bool>();

  OutputDir out(out_dir);
  // Checked again once the lock is held, because another run may have changed the folder during
  // the wait.
  check_run_records_are_ours(out);
  auto lock = OutputLock::acquire(out, [&] {
    if (log) log("输出目录正被另一个任务使用，等待其结束…");
  });
  check_run_records_are_ours(out);
  // Temporaries that a killed run noted are removed before this merge notes its own.
  TemporaryRegistry::remove_leftovers(lock->fd(), out.fd());
  TemporaryRegistry temporaries(lock->fd());
  out.set_temporary_registry(&temporaries);

  // The copies first: a copy that cannot be placed changes its record, and
  // with it the figures that the report's head shows.
  RunTally tally;
  // The tally starts as the sum of the shards' tallies, and a copy that fails below adjusts it.
  for (const auto& s : shards) tally.merge(s->tally);
  std::map<std::uint64_t, Replaced> replaced;
  std::int64_t copied = 0;
  // A scan-only job has no copies to place, so no record can change.
  if (!shards.front()->header["meta"]["dry_run"].get<bool>()) {
    FolderChain out_chain;
    each_merged(shards, total, 1u << kSpoolEntry,
                [&](std::uint64_t index, std::size_t k, auto& pieces) {
                  std::optional<std::string> copy, pdf_copy;
                  read_entry(
                      pieces[kSpoolEntry], {},
                      [&](const FileResult& r) {
                        copy = r.redacted_relpath;
                        pdf_copy = r.redacted_pdf_relpath;
                      },
                      [](const FileResult&, const Finding&) {});
                  // A record with neither a copy nor a PDF copy needs no placing.
                  if (!copy && !pdf_copy) return;
                  Shard& from = *shards[k];
                  std::vector<std::string> placed;
                  try {
                    for (const auto* rel : {&copy, &pdf_copy}) {
                      if (!*rel) continue;
                      place_copy(out, from, **rel, options.move, out_chain, copied);
                      placed.push_back(**rel);
                    }
                  } catch (const std::exception& e) {
                    // Only copies are taken out again. A moved copy no longer sits in the shard,
                    // so removing it would lose it.
                    if (!options.move)
                      for (const std::string& rel : placed) out.remove_file(rel);
                    FileResult r = file_result_from_json(Json::parse(pieces[kSpoolEntry]));
                    // The record's old part of the tally is subtracted and its part as an error
                    // added, so the report head and the audit line match the rewritten record.
                    RunTally before, after;
                    before.add(r);
                    turn_into_error(r, "无法合并脱敏副本：" + sanitize_utf8(e.what()));
                    after.add(r);
                    subtract(tally, before);
                    tally.merge(after);
                    // Keyed by the record's place, so the later passes put the replacement exactly
                    // where the original stood.
                    replaced[index] = {results_entry_text(r), report_row(r)};
                    if (log) log("合并副本失败：" + r.relpath + "：" + *r.reason);
                  }
                });
  }

  const Json meta = merged_meta(shards, out_dir, tally);
  const std::string results_path =
      write_results_json_entries(out, meta, [&](const TextVisitor& visit) {
        each_merged(shards, total, 1u << kSpoolEntry,
                    [&](std::uint64_t index, std::size_t, auto& pieces) {
                      auto it = replaced.find(index);
                      visit(it == replaced.end() ? pieces[kSpoolEntry] : it->second.entry);
                    });
      });
  const std::string report_path =
      generate_report_html(out, meta, tally, [&](const TextVisitor& visit) {
        each_merged(shards, total, 1u << kSpoolRow,
                    [&](std::uint64_t index, std::size_t, auto& pieces) {
                      auto it = replaced.find(index);
                      visit(it == replaced.end() ? pieces[kSpoolRow] : it->second.row);
                    });
      });
  std::string sarif_path;
  if (sarif) {
    // Without a path given, the log goes to results.sarif in the output folder.
    const std::string path = options.sarif_path.empty()
                                 ? join_path(out_dir, "results.sarif", native_platform())
                                 : options.sarif_path;
    sarif_path =
        write_sarif(path, meta, [&](const FileVisitor& file, const FindingVisitor& finding) {
          each_merged(shards, total, 1u << kSpoolEntry | 1u << kSpoolFingerprints,
                      [&](std::uint64_t index, std::size_t, auto& pieces) {
                        auto it = replaced.find(index);
                        // A replaced record goes out without fingerprints, since its findings'
                        // fingerprints are not rebuilt.
                        if (it != replaced.end())
                          read_entry(it->second.entry, {}, file, finding);
                        else
                          read_entry(pieces[kSpoolEntry],
                                     read_fingerprints(pieces[kSpoolFingerprints]), file, finding);
                      });
        });
  }

  // The shards' own audit lines stay beside the merged run's.
  for (const auto& s : shards)
    out.append_line(SHARD_AUDIT_NAME, json_dumps_line(s->header["audit"]) + record_line_separator(),
                    Sync::yes);
  const Json& audit0 = shards.front()->header["audit"];
  std::vector<std::string> inputs;
  // The inputs come from the first shard's audit line. Members that are not strings are skipped.
  if (auto it = audit0.find("input"); it != audit0.end() && it->is_array())
    for (const Json& in : *it)
      if (in.is_string()) inputs.push_back(in.get<std::string>());
  Json audit = build_audit_record(meta, inputs, tally);
  // files_from is carried over so a listed input stays summarized instead of being named one by
  // one.
  if (audit0.contains("files_from")) audit["files_from"] = audit0["files_from"];
  audit["merged_shards"] = meta["merged_shards"];
  const std::string audit_path = append_audit(out, audit);

  Json ret =
      run_return_record(meta, results_path, report_path, audit_path, audit, tally, sarif_path);
  // Counts the copies that had to be read and written again because they sat on another file
  // system.
  ret["copies_copied"] = copied;
  return ret;
}

}  // namespace veilwright
