/*
 * On construction an XlsxSheet indexes its worksheet part in one scanner pass. The Indexer
 * receives each start, text and end token and records cells with the byte offsets of their
 * elements and values, formulas, shared-formula masters, hyperlinks, and text places in headers,
 * footers and attributes. A malformed reference, value, type or duplicate cell throws
 * std::runtime_error naming the part. After the pass the cells are sorted by row and column, which
 * row_span's binary search relies on. Later reads (text, formula_text, stored_result) decode from
 * the kept XML by those offsets on demand, using the context's shared strings and date styles.
 */
#include "handlers/xlsx/sheet.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <map>
#include <stdexcept>

#include "core/utf8.h"
#include "handlers/ooxml/xml_scanner.h"
#include "handlers/ooxml/xml_text_redact.h"
#include "handlers/xlsx/formula.h"
#include "handlers/xlsx/xstring.h"

namespace veilwright {

namespace {

// Caps the text of one shared-formula master, as every cell of its group is rebuilt from it.
constexpr std::size_t kMaxSharedFormulaBytes = 64 * 1024;

std::string_view trim_xml_space(std::string_view s) {
  auto sp = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
  while (!s.empty() && sp(s.front())) s.remove_prefix(1);
  while (!s.empty() && sp(s.back())) s.remove_suffix(1);
  return s;
}

// The whole trimmed text must be the number: "", "12a", a sign or a value above the uint32 range
// all fail.
bool parse_u32(std::string_view s, std::uint32_t& out) {
  s = trim_xml_space(s);
  if (s.empty()) return false;
  auto res = std::from_chars(s.data(), s.data() + s.size(), out);
  return res.ec == std::errc() && res.ptr == s.data() + s.size();
}

bool parse_number(std::string_view s, double& out) {
  s = trim_xml_space(s);
  // from_chars accepts no leading "+", so one is dropped here. The isfinite check below rejects
  // "inf" and "nan", which from_chars does read.
  if (!s.empty() && s[0] == '+') s.remove_prefix(1);
  if (s.empty()) return false;
  auto res = std::from_chars(s.data(), s.data() + s.size(), out);
  return res.ec == std::errc() && res.ptr == s.data() + s.size() && std::isfinite(out);
}

// Character data as text; the raw view itself when it needs no decoding.
std::string_view decoded(std::string_view raw, std::string& scratch, std::string_view part) {
  // Only an entity, markup or a carriage return changes under decoding; otherwise the view is
  // returned without copying.
  if (raw.find_first_of("&<\r") == std::string_view::npos) return raw;
  scratch.clear();
  append_xml_content(scratch, raw, part);
  return scratch;
}

// Text of the runs of a rich-text string (<is> or <si> content): <t>
// elements at the top or inside <r>; phonetic readings (<rPh>) left out.
void append_rich_text(std::string& out, std::string_view content, std::string_view part) {
  using Token = XmlScanner::Token;
  // In fragment mode, depth 1 is a direct child of the content (<r> or <t>) and depth 2 a child of
  // a run.
  XmlScanner s(content, part, /*fragment=*/true);
  bool in_run = false, counting = false;
  for (;;) {
    Token t = s.next();
    if (t == Token::end_of_document) break;
    std::size_t d = s.depth();
    if (t == Token::start_element) {
      std::string_view ln = s.local_name();
      if (d == 1) {
        in_run = ln == "r";
        counting = ln == "t";
      } else if (d == 2 && in_run) {
        counting = ln == "t";
      }
    } else if (t == Token::end_element) {
      // Depths are reported after the close: 1 ends a <t> inside a run, 0 ends a top-level
      // element.
      if (d <= 1) counting = false;
      if (d == 0) in_run = false;
    } else if (counting) {
      append_token_text(out, s, part);
    }
  }
}

// The kind of a formula's stored result, by the cell's type; results that
// cannot be read as their type count as none.
CellKind result_kind(std::string_view cell_type, std::string_view value) {
  if (cell_type == "str" || cell_type == "d") return CellKind::string;
  if (cell_type == "b") return CellKind::boolean;
  if (cell_type == "e") return CellKind::error;
  double num = 0;
  // A cached result that does not parse becomes empty instead of failing the sheet, unlike a plain
  // number cell.
  if ((cell_type.empty() || cell_type == "n") && parse_number(value, num)) return CellKind::number;
  return CellKind::empty;
}

}  // namespace

XlsxSheet::XlsxSheet(std::string title, std::string part_name, std::string xml, SheetContext ctx)
    : title_(std::move(title)), part_name_(std::move(part_name)), xml_(std::move(xml)), ctx_(ctx) {
  index_part();
}

// The one pass over the part that index_part makes: what is open, the row
// and the cell being read, and one step per kind of element. A nested class,
// so it fills the sheet's private tables directly.
class XlsxSheet::Indexer {
 public:
  Indexer(XlsxSheet& sheet, XmlScanner& scanner) : sheet_(sheet), s_(scanner) {}

  [[noreturn]] void fail(const std::string& what) const {
    // The part, not the sheet's title: a title is text from the file (the
    // handler names parts by position in the reasons it gives).
    throw std::runtime_error("工作表部件 " + sheet_.part_name_ + "：" + what);
  }

  void start_element();
  void text();
  void end_element();

 private:
  // Which child of the cell is open, so close_cell_child knows which end offsets to record.
  enum class Inner { none, v, f, is };

  void open_section(std::string_view ln);
  void open_row();
  void add_merge();
  void add_hyperlink();
  void open_cell();
  void open_cell_child(std::string_view ln);
  void close_cell_child();
  void close_cell();
  void close_formula_cell();
  void set_value_kind();
  // The cell's decoded <v> content; valid until the next call.
  std::string_view value() {
    return decoded(std::string_view(sheet_.xml_).substr(v_b_, v_e_ - v_b_), scratch_,
                   sheet_.part_name_);
  }
  void note_attributes(std::initializer_list<std::string_view> names);
  std::string coord() const { return cell_coordinate(cell_.row, cell_.col); }

  XlsxSheet& sheet_;
  XmlScanner& s_;
  // open_section sets all four section flags together, so at most one is true at a time.
  bool in_sheet_data_ = false, in_merge_cells_ = false, in_hyperlinks_ = false, in_cell_ = false;
  bool in_header_footer_ = false;
  // The local name of the headerFooter child being read; it is handed to the place made from that
  // child's text.
  std::string_view header_footer_element_;
  // These let a row or cell without "r" follow the previous one.
  std::uint32_t cur_row_ = 0, prev_col_ = 0;

  // The cell being read.
  XlsxCell cell_;
  std::string_view cell_type_;
  Inner inner_ = Inner::none;
  bool has_v_ = false, has_f_ = false, has_is_ = false;
  // v_elem_* bound the whole <v> element; v_b_ and v_e_ bound only its content.
  std::size_t v_elem_b_ = 0, v_elem_e_ = 0, v_b_ = 0, v_e_ = 0;
  Formula fm_;
  std::size_t is_b_ = 0, is_e_ = 0;
  std::string scratch_;
};

void XlsxSheet::Indexer::start_element() {
  const std::size_t d = s_.depth();
  const std::string_view ln = s_.local_name();
  // Dispatch by depth: 1 is the root, 2 a section, 3 a section's child, 4 a cell, 5 a cell's
  // child. dataValidation is looked for at any depth from 3 outside sheetData.
  if (d == 1) {
    if (ln != "worksheet") fail("不是工作表");
  } else if (d == 2) {
    open_section(ln);
  } else if (d == 3 && in_sheet_data_ && ln == "row") {
    open_row();
  } else if (d == 3 && in_merge_cells_ && ln == "mergeCell") {
    add_merge();
  } else if (d == 3 && in_hyperlinks_ && ln == "hyperlink") {
    add_hyperlink();
  } else if (d == 3 && in_header_footer_) {
    header_footer_element_ = ln;
  } else if (d == 4 && in_sheet_data_ && ln == "c") {
    open_cell();
  } else if (d >= 3 && !in_sheet_data_ && ln == "dataValidation") {
    note_attributes({"promptTitle", "prompt", "errorTitle", "error"});
  } else if (d == 5 && in_cell_) {
    open_cell_child(ln);
  }
}

void XlsxSheet::Indexer::text() {
  XmlTextSpot spot;
  // Only character data directly inside a header or footer child becomes a place.
  if (in_header_footer_ && s_.depth() == 3 &&
      xml_character_spot(s_, header_footer_element_, sheet_.part_name_, spot))
    sheet_.places_.push_back(std::move(spot));
}

void XlsxSheet::Indexer::end_element() {
  const std::size_t d = s_.depth();
  // Depth after the close: 4 ends a cell child, 3 ends a cell, and 2 ends a hyperlink. An end of 0
  // marks the last link whose end is not yet recorded.
  if (d == 4 && in_cell_) {
    close_cell_child();
  } else if (d == 3 && in_cell_) {
    close_cell();
  } else if (d == 2 && in_hyperlinks_ && !sheet_.hyperlinks_.empty() &&
             sheet_.hyperlinks_.back().end == 0) {
    sheet_.hyperlinks_.back().end = static_cast<std::uint32_t>(s_.end());
  } else if (d == 1) {
    // At depth 1 a section closes, so the end of <hyperlinks> is kept for later rewriting.
    if (in_hyperlinks_) sheet_.hyperlinks_end_ = static_cast<std::uint32_t>(s_.end());
    in_sheet_data_ = in_merge_cells_ = in_hyperlinks_ = in_header_footer_ = false;
  }
}

void XlsxSheet::Indexer::open_section(std::string_view ln) {
  in_sheet_data_ = ln == "sheetData";
  in_merge_cells_ = ln == "mergeCells";
  in_hyperlinks_ = ln == "hyperlinks";
  in_header_footer_ = ln == "headerFooter";
  if (in_hyperlinks_) sheet_.hyperlinks_begin_ = static_cast<std::uint32_t>(s_.begin());
}

void XlsxSheet::Indexer::open_row() {
  auto r = s_.attribute("r");
  // Without "r", a row is numbered one past the previous row. Rows may jump or go back, since the
  // cells are sorted afterwards.
  std::uint32_t n = cur_row_ + 1;
  if (r && (!parse_u32(*r, n) || n == 0 || n > kXlsxMaxRows))
    fail("第 " + std::to_string(cur_row_) + " 行之后的行号无法解析");
  cur_row_ = n;
  // The column count restarts, so a first cell without "r" lands in column 1.
  prev_col_ = 0;
}

void XlsxSheet::Indexer::add_merge() {
  std::string_view ref = s_.attribute("ref").value_or("");
  CellRange range;
  // A merge changes no cell's value: whatever a cell under it stores stays
  // a cell like any other. The reference is still checked, as a damaged
  // one shows a damaged part.
  if (!parse_cell_range(trim_xml_space(ref), range)) fail("合并区域引用无法解析");
}

void XlsxSheet::Indexer::add_hyperlink() {
  Hyperlink link;
  // A link whose range does not parse cannot be matched to cells; it
  // covers the whole sheet, so any rewritten cell drops it.
  if (!parse_cell_range(trim_xml_space(s_.attribute("ref").value_or("")), link.range))
    link.range = {1, 1, kXlsxMaxRows, kXlsxMaxColumns};
  link.relationship = std::string(s_.attribute("id").value_or(""));
  link.begin = static_cast<std::uint32_t>(s_.begin());
  sheet_.hyperlinks_.push_back(std::move(link));
  note_attributes({"display", "tooltip", "location"});
}

void XlsxSheet::Indexer::open_cell() {
  in_cell_ = true;
  cell_ = XlsxCell{};
  cell_.elem_begin = s_.begin();
  if (auto r = s_.attribute("r")) {
    if (!parse_cell_reference(trim_xml_space(*r), cell_.row, cell_.col))
      fail("第 " + std::to_string(cur_row_) + " 行的单元格引用无法解析");
  } else {
    // Without a reference a cell follows the previous one in its row.
    if (cur_row_ == 0 || prev_col_ >= kXlsxMaxColumns) fail("单元格缺少引用且无法推断");
    cell_.row = cur_row_;
    // After C5, a cell without "r" becomes D5.
    cell_.col = prev_col_ + 1;
  }
  prev_col_ = cell_.col;
  if (auto st = s_.attribute("s"); st && !parse_u32(*st, cell_.style))
    fail("单元格 " + coord() + " 的样式编号无效");
  // An empty type means a number cell.
  cell_type_ = trim_xml_space(s_.attribute("t").value_or(""));
  // Per-cell state is reset so that nothing from the previous cell leaks into this one.
  has_v_ = has_f_ = has_is_ = false;
  v_b_ = v_e_ = 0;
  inner_ = Inner::none;
  fm_ = Formula{};
}

void XlsxSheet::Indexer::open_cell_child(std::string_view ln) {
  if (ln == "v") {
    inner_ = Inner::v;
    has_v_ = true;
    // begin() is where the start tag opens and end() where it closes, so the content starts at
    // end(). close_cell_child takes the content's end from the end tag's begin().
    v_elem_b_ = s_.begin();
    v_b_ = s_.end();
  } else if (ln == "f") {
    inner_ = Inner::f;
    has_f_ = true;
    fm_.f_begin = s_.begin();
    fm_.text_begin = s_.end();
    std::uint32_t si = 0;
    // Only a "shared" formula with a readable si joins a group; any other leaves shared_index at
    // its default.
    if (s_.attribute("t").value_or("") == "shared" &&
        parse_u32(s_.attribute("si").value_or(""), si))
      fm_.shared_index = si;
  } else if (ln == "is") {
    inner_ = Inner::is;
    has_is_ = true;
    is_b_ = s_.end();
  }
}

void XlsxSheet::Indexer::close_cell_child() {
  if (inner_ == Inner::v) {
    v_e_ = s_.begin();
    v_elem_e_ = s_.end();
  } else if (inner_ == Inner::f) {
    fm_.text_end = s_.begin();
    fm_.f_end = s_.end();
  } else if (inner_ == Inner::is) {
    is_e_ = s_.begin();
  }
  inner_ = Inner::none;
}

void XlsxSheet::Indexer::close_cell() {
  in_cell_ = false;
  cell_.elem_end = s_.end();
  cell_.value_begin = v_b_;
  cell_.value_end = v_e_;
  if (has_f_)
    close_formula_cell();
  else
    set_value_kind();
  sheet_.cells_.push_back(cell_);
}

void XlsxSheet::Indexer::close_formula_cell() {
  if (has_v_) {
    fm_.v_begin = v_elem_b_;
    fm_.v_end = v_elem_e_;
    fm_.value_begin = static_cast<std::uint32_t>(v_b_);
    fm_.value_end = static_cast<std::uint32_t>(v_e_);
    fm_.result_kind = result_kind(cell_type_, value());
  }
  cell_.kind = CellKind::formula;
  // aux indexes formulas_ for a formula cell, and the shared-string table for a shared-string
  // cell.
  cell_.aux = static_cast<std::uint32_t>(sheet_.formulas_.size());
  // The first cell of a group that carries text becomes the master. Later cells with empty text
  // are rebuilt from it by formula_text, moved by their offset.
  if (fm_.shared_index >= 0 && fm_.text_end > fm_.text_begin &&
      !sheet_.shared_masters_.count(fm_.shared_index)) {
    // Every cell of the group repeats this text; Excel's own limit is 8192
    // characters.
    if (fm_.text_end - fm_.text_begin > kMaxSharedFormulaBytes)
      fail("单元格 " + coord() + " 的共享公式过长");
    sheet_.shared_masters_[fm_.shared_index] = SharedMaster{cell_.aux, cell_.row, cell_.col};
  }
  sheet_.formulas_.push_back(fm_);
}

// The kind of a cell without a formula, by its type attribute; a value that
// does not read as its type fails the sheet.
void XlsxSheet::Indexer::set_value_kind() {
  if (cell_type_ == "s") {
    // An empty index (<v/>) is an empty cell, as office programs read it.
    if (has_v_ && !trim_xml_space(value()).empty()) {
      std::uint32_t idx = 0;
      if (!parse_u32(value(), idx)) fail("单元格 " + coord() + " 的共享字符串索引无效");
      if (sheet_.ctx_.strings == nullptr || idx >= sheet_.ctx_.strings->size())
        fail("单元格 " + coord() + " 的共享字符串索引超出范围");
      cell_.kind = CellKind::shared_string;
      cell_.aux = idx;
    }
  } else if (cell_type_ == "inlineStr") {
    if (has_is_) {
      cell_.kind = CellKind::inline_string;
      cell_.value_begin = is_b_;
      cell_.value_end = is_e_;
    }
  } else if (cell_type_ == "str" || cell_type_ == "d") {
    if (has_v_) cell_.kind = CellKind::string;
  } else if (cell_type_ == "b") {
    if (has_v_) {
      std::string_view b = trim_xml_space(value());
      if (b != "0" && b != "1" && b != "true" && b != "false")
        fail("单元格 " + coord() + " 的逻辑值无法解析");
      cell_.kind = CellKind::boolean;
    }
  } else if (cell_type_ == "e") {
    if (has_v_) cell_.kind = CellKind::error;
  } else if (cell_type_.empty() || cell_type_ == "n") {
    double num = 0;
    if (has_v_ && !trim_xml_space(value()).empty()) {
      if (!parse_number(value(), num)) fail("单元格 " + coord() + " 的数值无法解析");
      cell_.kind = CellKind::number;
    }
  } else {
    // An unknown type fails instead of being read as text.
    fail("单元格 " + coord() + " 的类型未知");
  }
}

void XlsxSheet::Indexer::note_attributes(std::initializer_list<std::string_view> names) {
  for (const XmlAttribute& a : s_.attributes()) {
    // When there is no colon, find returns npos and npos + 1 wraps to 0, so the whole name is
    // compared; "x:prompt" compares as "prompt".
    std::string_view an = a.name.substr(a.name.find(':') + 1);
    XmlTextSpot spot;
    if (std::find(names.begin(), names.end(), an) != names.end() &&
        xml_attribute_spot(s_, sheet_.xml_, a, sheet_.part_name_, spot))
      sheet_.places_.push_back(std::move(spot));
  }
}

void XlsxSheet::index_part() {
  using Token = XmlScanner::Token;
  XmlScanner s(xml_, part_name_);
  Indexer indexer(*this, s);
  // Checked before parsing, as offsets into the part are kept as 32-bit values.
  if (xml_.size() >= 0xFFFFFFFFu) indexer.fail("工作表部件超过 4 GiB，无法处理");
  // Generous: capacity that is never touched costs address space only.
  cells_.reserve(xml_.size() / 16);
  for (Token t = s.next(); t != Token::end_of_document; t = s.next()) {
    if (t == Token::start_element)
      indexer.start_element();
    else if (t == Token::text)
      indexer.text();
    else if (t == Token::end_element)
      indexer.end_element();
  }
  // Sorting comes before the maxima and before any row_span call.
  order_cells(indexer);
  for (const XlsxCell& c : cells_) {
    max_row_ = std::max(max_row_, c.row);
    max_col_ = std::max(max_col_, c.col);
  }
}

// Cells in row, then column order; a cell stored twice fails the sheet.
void XlsxSheet::order_cells(const Indexer& indexer) {
  auto before = [](const XlsxCell& a, const XlsxCell& b) {
    return a.row != b.row ? a.row < b.row : a.col < b.col;
  };
  // Sorting only when needed; a stable sort keeps a repeated cell next to its twin, which the loop
  // below then finds.
  if (!std::is_sorted(cells_.begin(), cells_.end(), before))
    std::stable_sort(cells_.begin(), cells_.end(), before);
  for (std::size_t i = 1; i < cells_.size(); ++i)
    if (cells_[i].row == cells_[i - 1].row && cells_[i].col == cells_[i - 1].col)
      indexer.fail("单元格 " + cell_coordinate(cells_[i].row, cells_[i].col) + " 重复出现");
}

std::pair<std::size_t, std::size_t> XlsxSheet::row_span(std::uint32_t row) const {
  // Two binary searches over the sorted cells give the half-open index range of one row. A row
  // with no cells gives an empty range.
  auto lo = std::partition_point(cells_.begin(), cells_.end(),
                                 [row](const XlsxCell& c) { return c.row < row; });
  auto hi =
      std::partition_point(lo, cells_.end(), [row](const XlsxCell& c) { return c.row == row; });
  return {static_cast<std::size_t>(lo - cells_.begin()),
          static_cast<std::size_t>(hi - cells_.begin())};
}

std::string XlsxSheet::formula_text(const XlsxCell& cell) const {
  const Formula& fm = formulas_[cell.aux];
  std::string out = "=";
  std::string_view raw = std::string_view(xml_).substr(fm.text_begin, fm.text_end - fm.text_begin);
  // A cell's own text wins. A shared formula with no text of its own and no master reads as "="
  // alone.
  if (!raw.empty() || fm.shared_index < 0) {
    append_xml_content(out, raw, part_name_);
    return out;
  }
  auto it = shared_masters_.find(fm.shared_index);
  if (it == shared_masters_.end()) return out;
  const Formula& master = formulas_[it->second.formula];
  std::string master_text;
  append_xml_content(
      master_text,
      std::string_view(xml_).substr(master.text_begin, master.text_end - master.text_begin),
      part_name_);
  // A master at B2 holding "A1+1" gives a cell at B4 (two rows down) the text "=A3+1".
  out += translate_formula(master_text, static_cast<std::int64_t>(cell.row) - it->second.row,
                           static_cast<std::int64_t>(cell.col) - it->second.col);
  return out;
}

std::string XlsxSheet::text(const XlsxCell& cell) const {
  std::string out;
  std::string_view raw =
      std::string_view(xml_).substr(cell.value_begin, cell.value_end - cell.value_begin);
  switch (cell.kind) {
    case CellKind::empty:
      break;
    case CellKind::shared_string:
      // The index was checked against the table's size when the cell was indexed.
      out = ctx_.strings->text(cell.aux);
      break;
    case CellKind::inline_string:
      append_rich_text(out, raw, part_name_);
      if (has_xstring_escape(out)) out = decode_xstring(out);
      break;
    case CellKind::string:
      append_xml_content(out, raw, part_name_);
      if (has_xstring_escape(out)) out = decode_xstring(out);
      break;
    case CellKind::error:
      append_xml_content(out, raw, part_name_);
      break;
    case CellKind::boolean: {
      std::string scratch;
      std::string_view b = trim_xml_space(decoded(raw, scratch, part_name_));
      out = b == "1" || b == "true" ? "TRUE" : "FALSE";
      break;
    }
    case CellKind::number: {
      std::string scratch;
      double num = 0;
      parse_number(decoded(raw, scratch, part_name_), num);  // checked when indexed
      // A style past the table, or no table at all, means no date style, so 0.5 reads as "0.5".
      DateStyle ds = ctx_.date_styles && cell.style < ctx_.date_styles->size()
                         ? (*ctx_.date_styles)[cell.style]
                         : DateStyle::none;
      if (auto date = serial_text(num, ds, ctx_.date1904)) return *date;
      out = number_text(num);
      break;
    }
    case CellKind::formula:
      out = formula_text(cell);
      break;
  }
  return out;
}

bool XlsxSheet::holds_fraction(const XlsxCell& cell) const {
  // Only number cells qualify: a stored "2.5" gives true and "3" gives false.
  if (cell.kind != CellKind::number) return false;
  std::string scratch;
  double num = 0;
  parse_number(
      decoded(std::string_view(xml_).substr(cell.value_begin, cell.value_end - cell.value_begin),
              scratch, part_name_),
      num);
  return std::trunc(num) != num;
}

XlsxCell XlsxSheet::stored_result(const XlsxCell& cell) const {
  // A copy of the cell that points at the formula's cached <v> content with its kind, so text()
  // reads the cached result like an ordinary value. A non-formula cell gives an empty copy. A
  // formula without <v> keeps the result kind the Formula started with.
  XlsxCell out = cell;
  out.kind = CellKind::empty;
  out.value_begin = out.value_end = 0;
  if (cell.kind != CellKind::formula) return out;
  const Formula& fm = formulas_[cell.aux];
  out.kind = fm.result_kind;
  out.value_begin = fm.value_begin;
  out.value_end = fm.value_end;
  return out;
}

}  // namespace veilwright
