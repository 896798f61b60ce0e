// XlsxSheet: one worksheet part, indexed rather than held as a tree. Opening
// scans the XML once and records, for every stored cell, its coordinate,
// kind and where its element and value sit in the part; values are decoded
// only when asked for. Saving copies the part and splices in only the cells
// that were given new text, so everything else in it stays byte for byte.
//
// Only stored cells are visited: a sheet with cells at A1 and XFD1048576
// costs two cells. A cell under a merged range other than its top-left one
// is listed like any other: some programs store values there, and a copy
// keeps every value that holds no item.
//
// Formula cells read as their formula text starting with "=" (shared
// formulas translated to the cell). Their stored results are kept as they
// are, so readers that show stored results still see them; a result can be
// replaced or dropped one by one (when it holds something redacted). A
// formula cell given new text becomes a plain text cell.
//
// The index is made in sheet.cpp, the rewriting in sheet_rewrite.cpp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "handlers/ooxml/xml_text_redact.h"
#include "handlers/xlsx/coords.h"
#include "handlers/xlsx/number_format.h"
#include "handlers/xlsx/shared_strings.h"

namespace veilwright {

enum class CellKind : std::uint8_t {
  empty,          // no value stored
  shared_string,  // aux = index into the shared strings
  inline_string,  // value range = content of <is>
  string,         // "str" and "d" cells: value range = content of <v>
  number,         // value range = content of <v>
  boolean,
  error,
  formula,  // aux = index into the sheet's formula table
};

struct XlsxCell {
  std::uint32_t row = 0;  // 1-based
  std::uint32_t col = 0;  // 1-based
  std::uint32_t style = 0;
  std::uint32_t aux = 0;
  CellKind kind = CellKind::empty;
  // Byte offsets in the part (parts are refused from 4 GiB on).
  std::uint32_t elem_begin = 0, elem_end = 0;    // the <c> element
  std::uint32_t value_begin = 0, value_end = 0;  // raw content of its value
};

// What the cells of a sheet refer to; owned by the workbook, which outlives
// its sheets.
struct SheetContext {
  const SharedStrings* strings = nullptr;
  const std::vector<DateStyle>* date_styles = nullptr;
  bool date1904 = false;
};

class XlsxSheet {
 public:
  // Indexes the worksheet part `xml`. Throws XmlError for malformed XML and
  // std::runtime_error for a cell reference that does not parse, a cell
  // stored twice, a shared-string index out of range, a number or truth
  // value that does not parse, or an unknown cell type.
  XlsxSheet(std::string title, std::string part_name, std::string xml, SheetContext ctx);

  const std::string& title() const { return title_; }
  const std::string& part_name() const { return part_name_; }

  // Last used row and column (0 on a sheet without cells).
  std::uint32_t max_row() const { return max_row_; }
  std::uint32_t max_column() const { return max_col_; }

  // Stored, visible cells, row by row from the top, each row from the left.
  const std::vector<XlsxCell>& cells() const { return cells_; }
  // [first, last) indexes into cells() of the cells stored in `row`.
  std::pair<std::size_t, std::size_t> row_span(std::uint32_t row) const;

  // The cell's value as text: "" for an empty cell; strings as stored; whole
  // numbers as digits, other numbers as the shortest decimal that reads
  // back; dates and times (by the cell's number format) in ISO 8601 order;
  // truth values as TRUE and FALSE; errors as their code (#N/A); formulas as
  // "=" and the formula.
  std::string text(const XlsxCell& cell) const;

  // True for a number cell (or a stored number result) whose value is not
  // a whole number.
  bool holds_fraction(const XlsxCell& cell) const;

  // Gives cells()[index] the text value `text` (valid UTF-8) for the next
  // save; the cell keeps its style.
  void set_text(std::size_t index, std::string text);

  // The stored result of a formula cell, as a cell of the result's kind
  // (empty when the formula has none, or `cell` is not a formula), to be
  // read with text() and holds_fraction().
  XlsxCell stored_result(const XlsxCell& cell) const;
  // Replaces the stored result of the formula at cells()[index] by `text`
  // for the next save, or drops it when `text` is absent. A result that is
  // not text is always dropped, as it cannot hold a text.
  void set_stored_result(std::size_t index, std::optional<std::string> text);

  // True when the sheet has at least one formula cell.
  bool has_formulas() const { return !formulas_.empty(); }
  // True when saving changes a cell's value (some cell has new text).
  bool changes_cells() const;

  // Text of the sheet outside its cells: header and footer texts,
  // hyperlinks' display texts, tooltips and locations, data-validation
  // titles and messages, in the order of the part. Each can be given a new
  // text for the next save; a hyperlink dropped for a changed cell goes
  // whatever its new texts.
  const std::vector<XmlTextSpot>& text_places() const { return places_; }
  void set_place_text(std::size_t index, std::string text);

  // True when saving must write this part anew.
  bool needs_rewrite() const;
  // The part as it is to be saved.
  std::string rewritten_xml() const;
  // True when some formula cell was given text (the calculation chain then
  // names a cell that no longer has a formula).
  bool converts_formulas() const;
  // True when the saved part replaces or drops a stored formula result.
  bool changes_stored_results() const { return !result_changes_.empty(); }

  // Marks, per shared-string index, 1 when a cell that stays in the saved
  // part refers to it and 2 when a cell that is rewritten did.
  void note_shared_string_use(std::vector<std::uint8_t>& use) const;

  // Hyperlinks on rewritten cells are dropped on save: a link
  // such as mailto:name@example.com would keep what the cell no longer
  // shows. These are the relationship ids that only dropped links used, to
  // be removed from the sheet's relationships part.
  std::vector<std::string> dropped_hyperlink_relationships() const;

 private:
  struct Formula {
    std::size_t f_begin = 0, f_end = 0;            // the <f> element
    std::size_t text_begin = 0, text_end = 0;      // its raw content
    std::size_t v_begin = 0, v_end = 0;            // the stored <v> element (empty range if none)
    std::uint32_t value_begin = 0, value_end = 0;  // its raw content
    CellKind result_kind = CellKind::empty;
    std::int64_t shared_index = -1;
  };
  struct Hyperlink {
    CellRange range;
    std::uint32_t begin = 0, end = 0;  // the <hyperlink> element
    std::string relationship;          // r:id, empty for a link inside the workbook
  };
  struct SharedMaster {
    std::uint32_t formula = 0, row = 0, col = 0;
  };
  // A stretch of the part replaced on save; the new bytes are made while
  // the part is copied, so no edit holds text of its own.
  enum class EditKind : std::uint8_t { text_cell, formula, result, place, drop };
  struct Edit {
    std::size_t begin, end;
    EditKind kind;
    std::size_t ref;  // index into changes_ or cells_
  };

  class Indexer;  // the one pass over the part that index_part makes

  void index_part();
  void order_cells(const Indexer& indexer);
  std::string formula_text(const XlsxCell& cell) const;
  std::string_view element_prefix(std::size_t elem_begin) const;
  std::vector<bool> dropped_hyperlinks() const;
  void append_text_cell(std::string& out, const XlsxCell& cell, const std::string& text) const;

  std::string title_;
  std::string part_name_;
  std::string xml_;
  SheetContext ctx_;
  std::vector<XlsxCell> cells_;
  std::vector<Formula> formulas_;
  std::vector<Hyperlink> hyperlinks_;
  std::uint32_t hyperlinks_begin_ = 0, hyperlinks_end_ = 0;  // the <hyperlinks> element
  std::map<std::int64_t, SharedMaster> shared_masters_;      // by shared index
  std::uint32_t max_row_ = 0, max_col_ = 0;
  std::vector<std::pair<std::size_t, std::string>> changes_;  // (cell index, new text)
  std::vector<XmlTextSpot> places_;
  std::vector<std::pair<std::size_t, std::string>> place_changes_;  // (place index, new text)
  // (cell index, new stored result; absent: dropped)
  std::vector<std::pair<std::size_t, std::optional<std::string>>> result_changes_;
  std::vector<bool> changed_;
};

}  // namespace veilwright
