// Wraps the 8-bit PCRE2 API: PcrePattern compiles a source in UTF and Unicode-property mode and
// tries JIT, and PcreMatcher holds match data, a match context with match and depth limits, and an
// optional large JIT stack. find runs one match and turns limit errors and other failures into
// std::runtime_error; group_begin and group_end read the offsets left by the last find that
// returned true.
#define PCRE2_CODE_UNIT_WIDTH 8
#include "engine/pcre_pattern.h"

#include <pcre2.h>

#include <stdexcept>

namespace veilwright {

namespace {

// Every pattern the engine runs is bounded per start position or guarded by
// a scanner, so these limits are only reached by a defect or a hostile text;
// reaching one fails the text instead of silently dropping items.
constexpr std::uint32_t kMatchLimit = 50'000'000;
constexpr std::uint32_t kDepthLimit = 1'000'000;
constexpr std::size_t kJitStackMax = 8 * 1024 * 1024;

std::string pcre_error_text(int code) {
  PCRE2_UCHAR buf[256];
  if (pcre2_get_error_message(code, buf, sizeof buf) < 0) return "未知错误";
  return reinterpret_cast<const char*>(buf);
}

}  // namespace

PcrePattern::PcrePattern(const std::string& source) {
  int err = 0;
  PCRE2_SIZE offset = 0;
  code_ = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(source.data()), source.size(),
                        PCRE2_UTF | PCRE2_UCP, &err, &offset, nullptr);
  if (!code_)
    throw std::runtime_error("正则表达式编译失败（位置 " + std::to_string(offset) + "）：" +
                             pcre_error_text(err));
  // Without JIT support the interpreter gives the same matches, only slower.
  pcre2_jit_compile(code_, PCRE2_JIT_COMPLETE);
}

PcrePattern::~PcrePattern() { pcre2_code_free(code_); }

PcreMatcher::PcreMatcher(bool large_stack) {
  // Sixteen offset pairs hold the whole match and up to fifteen groups.
  data_ = pcre2_match_data_create(16, nullptr);
  context_ = pcre2_match_context_create(nullptr);
  if (large_stack) stack_ = pcre2_jit_stack_create(32 * 1024, kJitStackMax, nullptr);
  // On a failed allocation the parts already made are freed; PCRE2's free functions do nothing on
  // null.
  if (!data_ || !context_ || (large_stack && !stack_)) {
    pcre2_jit_stack_free(stack_);
    pcre2_match_context_free(context_);
    pcre2_match_data_free(data_);
    throw std::runtime_error("正则匹配初始化失败：内存不足");
  }
  pcre2_set_match_limit(context_, kMatchLimit);
  pcre2_set_depth_limit(context_, kDepthLimit);
  // Without a large stack, JIT matching uses PCRE2's default stack.
  if (stack_) pcre2_jit_stack_assign(context_, nullptr, stack_);
}

PcreMatcher::~PcreMatcher() {
  pcre2_jit_stack_free(stack_);
  pcre2_match_context_free(context_);
  pcre2_match_data_free(data_);
}

bool PcreMatcher::find(const PcrePattern& pattern, std::string_view text, std::size_t start,
                       bool anchored, std::string_view what) {
  // Texts are validated before scanning, so PCRE2's own UTF check is skipped; anchored matching
  // tries only the position start.
  std::uint32_t options = PCRE2_NO_UTF_CHECK | (anchored ? PCRE2_ANCHORED : 0);
  int rc = pcre2_match(pattern.code(), reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(),
                       start, options, data_, context_);
  // A return of 0 means the offset vector was too small, which still counts as a match.
  if (rc >= 0) return true;
  if (rc == PCRE2_ERROR_NOMATCH) return false;
  if (rc == PCRE2_ERROR_MATCHLIMIT || rc == PCRE2_ERROR_DEPTHLIMIT || rc == PCRE2_ERROR_HEAPLIMIT ||
      rc == PCRE2_ERROR_JIT_STACKLIMIT)
    throw std::runtime_error("文本过于复杂，规则 " + std::string(what) +
                             " 的匹配超出安全上限，已停止处理该文本");
  throw std::runtime_error("规则 " + std::string(what) + " 匹配失败：" + pcre_error_text(rc));
}

std::size_t PcreMatcher::group_begin(int g) const {
  PCRE2_SIZE* ov = pcre2_get_ovector_pointer(data_);
  // Offsets of a group that did not take part are PCRE2_UNSET.
  return ov[2 * g];
}

std::size_t PcreMatcher::group_end(int g) const {
  PCRE2_SIZE* ov = pcre2_get_ovector_pointer(data_);
  return ov[2 * g + 1];
}

}  // namespace veilwright
