/*
 * Reads one results.json entry back through a SAX handler. It reports the file's members once and
 * then each finding as its object closes, so only one finding is held at a time. EntrySax tracks a
 * depth and the last key, and it accepts objects and lists only where an entry has them. It stores
 * each value by the key above it and throws a runtime_error for anything else. read_fingerprints
 * parses the separate list whose items match findings by position.
 */
#include "run/entry_reader.h"

#include <cstdint>
#include <optional>
#include <stdexcept>

#include "core/json.h"

namespace veilwright {

namespace {

std::runtime_error broken(const std::string& what) {
  return std::runtime_error("记录格式不符：" + what);
}

// Events at four depths: the entry's members (1), the findings list (2),
// a finding's members (3) and those of its picture box (4). Values anywhere
// deeper are refused: no member of ours nests further.
class EntrySax final : public nlohmann::json_sax<Json> {
 public:
  EntrySax(const std::vector<std::optional<std::string>>& fingerprints,
           const std::function<void(const FileResult&)>& file,
           const std::function<void(const FileResult&, const Finding&)>& finding)
      : fingerprints_(fingerprints), on_file_(file), on_finding_(finding) {}

  bool null() override { return value(Kind::Null, {}, 0, 0); }
  // No member of an entry takes a true or false value, so one anywhere is refused.
  bool boolean(bool) override { throw broken("意外的真假值"); }
  bool number_integer(number_integer_t n) override { return value(Kind::Int, {}, n, 0); }
  bool number_unsigned(number_unsigned_t n) override {
    // Values past INT64_MAX are refused rather than wrapped.
    if (n > static_cast<number_unsigned_t>(INT64_MAX)) throw broken("数值过大");
    return value(Kind::Int, {}, static_cast<std::int64_t>(n), static_cast<double>(n));
  }
  bool number_float(number_float_t d, const string_t&) override {
    return value(Kind::Float, {}, 0, d);
  }
  bool string(string_t& s) override { return value(Kind::Text, s, 0, 0); }
  bool binary(binary_t&) override { throw broken("意外的二进制值"); }
  bool key(string_t& k) override {
    key_ = k;
    return true;
  }
  bool start_object(std::size_t) override {
    // Depth 0 opens the entry, and depth 2 inside findings opens a finding, which starts from a
    // fresh Finding so that no member carries over from the finding before.
    if (depth_ == 0 || (depth_ == 2 && in_findings_)) {
      ++depth_;
      if (depth_ == 3) current_ = Finding{};
      return true;
    }
    // Only a finding's box nests deeper; an object anywhere else, even inside parts_not_read,
    // throws.
    if (depth_ == 3 && key_ == "box") {
      ++depth_;
      current_.box.emplace();
      return true;
    }
    throw broken("意外的对象");
  }
  bool end_object() override {
    if (depth_ == 3) {
      // Fingerprints pair with findings by position; a finding past the end of the list keeps a
      // fresh Finding's fingerprint.
      if (index_ < fingerprints_.size()) current_.fingerprint = fingerprints_[index_];
      ++index_;
      on_finding_(file_, current_);
    } else if (depth_ == 1 && !told_) {
      on_file_(file_);
    }
    --depth_;
    return true;
  }
  bool start_array(std::size_t) override {
    if (depth_ == 1 && key_ == "parts_not_read") {
      in_parts_ = true;
      file_.parts_not_read.emplace();
      ++depth_;
      return true;
    }
    // Opening findings reports the file with the members read so far, so members written after the
    // list reach neither callback: an entry must put them first.
    if (depth_ != 1 || key_ != "findings") throw broken("意外的列表");
    in_findings_ = true;
    told_ = true;
    on_file_(file_);
    ++depth_;
    return true;
  }
  bool end_array() override {
    // No list may open inside another, so closing a list ends whichever one was open.
    in_findings_ = false;
    in_parts_ = false;
    --depth_;
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) override {
    // A syntax error leaves as a runtime_error carrying the parser's message.
    throw broken(e.what());
  }

 private:
  enum class Kind { Null, Int, Float, Text };

  static std::optional<std::string> text_or_null(Kind k, std::string& s) {
    if (k == Kind::Null) return std::nullopt;
    if (k != Kind::Text) throw broken("应为文本");
    // s is value's own copy of the text, so it can be moved out.
    return std::move(s);
  }
  static std::optional<std::int64_t> int_or_null(Kind k, std::int64_t n) {
    if (k == Kind::Null) return std::nullopt;
    if (k != Kind::Int) throw broken("应为整数");
    return n;
  }
  static std::string text(Kind k, std::string& s) {
    if (k != Kind::Text) throw broken("应为文本");
    return std::move(s);
  }

  bool value(Kind k, std::string s, std::int64_t n, double d) {
    if (depth_ == 1) {
      FileResult& r = file_;
      // Keys not named here are skipped. size_bytes and findings_count read null as 0, the other
      // counts keep null, and the text-only members refuse null.
      if (key_ == "path")
        r.path = text(k, s);
      else if (key_ == "relpath")
        r.relpath = text(k, s);
      else if (key_ == "file_hash")
        r.file_hash = text(k, s);
      else if (key_ == "size_bytes")
        r.size_bytes = int_or_null(k, n).value_or(0);
      else if (key_ == "status")
        r.status = text(k, s);
      else if (key_ == "reason")
        r.reason = text_or_null(k, s);
      else if (key_ == "redacted_relpath")
        r.redacted_relpath = text_or_null(k, s);
      else if (key_ == "findings_count")
        r.findings_count = int_or_null(k, n).value_or(0);
      else if (key_ == "redacted_pdf_relpath")
        r.redacted_pdf_relpath = text_or_null(k, s);
      else if (key_ == "residual_count")
        r.residual_count = int_or_null(k, n);
      else if (key_ == "pages_without_text")
        r.pages_without_text = int_or_null(k, n);
      else if (key_ == "pdf_copy_error")
        r.pdf_copy_error = text_or_null(k, s);
      else if (key_ == "ocr_pages")
        r.ocr_pages = int_or_null(k, n);
      else if (key_ == "ocr_low_confidence_pages")
        r.ocr_low_confidence_pages = int_or_null(k, n);
      return true;
    }
    if (depth_ == 2 && in_parts_) {
      // Each item of parts_not_read must be a text.
      file_.parts_not_read->push_back(text(k, s));
      return true;
    }
    if (depth_ == 4) {
      PixelBox& b = *current_.box;
      // A null box coordinate is 0, and unknown box keys are skipped.
      const std::int64_t v = int_or_null(k, n).value_or(0);
      if (key_ == "x")
        b.x = v;
      else if (key_ == "y")
        b.y = v;
      else if (key_ == "width")
        b.width = v;
      else if (key_ == "height")
        b.height = v;
      return true;
    }
    // Reaching here outside a finding means a bare value at the top or directly inside the
    // findings list.
    if (depth_ != 3) throw broken("意外的值");
    Finding& f = current_;
    // confidence takes a float as it is and an integer converted, e.g. 1 becomes 1.0; null gives
    // 0.
    if (key_ == "rule_id")
      f.rule_id = text(k, s);
    else if (key_ == "type")
      f.type = text(k, s);
    else if (key_ == "preview")
      f.preview = text(k, s);
    else if (key_ == "confidence")
      f.confidence = k == Kind::Float ? d : static_cast<double>(int_or_null(k, n).value_or(0));
    else if (key_ == "line")
      f.line = int_or_null(k, n);
    else if (key_ == "col")
      f.col = int_or_null(k, n);
    else if (key_ == "cell")
      f.cell = text_or_null(k, s);
    else if (key_ == "part")
      f.part = text_or_null(k, s);
    else if (key_ == "member")
      f.member = text_or_null(k, s);
    else if (key_ == "page")
      f.page = int_or_null(k, n);
    return true;
  }

  const std::vector<std::optional<std::string>>& fingerprints_;
  const std::function<void(const FileResult&)>& on_file_;
  const std::function<void(const FileResult&, const Finding&)>& on_finding_;
  FileResult file_;
  Finding current_;
  std::string key_;
  int depth_ = 0;
  bool in_findings_ = false;
  bool in_parts_ = false;
  bool told_ = false;
  std::size_t index_ = 0;
};

}  // namespace

void read_entry(std::string_view entry, const std::vector<std::optional<std::string>>& fingerprints,
                const std::function<void(const FileResult&)>& file,
                const std::function<void(const FileResult&, const Finding&)>& finding) {
  EntrySax sax(fingerprints, file, finding);
  // A false result from sax_parse is reported as an incomplete entry.
  if (!Json::sax_parse(entry, &sax)) throw broken("不完整");
}

std::vector<std::optional<std::string>> read_fingerprints(std::string_view piece) {
  std::vector<std::optional<std::string>> out;
  // An empty piece, which a stream with no fingerprint gives, yields an empty list, so every
  // finding keeps none.
  if (piece.empty()) return out;
  const Json list = Json::parse(piece);
  if (!list.is_array()) throw broken("指纹不是列表");
  out.reserve(list.size());
  for (const Json& f : list)
    out.push_back(f.is_string() ? std::optional<std::string>(f.get<std::string>()) : std::nullopt);
  return out;
}

}  // namespace veilwright
