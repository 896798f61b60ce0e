// Documents inside a document: the members of an archive and the
// attachments of a message, each read by the handler its extension names,
// recursively, the container's copy carrying their copies.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "handlers/handler.h"

namespace veilwright {

// The handler that reads a member of this lower-cased extension (with the
// dot), or nullptr when none does. The run supplies it, so that members go
// through the same table as files; handlers never look rows up themselves.
using MemberHandlerFor = HandlerFunction (*)(const std::string& ext);

// A failure's message prefixed with the member it concerns.
std::string member_message(const std::string& label, const std::string& message);

// The lower-cased extension of the last component of `name` ("" for none).
std::string member_extension(std::string_view name);

// Containers nest at most this deep, whatever their kinds (a message in an
// archive in a message ...): a zip that holds itself would never end.
constexpr int kMaxContainerDepth = 3;

// Reads a container of kind `what` ("压缩包", "邮件") with `read`, one level
// deeper than its caller: the result `read` fills. Throws
// std::runtime_error naming the kind when containers nest too deep or `read`
// throws.
HandlerResult read_container(const std::string& what,
                             const std::function<void(HandlerResult&)>& read);

// Reads `bytes`, the member `label` of a container, with `process` under
// `limits`, and folds its result into `outer`: its findings, notes and parts
// not read name the member (inside the names its own members gave them), its
// residuals add up. Returns the member's copy when it differs from `bytes`.
// Throws std::runtime_error naming the member when its handler fails: a
// container whose member cannot be redacted has no copy to give.
std::optional<std::string> read_member(HandlerResult& outer, HandlerFunction process,
                                       std::string_view bytes, const std::string& label,
                                       const HandlerInput& in, const PackageLimits& limits);

// Lists members no handler reads (kept as they are) in `outer`, their names
// with any item redacted, and says so in one note.
void list_members_not_read(HandlerResult& outer, std::vector<std::string> labels,
                           const RuleEngine& engine);

}  // namespace veilwright
