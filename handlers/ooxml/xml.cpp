#include "handlers/ooxml/xml.h"

#include "core/utf8.h"

namespace veilwright {

namespace {

constexpr unsigned kParseFlags = pugi::parse_default | pugi::parse_declaration | pugi::parse_pi |
                                 pugi::parse_comments | pugi::parse_ws_pcdata | pugi::parse_doctype;

struct StringWriter : pugi::xml_writer {
  std::string out;
  void write(const void* data, std::size_t size) override {
    out.append(static_cast<const char*>(data), size);
  }
};

}  // namespace

bool looks_utf16(std::string_view bytes) {
  return bytes.size() >= 2 &&
         (bytes[0] == '\0' || bytes[1] == '\0' || bytes.substr(0, 2) == "\xFE\xFF" ||
          bytes.substr(0, 2) == "\xFF\xFE");
}

void parse_xml(pugi::xml_document& doc, std::string_view bytes, const std::string& part_name) {
  // UTF-16 parts are converted by pugixml; any other part must be UTF-8, or
  // broken bytes would travel on into the texts taken from it.
  if (!looks_utf16(bytes) && !is_valid_utf8(bytes))
    throw XmlError("XML 解析失败（" + part_name + "）：不是有效的 UTF-8 文本");
  pugi::xml_parse_result r = doc.load_buffer(bytes.data(), bytes.size(), kParseFlags);
  if (!r)
    throw XmlError("XML 解析失败（" + part_name + "，偏移 " + std::to_string(r.offset) + "）：" +
                   r.description());
  for (pugi::xml_node n = doc.first_child(); n; n = n.next_sibling())
    if (n.type() == pugi::node_doctype)
      throw XmlError("XML 含有 DTD 声明，不予处理（" + part_name + "）");
  if (!doc.document_element()) throw XmlError("XML 没有根元素（" + part_name + "）");
  // pugixml holds the text as UTF-8 whatever the part's encoding was, and
  // that is how it will be written back.
  pugi::xml_node decl = doc.first_child();
  if (decl.type() == pugi::node_declaration && decl.attribute("encoding"))
    decl.attribute("encoding").set_value("UTF-8");
}

std::string serialize_xml(const pugi::xml_document& doc) {
  StringWriter w;
  doc.save(w, "", pugi::format_raw | pugi::format_no_declaration, pugi::encoding_utf8);
  return std::move(w.out);
}

std::string_view local_name(std::string_view qualified) {
  std::size_t colon = qualified.find(':');
  return colon == std::string_view::npos ? qualified : qualified.substr(colon + 1);
}

pugi::xml_node child_by_local_name(pugi::xml_node parent, std::string_view local) {
  for (pugi::xml_node c = parent.first_child(); c; c = c.next_sibling())
    if (c.type() == pugi::node_element && local_name(c.name()) == local) return c;
  return {};
}

}  // namespace veilwright
