// The contract every document handler keeps, and the table that picks one.
//
// A handler turns the bytes of one file into findings and, unless the run is
// scan-only, the bytes of its redacted copy. A file it cannot read is an
// exception whose text is the file's reason; there is no other way to fail.
// Handlers never touch the file system: the run driver reads the file once
// (and hashes those very bytes) and writes the copy through its own safe
// path. The driver's table of rows (run/handler_table.h) picks the handler
// by extension, so adding a document kind is one row plus its process
// function.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "core/records.h"
#include "engine/rule_engine.h"
#include "handlers/ooxml/package.h"

namespace veilwright {

// What a handler is given. The views and references stay valid for the
// duration of the call only.
struct HandlerInput {
  std::string_view path;   // the original's path, for messages
  std::string_view bytes;  // the original's whole content
  const RuleEngine& engine;
  const Json& cfg;       // the run configuration
  PackageLimits limits;  // caps on what a package may inflate to
  bool dry_run = false;  // scan-only: no copy is made
  bool deep = false;     // deep mode (`deep_scan`): every part of a document
  // Threads the handler may use for this one file, the calling one included;
  // any it starts end before it returns.
  std::size_t threads = 1;
};

struct HandlerResult {
  std::vector<Finding> findings;
  std::optional<std::string> copy;  // the redacted copy's bytes; absent in scan-only mode
  std::vector<std::string> notes;   // extra log lines for the file (never an item itself)
  std::optional<std::int64_t> residual_count;  // set by handlers that check their copy
  // Set by deep handlers: the parts nobody read, named so that no item
  // shows (see FileResult).
  std::optional<std::vector<std::string>> parts_not_read;
  // Set by handlers that recognise pictures: the recognised text, redacted,
  // written beside a picture's copy (the copy itself is the picture).
  std::optional<std::string> text_copy;
  // Pages that are only a picture and were not recognised (recognition off).
  std::optional<std::int64_t> pages_not_recognised;
  // Pages read by recognition, and those of them read with low confidence.
  std::optional<std::int64_t> ocr_pages;
  std::optional<std::int64_t> ocr_low_confidence_pages;
};

using HandlerFunction = HandlerResult (*)(const HandlerInput&);

struct HandlerRow {
  std::string_view extension;  // lower case with the dot; "" for the text row
  HandlerFunction process;
  std::string_view copy_suffix;  // appended to the relative path of the copy
  // Empty: the handler runs in the worker. Otherwise it parses apart, in a
  // child process under the run's limits (run/isolated_handler.h), and this
  // names the kind of document in the messages of a failing child ("PDF").
  std::string_view runs_apart_as = {};
  // Empty: the extension is in the default `include_exts`. Otherwise the
  // configuration key that adds it to the discovered set when true (absent
  // means off); listed in `include_exts`, the row runs whatever the switch.
  std::string_view discovered_with = {};
  // Set on rows of formats that are read by recognition only: the row serves
  // a run with `ocr` on and no other.
  bool needs_ocr = false;
  // The suffix of the recognised text written beside the copy ("" for none).
  std::string_view text_copy_suffix = {};
};

// Runs `process` on the file at `in_path` and writes its copy to `out_path`
// (unless `dry_run`): the file-to-file form used by tests and benchmarks.
// Read and write failures throw std::runtime_error, as the handler's own do.
HandlerResult process_file(HandlerFunction process, const std::string& in_path,
                           const std::string& out_path, const RuleEngine& engine, const Json& cfg,
                           bool dry_run, PackageLimits limits = package_limits_for(20));

}  // namespace veilwright
