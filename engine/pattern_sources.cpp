/*
 * Builds the expression source of each of the nine pattern detectors from the explicit class
 * bodies and the PEM labels. detector_pattern_source picks one by table index, and each pattern
 * that uses "\b" gets it from word_boundary_source, which takes the CJK-aware word class only when
 * asked.
 */
#include "engine/pattern_sources.h"

#include <stdexcept>

#include "engine/char_classes.h"
#include "engine/detectors.h"
#include "engine/pem_labels.h"

namespace veilwright {

namespace {

std::string word_class(bool cjk_boundaries) {
  return "[" + (cjk_boundaries ? word_outside_cjk_class_body() : word_class_body()) + "]";
}
std::string digit() { return "[" + digit_class_body() + "]"; }

// A keyword whose letters match in any case.
std::string caseless_word(const char* word) {
  std::string out;
  for (const char* p = word; *p; ++p) out += caseless_letter_class(*p);
  return out;
}

std::string octet() {
  std::string d = digit();
  // Alternatives in order: 250..255, 200..249, then one to three digits whose leading digit, when
  // there are three, is 1.
  return "(?:25[0-5]|2[0-4]" + d + "|1?" + d + "?" + d + ")";
}

// The labels hold letters and blanks only, nothing an expression reads
// as syntax.
std::string pem_label_group() {
  std::string out = "(?:";
  for (std::string_view label : PEM_LABELS) {
    // The output starts as "(?:", three characters long, so the first label gets no "|" in front
    // of it.
    if (out.size() > 3) out += '|';
    out += label;
  }
  return out + ")";
}

}  // namespace

std::string word_boundary_source(bool cjk_boundaries) {
  std::string w = word_class(cjk_boundaries);
  // A word character behind and none ahead, or none behind and one ahead: the two sides of "\b".
  return "(?:(?<=" + w + ")(?!" + w + ")|(?<!" + w + ")(?=" + w + "))";
}

std::string detector_pattern_source(int index, bool cjk_boundaries) {
  // Only the items of personal data take the CJK boundaries; keys and tokens
  // keep theirs.
  const std::string b =
      word_boundary_source(cjk_boundaries && (index == EMAIL || index == IPV4 || index == ID_LIKE));
  const std::string d = digit();
  const std::string s = space_class_body();
  const std::string letters = caseless_letters_body();
  switch (index) {
    case EMAIL:
      return b + "[" + letters + "0-9._%+\\-]+@[" + letters + "0-9.\\-]+\\.[" + letters + "]{2,}" +
             b;
    case PHONE: {
      // Digit look-behind and look-ahead stop a match from starting or ending inside a longer
      // digit run. Example: "+86 (10) 1234 5678" takes "+86 ", "(10) ", "1234", " " and "5678".
      if (!cjk_boundaries)
        return "(?<!" + d + ")(?:\\+" + d + "{1,3}[" + s + "\\-]?)?(?:\\(?" + d + "{2,4}\\)?[" + s +
               ".\\-]?)?" + d + "{3,4}[" + s + ".\\-]?" + d + "{4}(?!" + d + ")";
      // Service numbers first: no other branch takes "4001-234-567" whole.
      return "(?<!" + d + ")(?:[48]00" + d + "[" + s + "\\-]" + d + "{3}[" + s + "\\-]" + d +
             "{3}|(?:\\+" + d + "{1,3}[" + s + "\\-]?)?(?:[(\\x{FF08}]?" + d +
             "{2,4}[)\\x{FF09}]?[" + s + ".\\-]?)?" + d + "{3,4}[" + s + ".\\-]?" + d + "{4})(?!" +
             d + ")";
    }
    case IPV4:
      return b + "(?:" + octet() + "\\.){3}" + octet() + b;
    case ID_LIKE:
      return b + d + "{6,8}[\\- ]?" + d + "{4,6}" + b;
    case AWS_ACCESS_KEY:
      return b + "AKIA[0-9A-Z]{16}" + b;
    case JWT:
      return b + "eyJ[A-Za-z0-9_\\-]{10,}\\.[A-Za-z0-9_\\-]{10,}\\.[A-Za-z0-9_\\-]{10,}" + b;
    case API_KEY:
      return b + "(?:" + caseless_word("sk") + "|" + caseless_word("rk") + "|" +
             caseless_word("pk") + "|" + caseless_word("api") + ")[\\-_][" + letters + "0-9]{20,}" +
             b;
    case PRIVATE_KEY_BLOCK:
      // No word boundary here; the lazy body stops at the first END line that carries a listed
      // label.
      return std::string(PEM_BEGIN) + pem_label_group() + std::string(PEM_DASHES) + "[\\s\\S]+?" +
             std::string(PEM_END) + pem_label_group() + std::string(PEM_DASHES);
    case PASSWORD_ASSIGN:
      return b + "(" + caseless_word("password") + "|" + caseless_word("passwd") + "|" +
             caseless_word("pwd") + "|" + caseless_word("secret") + "|" + caseless_word("api") +
             "[_\\-]?" + caseless_word("key") + "|" + caseless_word("token") + ")" + b + "[" + s +
             "]*[:=][" + s + "]*([\"']?)([^\"'\\n\\r]{3,})(\\2)";
    default:
      throw std::out_of_range("detector index");
  }
}

}  // namespace veilwright
