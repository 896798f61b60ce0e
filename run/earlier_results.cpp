/*
 * Reads two things from an earlier results.json in one SAX pass: whether its meta names this tool,
 * and which copy paths its results list holds. Outline keeps a stack of container kinds beside the
 * last key of each. Each scalar or opened container first checks whether it starts a top-level
 * member, and such a member resets what an earlier duplicate set.
 */
#include "run/earlier_results.h"

#include "core/json.h"
#include "run/scan.h"

namespace veilwright {

namespace {

// Follows the members that matter by their place: the container kinds and
// the last key of each open object. A member given twice counts as its last
// value, as a parsed tree would keep it.
class Outline final : public nlohmann::json_sax<Json> {
 public:
  EarlierResults got;

  bool null() override { return scalar(nullptr); }
  bool boolean(bool) override { return scalar(nullptr); }
  bool number_integer(number_integer_t) override { return scalar(nullptr); }
  bool number_unsigned(number_unsigned_t) override { return scalar(nullptr); }
  bool number_float(number_float_t, const string_t&) override { return scalar(nullptr); }
  bool string(string_t& s) override { return scalar(&s); }
  bool binary(binary_t&) override { return scalar(nullptr); }
  bool start_object(std::size_t) override { return open('o'); }
  bool start_array(std::size_t) override { return open('a'); }
  bool end_object() override { return close(); }
  bool end_array() override { return close(); }
  bool key(string_t& k) override {
    keys_.back() = k;
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
    return false;
  }

 private:
  bool at(std::string_view first) const {
    // True when the outermost container is an object and the member now being read is `first`.
    return kinds_.size() >= 1 && kinds_[0] == 'o' && keys_[0] == first;
  }
  // A member of the top object (meta, results) or of the meta object.
  void member_starts(char kind) {
    if (kinds_.size() == 1 && kinds_[0] == 'o') {
      if (keys_[0] == "meta") {
        meta_object_ = kind == 'o';
        // A new meta member resets ours, so a later meta that is not an object, or that lacks the
        // tool name, overrides an earlier one.
        got.ours = false;
      } else if (keys_[0] == "results") {
        got.copies.clear();
        results_list_ = kind == 'a';
      }
    }
  }
  bool scalar(const string_t* s) {
    member_starts('s');
    // Example: in {"meta": {"tool_name": t}}, t arrives with kinds "oo" and keys "meta",
    // "tool_name"; ours becomes true only for a text equal to TOOL_NAME.
    if (kinds_.size() == 2 && at("meta") && meta_object_ && kinds_[1] == 'o' &&
        keys_[1] == "tool_name")
      got.ours = s && *s == TOOL_NAME;
    // A copy is a text at depth three, in an object of the results list, under either relpath key.
    if (s && kinds_.size() == 3 && at("results") && results_list_ && kinds_[1] == 'a' &&
        kinds_[2] == 'o' && (keys_[2] == "redacted_relpath" || keys_[2] == "redacted_pdf_relpath"))
      got.copies.push_back(*s);
    return true;
  }
  bool open(char kind) {
    if (kinds_.empty()) top_object_ = kind == 'o';
    // member_starts runs before the push, so it sees the level the new container belongs to.
    member_starts(kind);
    kinds_.push_back(kind);
    keys_.emplace_back();
    return true;
  }
  bool close() {
    kinds_.pop_back();
    keys_.pop_back();
    return true;
  }

 public:
  bool top_object() const { return top_object_; }
  bool meta_object() const { return meta_object_; }

 private:
  std::vector<char> kinds_;
  std::vector<std::string> keys_;
  bool top_object_ = false;
  bool meta_object_ = false;
  bool results_list_ = false;
};

}  // namespace

std::optional<EarlierResults> read_earlier_results(std::string_view text) {
  Outline outline;
  if (!Json::sax_parse(text, &outline)) return std::nullopt;
  EarlierResults out = std::move(outline.got);
  // A top value that is not an object, or a last meta that is not an object, is never ours.
  if (!outline.top_object() || !outline.meta_object()) out.ours = false;
  return out;
}

}  // namespace veilwright
