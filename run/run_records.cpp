/*
 * Turns a run's records into their written forms: results.json, audit.log lines, the figures
 * tallied over a run, and the record a run hands back. Records reach the writers through
 * RecordSource callbacks, one at a time, so no step needs the whole result list in memory.
 * EntryWriter lays out one results.json entry at fixed depths straight from a FileResult. The
 * head, findings and tail writers can be called apart, so a dense file's findings are appended as
 * they are made. Every results.json writer ends in write_results_json_pieces, which puts the
 * entries between the meta head and the closing brackets.
 */
#include "run/run_records.h"

#include <charconv>
#include <optional>

#include "core/json_text.h"
#include "core/name_text.h"
#include "core/path_rules.h"

namespace veilwright {

// The hand-built layout and json_dumps_indented are both given this separator, so pieces written
// by hand match a whole-document dump byte for byte.
const char* record_line_separator() {
#ifdef _WIN32
  return "\r\n";
#else
  return "\n";
#endif
}

RecordSource records_of(const std::vector<FileResult>& results) {
  // The lambda holds `results` by reference: the vector must outlive every call of the returned
  // source.
  return [&results](const RecordVisitor& visit) {
    for (const auto& r : results) visit(r);
  };
}

void RunTally::add(const FileResult& r) {
  ++files;
  // Each comparison adds 0 or 1; a status other than these three is counted in `files` only.
  scanned += r.status == "scanned";
  skipped += r.status == "skipped";
  errors += r.status == "error";
  total_findings += r.findings_count;
  // A record without a residual count counts as having none.
  files_with_residuals += r.residual_count.value_or(0) > 0;
  // A present but empty list adds 0, the same as an absent one.
  if (r.parts_not_read) parts_not_read += static_cast<std::int64_t>(r.parts_not_read->size());
  for (const auto& f : r.findings) ++per_rule[f.rule_id];
}

void RunTally::merge(const RunTally& o) {
  files += o.files;
  scanned += o.scanned;
  skipped += o.skipped;
  errors += o.errors;
  total_findings += o.total_findings;
  files_with_residuals += o.files_with_residuals;
  parts_not_read += o.parts_not_read;
  // A rule missing from this tally starts at 0 through the map's operator[].
  for (const auto& [rule, n] : o.per_rule) per_rule[rule] += n;
}

void turn_into_error(FileResult& r, const std::string& message) {
  r.status = "error";
  r.reason = message;
  // Findings and every optional figure are cleared so the entry written later shows none of them;
  // path, relpath, hash and size stay.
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
}

RunTally tally_of(const std::vector<FileResult>& results) {
  RunTally t;
  for (const auto& r : results) t.add(r);
  return t;
}

namespace {

// `text` (an indented JSON text) with `pad` after every line break, for
// nesting it inside a document that is written piece by piece.
std::string nested(const std::string& text, std::string_view nl, std::string_view pad) {
  std::string out;
  // An eighth more is a guess for the pads; append grows the string past it if needed.
  out.reserve(text.size() + text.size() / 8);
  std::size_t start = 0;
  // Each match copies the text up to and including the separator, then the pad. With pad "    ",
  // "{\n  \"a\": 1\n}" becomes "{\n      \"a\": 1\n    }". The first line gets no pad because the
  // caller places it after its own key or gap.
  for (std::size_t p; (p = text.find(nl, start)) != std::string::npos; start = p + nl.size()) {
    out.append(text, start, p + nl.size() - start);
    out += pad;
  }
  out.append(text, start);
  return out;
}

}  // namespace

namespace {

// Writers of the indented layout at a fixed depth, straight from the record:
// a dense file's many findings are laid out without a JSON tree in between.
class EntryWriter {
 public:
  EntryWriter(std::string& out, std::string_view nl) : out_(out), nl_(nl) {}

  // `"key": ` on a line of its own at `pad` blanks, after a comma unless first.
  void key(bool first, std::size_t pad, std::string_view k) {
    // The key writes its own comma, line break and indent, so callers never write separators
    // between members.
    if (!first) out_ += ',';
    out_ += nl_;
    out_.append(pad, ' ');
    out_ += '"';
    out_ += k;  // our own keys: plain ASCII, nothing to escape
    out_ += "\": ";
  }
  void text(std::string_view s) { json_write_string(out_, s); }
  void text_or_null(const std::optional<std::string>& s) {
    if (s)
      text(*s);
    else
      out_ += "null";
  }
  void number(std::int64_t n) {
    // Any int64 takes at most 20 characters in decimal, so 24 bytes are always enough for
    // to_chars.
    char buf[24];
    const auto res = std::to_chars(buf, buf + sizeof buf, n);
    out_.append(buf, res.ptr);
  }
  void number_or_null(const std::optional<std::int64_t>& n) {
    if (n)
      number(*n);
    else
      out_ += "null";
  }
  void raw(std::string_view s) { out_ += s; }

 private:
  std::string& out_;
  std::string_view nl_;
};

// The entry sits two levels deep in results.json: its members at six
// blanks, a finding at eight and the finding's members at ten.
void write_entry_head(std::string& out, const FileResult& r, std::string_view nl) {
  // The entry is left open after `"findings": ` with no value; write_findings and then
  // write_entry_tail must follow, in that order.
  EntryWriter w(out, nl);
  out += '{';
  w.key(true, 6, "path");
  w.text(r.path);
  w.key(false, 6, "relpath");
  w.text(r.relpath);
  w.key(false, 6, "file_hash");
  w.text(r.file_hash);
  w.key(false, 6, "size_bytes");
  w.number(r.size_bytes);
  w.key(false, 6, "status");
  w.text(r.status);
  w.key(false, 6, "reason");
  w.text_or_null(r.reason);
  w.key(false, 6, "redacted_relpath");
  w.text_or_null(r.redacted_relpath);
  w.key(false, 6, "findings_count");
  w.number(r.findings_count);
  w.key(false, 6, "findings");
}

void write_findings(std::string& out, const std::vector<Finding>& findings, bool first,
                    std::string_view nl) {
  EntryWriter w(out, nl);
  // Findings of one rule share their confidence: its text is made once.
  std::optional<double> confidence;
  std::string confidence_text;
  for (const Finding& f : findings) {
    // An empty optional never equals a double, so the first finding is always formatted; after
    // that, text is made again only when the confidence changes.
    if (confidence != f.confidence) {
      confidence = f.confidence;
      confidence_text = json_format_double(f.confidence);
    }
    // `first` comes from the caller: true opens the list with "[", false continues a list that an
    // earlier batch opened, so batches join into one array.
    out += first ? '[' : ',';
    first = false;
    out += nl;
    out.append(8, ' ');
    out += '{';
    w.key(true, 10, "rule_id");
    w.text(f.rule_id);
    w.key(false, 10, "type");
    w.text(f.type);
    w.key(false, 10, "preview");
    w.text(f.preview);
    w.key(false, 10, "confidence");
    w.raw(confidence_text);
    w.key(false, 10, "line");
    w.number_or_null(f.line);
    w.key(false, 10, "col");
    w.number_or_null(f.col);
    w.key(false, 10, "cell");
    w.text_or_null(f.cell);
    // Member, part, page and box appear only when set, while line, col and cell are written as
    // null when absent.
    if (f.member) {
      w.key(false, 10, "member");
      w.text(*f.member);
    }
    if (f.part) {
      w.key(false, 10, "part");
      w.text(*f.part);
    }
    if (f.page) {
      w.key(false, 10, "page");
      w.number(*f.page);
    }
    if (f.box) {
      w.key(false, 10, "box");
      out += '{';
      w.key(true, 12, "x");
      w.number(f.box->x);
      w.key(false, 12, "y");
      w.number(f.box->y);
      w.key(false, 12, "width");
      w.number(f.box->width);
      w.key(false, 12, "height");
      w.number(f.box->height);
      out += nl;
      out.append(10, ' ');
      out += '}';
    }
    out += nl;
    out.append(8, ' ');
    out += '}';
  }
}

void write_entry_tail(std::string& out, const FileResult& r, bool any_findings,
                      std::string_view nl) {
  EntryWriter w(out, nl);
  // `any_findings` must match whether write_findings wrote anything: true closes the open "[",
  // false writes "[]" because no "[" was written.
  if (any_findings) {
    out += nl;
    out.append(6, ' ');
    out += ']';
  } else {
    out += "[]";
  }
  if (r.redacted_pdf_relpath) {
    w.key(false, 6, "redacted_pdf_relpath");
    w.text(*r.redacted_pdf_relpath);
  }
  if (r.residual_count) {
    w.key(false, 6, "residual_count");
    w.number(*r.residual_count);
  }
  if (r.pages_without_text) {
    w.key(false, 6, "pages_without_text");
    w.number(*r.pages_without_text);
  }
  if (r.pdf_copy_error) {
    w.key(false, 6, "pdf_copy_error");
    w.text(*r.pdf_copy_error);
  }
  if (r.parts_not_read) {
    w.key(false, 6, "parts_not_read");
    // A present but empty list is written as "[]", which keeps it apart from an absent key.
    if (r.parts_not_read->empty()) {
      out += "[]";
    } else {
      out += '[';
      bool first = true;
      for (const std::string& part : *r.parts_not_read) {
        if (!first) out += ',';
        first = false;
        out += nl;
        out.append(8, ' ');
        w.text(part);
      }
      out += nl;
      out.append(6, ' ');
      out += ']';
    }
  }
  if (r.ocr_pages) {
    w.key(false, 6, "ocr_pages");
    w.number(*r.ocr_pages);
  }
  if (r.ocr_low_confidence_pages) {
    w.key(false, 6, "ocr_low_confidence_pages");
    w.number(*r.ocr_low_confidence_pages);
  }
  // The closing brace goes at four blanks, the depth of the results list; the separator after the
  // entry is left to the results writer.
  out += nl;
  out.append(4, ' ');
  out += '}';
}

void write_entry(std::string& out, const FileResult& r, std::string_view nl) {
  write_entry_head(out, r, nl);
  write_findings(out, r.findings, true, nl);
  write_entry_tail(out, r, !r.findings.empty(), nl);
}

}  // namespace

std::string results_entry_text(const FileResult& r) {
  std::string out;
  append_results_entry_text(out, r);
  return out;
}

void append_results_entry_text(std::string& out, const FileResult& r) {
  write_entry(out, r, record_line_separator());
}

void append_results_entry_head(std::string& out, const FileResult& r) {
  write_entry_head(out, r, record_line_separator());
}

void append_findings_text(std::string& out, const std::vector<Finding>& findings, bool first) {
  write_findings(out, findings, first, record_line_separator());
}

void append_results_entry_tail(std::string& out, const FileResult& r, bool any_findings) {
  write_entry_tail(out, r, any_findings, record_line_separator());
}

std::string results_entry_text(const Json& entry) {
  const std::string nl = record_line_separator();
  // The JSON form is dumped at depth zero and each later line is shifted by four blanks, the depth
  // write_entry uses, so both overloads give the same text.
  return nested(json_dumps_indented(entry, nl), nl, "    ");
}

// The same bytes as the indented layout of {meta, results} written at once.
std::string write_results_json_pieces(OutputDir& out, const Json& meta, const PieceSource& pieces) {
  const std::string nl = record_line_separator();
  out.write_file_streamed(
      "results.json",
      [&](const OutputDir::Sink& w) {
        // Meta is shifted by two blanks to sit as a member of the outer object.
        w("{" + nl + "  \"meta\": " + nested(json_dumps_indented(meta, nl), nl, "  ") + "," + nl +
          "  \"results\": ");
        const std::string first_gap = "[" + nl + "    ", gap = "," + nl + "    ";
        bool first = true;
        pieces([&](std::string_view piece, bool starts_entry) {
          // Only a piece that starts an entry gets a gap; later pieces of the same entry follow at
          // once. Entries A and B give "[" nl "    " A "," nl "    " B.
          if (starts_entry) {
            w(first ? first_gap : gap);
            first = false;
          }
          w(piece);
        });
        // With no entry, "results" is "[]"; otherwise the list closes at two blanks before the
        // outer object closes.
        w(first ? "[]" + nl + "}" : nl + "  ]" + nl + "}");
      },
      nullptr, Sync::yes);
  return join_path(out.path(), "results.json", native_platform());
}

std::string write_results_json_entries(OutputDir& out, const Json& meta,
                                       const TextSource& entries) {
  return write_results_json_pieces(out, meta, [&entries](const PieceVisitor& visit) {
    entries([&visit](std::string_view entry) { visit(entry, true); });
  });
}

std::string write_results_json(OutputDir& out, const Json& meta, const RecordSource& results) {
  return write_results_json_entries(out, meta, [&results](const TextVisitor& visit) {
    // Each record is laid out whole and handed on as a single piece that starts an entry.
    results([&visit](const FileResult& r) { visit(results_entry_text(r)); });
  });
}

std::string write_results_json(const std::string& out_dir, const Json& meta,
                               const std::vector<FileResult>& results) {
  OutputDir out(out_dir);
  return write_results_json(out, meta, records_of(results));
}

std::string write_results_json(OutputDir& out, const Json& meta,
                               const std::vector<FileResult>& results) {
  return write_results_json(out, meta, records_of(results));
}

Json build_audit_record(const Json& meta, const std::vector<std::string>& normalized_inputs,
                        const RunTally& tally) {
  Json a = Json::object();
  a["ts"] = meta["generated_at"];
  a["tool"] = meta["tool_name"];
  a["ver"] = meta["tool_version"];
  a["input"] = normalized_inputs;
  a["input_root"] = meta["input_root"];
  a["out_dir"] = meta["output_dir"];
  a["config_hash"] = meta["config_hash"];
  a["dry_run"] = meta["dry_run"];
  a["files_discovered"] = meta["files_discovered"];
  // The counts come from the tally, while files_discovered is copied from meta.
  a["scanned"] = tally.scanned;
  a["skipped"] = tally.skipped;
  a["errors"] = tally.errors;
  a["total_findings"] = tally.total_findings;
  a["xlsx_column_rules_enabled"] = meta["xlsx_column_rules_enabled"];
  a["xlsx_column_rules_count"] = meta["xlsx_column_rules_count"];
  // These meta keys are optional and are copied only when present, so audit lines of other runs
  // lack them.
  for (const char* key :
       {"cancelled", "deep_scan", "files_with_residuals", "parts_not_read", "shard"})
    if (meta.contains(key)) a[key] = meta[key];
  return a;
}

Json build_audit_record(const Json& meta, const std::vector<std::string>& normalized_inputs,
                        const std::vector<FileResult>& results) {
  return build_audit_record(meta, normalized_inputs, tally_of(results));
}

Json run_return_record(const Json& meta, const std::string& results_path,
                       const std::string& report_path, const std::string& audit_path,
                       const Json& audit_record, const RunTally& tally,
                       const std::string& sarif_path) {
  Json ret = Json::object();
  ret["meta"] = meta;
  ret["results_path"] = name_text(results_path);
  ret["report_path"] = name_text(report_path);
  ret["audit_path"] = name_text(audit_path);
  ret["audit_record"] = audit_record;
  ret["findings_by_rule"] = Json::object();
  // An empty tally gives an empty findings_by_rule object.
  for (const auto& [rule, count] : tally.per_rule) ret["findings_by_rule"][rule] = count;
  // sarif_path is left out when empty; the other paths always pass through name_text.
  if (!sarif_path.empty()) ret["sarif_path"] = name_text(sarif_path);
  return ret;
}

std::string append_audit(const std::string& out_dir, const Json& audit_record) {
  OutputDir out(out_dir);
  return append_audit(out, audit_record);
}

std::string append_audit(OutputDir& out, const Json& audit_record) {
  // A compact dump with the separator appended keeps each audit record on exactly one line.
  out.append_line("audit.log", json_dumps_line(audit_record) + record_line_separator(), Sync::yes);
  return join_path(out.path(), "audit.log", native_platform());
}

}  // namespace veilwright
