#include "handlers/ooxml/package.h"

#include <zip.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <limits>

#include "core/text_file.h"
#include "core/utf8.h"
#include "handlers/ooxml/entry_label.h"
#include "handlers/ooxml/zip_extents.h"
#include "handlers/ooxml/zip_writer.h"

namespace veilwright {

namespace {

constexpr std::uint64_t kMiB = 1024 * 1024;

std::string zip_error_text(zip_error_t* err) {
  const char* s = zip_error_strerror(err);
  return s ? s : "未知错误";
}

std::string open_error_message(int code) {
  switch (code) {
    case ZIP_ER_NOZIP:
      return "不是有效的 zip 文件（Office Open XML 文档应为 zip 包）";
    case ZIP_ER_INCONS:
      return "zip 文件结构不一致，可能已损坏";
    case ZIP_ER_OPEN:
    case ZIP_ER_READ:
      return "zip 数据无法读取";
    case ZIP_ER_MEMORY:
      return "内存不足，无法打开 zip 文件";
    default: {
      zip_error_t err;
      zip_error_init_with_code(&err, code);
      std::string msg = "zip 文件无法打开：" + zip_error_text(&err);
      zip_error_fini(&err);
      return msg;
    }
  }
}

// Office files protected by a password are not zip archives at all but OLE
// compound files (as are the old binary formats); they deserve their own
// message instead of "not a zip".
bool has_compound_file_signature(std::string_view bytes) {
  static const char kMagic[8] = {'\xD0', '\xCF', '\x11', '\xE0', '\xA1', '\xB1', '\x1A', '\xE1'};
  return bytes.size() >= sizeof kMagic && std::memcmp(bytes.data(), kMagic, sizeof kMagic) == 0;
}

// MS-DOS date and time of a modification time, in local time as zip tools
// read and write it; times before 1980 become 1980-01-01.
void dos_time_of(time_t t, ZipEntryInfo& info) {
  struct tm tm {};
  if (!localtime_r(&t, &tm) || tm.tm_year < 80) return;
  info.dos_time = static_cast<std::uint16_t>(tm.tm_hour << 11 | tm.tm_min << 5 | tm.tm_sec / 2);
  info.dos_date =
      static_cast<std::uint16_t>((tm.tm_year - 80) << 9 | (tm.tm_mon + 1) << 5 | tm.tm_mday);
}

// `data` deflated even when that does not make it smaller, for an entry that
// keeps the method it had.
DeflatedPart deflate_part_always(std::string_view data) {
  DeflatedPart part = deflate_part(data);
  if (part.method == 8) return part;
  // Data that does not shrink is small or already compressed: zlib's
  // fastest level costs little on it.
  z_stream z{};
  if (deflateInit2(&z, 1, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
    throw PackageError("保存失败：无法压缩");
  std::string out(deflateBound(&z, static_cast<uLong>(data.size())), '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  const int rc = deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  if (rc != Z_STREAM_END) throw PackageError("保存失败：无法压缩");
  part.stored = std::move(out);
  part.method = 8;
  return part;
}

std::string strip_leading_slash(const std::string& name) {
  return !name.empty() && name[0] == '/' ? name.substr(1) : name;
}

// Deflate gives at most 258 bytes for every two bits it reads.
constexpr std::uint64_t kMaxDeflateRatio = 1032;
constexpr std::uint64_t kLocalHeaderBytes = 30;

// The sizes and the place entry `i` declares, checked against the file
// before any of them sizes a read or an allocation: its local header and
// data lie before the central directory, and all entries together fit there
// (`room` is what the entries before it left). Messages name the entry by
// its number, never by text from the file.
void check_entry_extent(std::string_view bytes, const ZipExtents& extents, std::size_t i,
                        const zip_stat_t& st, std::uint64_t& room) {
  const std::string which = "第 " + std::to_string(i + 1) + " 个条目";
  if (!(st.valid & ZIP_STAT_COMP_SIZE))
    throw PackageError("zip 包已损坏：" + which + "没有压缩大小");
  const auto data_start =
      local_data_start(bytes, extents.entries[i].local_offset, extents.directory_start);
  if (!data_start)
    throw PackageError("zip 包已损坏：" + which + "的位置超出文件末尾或落在中央目录中");
  if (st.comp_size > extents.directory_start - *data_start || st.comp_size > room ||
      kLocalHeaderBytes > room - st.comp_size)
    throw PackageError("zip 包已损坏：" + which + "声明的压缩大小（" +
                       std::to_string(st.comp_size) + " 字节）超出文件所能容纳的范围");
  room -= st.comp_size + kLocalHeaderBytes;
  const zip_uint64_t need = ZIP_STAT_SIZE | ZIP_STAT_COMP_METHOD;
  if ((st.valid & need) == need && st.comp_method == ZIP_CM_DEFLATE &&
      st.size / kMaxDeflateRatio > st.comp_size)
    throw PackageError("zip 包已损坏：" + which + "声明的解压大小（" + std::to_string(st.size) +
                       " 字节）远超其压缩数据所能给出的大小");
}

}  // namespace

struct OoxmlPackage::Zip {
  zip_t* za = nullptr;
  ~Zip() {
    if (za) zip_discard(za);
  }
};

constexpr std::uint64_t kMaxInflatedBytes = 384 * kMiB;

PackageLimits package_limits_for(std::int64_t max_file_mb) {
  std::uint64_t mb = max_file_mb < 1 ? 1 : static_cast<std::uint64_t>(max_file_mb);
  const std::uint64_t cap = std::numeric_limits<std::uint64_t>::max() / (64 * kMiB);
  if (mb > cap) mb = cap;
  // A part is held in memory while it is parsed, so the cap also stays below
  // what one file may cost in memory, whatever the size limit.
  std::uint64_t bytes = std::min<std::uint64_t>(64 * kMiB * mb, kMaxInflatedBytes);
  return PackageLimits{bytes, bytes, 10000};
}

bool is_safe_entry_name(const std::string& name) {
  if (name.empty() || name[0] == '/') return false;
  if (name.size() >= 2 && name[1] == ':' &&
      ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z')))
    return false;
  for (unsigned char c : name)
    if (c < 0x20 || c == 0x7F || c == '\\') return false;
  if (!is_valid_utf8(name)) return false;
  std::size_t start = 0;
  while (start <= name.size()) {
    std::size_t slash = name.find('/', start);
    std::size_t end = slash == std::string::npos ? name.size() : slash;
    std::string_view seg(name.data() + start, end - start);
    bool last = slash == std::string::npos;
    // A folder entry ends in "/", which leaves one empty last segment.
    if (seg.empty() && !(last && start == name.size())) return false;
    if (seg == "." || seg == "..") return false;
    if (last) break;
    start = slash + 1;
  }
  return true;
}

OoxmlPackage::OoxmlPackage(PackageBytes bytes, PackageLimits limits)
    : zip_(std::make_unique<Zip>()), limits_(limits) {
  open(bytes);
}

OoxmlPackage::OoxmlPackage(const std::string& path, PackageLimits limits)
    : zip_(std::make_unique<Zip>()), limits_(limits) {
  try {
    owned_bytes_ = read_file_bytes(path);
  } catch (const std::exception& e) {
    throw PackageError(e.what());
  }
  open(PackageBytes{owned_bytes_});
}

void OoxmlPackage::open(PackageBytes bytes) {
  if (has_compound_file_signature(bytes.data))
    throw PackageError(
        "文件是受密码保护的加密文档或旧版二进制 Office 文件，不是 Office Open XML 包");
  // libzip takes an empty file for an empty archive; it is no package.
  if (bytes.data.empty()) throw PackageError("文件为空，不是有效的 zip 文件");
  zip_error_t err;
  zip_error_init(&err);
  zip_source_t* src = zip_source_buffer_create(bytes.data.data(), bytes.data.size(), 0, &err);
  if (!src) {
    zip_error_fini(&err);
    throw PackageError("内存不足，无法打开 zip 文件");
  }
  zip_->za = zip_open_from_source(src, ZIP_RDONLY, &err);
  if (!zip_->za) {
    zip_source_free(src);
    std::string msg = open_error_message(zip_error_code_zip(&err));
    zip_error_fini(&err);
    throw PackageError(msg);
  }
  zip_error_fini(&err);

  zip_int64_t n = zip_get_num_entries(zip_->za, 0);
  if (n < 0) throw PackageError("zip 目录无法读取");
  if (static_cast<std::uint64_t>(n) > limits_.max_entries)
    throw PackageError("zip 条目过多：" + std::to_string(n) + " 个，上限 " +
                       std::to_string(limits_.max_entries) + " 个");
  names_.reserve(static_cast<std::size_t>(n));
  // The entries' places come from the same central directory libzip read;
  // a directory that does not read back the same names is no archive to trust.
  const auto extents = read_zip_extents(bytes.data, static_cast<std::size_t>(n));
  if (!extents) throw PackageError("zip 包已损坏：中央目录与条目不一致");
  std::uint64_t room = extents->directory_start;
  for (zip_int64_t i = 0; i < n; ++i) {
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(zip_->za, static_cast<zip_uint64_t>(i), 0, &st) != 0 || !st.name)
      throw PackageError("zip 条目无法读取（第 " + std::to_string(i + 1) + " 个）");
    std::string name = st.name;
    // libzip shows names without the UTF-8 flag as CP437 turned into UTF-8,
    // so control characters would pass as symbols: check the stored bytes.
    const char* raw = zip_get_name(zip_->za, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_RAW);
    bool raw_control = raw == nullptr;
    for (const char* p = raw; p && *p; ++p)
      raw_control = raw_control || static_cast<unsigned char>(*p) < 0x20 || *p == 0x7F;
    if (raw_control || !is_safe_entry_name(name))
      throw PackageError("zip 条目名称不安全（" + entry_label(static_cast<std::size_t>(i)) + "）");
    if ((st.valid & ZIP_STAT_ENCRYPTION_METHOD) && st.encryption_method != ZIP_EM_NONE)
      throw PackageError("zip 条目已加密（" + entry_label(static_cast<std::size_t>(i)) + "）");
    if (extents->entries[static_cast<std::size_t>(i)].name != raw)
      throw PackageError("zip 包已损坏：中央目录与条目不一致");
    check_entry_extent(bytes.data, *extents, static_cast<std::size_t>(i), st, room);
    if (!index_by_folded_name_.emplace(ascii_lower(name), names_.size()).second)
      throw PackageError("zip 条目重名（" + entry_label(static_cast<std::size_t>(i)) + "）");
    names_.push_back(std::move(name));
    stored_names_.emplace_back(raw);
  }
}

OoxmlPackage::~OoxmlPackage() = default;

std::size_t OoxmlPackage::index_of(const std::string& name) const {
  auto it = index_by_folded_name_.find(ascii_lower(strip_leading_slash(name)));
  return it == index_by_folded_name_.end() ? SIZE_MAX : it->second;
}

bool OoxmlPackage::has_part(const std::string& name) const { return index_of(name) != SIZE_MAX; }

std::string OoxmlPackage::read_raw(std::size_t idx, std::uint64_t comp_size) const {
  zip_file_t* zf = zip_fopen_index(zip_->za, idx, ZIP_FL_COMPRESSED);
  if (!zf) {
    std::string msg = zip_error_text(zip_get_error(zip_->za));
    zip_error_clear(zip_->za);
    throw PackageError("部件 " + entry_label(idx) + " 无法读取：" + msg);
  }
  // open() checked that the compressed size fits in the file.
  std::string raw(static_cast<std::size_t>(comp_size), '\0');
  zip_int64_t got = raw.empty() ? 0 : zip_fread(zf, raw.data(), raw.size());
  zip_fclose(zf);
  if (got < 0 || static_cast<std::uint64_t>(got) != comp_size)
    throw PackageError("部件 " + entry_label(idx) + " 读取失败：数据不完整");
  return raw;
}

std::string OoxmlPackage::read_part(const std::string& name) const {
  std::size_t idx = index_of(name);
  if (idx == SIZE_MAX) throw PackageError("缺少所需的部件");
  zip_stat_t st;
  zip_stat_init(&st);
  const zip_uint64_t need =
      ZIP_STAT_SIZE | ZIP_STAT_COMP_SIZE | ZIP_STAT_COMP_METHOD | ZIP_STAT_CRC;
  const bool known = zip_stat_index(zip_->za, idx, 0, &st) == 0 && (st.valid & need) == need;
  // Stored and deflated parts (all that office programs write) are inflated
  // in one call to the size the header declares: the caps are checked
  // against that size first, and a stream that gives any other size or CRC
  // is refused, so a header cannot smuggle in more than the caps allow.
  if (known && (st.comp_method == ZIP_CM_STORE || st.comp_method == ZIP_CM_DEFLATE)) {
    const std::string entry = entry_label(idx);
    if (st.size > limits_.max_part_bytes)
      throw PackageError("部件 " + entry + " 解压后超过 " + std::to_string(limits_.max_part_bytes) +
                         " 字节上限（疑似压缩炸弹）");
    if (total_read_ + st.size > limits_.max_total_bytes)
      throw PackageError("解压总量超过 " + std::to_string(limits_.max_total_bytes) +
                         " 字节上限（疑似压缩炸弹）");
    std::string raw = read_raw(idx, st.comp_size);
    std::string data;
    if (st.comp_method == ZIP_CM_STORE) {
      if (raw.size() != st.size || zip_crc32(raw) != st.crc)
        throw PackageError("部件 " + entry + " 读取失败：CRC 校验失败");
      data = std::move(raw);
    } else {
      data = inflate_exactly(raw, st.size, st.crc, entry);
    }
    total_read_ += st.size;
    return data;
  }
  return read_part_streamed(idx);
}

// Other compression methods go through libzip, which inflates in pieces and
// verifies the checksum; the caps apply to what actually comes out.
std::string OoxmlPackage::read_part_streamed(std::size_t idx) const {
  const std::string entry = entry_label(idx);
  zip_file_t* zf = zip_fopen_index(zip_->za, idx, 0);
  if (!zf) {
    zip_error_t* err = zip_get_error(zip_->za);
    std::string msg = zip_error_code_zip(err) == ZIP_ER_COMPNOTSUPP
                          ? std::string("不支持的压缩方法")
                          : zip_error_text(err);
    zip_error_clear(zip_->za);
    throw PackageError("部件 " + entry + " 无法读取：" + msg);
  }
  std::string data;
  zip_stat_t st;
  zip_stat_init(&st);
  // The declared size only sizes the first allocation, never beyond the cap
  // nor far beyond the compressed data (which lies within the file).
  if (zip_stat_index(zip_->za, idx, 0, &st) == 0 && (st.valid & ZIP_STAT_SIZE) &&
      (st.valid & ZIP_STAT_COMP_SIZE))
    data.reserve(static_cast<std::size_t>(
        std::min({st.size, limits_.max_part_bytes, 64 * kMiB, 8 * st.comp_size + 64 * 1024})));
  char buf[1 << 16];
  for (;;) {
    zip_int64_t got = zip_fread(zf, buf, sizeof buf);
    if (got < 0) {
      std::string msg = zip_error_text(zip_file_get_error(zf));
      zip_fclose(zf);
      throw PackageError("部件 " + entry + " 读取失败：" + msg);
    }
    if (got == 0) break;
    std::uint64_t g = static_cast<std::uint64_t>(got);
    if (data.size() + g > limits_.max_part_bytes) {
      zip_fclose(zf);
      throw PackageError("部件 " + entry + " 解压后超过 " + std::to_string(limits_.max_part_bytes) +
                         " 字节上限（疑似压缩炸弹）");
    }
    if (total_read_ + g > limits_.max_total_bytes) {
      zip_fclose(zf);
      throw PackageError("解压总量超过 " + std::to_string(limits_.max_total_bytes) +
                         " 字节上限（疑似压缩炸弹）");
    }
    total_read_ += g;
    data.append(buf, static_cast<std::size_t>(got));
  }
  zip_fclose(zf);
  return data;
}

void OoxmlPackage::save_as(const std::string& out_path,
                           const std::map<std::string, std::string>& replaced,
                           const std::set<std::string>& removed) const {
  std::string bytes = save_to_bytes(replaced, removed);
  try {
    write_file_atomic(out_path, bytes);
  } catch (const std::exception& e) {
    throw PackageError(std::string("保存失败：") + e.what());
  }
}

std::string OoxmlPackage::save_to_bytes(const std::map<std::string, std::string>& replaced,
                                        const std::set<std::string>& removed,
                                        const std::map<std::string, DeflatedPart>& deflated) const {
  return save(replaced, removed, deflated, false);
}

std::string OoxmlPackage::save_archive_copy(
    const std::map<std::string, std::string>& replaced) const {
  return save(replaced, {}, {}, true);
}

std::string OoxmlPackage::save(const std::map<std::string, std::string>& replaced,
                               const std::set<std::string>& removed,
                               const std::map<std::string, DeflatedPart>& deflated,
                               bool as_stored) const {
  std::vector<const std::string*> new_bytes(names_.size(), nullptr);
  std::vector<const DeflatedPart*> new_deflated(names_.size(), nullptr);
  std::vector<bool> skip(names_.size(), false);
  auto replaced_index = [&](const std::string& name) {
    std::size_t idx = index_of(name);
    if (idx == SIZE_MAX) throw PackageError("保存失败：包中没有要替换的部件");
    if (new_bytes[idx] || new_deflated[idx])
      throw PackageError("保存失败：部件 " + entry_label(idx) + " 被替换两次");
    return idx;
  };
  for (const auto& [name, bytes] : replaced) new_bytes[replaced_index(name)] = &bytes;
  for (const auto& [name, part] : deflated) new_deflated[replaced_index(name)] = &part;
  for (const auto& name : removed) {
    std::size_t idx = index_of(name);
    if (idx == SIZE_MAX) throw PackageError("保存失败：包中没有要替换的部件");
    skip[idx] = true;
  }

  ZipWriter writer;
  for (std::size_t i = 0; i < names_.size(); ++i) {
    if (skip[i]) continue;
    const std::string& name = as_stored ? stored_names_[i] : names_[i];
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(zip_->za, i, 0, &st) != 0)
      throw PackageError("保存失败：" + entry_label(static_cast<std::size_t>(i)) + " 无法读取");
    ZipEntryInfo info;
    if (st.valid & ZIP_STAT_MTIME) dos_time_of(st.mtime, info);
    zip_uint8_t opsys = 0;
    zip_uint32_t attributes = 0;
    if (zip_file_get_external_attributes(zip_->za, i, 0, &opsys, &attributes) == 0) {
      info.opsys = opsys;
      info.external_attributes = attributes;
    }
    if (as_stored) info.utf8_name = is_valid_utf8(name);
    if (new_bytes[i] && as_stored) {
      const std::string& data = *new_bytes[i];
      const bool stored = (st.valid & ZIP_STAT_COMP_METHOD) && st.comp_method == ZIP_CM_STORE;
      writer.add_deflated(
          name, info,
          stored ? DeflatedPart{data, 0, zip_crc32(data), data.size()} : deflate_part_always(data));
      continue;
    }
    if (new_bytes[i]) {
      writer.add_deflated(name, info, *new_bytes[i]);
      continue;
    }
    if (new_deflated[i]) {
      writer.add_deflated(name, info, *new_deflated[i]);
      continue;
    }
    // Every other entry keeps its compressed bytes, method and checksum.
    const zip_uint64_t need =
        ZIP_STAT_SIZE | ZIP_STAT_COMP_SIZE | ZIP_STAT_COMP_METHOD | ZIP_STAT_CRC;
    if ((st.valid & need) != need)
      throw PackageError("保存失败：" + entry_label(static_cast<std::size_t>(i)) +
                         " 的条目信息不完整");
    info.method = st.comp_method;
    info.crc = st.crc;
    info.size = st.size;
    writer.add_compressed(name, info, read_raw(i, st.comp_size));
  }
  return writer.finish();
}

}  // namespace veilwright
