// Relationships of an OOXML package: which part a part points to, and how.
// Targets are resolved to part names (relative to the package root, no
// leading "/") purely as names; nothing here touches the file system.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "handlers/ooxml/package.h"

namespace veilwright {

struct Relationship {
  std::string id;
  std::string type;    // full relationship type URI
  std::string target;  // resolved part name; the raw target when external
  bool external = false;
};

// "xl/workbook.xml" -> "xl/_rels/workbook.xml.rels"; "" (the package
// itself) -> "_rels/.rels".
std::string relationships_part_for(const std::string& source_part);

// `target` resolved against the folder of `source_part` ("/" starts at the
// package root; "." and ".." segments applied). Throws PackageError when
// the target climbs above the root or is empty; the message names the
// source part (the package's own relationships part for ""), never the
// target. read_relationships names the relationship by its position.
std::string resolve_relationship_target(const std::string& source_part, std::string_view target);

// The relationships of `source_part` in document order; empty when it has
// no relationships part. Throws XmlError or PackageError.
std::vector<Relationship> read_relationships(const OoxmlPackage& package,
                                             const std::string& source_part);

// True when the type URI ends in "/" + `kind` ("officeDocument",
// "worksheet"), so transitional and strict namespaces both match.
bool relationship_is(const Relationship& rel, std::string_view kind);

}  // namespace veilwright
