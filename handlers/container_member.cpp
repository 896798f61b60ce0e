/*
 * Shared plumbing for container handlers. read_container raises a per-thread nesting count for the
 * length of one reading and rewraps any failure under the container's kind. Inside it, the handler
 * calls read_member for each member. read_member runs that member's handler on an input derived
 * from the container's and folds the result back with the member's label prefixed. The handler
 * calls list_members_not_read for the members no handler takes.
 */
#include "handlers/container_member.h"

#include <stdexcept>

#include "core/utf8.h"
#include "handlers/embedded_package.h"

namespace veilwright {

namespace {

// The containers being read on this thread, counted while a reading lasts.
thread_local int depth = 0;

// The count also falls on destruction when read throws, so a failed nested reading never leaves it
// raised.
struct ContainerDepth {
  ContainerDepth() { ++depth; }
  ~ContainerDepth() { --depth; }
  ContainerDepth(const ContainerDepth&) = delete;
  ContainerDepth& operator=(const ContainerDepth&) = delete;
  // Checked after the increment: the outermost container is depth 1, so with kMaxContainerDepth 3
  // a fourth nested level is refused.
  bool too_deep() const { return depth > kMaxContainerDepth; }
};

// For example, a finding at member "b.txt" inside member "x.zip" is placed at "x.zip/b.txt".
std::string joined(const std::string& outer, const std::optional<std::string>& inner) {
  return inner ? outer + "/" + *inner : outer;
}

}  // namespace

std::string member_message(const std::string& label, const std::string& message) {
  return "成员 " + label + "：" + message;
}

std::string member_extension(std::string_view name) {
  const std::size_t slash = name.rfind('/');
  const std::string_view last = slash == std::string_view::npos ? name : name.substr(slash + 1);
  const std::size_t dot = last.rfind('.');
  // A leading dot is not an extension: ".bashrc" gives "", while "a/b.TXT" gives ".txt".
  if (dot == std::string_view::npos || dot == 0) return "";
  return ascii_lower(last.substr(dot));
}

HandlerResult read_container(const std::string& what,
                             const std::function<void(HandlerResult&)>& read) {
  ContainerDepth depth;
  if (depth.too_deep())
    throw std::runtime_error(what + "嵌套超过 " + std::to_string(kMaxContainerDepth) +
                             " 层，未读取");
  HandlerResult result;
  try {
    read(result);
  } catch (const std::exception& e) {
    throw std::runtime_error(what + "无法处理：" + e.what());
  }
  return result;
}

std::optional<std::string> read_member(HandlerResult& outer, HandlerFunction process,
                                       std::string_view bytes, const std::string& label,
                                       const HandlerInput& in, const PackageLimits& limits) {
  HandlerInput member{label, bytes, in.engine, in.cfg, limits, in.dry_run, in.deep, in.threads};
  HandlerResult r;
  try {
    r = process(member);
  } catch (const std::exception& e) {
    throw std::runtime_error(member_message(label, e.what()));
  }
  for (Finding& f : r.findings) {
    f.member = joined(label, f.member);
    outer.findings.push_back(std::move(f));
  }
  for (const std::string& note : r.notes) outer.notes.push_back(label + "：" + note);
  if (r.parts_not_read) {
    if (!outer.parts_not_read) outer.parts_not_read.emplace();
    for (const std::string& part : *r.parts_not_read)
      outer.parts_not_read->push_back(label + "/" + part);
  }
  if (r.residual_count) outer.residual_count = outer.residual_count.value_or(0) + *r.residual_count;
  // A copy equal to the input counts as unchanged, so the container keeps the stored member.
  if (r.copy && *r.copy != bytes) return std::move(r.copy);
  return std::nullopt;
}

void list_members_not_read(HandlerResult& outer, std::vector<std::string> labels,
                           const RuleEngine& engine) {
  if (labels.empty()) return;
  // Counted before labels is moved away, so the note counts every member passed in.
  const std::size_t n = labels.size();
  if (!outer.parts_not_read) outer.parts_not_read.emplace();
  for (std::string& label : names_without_items(engine, std::move(labels)))
    outer.parts_not_read->push_back(std::move(label));
  outer.notes.push_back(std::to_string(n) + " 个成员的类型不支持，未读取，原样保留");
}

}  // namespace veilwright
