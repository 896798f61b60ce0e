#include "run/sarif.h"

#include <cctype>
#include <stdexcept>

#include "core/json_text.h"
#include "core/safe_write.h"
#include "core/text_file.h"

namespace veilwright {

namespace {

// Short descriptions for the rules the system knows; other ids show as is.
const std::map<std::string, std::string>& rule_descriptions() {
  static const std::map<std::string, std::string> d = {
      {"EMAIL", "电子邮件地址"},
      {"PHONE", "电话号码"},
      {"IPV4", "IPv4 地址"},
      {"ID_LIKE", "疑似证件号等长数字编号"},
      {"AWS_ACCESS_KEY", "云访问密钥"},
      {"JWT", "网页令牌（JWT）"},
      {"API_KEY", "API 密钥"},
      {"PRIVATE_KEY_BLOCK", "私钥块"},
      {"PASSWORD_ASSIGN", "密码赋值"},
      {"XLSX_COL_RULE", "Excel 列规则命中的单元格"},
  };
  return d;
}

std::string describe(const std::string& rule_id) {
  auto it = rule_descriptions().find(rule_id);
  return it == rule_descriptions().end() ? rule_id : it->second;
}

Json text_message(const std::string& text) { return Json{{"text", text}}; }

// The file's place below the input root as a URI reference. The record's
// relpath turns a "\" inside a name into "/", which would make a folder of
// it here; the path below the root keeps the name whole where "/" is the only
// separator.
Json artifact_location(const FileResult& file, const std::string& root) {
  std::string_view rel = file.relpath;
  std::string_view path = file.path;
  const std::size_t skip = root.size() + (root.empty() || root.back() != '/' ? 1 : 0);
  if (!root.empty() && path.size() > skip && path.compare(0, root.size(), root) == 0 &&
      path[skip - 1] == '/' && path.find('\\', skip) != std::string_view::npos)
    rel = path.substr(skip);
  return Json{{"uri", uri_path_escape(std::string(rel))}, {"uriBaseId", SARIF_ROOT_BASE_ID}};
}

// "Sheet1!B7": the cell within its sheet; sheet titles may hold "!" too.
Json cell_location(const std::string& cell) {
  auto bang = cell.rfind('!');
  std::string name = bang == std::string::npos ? cell : cell.substr(bang + 1);
  return Json{{"name", name}, {"fullyQualifiedName", cell}, {"kind", "element"}};
}

}  // namespace

std::string uri_path_escape(const std::string& path) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  out.reserve(path.size());
  for (unsigned char c : path) {
    bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                c == '-' || c == '.' || c == '_' || c == '~' || c == '/';
    if (keep) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

std::string root_file_uri(const std::string& root) {
  std::string p = root;
  // A Windows root ("C:\..." or "\\server\...") writes its separators as
  // "\"; elsewhere a "\" belongs to a folder's name.
  const bool windows =
      (p.size() >= 2 && p[1] == ':' && std::isalpha(static_cast<unsigned char>(p[0]))) ||
      p.rfind("\\\\", 0) == 0;
  if (windows)
    for (char& c : p)
      if (c == '\\') c = '/';
  std::string drive;
  // A Windows drive ("C:" alone or before "/") keeps its colon, as file
  // URIs write it.
  if (p.size() >= 2 && p[1] == ':' && std::isalpha(static_cast<unsigned char>(p[0])) &&
      (p.size() == 2 || p[2] == '/')) {
    drive = "/" + p.substr(0, 2);
    p = p.substr(2);
  }
  // The path part of a file URI with an empty host starts with "/".
  if (drive.empty() && (p.empty() || p[0] != '/')) p.insert(p.begin(), '/');
  std::string uri = "file://" + drive + uri_path_escape(p);
  if (uri.back() != '/') uri += '/';
  return uri;
}

SarifLog::SarifLog(const Json& meta) : meta_(meta), root_(meta.value("input_root", "")) {}

std::size_t SarifLog::rule_index(const Finding& f) {
  auto [it, added] = rule_indexes_.emplace(f.rule_id, rules_.size());
  if (added) {
    Json rule = Json::object();
    rule["id"] = f.rule_id;
    rule["name"] = f.rule_id;
    rule["shortDescription"] = text_message(describe(f.rule_id));
    rule["defaultConfiguration"] = Json{{"level", "warning"}};
    rule["properties"] = Json{{"type", f.type}, {"confidence", f.confidence}};
    rules_.push_back(std::move(rule));
  }
  return it->second;
}

void SarifLog::note_file(const FileResult& file) {
  if (file.status == "error") {
    Json n = Json::object();
    n["level"] = "error";
    n["message"] = text_message(file.relpath + "：" + file.reason.value_or(""));
    n["locations"] = Json::array(
        {Json{{"physicalLocation", Json{{"artifactLocation", artifact_location(file, root_)}}}}});
    notifications_.push_back(std::move(n));
  }
}

void SarifLog::note_finding(const Finding& f) { rule_index(f); }

Json SarifLog::result(const FileResult& file, const Finding& f) {
  Json physical = Json::object();
  physical["artifactLocation"] = artifact_location(file, root_);
  if (f.line) {
    Json region = Json{{"startLine", *f.line}};
    if (f.col) region["startColumn"] = *f.col;
    physical["region"] = std::move(region);
  }
  Json location = Json{{"physicalLocation", std::move(physical)}};
  Json logical = Json::array();
  if (f.member) logical.push_back(Json{{"name", *f.member}, {"kind", "resource"}});
  if (f.part) logical.push_back(Json{{"name", *f.part}, {"kind", "resource"}});
  if (f.cell) logical.push_back(cell_location(*f.cell));
  if (!logical.empty()) location["logicalLocations"] = std::move(logical);

  Json r = Json::object();
  r["ruleId"] = f.rule_id;
  r["ruleIndex"] = rule_index(f);
  r["level"] = "warning";
  // The kind and the rule only: the preview may show the item itself.
  r["message"] = text_message("发现" + describe(f.rule_id) + "（" + f.rule_id + "）");
  r["locations"] = Json::array({std::move(location)});
  if (f.fingerprint) r["partialFingerprints"] = Json{{SARIF_ITEM_FINGERPRINT, *f.fingerprint}};
  r["properties"] = Json{{"type", f.type}, {"confidence", f.confidence}};
  return r;
}

void SarifLog::add(const FileResult& file) {
  note_file(file);
  for (const Finding& f : file.findings) results_.push_back(result(file, f));
}

Json SarifLog::to_json() const {
  Json driver = Json::object();
  driver["name"] = meta_.value("tool_name", "");
  driver["version"] = meta_.value("tool_version", "");
  driver["semanticVersion"] = meta_.value("tool_version", "");
  driver["rules"] = rules_;

  Json invocation = Json::object();
  // A stopped run, or one whose disk filled up, did not look at every file.
  invocation["executionSuccessful"] =
      !meta_.value("cancelled", false) && !meta_.value("disk_full", false);
  invocation["endTimeUtc"] = meta_.value("generated_at", "");
  invocation["toolExecutionNotifications"] = notifications_;

  Json root = Json::object();
  root["uri"] = root_file_uri(meta_.value("input_root", ""));
  root["description"] = text_message("输入根目录");

  Json run = Json::object();
  run["tool"] = Json{{"driver", std::move(driver)}};
  run["invocations"] = Json::array({std::move(invocation)});
  run["originalUriBaseIds"] = Json{{SARIF_ROOT_BASE_ID, std::move(root)}};
  // Columns count code points, as everywhere in the records.
  run["columnKind"] = "unicodeCodePoints";
  run["results"] = results_;
  run["properties"] = Json{{"configHash", meta_.value("config_hash", "")},
                           {"dryRun", meta_.value("dry_run", false)},
                           {"outputDir", meta_.value("output_dir", "")}};

  Json log = Json::object();
  log["$schema"] = SARIF_SCHEMA;
  log["version"] = SARIF_VERSION;
  log["runs"] = Json::array({std::move(run)});
  return log;
}

// The log is written in two passes over the records, so that it never sits
// whole in memory: the first gathers the rules and notifications that come
// before the results, the second writes the results one at a time between
// the head and the tail of the log's indented text.
std::string write_sarif(const std::string& path, const Json& meta, const FindingSource& source) {
  SarifLog log(meta);
  source([&log](const FileResult& r) { log.note_file(r); },
         [&log](const FileResult&, const Finding& f) { log.note_finding(f); });
  // The run's results stand in the indented text as a marker that no other
  // member can show: the key "results" holds it and nothing else.
  static constexpr std::string_view kMarker = "\"results\": \"\\u0001results\"";
  Json whole = log.to_json();
  whole["runs"][0]["results"] = "\x01results";
  const std::string text = json_dumps_indented(whole);
  const std::size_t at = text.find(kMarker);
  if (at == std::string::npos) throw std::logic_error("SARIF layout without its results");
  const std::string_view head(text.data(), at + std::string_view("\"results\": ").size());
  const std::string_view tail(text.data() + at + kMarker.size(), text.size() - at - kMarker.size());
  const std::size_t slash = path.find_last_of('/');
  OutputDir dir(slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash));
  dir.write_file_streamed(
      path.substr(slash + 1),
      [&](const OutputDir::Sink& w) {
        w(head);
        bool first = true;
        std::string piece;
        source([](const FileResult&) {},
               [&](const FileResult& r, const Finding& f) {
                 // A result sits four levels deep: eight blanks before each line.
                 piece.assign(first ? "[\n        " : ",\n        ");
                 first = false;
                 const std::string body = json_dumps_indented(log.result(r, f));
                 for (char c : body) {
                   piece += c;
                   if (c == '\n') piece.append(8, ' ');
                 }
                 w(piece);
               });
        w(first ? "[]" : "\n      ]");
        w(tail);
        w("\n");
      },
      nullptr, Sync::yes);
  return path;
}

std::string write_sarif(const std::string& path, const Json& meta, const RecordSource& results) {
  return write_sarif(path, meta,
                     [&results](const FileVisitor& file, const FindingVisitor& finding) {
                       results([&](const FileResult& r) {
                         file(r);
                         for (const Finding& f : r.findings) finding(r, f);
                       });
                     });
}

std::string write_sarif(const std::string& path, const Json& meta,
                        const std::vector<FileResult>& results) {
  return write_sarif(path, meta, records_of(results));
}

}  // namespace veilwright
