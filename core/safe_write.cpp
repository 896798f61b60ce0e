/*
 * Carries out every write below the output folder relative to its descriptor. A relative path is
 * split and checked by checked_components, its folders are entered through a FolderChain, and a
 * file is created under temporary_name() in its own folder, noted in the registry, filled,
 * optionally synced, closed and renamed onto its name; place_file makes a hard link or a rename
 * instead of copying bytes, and append_line uses one append-mode write that is cut back when
 * short. Failures become OutputWriteError carrying the error number, or OutputLinkError when a
 * link stands in the way. temporary_owner reads back the process number from the names this code
 * and the writability probe make.
 */
#include "core/safe_write.h"

#include <atomic>
#include <cerrno>
#include <string>
#include <vector>

#include "core/platform/files.h"
#include "core/platform/processes.h"
#include "core/system_error.h"

namespace veilwright {

namespace {

// The error number travels with the exception so that OutputWriteError::is_out_of_space can test
// it later.
OutputWriteError write_error(const std::string& path, int errnum) {
  return OutputWriteError("无法写入文件 " + path + "：" + system_error_zh(errnum), errnum);
}

// "<digits>-<digits>" with a positive first number, which is returned; 0
// otherwise.
long pid_of_pair(std::string_view s) {
  // A dash at the start, at the end or nowhere means no pair; for "4321-3" the dash is at 4 and
  // the digits before it give 4321, while "12-3a" returns 0 at the 'a'.
  std::size_t dash = s.find('-');
  if (dash == 0 || dash == std::string_view::npos || dash + 1 == s.size()) return 0;
  long pid = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (i == dash) continue;
    if (c < '0' || c > '9') return 0;
    if (i < dash) {
      // Checked before multiplying, so the value stays below about 10^9 and fits a 32-bit long; a
      // first number of ten or more digits gives 0.
      if (pid > 100000000) return 0;
      pid = pid * 10 + (c - '0');
    }
  }
  return pid;
}

// write_some may take fewer bytes than offered, so it is called again from where it stopped; false
// leaves errno for the caller.
bool write_whole(int fd, std::string_view data) {
  std::size_t done = 0;
  while (done < data.size()) {
    const std::int64_t n = platform::write_some(fd, data.data() + done, data.size() - done);
    if (n < 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// Splits a relative output path into its folders and its file name; refuses
// anything that could leave the output folder.
std::vector<std::string> checked_components(std::string_view rel) {
  // A rooted path, or any "." or ".." component, is refused, so the result never names anything
  // outside the output folder.
  if (platform::root_length(rel) > 0)
    throw std::runtime_error("输出路径会超出输出目录，已拒绝写入");
  std::vector<std::string> out;
  for (std::string_view c : path_components(rel)) {
    if (c == "." || c == "..") throw std::runtime_error("输出路径会超出输出目录，已拒绝写入");
    out.emplace_back(c);
  }
  return out;
}

}  // namespace

bool OutputWriteError::is_out_of_space() const { return platform::is_out_of_space(errnum_); }

std::string temporary_name() {
  // The counter keeps names unique among the threads of one process and the process number among
  // processes: the third name of process 4321 is ".vw-4321-3.tmp".
  static std::atomic<unsigned long> counter{0};
  return ".vw-" + std::to_string(platform::process_number()) + "-" + std::to_string(++counter) +
         ".tmp";
}

long temporary_owner(std::string_view name) {
  constexpr std::string_view kPrefix = ".vw-", kSuffix = ".tmp", kOld = ".vw-tmp-";
  // The size test leaves at least one character between ".vw-" and ".tmp"; ".vw-4321-3.tmp" gives
  // 4321.
  if (name.size() > kPrefix.size() + kSuffix.size() && name.substr(0, kPrefix.size()) == kPrefix &&
      name.substr(name.size() - kSuffix.size()) == kSuffix)
    return pid_of_pair(name.substr(kPrefix.size(), name.size() - kPrefix.size() - kSuffix.size()));
  // The probe a window run makes to see that the folder takes files.
  constexpr std::string_view kProbe = ".vw-probe-";
  if (name.substr(0, kProbe.size()) == kProbe) return pid_of_pair(name.substr(kProbe.size()));
  std::size_t old = name.rfind(kOld);
  // The earlier form needs at least one character of the original name before ".vw-tmp-":
  // ".a.vw-tmp-12-3" finds it at 2 and gives 12.
  if (!name.empty() && name.front() == '.' && old != std::string_view::npos && old > 1)
    return pid_of_pair(name.substr(old + kOld.size()));
  return 0;
}

OutputDir::OutputDir(const std::string& path) : path_(path) {
  if (path.empty()) throw std::runtime_error("输出目录路径为空");
  fd_ = open_folder(path, true);
  if (!fd_.valid()) {
    // errno is saved before building the message, which could change it.
    int e = errno;
    throw std::runtime_error(
        "无法创建文件夹 " + path + "：" +
        (e == ENOTDIR || e == EEXIST ? std::string("同名文件已存在") : system_error_zh(e)));
  }
}

std::string OutputDir::full_path(std::string_view rel) const {
  if (rel.empty()) return path_;
  // No slash is doubled: "/out/" with "a/b" gives "/out/a/b".
  if (!path_.empty() && path_.back() == '/') return path_ + std::string(rel);
  return path_ + "/" + std::string(rel);
}

int OutputDir::enter_folder(std::string_view rel, FolderChain& folders) {
  const auto comps = checked_components(rel);
  // The views point into comps, which outlives the call.
  std::vector<std::string_view> views(comps.begin(), comps.end());
  std::size_t failed_at = 0;
  int dir = folders.enter(fd_.get(), views, true, failed_at);
  if (dir >= 0) return dir;
  // ELOOP from entering the folders is taken as a link on the way.
  if (errno == ELOOP) throw OutputLinkError();
  const int e = errno;
  std::string done;
  // The message names the path up to and including the failing component, capped at the component
  // count: with a, b, c and failed_at 1 it names "a/b".
  for (std::size_t k = 0; k <= failed_at && k < comps.size(); ++k)
    done += (k ? "/" : "") + comps[k];
  throw OutputWriteError("无法创建文件夹 " + full_path(done) + "：" + system_error_zh(e), e);
}

bool OutputDir::remove_file(std::string_view rel) {
  std::vector<std::string> comps;
  try {
    comps = checked_components(rel);
  } catch (const std::runtime_error&) {
    return false;
  }
  // A bad or empty path gives false instead of throwing.
  if (comps.empty()) return false;
  UniqueFd folder;
  int dir = fd_.get();
  for (std::size_t k = 0; k + 1 < comps.size(); ++k) {
    // The next folder is opened from dir before the old descriptor in folder is replaced, so dir
    // is still open during the call.
    folder = open_subfolder_nofollow(dir, comps[k], false);
    if (!folder.valid()) return false;
    dir = folder.get();
  }
  return platform::remove_at(dir, comps.back()) == 0;
}

void OutputDir::note_temporary(std::string_view rel) {
  if (registry_) registry_->add(rel);
}

UniqueFd OutputDir::open_folder_below(std::string_view rel) {
  FolderChain folders;
  // The descriptor from enter_folder belongs to the local chain, which is gone on return, hence
  // the duplicate.
  UniqueFd out(platform::duplicate(enter_folder(rel, folders)));
  if (!out.valid()) throw write_error(full_path(rel), errno);
  return out;
}

int OutputDir::open_parent(std::string_view rel, std::string& name, FolderChain& folders) {
  auto comps = checked_components(rel);
  if (comps.empty()) throw std::runtime_error("输出文件名为空");
  // For "a/b/c.txt" name becomes "c.txt" and the folder "a/b"; a bare name leaves "", the output
  // folder itself.
  name = comps.back();
  const std::size_t slash = rel.rfind('/');
  return enter_folder(slash == std::string_view::npos ? "" : rel.substr(0, slash), folders);
}

void OutputDir::write_file(std::string_view rel, std::string_view data, FolderChain* folders,
                           Sync sync) {
  write_file_streamed(
      rel, [data](const Sink& sink) { sink(data); }, folders, sync);
}

void OutputDir::write_file_streamed(std::string_view rel,
                                    const std::function<void(const Sink&)>& produce,
                                    FolderChain* folders, Sync sync) {
  FolderChain own;
  // Without a caller's chain, a local one serves this single file.
  FolderChain& chain = folders ? *folders : own;
  std::string name;
  const std::string target = full_path(rel);
  const std::string tmp = temporary_name();
  int dir = -1;
  UniqueFd out;
  // Folders kept open from an earlier file may have been removed or moved
  // since: a failure there is tried once more with every folder entered
  // afresh.
  for (int attempt = 0; !out.valid(); ++attempt) {
    try {
      dir = open_parent(rel, name, chain);
      platform::OpenMode mode;
      mode.access = platform::OpenMode::Access::write;
      mode.create = platform::OpenMode::Create::new_only;
      out = UniqueFd(platform::open_file_at(dir, tmp, mode));
      if (!out.valid()) throw write_error(target, errno);
    } catch (const std::exception&) {
      // Only one retry: a failure on the second attempt, or on a chain that was not reused,
      // reaches the caller unchanged.
      if (attempt > 0 || chain.reused() == 0) throw;
      chain.reset();
    }
  }
  // Listed once made (and so surely ours), never before: a name in the list
  // is then never one that a file already standing there had.
  const std::size_t slash = rel.rfind('/');
  // The note is relative to the output folder: "a/b/c.txt" notes "a/b/.vw-4321-3.tmp".
  note_temporary(slash == std::string_view::npos ? tmp
                                                 : std::string(rel.substr(0, slash + 1)) + tmp);
  // Closes before removing the temporary from the same folder, and returns rather than throws the
  // error; errno is read when discard is called, before remove_at can change it.
  auto discard = [&](int errnum) {
    out = UniqueFd();
    platform::remove_at(dir, tmp);
    return write_error(target, errnum);
  };
  // Small pieces gather in the buffer; a large one goes straight through.
  constexpr std::size_t kBuffer = 1 << 16;
  std::string buffer;
  auto flush = [&] {
    if (!buffer.empty() && !write_whole(out.get(), buffer)) throw discard(errno);
    buffer.clear();
  };
  try {
    produce([&](std::string_view piece) {
      // With 60000 bytes buffered, a 10000-byte piece would exceed 65536, so the buffer is flushed
      // first; a piece of 65536 bytes or more is written directly.
      if (buffer.size() + piece.size() > kBuffer) flush();
      if (piece.size() >= kBuffer) {
        if (!write_whole(out.get(), piece)) throw discard(errno);
      } else {
        buffer.append(piece);
      }
    });
    flush();
  } catch (...) {
    // A failed write has already discarded and reset out, so the temporary is removed only once
    // before the original exception goes on.
    if (out.valid()) discard(0);
    throw;
  }
  // Syncing before the rename means the target name never points at data not yet on disk.
  if (sync == Sync::yes && platform::sync_data(out.get()) != 0) throw discard(errno);
  // A failed close counts as a failed write, and the temporary is removed.
  if (platform::close_file(out.release()) != 0) throw discard(errno);
  // A new name, the usual case, is taken at once: looking up a name that is
  // not there yet waits while other workers create files in the folder.
  if (platform::rename_new_at(dir, tmp, name) == 0) return;
  // Renaming over a link would not write through it, but a link standing
  // where a copy belongs is someone else's doing: leave it alone.
  if (is_link_at(dir, name)) {
    discard(0);
    throw OutputLinkError();
  }
  if (platform::rename_over_at(dir, tmp, name) != 0) throw discard(errno);
}

void OutputDir::place_file(std::string_view rel, int src_dir, const std::string& src_name,
                           bool move, FolderChain* folders) {
  FolderChain own;
  std::string name;
  const std::string target = full_path(rel);
  const int dir = open_parent(rel, name, folders ? *folders : own);
  platform::FileStatus st;
  if (!platform::status_at(src_dir, src_name, false, st)) throw write_error(target, errno);
  // A link at the source is reported as ELOOP, any other non-regular kind as EINVAL.
  if (st.kind != platform::FileKind::regular)
    throw write_error(target, st.kind == platform::FileKind::link ? ELOOP : EINVAL);
  if (move) {
    if (platform::move_new_between(src_dir, src_name, dir, name) == 0) return;
    // Any failure but an existing target, such as EXDEV across file systems, goes to the caller
    // with its number so it can copy instead.
    if (errno != EEXIST) throw write_error(target, errno);
    if (platform::is_link_at(dir, name)) throw OutputLinkError();
    if (platform::move_over_between(src_dir, src_name, dir, name) != 0)
      throw write_error(target, errno);
    return;
  }
  const std::string tmp = temporary_name();
  // The hard link is made under a temporary name so the target changes only by the rename below.
  if (platform::link_new_between(src_dir, src_name, dir, tmp) != 0)
    throw write_error(target, errno);
  const std::size_t slash = rel.rfind('/');
  note_temporary(slash == std::string_view::npos ? tmp
                                                 : std::string(rel.substr(0, slash + 1)) + tmp);
  if (platform::rename_new_at(dir, tmp, name) == 0) return;
  const int e = errno;
  if (e == EEXIST && !platform::is_link_at(dir, name) &&
      platform::rename_over_at(dir, tmp, name) == 0)
    return;
  platform::remove_at(dir, tmp);
  if (e == EEXIST && platform::is_link_at(dir, name)) throw OutputLinkError();
  // The first rename's error is reported unless it was EEXIST, when the later failure's number is
  // used.
  throw write_error(target, e == EEXIST ? errno : e);
}

void OutputDir::append_line(std::string_view rel, std::string_view line, Sync sync) {
  std::string name;
  FolderChain folders;
  const int dir = open_parent(rel, name, folders);
  const std::string target = full_path(rel);
  platform::OpenMode mode;
  // Read access is needed to look at the file's last byte below.
  mode.access = platform::OpenMode::Access::read_write;
  mode.create = platform::OpenMode::Create::if_missing;
  mode.append = true;
  UniqueFd fd(platform::open_file_at(dir, name, mode));
  if (!fd.valid()) {
    if (errno == ELOOP) throw OutputLinkError();
    throw write_error(target, errno);
  }
  platform::FileStatus st;
  if (!platform::status_of(fd.get(), st)) throw write_error(target, errno);
  if (st.kind != platform::FileKind::regular)
    throw std::runtime_error("无法写入文件 " + target + "：不是普通文件");
  std::string data;
  // An empty file needs no break; otherwise a missing final break is added in the line's own
  // style, "\r\n" when the line ends with "\r\n".
  if (st.size > 0) {
    char last = '\n';
    if (platform::read_at(fd.get(), &last, 1, st.size - 1) != 1) throw write_error(target, errno);
    if (last != '\n') {
      const bool crlf = line.size() >= 2 && line.substr(line.size() - 2) == "\r\n";
      data = crlf ? "\r\n" : "\n";
    }
  }
  data.append(line);
  // One write on an O_APPEND descriptor: the line lands whole at the end, or
  // is cut away again below.
  const std::int64_t n = platform::write_some(fd.get(), data.data(), data.size());
  if (n != static_cast<std::int64_t>(data.size())) {
    const std::string why = n < 0 ? system_error_zh(errno) : std::string("写入不完整");
    // Truncating to the size seen before the write removes whatever part of the line landed.
    if (platform::resize_file(fd.get(), st.size) != 0) {
      // Nothing more can be done; the failure below still reaches the run.
    }
    throw std::runtime_error("无法写入文件 " + target + "：" + why);
  }
  if (sync == Sync::yes && platform::sync_data(fd.get()) != 0) throw write_error(target, errno);
}

}  // namespace veilwright
