/*
 * Serialises the Json tree to text by hand: strings go through json_write_string and
 * floating-point numbers through json_format_double. write_line and write_indented recurse over
 * objects and arrays, and the indented form hands empty containers and scalars to the single-line
 * one. Keys keep their stored order unless the line form is asked to sort them, which config_hash
 * does so that its hash ignores member order. json_text_nesting_depth scans raw text without
 * parsing, so callers can bound the recursion before a tree is built.
 */
#include "core/json_text.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <vector>

#include "core/big_integer.h"
#include "core/hashing.h"
#include "core/utf8.h"

namespace veilwright {

void json_write_string(std::string& out, std::string_view s) {
  static const char* hex = "0123456789abcdef";
  // No JSON text of ours holds invalid UTF-8, whatever reached the string:
  // each broken sequence is written as U+FFFD. Plain ASCII needs no look.
  std::string repaired;
  bool ascii = true;
  for (char ch : s)
    if (static_cast<unsigned char>(ch) >= 0x80) {
      ascii = false;
      break;
    }
  if (!ascii && !is_valid_utf8(s)) {
    repaired = sanitize_utf8(s);
    s = repaired;
  }
  out += '"';
  // Runs of bytes written as themselves go in whole.
  std::size_t plain = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    auto c = static_cast<unsigned char>(s[i]);
    // Bytes of 0x80 and above pass through untouched, so non-ASCII text stays as itself; only
    // quotes, backslashes and control bytes end a plain run.
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    out.append(s, plain, i - plain);
    plain = i + 1;
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        out += "\\u00";
        out += hex[c >> 4];
        out += hex[c & 15];
    }
  }
  out.append(s, plain, s.size() - plain);
  out += '"';
}

std::string json_format_double(double d) {
  if (std::isnan(d)) return "NaN";
  if (std::isinf(d)) return d > 0 ? "Infinity" : "-Infinity";
  // Zero keeps its sign: negative zero is written -0.0.
  if (d == 0) return std::signbit(d) ? "-0.0" : "0.0";

  // Shortest round-trip digits and decimal exponent from to_chars.
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::scientific);
  std::string sci(buf, res.ptr);
  std::string sign;
  if (sci[0] == '-') {
    sign = "-";
    sci.erase(0, 1);
  }
  auto epos = sci.find('e');
  std::string mant = sci.substr(0, epos);
  int exp10 = std::stoi(sci.substr(epos + 1));
  std::string digits;
  for (char c : mant)
    if (c != '.') digits += c;
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
  // For 20.0, to_chars gives "2e+01": digits "2", exp10 1, decpt 2.
  int decpt = exp10 + 1;  // value = 0.DIGITS x 10^decpt

  std::string out = sign;
  // Magnitudes from 1e-4 up to just below 1e16 are written positionally; 1e-5 has decpt -4 and
  // becomes "1e-05", and 1e17 becomes "1e+17".
  if (decpt > 16 || decpt < -3) {
    out += digits[0];
    if (digits.size() > 1) {
      out += '.';
      out += digits.substr(1);
    }
    out += 'e';
    int e = decpt - 1;
    out += e < 0 ? '-' : '+';
    std::string es = std::to_string(std::abs(e));
    if (es.size() < 2) es = "0" + es;
    out += es;
  } else if (decpt <= 0) {
    out += "0.";
    // For 0.001, decpt is -2, so two zeros follow "0." before the digit 1.
    out.append(static_cast<std::size_t>(-decpt), '0');
    out += digits;
  } else if (static_cast<std::size_t>(decpt) >= digits.size()) {
    out += digits;
    out.append(static_cast<std::size_t>(decpt) - digits.size(), '0');
    // For whole values, 20.0 pads the digits "2" with one zero and adds ".0", giving "20.0".
    out += ".0";
  } else {
    // For 1.5, the digits are "15" and decpt is 1, so the point falls after the first digit.
    out += digits.substr(0, decpt);
    out += '.';
    out += digits.substr(decpt);
  }
  return out;
}

namespace {

// Integers print through std::to_string, so signed and unsigned 64-bit values come out exact,
// never as floating point.
void write_scalar(std::string& out, const Json& v) {
  switch (v.type()) {
    case Json::value_t::null:
      out += "null";
      break;
    case Json::value_t::boolean:
      out += v.get<bool>() ? "true" : "false";
      break;
    case Json::value_t::number_integer:
      out += std::to_string(v.get<std::int64_t>());
      break;
    case Json::value_t::number_unsigned:
      out += std::to_string(v.get<std::uint64_t>());
      break;
    case Json::value_t::number_float:
      out += json_format_double(v.get<double>());
      break;
    case Json::value_t::string:
      json_write_string(out, v.get_ref<const std::string&>());
      break;
    default:
      // A whole number past 64 bits, as written in the configuration.
      if (auto digits = big_integer_digits(v))
        out += *digits;
      else
        out += "null";
      break;
  }
}

void write_line(std::string& out, const Json& v, bool sort_keys) {
  if (v.is_object()) {
    if (v.empty()) {
      out += "{}";
      return;
    }
    // Iterators are collected so that sorting reorders only this view and leaves the tree's member
    // order untouched. Keys compare byte by byte as UTF-8, which matches code-point order, and
    // stable_sort keeps equal keys in stored order.
    std::vector<Json::const_iterator> members;
    for (auto it = v.begin(); it != v.end(); ++it) members.push_back(it);
    if (sort_keys)
      std::stable_sort(members.begin(), members.end(),
                       [](const auto& a, const auto& b) { return a.key() < b.key(); });
    out += '{';
    bool first = true;
    for (const auto& it : members) {
      if (!first) out += ", ";
      first = false;
      json_write_string(out, it.key());
      out += ": ";
      write_line(out, *it, sort_keys);
    }
    out += '}';
  } else if (v.is_array()) {
    if (v.empty()) {
      out += "[]";
      return;
    }
    out += '[';
    bool first = true;
    for (const auto& e : v) {
      if (!first) out += ", ";
      first = false;
      write_line(out, e, sort_keys);
    }
    out += ']';
  } else {
    write_scalar(out, v);
  }
}

// Objects and arrays with members put each entry on its own line, after the newline and two spaces
// per level; the closing bracket returns to the parent's indent. Keys are never sorted here.
void write_indented(std::string& out, const Json& v, int level, std::string_view nl) {
  auto indent = [&](int n) { out.append(static_cast<std::size_t>(n) * 2, ' '); };
  if (v.is_object() && !v.empty()) {
    out += '{';
    bool first = true;
    for (auto it = v.begin(); it != v.end(); ++it) {
      if (!first) out += ',';
      first = false;
      out += nl;
      indent(level + 1);
      json_write_string(out, it.key());
      out += ": ";
      write_indented(out, *it, level + 1, nl);
    }
    out += nl;
    indent(level);
    out += '}';
  } else if (v.is_array() && !v.empty()) {
    out += '[';
    bool first = true;
    for (const auto& e : v) {
      if (!first) out += ',';
      first = false;
      out += nl;
      indent(level + 1);
      write_indented(out, e, level + 1, nl);
    }
    out += nl;
    indent(level);
    out += ']';
  } else {
    // Empty containers come out as {} or [] on one line, and scalars as in the single-line form.
    write_line(out, v, false);
  }
}

}  // namespace

std::string json_dumps_line(const Json& v, bool sort_keys) {
  std::string out;
  write_line(out, v, sort_keys);
  return out;
}

std::string json_dumps_indented(const Json& v, std::string_view newline) {
  std::string out;
  write_indented(out, v, 0, newline);
  return out;
}

std::size_t json_text_nesting_depth(std::string_view text) {
  std::size_t depth = 0, deepest = 0;
  bool in_string = false, escaped = false;
  for (char c : text) {
    if (in_string) {
      // Inside a string, a backslash makes the next character inert, so \" does not end the
      // string.
      if (escaped)
        escaped = false;
      else if (c == '\\')
        escaped = true;
      else if (c == '"')
        in_string = false;
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      // Only openings raise the count; a closing bracket at depth 0 is ignored, so stray closers
      // never drive it below zero. For [{"a":"[["}] the result is 2.
      deepest = std::max(deepest, ++depth);
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return deepest;
}

std::string config_hash(const Json& cfg) {
  // Sixteen hex digits keep 64 bits of the digest.
  return sha256_bytes(json_dumps_line(cfg, true)).substr(0, 16);
}

}  // namespace veilwright
