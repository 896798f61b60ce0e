// The main document part of a Word file (its document XML) as the Word
// handler walks it: body paragraphs, body-level tables with their rows, cells
// and cell paragraphs, and each paragraph's runs, all in document order.
//
// What counts where:
// - body paragraphs and tables are the direct w:p and w:tbl children of
//   w:body; rows are a table's direct w:tr children, cells a row's direct w:tc
//   children (a merged cell is one w:tc, so it is listed once), cell
//   paragraphs a cell's direct w:p children. Tables nested in cells, headers,
//   footers, notes and text boxes are not listed.
// - a paragraph's runs are its w:r children and the w:r inside hyperlinks,
//   smart tags, content controls, tracked insertions and moves, custom XML,
//   simple fields and bidirectional wrappers, at any depth. Runs of tracked
//   deletions are not listed.
//
// Internal to the Word handler. Nodes stay valid while the document lives.
#pragma once

#include <pugixml.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "handlers/docx_run.h"

namespace veilwright {

class DocxDocument {
 public:
  // Parses the part's XML. Throws XmlError (Chinese message naming
  // `part_name`) when it is not well-formed or carries a DTD, and
  // std::runtime_error when its root is not a WordprocessingML document.
  DocxDocument(std::string_view xml, const std::string& part_name);

  std::vector<pugi::xml_node> body_paragraphs() const;
  std::vector<pugi::xml_node> body_tables() const;
  std::vector<pugi::xml_node> table_rows(pugi::xml_node tbl) const;
  std::vector<pugi::xml_node> row_cells(pugi::xml_node tr) const;
  std::vector<pugi::xml_node> cell_paragraphs(pugi::xml_node tc) const;
  std::vector<pugi::xml_node> paragraph_runs(pugi::xml_node p) const;

  std::string run_text(pugi::xml_node r) const { return read_run_text(r, names_); }
  void replace_run_text(pugi::xml_node r, const std::vector<TextEdit>& edits) {
    veilwright::replace_run_text(r, names_, edits);
  }

  // The part as UTF-8 XML, ready to be stored in the package.
  std::string xml() const;

 private:
  std::vector<pugi::xml_node> children_named(pugi::xml_node parent, const std::string& name) const;

  pugi::xml_document doc_;
  WordNames names_;
  pugi::xml_node body_;
};

}  // namespace veilwright
