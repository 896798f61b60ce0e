#include "tests/zip_builder.h"

#include <zip.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace veilwright::testing_util {

namespace {

std::uint32_t crc32_of(const std::string& data) {
  static std::uint32_t table[256];
  static bool ready = false;
  if (!ready) {
    for (std::uint32_t i = 0; i < 256; ++i) {
      std::uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      table[i] = c;
    }
    ready = true;
  }
  std::uint32_t crc = 0xFFFFFFFFu;
  for (unsigned char b : data) crc = table[(crc ^ b) & 0xFF] ^ (crc >> 8);
  return crc ^ 0xFFFFFFFFu;
}

// Raw deflate data, produced by libzip in a scratch archive in memory.
std::string deflated(const std::string& data) {
  zip_error_t err;
  zip_error_init(&err);
  zip_source_t* mem = zip_source_buffer_create(nullptr, 0, 0, &err);
  zip_t* za = zip_open_from_source(mem, ZIP_TRUNCATE, &err);
  if (!za) throw std::runtime_error("zip_builder: cannot create scratch archive");
  zip_source_keep(mem);
  zip_source_t* src = zip_source_buffer(za, data.data(), data.size(), 0);
  zip_int64_t idx = zip_file_add(za, "x", src, 0);
  zip_set_file_compression(za, static_cast<zip_uint64_t>(idx), ZIP_CM_DEFLATE, 9);
  if (zip_close(za) != 0) throw std::runtime_error("zip_builder: scratch archive failed");
  za = zip_open_from_source(mem, ZIP_RDONLY, &err);
  zip_file_t* zf = zip_fopen_index(za, 0, ZIP_FL_COMPRESSED);
  std::string out;
  char buf[1 << 16];
  for (zip_int64_t n; (n = zip_fread(zf, buf, sizeof buf)) > 0;)
    out.append(buf, static_cast<std::size_t>(n));
  zip_fclose(zf);
  zip_close(za);
  zip_error_fini(&err);
  return out;
}

void put16(std::string& s, std::uint32_t v) {
  s += static_cast<char>(v & 0xFF);
  s += static_cast<char>((v >> 8) & 0xFF);
}
void put32(std::string& s, std::uint32_t v) {
  put16(s, v & 0xFFFF);
  put16(s, v >> 16);
}

std::string read_entry(const std::string& path, const std::string& name, zip_flags_t flags) {
  int code = 0;
  zip_t* za = zip_open(path.c_str(), ZIP_RDONLY, &code);
  if (!za) throw std::runtime_error("zip_builder: cannot open " + path);
  zip_int64_t idx = zip_name_locate(za, name.c_str(), 0);
  zip_file_t* zf = idx < 0 ? nullptr : zip_fopen_index(za, static_cast<zip_uint64_t>(idx), flags);
  if (!zf) {
    zip_discard(za);
    throw std::runtime_error("zip_builder: no entry " + name);
  }
  std::string out;
  char buf[1 << 16];
  for (zip_int64_t n; (n = zip_fread(zf, buf, sizeof buf)) > 0;)
    out.append(buf, static_cast<std::size_t>(n));
  zip_fclose(zf);
  zip_discard(za);
  return out;
}

}  // namespace

std::string make_zip(const std::vector<ZipEntry>& entries) {
  std::string out, central;
  for (const ZipEntry& e : entries) {
    std::string body = e.deflate ? deflated(e.data) : e.data;
    std::uint32_t crc = crc32_of(e.data);
    std::uint32_t size = e.declared_size.value_or(static_cast<std::uint32_t>(e.data.size()));
    std::uint32_t flags = e.encrypted_flag ? 1u : 0u;
    for (unsigned char c : e.name)
      if (c >= 0x80) flags |= 0x800;  // names are UTF-8
    std::uint32_t method = e.deflate ? 8 : 0;
    std::uint32_t offset = static_cast<std::uint32_t>(out.size());
    put32(out, 0x04034b50);
    put16(out, 20);
    put16(out, flags);
    put16(out, method);
    put16(out, 0);       // time
    put16(out, 0x5821);  // 2024-01-01
    put32(out, crc);
    put32(out, static_cast<std::uint32_t>(body.size()));
    put32(out, size);
    put16(out, static_cast<std::uint32_t>(e.name.size()));
    put16(out, 0);
    out += e.name;
    out += body;

    put32(central, 0x02014b50);
    put16(central, 0x031E);  // made by: Unix
    put16(central, 20);
    put16(central, flags);
    put16(central, method);
    put16(central, 0);
    put16(central, 0x5821);
    put32(central, crc);
    put32(central, static_cast<std::uint32_t>(body.size()));
    put32(central, size);
    put16(central, static_cast<std::uint32_t>(e.name.size()));
    put16(central, 0);
    put16(central, 0);
    put16(central, 0);
    put16(central, 0);
    put32(central, 0100644u << 16);
    put32(central, offset);
    central += e.name;
  }
  std::uint32_t cd_offset = static_cast<std::uint32_t>(out.size());
  out += central;
  put32(out, 0x06054b50);
  put16(out, 0);
  put16(out, 0);
  put16(out, static_cast<std::uint32_t>(entries.size()));
  put16(out, static_cast<std::uint32_t>(entries.size()));
  put32(out, static_cast<std::uint32_t>(central.size()));
  put32(out, cd_offset);
  put16(out, 0);
  return out;
}

std::string write_zip(const std::string& path, const std::vector<ZipEntry>& entries) {
  std::filesystem::path p(path);
  if (p.has_parent_path()) std::filesystem::create_directories(p.parent_path());
  std::string bytes = make_zip(entries);
  std::ofstream(path, std::ios::binary)
      .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return path;
}

std::vector<std::string> zip_names(const std::string& path) {
  int code = 0;
  zip_t* za = zip_open(path.c_str(), ZIP_RDONLY, &code);
  if (!za) throw std::runtime_error("zip_builder: cannot open " + path);
  std::vector<std::string> names;
  zip_int64_t n = zip_get_num_entries(za, 0);
  for (zip_int64_t i = 0; i < n; ++i)
    names.emplace_back(zip_get_name(za, static_cast<zip_uint64_t>(i), 0));
  zip_discard(za);
  return names;
}

std::string zip_read(const std::string& path, const std::string& name) {
  return read_entry(path, name, 0);
}

std::string zip_read_raw(const std::string& path, const std::string& name) {
  return read_entry(path, name, ZIP_FL_COMPRESSED);
}

int zip_method(const std::string& path, const std::string& name) {
  int code = 0;
  zip_t* za = zip_open(path.c_str(), ZIP_RDONLY, &code);
  if (!za) throw std::runtime_error("zip_builder: cannot open " + path);
  zip_stat_t st;
  int method = -1;
  if (zip_stat(za, name.c_str(), 0, &st) == 0) method = st.comp_method;
  zip_discard(za);
  return method;
}

}  // namespace veilwright::testing_util
