/*
 * Encodes and decodes the request and answer that pass between a run and its child as flat byte
 * strings. Writer appends 8-byte little-endian integers, one-byte flags, length-prefixed texts and
 * doubles by their bit pattern; Reader takes each form back, returning false rather than reading
 * past the end. Fields are written and read in one fixed order, so each encode and its decode must
 * change together: a field added to only one side shifts every field after it. A decode succeeds
 * only when the tag matches and every byte is used.
 */
#include "run/result_wire.h"

#include <cstdint>
#include <cstring>

namespace veilwright {

namespace {

// The two tags differ within their first bytes, so a request handed to decode_answer fails at the
// tag check.
constexpr std::string_view kTag = "VWRESULT1";
constexpr std::string_view kRequestTag = "VWREQUEST1";

class Writer {
 public:
  // Low byte first whatever the host's byte order: 258 becomes 02 01 00 00 00 00 00 00.
  void u64(std::uint64_t v) {
    for (int i = 0; i < 8; ++i) out_ += static_cast<char>((v >> (8 * i)) & 0xFF);
  }
  // Exactly byte 0 or 1, the only values Reader::flag accepts.
  void flag(bool v) { out_ += v ? '\1' : '\0'; }
  // The length goes first and the bytes follow raw, so NULs and any byte values come through.
  void text(std::string_view s) {
    u64(s.size());
    out_.append(s);
  }
  // The double's bytes are sent as a 64-bit integer, so the value comes back bit for bit, NaN and
  // negative zero included.
  void real(double v) {
    std::uint64_t bits = 0;
    std::memcpy(&bits, &v, sizeof bits);
    u64(bits);
  }
  void optional_text(const std::optional<std::string>& s) {
    flag(s.has_value());
    if (s) text(*s);
  }
  // A negative value travels as its two's-complement bits and returns through the matching cast in
  // Reader::optional_int.
  void optional_int(const std::optional<std::int64_t>& v) {
    flag(v.has_value());
    if (v) u64(static_cast<std::uint64_t>(*v));
  }
  // Gives callers the buffer, to put the tag in front before any field and to move the finished
  // bytes out.
  std::string& bytes() { return out_; }

 private:
  std::string out_;
};

// Every read checks what is left, so a cut or garbled message fails cleanly
// instead of reading past its end or reserving absurd sizes.
class Reader {
 public:
  explicit Reader(std::string_view in) : in_(in) {}
  // The unsigned char cast keeps bytes above 0x7F from sign-extending into the higher bits.
  bool u64(std::uint64_t& v) {
    if (in_.size() < 8) return false;
    v = 0;
    for (int i = 0; i < 8; ++i) v |= std::uint64_t(static_cast<unsigned char>(in_[i])) << (8 * i);
    in_.remove_prefix(8);
    return true;
  }
  bool flag(bool& v) {
    // Any byte other than 0 or 1 fails the decode instead of reading as true.
    if (in_.empty() || static_cast<unsigned char>(in_[0]) > 1) return false;
    v = in_[0] == '\1';
    in_.remove_prefix(1);
    return true;
  }
  bool text(std::string& s) {
    std::uint64_t n = 0;
    // The length is checked against the bytes left before anything is copied, so a garbled huge
    // length fails without allocating.
    if (!u64(n) || n > in_.size()) return false;
    s.assign(in_.substr(0, n));
    in_.remove_prefix(n);
    return true;
  }
  bool real(double& v) {
    std::uint64_t bits = 0;
    if (!u64(bits)) return false;
    std::memcpy(&v, &bits, sizeof v);
    return true;
  }
  bool optional_text(std::optional<std::string>& s) {
    bool present = false;
    if (!flag(present)) return false;
    // The comma expression clears any earlier value and then reports success.
    if (!present) return s.reset(), true;
    return text(s.emplace());
  }
  bool optional_int(std::optional<std::int64_t>& v) {
    bool present = false;
    if (!flag(present)) return false;
    if (!present) return v.reset(), true;
    std::uint64_t raw = 0;
    if (!u64(raw)) return false;
    v = static_cast<std::int64_t>(raw);
    return true;
  }
  // A count of items each at least `min_item` bytes long, so that a garbled
  // count cannot make the reader reserve more than the message could hold.
  bool count(std::uint64_t& n, std::size_t min_item) {
    // Example: with 100 bytes left and min_item 8, a count of at most 12 passes; min_item must not
    // be zero.
    return u64(n) && n <= in_.size() / min_item;
  }
  // Only a prefix of the tag's length is compared; an input shorter than the tag yields a shorter
  // view and so compares unequal.
  bool tag(std::string_view expected) {
    if (in_.substr(0, expected.size()) != expected) return false;
    in_.remove_prefix(expected.size());
    return true;
  }
  // Lets the decoders refuse bytes left over after the last field.
  bool at_end() const { return in_.empty(); }

 private:
  std::string_view in_;
};

// The smallest encoded finding: three empty texts, the confidence and seven
// absent optionals.
constexpr std::size_t kMinFinding = 3 * 8 + 8 + 7;

// This field order is the one read_finding follows. The smallest form, three empty texts, the
// confidence and seven zero flags, is 24 + 8 + 7 = 39 bytes, the kMinFinding bound.
void write_finding(Writer& w, const Finding& f) {
  w.text(f.rule_id);
  w.text(f.type);
  w.text(f.preview);
  w.real(f.confidence);
  w.optional_int(f.line);
  w.optional_int(f.col);
  w.optional_text(f.cell);
  w.optional_text(f.part);
  w.optional_text(f.member);
  w.optional_int(f.page);
  w.flag(f.box.has_value());
  // A present box adds four 8-byte values in the order x, y, width, height.
  if (f.box)
    for (std::int64_t v : {f.box->x, f.box->y, f.box->width, f.box->height})
      w.u64(static_cast<std::uint64_t>(v));
}

// All four values are read before `box` is assigned, so a message cut inside the box leaves `box`
// as it was.
bool read_box(Reader& r, std::optional<PixelBox>& box) {
  bool present = false;
  if (!r.flag(present)) return false;
  if (!present) return box.reset(), true;
  std::uint64_t v[4] = {};
  for (auto& x : v)
    if (!r.u64(x)) return false;
  box = PixelBox{static_cast<std::int64_t>(v[0]), static_cast<std::int64_t>(v[1]),
                 static_cast<std::int64_t>(v[2]), static_cast<std::int64_t>(v[3])};
  return true;
}

// Stops at the first field that fails; the finding is then left partly filled and decode_answer
// drops the whole answer.
bool read_finding(Reader& r, Finding& f) {
  return r.text(f.rule_id) && r.text(f.type) && r.text(f.preview) && r.real(f.confidence) &&
         r.optional_int(f.line) && r.optional_int(f.col) && r.optional_text(f.cell) &&
         r.optional_text(f.part) && r.optional_text(f.member) && r.optional_int(f.page) &&
         read_box(r, f.box);
}

}  // namespace

// Wire order: tag, finding count and findings, error, copy, note count and notes, the five
// optional figures, then parts_not_read as a flag followed by a count and texts. decode_answer
// reads in exactly this order.
std::string encode_answer(const ChildAnswer& answer) {
  const HandlerResult& result = answer.result;
  Writer w;
  w.bytes().append(kTag);
  w.u64(result.findings.size());
  for (const Finding& f : result.findings) write_finding(w, f);
  w.text(answer.error);
  w.optional_text(result.copy);
  w.u64(result.notes.size());
  for (const std::string& note : result.notes) w.text(note);
  w.optional_int(result.residual_count);
  w.optional_text(result.text_copy);
  w.optional_int(result.pages_not_recognised);
  w.optional_int(result.ocr_pages);
  w.optional_int(result.ocr_low_confidence_pages);
  w.flag(result.parts_not_read.has_value());
  if (result.parts_not_read) {
    w.u64(result.parts_not_read->size());
    for (const std::string& part : *result.parts_not_read) w.text(part);
  }
  // Moving hands out the Writer's buffer without copying it.
  return std::move(w.bytes());
}

std::optional<ChildAnswer> decode_answer(std::string_view bytes) {
  Reader r(bytes);
  ChildAnswer answer;
  HandlerResult& result = answer.result;
  std::uint64_t n = 0;
  // Items are added as they are read, never made up front by the count: a
  // finding takes several times the memory of its smallest encoding.
  if (!r.tag(kTag) || !r.count(n, kMinFinding)) return std::nullopt;
  for (std::uint64_t i = 0; i < n; ++i)
    if (!read_finding(r, result.findings.emplace_back())) return std::nullopt;
  // Each note takes at least its 8-byte length, hence min_item 8; `n` is reused for each count in
  // turn.
  if (!r.text(answer.error) || !r.optional_text(result.copy) || !r.count(n, 8)) return std::nullopt;
  for (std::uint64_t i = 0; i < n; ++i)
    if (!r.text(result.notes.emplace_back())) return std::nullopt;
  if (!r.optional_int(result.residual_count) || !r.optional_text(result.text_copy) ||
      !r.optional_int(result.pages_not_recognised) || !r.optional_int(result.ocr_pages) ||
      !r.optional_int(result.ocr_low_confidence_pages))
    return std::nullopt;
  bool listed = false;
  // The flag keeps an absent list apart from an empty one; the list is made before the loop, so a
  // count of zero still gives a present, empty list.
  if (!r.flag(listed)) return std::nullopt;
  if (listed) {
    if (!r.count(n, 8)) return std::nullopt;
    result.parts_not_read.emplace();
    for (std::uint64_t i = 0; i < n; ++i)
      if (!r.text(result.parts_not_read->emplace_back())) return std::nullopt;
  }
  // Leftover bytes invalidate the whole message, so two answers run together are refused.
  if (!r.at_end()) return std::nullopt;
  return answer;
}

// Signed limits go out as their unsigned bits and are cast back in decode_request; max_entries
// goes as 64 bits.
std::string encode_request(const ChildRequest& q) {
  Writer w;
  w.bytes().append(kRequestTag);
  w.text(q.handler);
  w.text(q.engine_cfg);
  w.text(q.run_cfg);
  w.flag(q.item_fingerprints);
  w.flag(q.dry_run);
  w.flag(q.deep);
  w.u64(q.threads);
  w.u64(q.package.max_part_bytes);
  w.u64(q.package.max_total_bytes);
  w.u64(q.package.max_entries);
  w.u64(static_cast<std::uint64_t>(q.time_s));
  w.u64(static_cast<std::uint64_t>(q.memory_mb));
  w.u64(static_cast<std::uint64_t>(q.argument));
  w.text(q.path);
  w.text(q.bytes);
  return std::move(w.bytes());
}

std::optional<ChildRequest> decode_request(std::string_view bytes) {
  Reader r(bytes);
  ChildRequest q;
  // Fields of other types are read into 64-bit temporaries and cast only after the whole message
  // has parsed and been found to end exactly.
  std::uint64_t entries = 0, time_s = 0, memory_mb = 0, argument = 0;
  if (!r.tag(kRequestTag) || !r.text(q.handler) || !r.text(q.engine_cfg) || !r.text(q.run_cfg) ||
      !r.flag(q.item_fingerprints) || !r.flag(q.dry_run) || !r.flag(q.deep) || !r.u64(q.threads) ||
      !r.u64(q.package.max_part_bytes) || !r.u64(q.package.max_total_bytes) || !r.u64(entries) ||
      !r.u64(time_s) || !r.u64(memory_mb) || !r.u64(argument) || !r.text(q.path) ||
      !r.text(q.bytes) || !r.at_end())
    return std::nullopt;
  q.package.max_entries = static_cast<std::size_t>(entries);
  q.time_s = static_cast<std::int64_t>(time_s);
  q.memory_mb = static_cast<std::int64_t>(memory_mb);
  q.argument = static_cast<std::int64_t>(argument);
  return q;
}

}  // namespace veilwright
