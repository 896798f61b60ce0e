#include "handlers/archive/archive.h"

#include <algorithm>
#include <map>
#include <stdexcept>

#include "core/name_text.h"
#include "handlers/ooxml/package.h"

namespace veilwright {

namespace {

// What a member may still inflate to: the archive's caps less what its
// members took so far, so that nested archives share one budget.
PackageLimits left_after(const PackageLimits& limits, std::uint64_t used) {
  PackageLimits left = limits;
  left.max_total_bytes = limits.max_total_bytes > used ? limits.max_total_bytes - used : 0;
  left.max_part_bytes = std::min(left.max_part_bytes, left.max_total_bytes);
  return left;
}

}  // namespace

HandlerResult process_archive(const HandlerInput& in, MemberHandlerFor handler_for) {
  return read_container("压缩包", [&](HandlerResult& result) {
    OoxmlPackage zip(PackageBytes{in.bytes}, in.limits);
    std::map<std::string, std::string> replaced;
    std::vector<std::string> not_read;
    std::uint64_t used = 0;
    const std::vector<std::string>& names = zip.entry_names();
    for (std::size_t i = 0; i < names.size(); ++i) {
      const std::string& name = names[i];
      if (name.ends_with('/')) continue;  // a folder
      // Names from Chinese Windows archives are GB18030 without the UTF-8 flag.
      const std::string label = name_text(zip.stored_name(i));
      const HandlerFunction process = handler_for(member_extension(label));
      if (!process) {
        not_read.push_back(label);
        continue;
      }
      std::string bytes;
      try {
        bytes = zip.read_part(name);
      } catch (const std::exception& e) {
        throw std::runtime_error(member_message(label, e.what()));
      }
      used += bytes.size();
      std::optional<std::string> copy =
          read_member(result, process, bytes, label, in, left_after(in.limits, used));
      if (copy) replaced.emplace(name, std::move(*copy));
    }
    list_members_not_read(result, std::move(not_read), in.engine);
    if (in.dry_run) return;
    // An archive with nothing to change is copied byte for byte.
    result.copy = replaced.empty() ? std::string(in.bytes) : zip.save_archive_copy(replaced);
  });
}

}  // namespace veilwright
