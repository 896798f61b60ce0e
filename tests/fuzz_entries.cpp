#include "tests/fuzz_entries.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <stdexcept>
#include <string_view>

#include "core/config.h"
#include "core/json_text.h"
#include "core/safe_write.h"
#include "core/text_file.h"
#include "core/utf8.h"
#include "engine/rule_engine.h"
#include "handlers/docx/docx.h"
#include "handlers/ooxml/package.h"
#include "handlers/pdf/pdf.h"
#include "handlers/pdf/redact.h"
#include "handlers/xlsx/xlsx.h"
#include "run/codecs.h"
#include "run/earlier_copies.h"
#include "run/output_ownership.h"
#include "run/result_wire.h"
#include "ui/drop_paths.h"

namespace veilwright::fuzz {

namespace {

void check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "fuzz invariant failed: %s\n", what);
    std::abort();
  }
}

// A private folder for the handler targets, made once per process and
// removed when the process ends.
const std::string& scratch_dir() {
  static const struct Scratch {
    std::string dir;
    Scratch() : dir((std::filesystem::temp_directory_path() / "vw-fuzz-XXXXXX").string()) {
      check(::mkdtemp(dir.data()) != nullptr, "mkdtemp");
    }
    ~Scratch() {
      std::error_code ignored;
      std::filesystem::remove_all(dir, ignored);
    }
  } scratch;
  return scratch.dir;
}

template <class Handler>
int run_handler(const std::uint8_t* data, std::size_t size, const char* ext, Handler handler) {
  const std::string in = scratch_dir() + "/input" + ext;
  const std::string out = scratch_dir() + "/out/copy" + ext;
  write_file_atomic(in, std::string_view(reinterpret_cast<const char*>(data), size));
  static const RuleEngine engine(_default_config());
  try {
    handler(in, out, engine);
  } catch (const std::exception&) {
    // A document the handler cannot read may fail; it must not crash.
  }
  return 0;
}

}  // namespace

namespace {

// The first four bytes of an input choose the settings.
Json engine_settings(const std::uint8_t* data) {
  Json cfg = _default_config();
  const char* switches[] = {"enable_email",   "enable_phone",   "enable_ip",
                            "enable_id_like", "enable_secrets", "enable_password_assign"};
  for (int i = 0; i < 6; ++i) cfg["rules"][switches[i]] = ((data[0] >> i) & 1) == 0;
  // The validated detectors are off by default: set bits switch them on.
  const char* validated[] = {"enable_cn_resident_id", "enable_cn_uscc", "enable_bank_card",
                             "enable_cn_resident_id_15"};
  for (int i = 0; i < 4; ++i)
    if ((data[1] >> (i + 2)) & 1) cfg["rules"][validated[i]] = true;
  if (data[1] & 0x40) cfg["rules"]["enable_cn_labeled_fields"] = true;
  if (data[1] & 0x80) cfg["rules"]["enable_cn_numbers"] = true;
  cfg["redaction"]["email"] = (data[1] & 1) ? "placeholder" : "mask";
  cfg["redaction"]["phone"] = (data[1] & 2) ? "placeholder" : "mask";
  cfg["redaction"]["phone_keep_prefix"] = static_cast<int>(data[2] % 16) - 2;
  cfg["redaction"]["phone_keep_suffix"] = static_cast<int>(data[2] / 16) - 2;
  cfg["redaction"]["phone_mask_char"] = std::string(1, static_cast<char>('!' + data[3] % 90));
  return cfg;
}

// Building an engine compiles its patterns; keep one per setting seen.
const RuleEngine& engine_for(const std::uint8_t* data) {
  static std::map<std::uint32_t, std::unique_ptr<RuleEngine>> engines;
  std::uint32_t key = static_cast<std::uint32_t>(data[0] & 63) | (data[1] & 255u) << 6 |
                      static_cast<std::uint32_t>(data[2]) << 14 |
                      static_cast<std::uint32_t>(data[3] % 90) << 22;
  if (engines.size() > 256 && !engines.count(key)) engines.clear();
  auto& slot = engines[key];
  if (!slot) slot = std::make_unique<RuleEngine>(engine_settings(data));
  return *slot;
}

}  // namespace

int engine(const std::uint8_t* data, std::size_t size) {
  if (size < 4) return 0;
  std::string text(reinterpret_cast<const char*>(data + 4), size - 4);
  if (!is_valid_utf8(text)) return 0;
  const RuleEngine& eng = engine_for(data);
  auto detections = eng.detect(text);
  for (std::size_t i = 1; i < detections.size(); ++i)
    check(detections[i - 1].start <= detections[i].start, "detections sorted by start");
  auto [redacted, findings] = eng.apply_redaction(text, detections);
  check(findings.size() <= detections.size(), "at most one finding per detection");
  check(is_valid_utf8(redacted), "redacted text is UTF-8");
  if (detections.empty()) check(redacted == text, "nothing found, nothing changed");
  return 0;
}

int decode(const std::uint8_t* data, std::size_t size) {
  std::string bytes(reinterpret_cast<const char*>(data), size);
  DecodedText d = decode_text_bytes(bytes);
  check(is_valid_utf8(d.text), "decoded text is UTF-8");
  if (d.encoding == TextEncoding::Utf8) check(d.text == bytes, "UTF-8 kept as is");
  return 0;
}

int config(const std::uint8_t* data, std::size_t size) {
  try {
    Json cfg =
        config_from_text(std::string(reinterpret_cast<const char*>(data), size), "fuzz.json");
    check(cfg["xlsx"].is_object() && cfg["xlsx"]["column_rules"].is_array(), "repaired tree");
    config_hash(cfg);
  } catch (const ConfigError&) {
  }
  return 0;
}

int json_roundtrip(const std::uint8_t* data, std::size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  if (json_text_nesting_depth(text) > 256) return 0;
  Json v = Json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (v.is_discarded()) return 0;
  std::string line = json_dumps_line(v), sorted = json_dumps_line(v, true),
              indented = json_dumps_indented(v);
  check(line.find('\n') == std::string::npos, "single line");
  check(Json::parse(line) == v, "line layout reads back");
  check(Json::parse(indented) == v, "indented layout reads back");
  check(json_dumps_line(Json::parse(sorted), true) == sorted, "sorted layout is stable");
  return 0;
}

int xlsx(const std::uint8_t* data, std::size_t size) {
  static const Json cfg = _default_config();
  return run_handler(data, size, ".xlsx",
                     [](const std::string& in, const std::string& out, const RuleEngine& e) {
                       HandlerResult plain = process_xlsx(in, out, e, cfg, false);
                       // Deep mode reads more parts of the same package; it must hold up too.
                       const std::string bytes = read_file_bytes(in);
                       try {
                         HandlerResult deep =
                             process_xlsx({in, bytes, e, cfg, package_limits_for(20), false, true});
                         check(deep.residual_count.has_value(), "deep copy checked");
                       } catch (const std::exception&) {
                       }
                       return plain;
                     });
}

static HandlerResult process_docx_deep_mode(const HandlerInput& in) {
  HandlerInput deep = in;
  deep.deep = true;
  return process_docx(deep);
}

// Both modes: deep mode reads every part, so it meets more of the input.
int docx(const std::uint8_t* data, std::size_t size) {
  run_handler(data, size, ".docx",
              [](const std::string& in, const std::string& out, const RuleEngine& e) {
                return process_docx(in, out, e, false);
              });
  static const Json cfg = _default_config();
  return run_handler(data, size, ".docx",
                     [](const std::string& in, const std::string& out, const RuleEngine& e) {
                       return process_file(process_docx_deep_mode, in, out, e, cfg, false);
                     });
}

// The text copy, then the redacted PDF copy of the same bytes: the copy reads
// the document with another library and rewrites it, so it meets the input in
// other ways. A document it cannot copy throws PdfCopyError; a copy it makes
// must be a PDF.
int pdf(const std::uint8_t* data, std::size_t size) {
  run_handler(data, size, ".pdf",
              [](const std::string& in, const std::string& out, const RuleEngine& e) {
                return process_pdf(in, out, e, false);
              });
  static const RuleEngine engine(_default_config());
  try {
    PdfRedactLimits limits;
    limits.memory_bytes = std::size_t{256} << 20;
    PdfRedactResult copy = redact_pdf_copy(
        std::string_view(reinterpret_cast<const char*>(data), size), engine, limits);
    check(copy.pdf.compare(0, 5, "%PDF-") == 0, "the copy is a PDF");
  } catch (const PdfCopyError&) {
  }
  return 0;
}

int dropped_paths(const std::uint8_t* data, std::size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  for (Platform p : {Platform::Posix, Platform::Windows}) {
    for (const auto& path : parse_dropped_paths(text, p)) {
      check(!path.empty(), "no empty path");
      if (is_valid_utf8(text)) check(is_valid_utf8(path), "valid drop data gives valid paths");
    }
  }
  check(is_valid_utf8(file_uri_path(text)), "decoded URI path is UTF-8");
  return 0;
}

// Any bytes as an Office package: every part read under small caps, then the
// package saved and opened again, where every part must read the same.
int zip_package(const std::uint8_t* data, std::size_t size) {
  constexpr PackageLimits kLimits{8 << 20, 16 << 20, 1000};
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  std::map<std::string, std::string> parts;
  std::string saved;
  try {
    OoxmlPackage pkg(PackageBytes{bytes}, kLimits);
    for (const std::string& name : pkg.entry_names()) {
      check(is_valid_utf8(name), "entry names are UTF-8");
      try {
        parts[name] = pkg.read_part(name);
      } catch (const PackageError&) {
      }
    }
    saved = pkg.save_to_bytes({});
  } catch (const PackageError&) {
    return 0;
  }
  OoxmlPackage copy(PackageBytes{saved}, kLimits);
  for (const auto& [name, part] : parts)
    check(copy.read_part(name) == part, "a saved package reads back the same parts");
  return 0;
}

// Any bytes as what a parsing child sends back: what decodes encodes back to
// exactly the same bytes.
int result_wire(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  if (auto answer = decode_answer(bytes))
    check(encode_answer(*answer) == bytes, "a decoded answer encodes to the same bytes");
  return 0;
}

// Any bytes as the records an earlier run left in an output folder: the
// ownership check and the list of earlier copies read them without crashing.
int run_records(const std::uint8_t* data, std::size_t size) {
  const std::string out = scratch_dir() + "/records";
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  try {
    OutputDir dir(out);
    for (const char* name : {"results.json", "report.html", "audit.log"})
      dir.write_file(name, bytes);
    try {
      check_run_records_are_ours(dir);
    } catch (const OutputFolderError&) {
    }
    EarlierCopies earlier(out);
    earlier.contains(out + "/results.json");
  } catch (const std::runtime_error&) {
  }
  return 0;
}

const std::vector<NamedEntry>& all_entries() {
  static const std::vector<NamedEntry> entries = {{"engine", engine},
                                                  {"decode", decode},
                                                  {"config", config},
                                                  {"json_roundtrip", json_roundtrip},
                                                  {"xlsx", xlsx},
                                                  {"docx", docx},
                                                  {"pdf", pdf},
                                                  {"dropped_paths", dropped_paths},
                                                  {"zip_package", zip_package},
                                                  {"result_wire", result_wire},
                                                  {"run_records", run_records}};
  return entries;
}

}  // namespace veilwright::fuzz
