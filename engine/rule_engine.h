// RuleEngine: finds sensitive items in a text (detect) and replaces them
// (apply_redaction). Built once per run from the configuration tree; it does
// not change afterwards, so one engine serves every file of the run.
//
// Texts are UTF-8. Positions (spans, lines, columns) count code points.
//
// Detectors run in a fixed order: the built-in table (detectors.h), then the
// custom rules of the configuration in their order (custom_rules.h).
// Overlaps, the same for every detector, built-in or custom:
//  - detect returns every match; apply_redaction applies them by start, and
//    of detections with equal starts the one of the earlier detector, so a
//    built-in detection beats a custom one that starts at the same place;
//    a detection that starts inside one already applied is skipped and
//    leaves no finding.
//  - One exception for the checksum-validated detectors (CN_RESIDENT_ID,
//    CN_USCC, BANK_CARD) and the Chinese number forms (CN_LANDLINE to
//    CN_PLATE): every PHONE or ID_LIKE match that overlaps a
//    validated one, on the same span or only partly, is dropped by detect,
//    so a valid number is replaced whole, once, under its own rule.
//  - Allow-listed items are dropped by detect after that, so they are never
//    replaced nor recorded, in every branch and handler.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/json.h"
#include "core/records.h"

namespace veilwright {

class Sha256Stream;

// stable_token for many values under one salt: the salt (which may be large)
// is hashed once, and each token continues from that state. Thread-safe.
class SaltedTokens {
 public:
  explicit SaltedTokens(std::string_view salt);
  ~SaltedTokens();
  std::string token(std::string_view value, std::string_view prefix) const;

 private:
  std::unique_ptr<Sha256Stream> salted_;
};

// A finding without position and the span [start, end) it covers, in code
// points. byte_start/byte_end are the same span in bytes of the UTF-8 text.
struct Detection {
  Finding finding;
  std::size_t start = 0;
  std::size_t end = 0;
  std::size_t byte_start = 0;
  std::size_t byte_end = 0;
};

// One replacement that apply_redaction made: the detection's span in the
// text, in bytes and in code points, and the bytes [out_start, out_end) its
// replacement takes in the redacted text. Callers that edit a document in
// place take the replacements from here instead of computing them again.
struct AppliedSpan {
  std::size_t byte_start = 0, byte_end = 0;  // in the text
  std::size_t start = 0, end = 0;            // code points in the text
  std::size_t out_start = 0, out_end = 0;    // bytes in the redacted text
};

// What an engine computes beyond the records the run writes.
struct EngineOptions {
  // Every positioned finding carries the item's fingerprint (see
  // RuleEngine::item_fingerprint); off by default, since only a SARIF log
  // reads it.
  bool item_fingerprints = false;
};

struct CustomRule;

class RuleEngine {
 public:
  // Compiles the custom rules and the allow-list of `cfg`. Throws
  // ConfigError (core/config.h) naming the rule when one of them is faulty.
  explicit RuleEngine(const Json& cfg, EngineOptions options = {});
  ~RuleEngine();
  RuleEngine(const RuleEngine&) = delete;
  RuleEngine& operator=(const RuleEngine&) = delete;

  // Every match of every enabled detector, stably sorted by start.
  // Throws std::runtime_error when `rules` is not a map, when the text is not
  // valid UTF-8, or when a text exhausts the matcher's safety limits.
  std::vector<Detection> detect(std::string_view text) const;
  // The detections detect returns, in the same order, handed to `visit` one
  // at a time and not kept: a text dense with items is never held as a list
  // of them. `visit` may take the detection's contents. Throws as detect.
  void each_detection(std::string_view text, const std::function<void(Detection&)>& visit) const;

  // With rules.enable_cn_labeled_fields: when `label_cell`, the cell before
  // `cell` in a table row, holds only a label (姓名, 住址 …, at most ten
  // characters, a colon allowed) and `cell` holds a value of the label's
  // kind and nothing else, the detection covering that value (blanks around
  // it excluded); otherwise, and for a cell that is itself a label (a row of
  // headings), nothing. Allow-listed values give nothing.
  std::optional<Detection> detect_cell_after_label(std::string_view label_cell,
                                                   std::string_view cell) const;

  // The replacement for one detection whose span holds `span_text`. Throws
  // std::runtime_error for a rule id that is neither built in nor custom.
  std::string redact_span(const Finding& finding, std::string_view span_text) const;

  // Applies `detections` (as returned by detect for exactly this text; their
  // byte spans are used): returns the redacted text and one positioned
  // finding per replacement. When `applied` is given, it receives one span
  // per finding, in the same order (its earlier contents are replaced).
  std::pair<std::string, std::vector<Finding>> apply_redaction(
      std::string_view text, const std::vector<Detection>& detections,
      std::vector<AppliedSpan>* applied = nullptr) const;

  // The fingerprint of an item found by `rule_id` when fingerprints are on:
  // stable_token of the item's text under the configured salt with the rule
  // id as prefix, so equal items match across files and runs while the item
  // itself cannot be read back. nullopt when fingerprints are off or the salt
  // is not text.
  std::optional<std::string> item_fingerprint(std::string_view rule_id,
                                              std::string_view item) const;

  const Json& config() const { return cfg_; }
  const EngineOptions& options() const { return options_; }

  // The custom rule with this id, or nullptr.
  const CustomRule* custom_rule(std::string_view rule_id) const;

 private:
  // The run's placeholder hashing, or nullptr when `salt` is not a text.
  const SaltedTokens* salted_tokens() const;
  // A placeholder token under the run's salt; throws when it is not a text.
  std::string salted_token(std::string_view value, std::string_view prefix) const;

  struct Impl;
  Json cfg_;
  EngineOptions options_;
  std::unique_ptr<Impl> impl_;
};

// apply_redaction one detection at a time, for callers that pass each
// finding on as it is made: take() every detection in detect's order, then
// finish(). Each replacement and preview is computed once.
class Redactor {
 public:
  // `text` must outlive the redactor.
  Redactor(const RuleEngine& engine, std::string_view text);

  // Applies `d` unless it starts inside a detection already applied: then
  // `out` is the positioned finding (its contents replaced, strings taken
  // from `d`) and `span`, when given, where the replacement went.
  bool take(Detection& d, Finding& out, AppliedSpan* span = nullptr);
  // The redacted text, once every detection has been taken.
  std::string finish();

 private:
  // Line and column of `byte`; bytes are asked in ascending order.
  std::pair<std::int64_t, std::int64_t> position(std::size_t byte);

  const RuleEngine& engine_;
  std::string_view text_;
  std::string out_;
  std::size_t cursor_ = 0;
  // One forward sweep finds lines and columns: no table of line starts, so
  // memory stays constant however many lines the text has.
  std::size_t pos_ = 0, cp_ = 0, line_start_cp_ = 0;
  std::int64_t line_ = 1;
};

// prefix + "_" + first ten upper-case hex digits of SHA-256(salt + "::" + value).
std::string stable_token(std::string_view value, std::string_view salt, std::string_view prefix);

// Keeps `keep_prefix` code points at the start and `keep_suffix` at the end and
// masks the rest with the first character of `mask_char` ("*" when empty).
std::string mask_text_keep(std::string_view text, long long keep_prefix, long long keep_suffix,
                           std::string_view mask_char = "*");

// mask_text_keep over the Unicode decimal digits of `raw` (other characters
// dropped); `raw` unchanged when it holds no digit.
std::string mask_digits_keep(std::string_view raw, long long keep_prefix, long long keep_suffix,
                             std::string_view mask_char = "*");

}  // namespace veilwright
