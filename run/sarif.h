// The run's findings as a SARIF 2.1.0 log, for the tools that read scanner
// results in CI pipelines. Built from the same records as results.json: one
// result per finding, located by the file's path relative to the input root
// (and line, column, cell where the finding has them), with the item's
// fingerprint and never the item itself: the log must not leak what it
// reports, so previews stay out of it.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "core/json.h"
#include "core/records.h"
#include "run/run_records.h"

namespace veilwright {

inline constexpr const char* SARIF_VERSION = "2.1.0";
inline constexpr const char* SARIF_SCHEMA =
    "https://docs.oasis-open.org/sarif/sarif/v2.1.0/errata01/os/schemas/sarif-schema-2.1.0.json";
// The base id that artifact locations are relative to.
inline constexpr const char* SARIF_ROOT_BASE_ID = "INPUT_ROOT";
// The key of the item fingerprint in partialFingerprints.
inline constexpr const char* SARIF_ITEM_FINGERPRINT = "itemToken/v1";

// Collects the records of one run, one file at a time, and gives the log.
class SarifLog {
 public:
  // `meta` is the run's meta record (tool, version, input root, time).
  explicit SarifLog(const Json& meta);

  void add(const FileResult& file);
  // The pieces of add, for a log written record by record: the file's
  // notification, a finding's rule (rules noted first keep their indexes),
  // and the result for one finding of the file.
  void note_file(const FileResult& file);
  void note_finding(const Finding& f);
  Json result(const FileResult& file, const Finding& f);

  // The log object: {$schema, version, runs: [one run]}.
  Json to_json() const;

 private:
  std::size_t rule_index(const Finding& f);

  Json meta_;
  std::string root_;  // the input root, as the records show it
  Json rules_ = Json::array();
  std::map<std::string, std::size_t> rule_indexes_;
  Json results_ = Json::array();
  Json notifications_ = Json::array();
};

// A path (or relative path) with "/" separators as a URI reference: "/"
// kept, every byte other than an unreserved character percent-encoded (a
// "\" too: it belongs to a name).
std::string uri_path_escape(const std::string& path);

// The input root as an absolute file URI ending in "/".
std::string root_file_uri(const std::string& root);

// Writes the log for `results` to `path` through a temporary file and a
// rename; returns the path. Throws on failure.
std::string write_sarif(const std::string& path, const Json& meta, const RecordSource& results);
// The records as a source that hands out each file and then its findings one
// at a time (the record passed with a finding may hold no findings), so that
// a file with many findings is never held whole; called twice.
using FileVisitor = std::function<void(const FileResult&)>;
using FindingVisitor = std::function<void(const FileResult&, const Finding&)>;
using FindingSource = std::function<void(const FileVisitor&, const FindingVisitor&)>;
std::string write_sarif(const std::string& path, const Json& meta, const FindingSource& source);
std::string write_sarif(const std::string& path, const Json& meta,
                        const std::vector<FileResult>& results);

}  // namespace veilwright
