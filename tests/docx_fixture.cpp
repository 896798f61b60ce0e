#include "tests/docx_fixture.h"

#include "handlers/docx/body.h"
#include "tests/zip_builder.h"

namespace veilwright::testing_util {

std::string content_types() {
  return R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
         R"(<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">)"
         R"(<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>)"
         R"(<Default Extension="xml" ContentType="application/xml"/>)"
         R"(<Override PartName="/word/document.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"/>)"
         "</Types>";
}

std::string package_rels() {
  return R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
         R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
         R"(<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="word/document.xml"/>)"
         "</Relationships>";
}

std::string body_xml(const std::string& body) {
  return R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
         R"(<w:document xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main" )"
         R"(xmlns:wp="http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing">)"
         "<w:body>" +
         body + "</w:body></w:document>";
}

std::string para(const std::string& runs) { return "<w:p>" + runs + "</w:p>"; }
std::string run(const std::string& text, const std::string& props) {
  return "<w:r>" + (props.empty() ? "" : "<w:rPr>" + props + "</w:rPr>") +
         "<w:t xml:space=\"preserve\">" + text + "</w:t></w:r>";
}
std::string table(const std::vector<std::vector<std::string>>& rows) {
  std::string x = "<w:tbl>";
  for (const auto& cells : rows) {
    x += "<w:tr>";
    for (const auto& c : cells) x += "<w:tc>" + c + "</w:tc>";
    x += "</w:tr>";
  }
  return x + "</w:tbl>";
}

std::string docx_bytes(const std::string& body,
                       const std::vector<std::pair<std::string, std::string>>& extra) {
  std::vector<ZipEntry> entries = {{"[Content_Types].xml", content_types()},
                                   {"_rels/.rels", package_rels()},
                                   {DOC_PART, body_xml(body)}};
  for (const auto& [name, data] : extra) entries.push_back({name, data});
  return make_zip(entries);
}

std::vector<std::string> visited_run_texts(const std::string& document_xml) {
  std::vector<std::string> out;
  edit_docx_runs(document_xml, DOC_PART, [&](RunPlace, const std::vector<std::string>& runs) {
    std::string s;
    for (const std::string& r : runs) s += "[" + r + "]";
    out.push_back(s);
    return std::vector<std::vector<TextEdit>>{};
  });
  return out;
}

}  // namespace veilwright::testing_util
