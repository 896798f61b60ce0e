// Small Word packages for tests: the content types, the package
// relationships and a main document part around a body the test writes,
// with helpers for paragraphs, runs and tables.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace veilwright::testing_util {

inline const std::string DOC_PART = "word/document.xml";

std::string content_types();
std::string package_rels();
// The main document part around `body` (children of w:body).
std::string body_xml(const std::string& body);
std::string para(const std::string& runs);
// A run with one w:t holding `text` (raw XML) and optional properties.
std::string run(const std::string& text, const std::string& props = "");
// Rows of cells, each cell given as its content.
std::string table(const std::vector<std::vector<std::string>>& rows);

// A minimal Word package around `body`, with any extra parts.
std::string docx_bytes(const std::string& body,
                       const std::vector<std::pair<std::string, std::string>>& extra = {});

// The paragraphs the default mode visits in a main document part, in
// document order, each as its run texts in brackets ("[a][b]").
std::vector<std::string> visited_run_texts(const std::string& document_xml);

}  // namespace veilwright::testing_util
