/*
 * Maps a part to its relationships part, reads that part's Relationship elements into records, and
 * tests relationship types by their last URI segment. Internal targets are resolved as names only.
 * The source folder and the target are split into segments on one stack, where ".." pops and "."
 * or empty segments are dropped. Climbing above the root, an empty target or an empty result
 * throws PackageError.
 */
#include "handlers/ooxml/relationships.h"

#include "handlers/ooxml/xml.h"

namespace veilwright {

std::string relationships_part_for(const std::string& source_part) {
  std::size_t slash = source_part.rfind('/');
  // With no slash the part sits at the root: "" gives "_rels/.rels" and "doc.xml" gives
  // "_rels/doc.xml.rels".
  std::string folder = slash == std::string::npos ? "" : source_part.substr(0, slash + 1);
  std::string file = slash == std::string::npos ? source_part : source_part.substr(slash + 1);
  return folder + "_rels/" + file + ".rels";
}

namespace {

// `where` names the relationship in messages by its part and position; the
// target itself is file text and never shown.
std::string resolve_target(const std::string& source_part, std::string_view target,
                           const std::string& where) {
  if (target.empty()) throw PackageError("关系目标为空（" + where + "）");
  std::vector<std::string_view> segments;
  std::string base;
  // A relative target starts from the source part's folder. An absolute one starts at the root, so
  // base stays empty and the leading "/" yields an empty segment that is dropped.
  if (target[0] != '/') {
    std::size_t slash = source_part.rfind('/');
    if (slash != std::string::npos) base = source_part.substr(0, slash);
  }
  auto push_path = [&](std::string_view path) {
    std::size_t start = 0;
    // The "<=" reads the segment after the last slash, and an empty path yields one empty segment,
    // which is dropped. For "a/" the segments are "a" and then "".
    while (start <= path.size()) {
      std::size_t slash = path.find('/', start);
      std::size_t end = slash == std::string_view::npos ? path.size() : slash;
      std::string_view seg = path.substr(start, end - start);
      if (seg == "..") {
        if (segments.empty()) throw PackageError("关系目标超出包的范围（" + where + "）");
        segments.pop_back();
      } else if (!seg.empty() && seg != ".") {
        segments.push_back(seg);
      }
      if (slash == std::string_view::npos) break;
      start = slash + 1;
    }
  };
  push_path(base);
  // Example: source "word/document.xml" and target "../media/x.png". The base gives [word], ".."
  // pops it, and the result is "media/x.png".
  push_path(target);
  if (segments.empty()) throw PackageError("关系目标无效（" + where + "）");
  std::string out;
  for (std::string_view seg : segments) {
    if (!out.empty()) out += '/';
    out.append(seg);
  }
  return out;
}

}  // namespace

std::string resolve_relationship_target(const std::string& source_part, std::string_view target) {
  // For the package's own relationships (source "") the message names "_rels/.rels"; any other
  // source names itself.
  return resolve_target(source_part, target,
                        source_part.empty() ? relationships_part_for(source_part) : source_part);
}

std::vector<Relationship> read_relationships(const OoxmlPackage& package,
                                             const std::string& source_part) {
  std::vector<Relationship> rels;
  std::string rels_part = relationships_part_for(source_part);
  if (!package.has_part(rels_part)) return rels;
  pugi::xml_document doc;
  parse_xml(doc, package.read_part(rels_part), rels_part);
  std::size_t position = 0;
  for (pugi::xml_node n : doc.document_element().children()) {
    // Only Relationship elements advance `position`, so the number in a message counts
    // relationships, not other children.
    if (n.type() != pugi::node_element || local_name(n.name()) != "Relationship") continue;
    ++position;
    Relationship r;
    r.id = n.attribute("Id").value();
    r.type = n.attribute("Type").value();
    std::string_view mode = n.attribute("TargetMode").value();
    r.external = mode == "External";
    std::string_view target = n.attribute("Target").value();
    // External targets are kept as written and never resolved, so they cannot fail resolution.
    if (r.external)
      r.target = std::string(target);
    else
      r.target = resolve_target(source_part, target,
                                rels_part + " 中第 " + std::to_string(position) + " 个关系");
    rels.push_back(std::move(r));
  }
  return rels;
}

bool relationship_is(const Relationship& rel, std::string_view kind) {
  std::string_view type = rel.type;
  // The byte before `kind` must be "/", so "worksheet" matches ".../worksheet" but not
  // ".../xworksheet". The strict ">" on sizes leaves room for that slash.
  return type.size() > kind.size() && type.substr(type.size() - kind.size()) == kind &&
         type[type.size() - kind.size() - 1] == '/';
}

}  // namespace veilwright
