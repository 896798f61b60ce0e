// The rewriting half of XlsxSheet: new texts given to cells, stored results
// and the sheet's other text places are kept as edits, and the part is
// copied once with each edited stretch replaced (the index half is in
// sheet.cpp).
#include <algorithm>
#include <set>

#include "handlers/ooxml/xml_scanner.h"
#include "handlers/ooxml/xml_text_redact.h"
#include "handlers/xlsx/sheet.h"
#include "handlers/xlsx/xstring.h"

namespace veilwright {

// Only formula cells take a stored result. A later call for the same cell replaces the earlier
// entry, so each cell is listed at most once in result_changes_.
void XlsxSheet::set_stored_result(std::size_t index, std::optional<std::string> text) {
  if (cells_[index].kind != CellKind::formula) return;
  // A number, truth value or error result cannot hold new text, so any text is discarded and the
  // result is dropped instead.
  if (formulas_[cells_[index].aux].result_kind != CellKind::string) text.reset();
  for (auto& [i, t] : result_changes_)
    if (i == index) {
      t = std::move(text);
      return;
    }
  result_changes_.emplace_back(index, std::move(text));
}

bool XlsxSheet::changes_cells() const { return !changes_.empty(); }

// changed_ is sized on the first call only, so an empty changed_ means no cell was changed; every
// reader checks for that before indexing it. A second call for the same cell overwrites its
// pending text instead of adding a second edit.
void XlsxSheet::set_text(std::size_t index, std::string text) {
  if (changed_.empty()) changed_.resize(cells_.size());
  if (changed_[index]) {
    for (auto& [i, t] : changes_)
      if (i == index) t = std::move(text);
    return;
  }
  changed_[index] = true;
  changes_.emplace_back(index, std::move(text));
}

// The kind is the one found when indexing, since set_text leaves it alone; a changed formula cell
// is therefore still seen as a formula here.
bool XlsxSheet::converts_formulas() const {
  for (const auto& [i, text] : changes_)
    if (cells_[i].kind == CellKind::formula) return true;
  return false;
}

bool XlsxSheet::needs_rewrite() const {
  return changes_cells() || changes_stored_results() || !place_changes_.empty();
}

// A place given text twice keeps only the last text, so one place yields at most one edit.
void XlsxSheet::set_place_text(std::size_t index, std::string text) {
  for (auto& [i, t] : place_changes_)
    if (i == index) {
      t = std::move(text);
      return;
    }
  place_changes_.emplace_back(index, std::move(text));
}

// Marks are ORed in, so a string used by both a kept and a rewritten cell ends up as 3. `use` must
// have a slot for every shared-string index a cell refers to.
void XlsxSheet::note_shared_string_use(std::vector<std::uint8_t>& use) const {
  for (std::size_t i = 0; i < cells_.size(); ++i)
    if (cells_[i].kind == CellKind::shared_string)
      use[cells_[i].aux] |= !changed_.empty() && changed_[i] ? 2 : 1;
}

// A link is dropped when any changed cell lies inside its range. For a link over A1:B3 and changed
// cells (1,5) and (2,1): the search starts at (1,1), (1,5) is outside columns 1 to 2 and uses one
// unit of budget, then (2,1) is inside and drops the link.
std::vector<bool> XlsxSheet::dropped_hyperlinks() const {
  std::vector<bool> dropped(hyperlinks_.size(), false);
  if (hyperlinks_.empty()) return dropped;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> touched;  // (row, col), sorted
  for (const auto& [i, text] : changes_) touched.emplace_back(cells_[i].row, cells_[i].col);
  if (touched.empty()) return dropped;
  std::sort(touched.begin(), touched.end());
  // Links over many rows could each walk many touched cells; past this
  // budget, such links are dropped without looking, which only errs on the
  // safe side.
  std::size_t budget = 10'000'000;
  for (std::size_t k = 0; k < hyperlinks_.size(); ++k) {
    const CellRange& r = hyperlinks_[k].range;
    auto it =
        std::lower_bound(touched.begin(), touched.end(), std::make_pair(r.first_row, r.first_col));
    for (; it != touched.end() && it->first <= r.last_row; ++it) {
      if (budget == 0 || (it->second >= r.first_col && it->second <= r.last_col)) {
        dropped[k] = true;
        break;
      }
      --budget;
    }
  }
  return dropped;
}

// An id is reported only when no kept link still uses it; the set makes the result sorted and free
// of duplicates.
std::vector<std::string> XlsxSheet::dropped_hyperlink_relationships() const {
  std::vector<bool> dropped = dropped_hyperlinks();
  std::set<std::string> kept, gone;
  for (std::size_t k = 0; k < hyperlinks_.size(); ++k)
    if (!hyperlinks_[k].relationship.empty())
      (dropped[k] ? gone : kept).insert(hyperlinks_[k].relationship);
  std::vector<std::string> out;
  for (const std::string& id : gone)
    if (!kept.count(id)) out.push_back(id);
  return out;
}

// Gives the namespace prefix of the element starting at elem_begin, colon included: "x:" for <x:c
// ...>, "" for <c ...>. New elements take this prefix so they match the element they replace.
std::string_view XlsxSheet::element_prefix(std::size_t elem_begin) const {
  std::string_view rest = std::string_view(xml_).substr(elem_begin + 1);
  std::string_view name = rest.substr(0, rest.find_first_of(" \t\r\n/>"));
  std::size_t colon = name.find(':');
  return colon == std::string_view::npos ? std::string_view() : name.substr(0, colon + 1);
}

namespace {

// `<{prefix}c r="{ref}"` with the cell's style, the tag left open.
void append_cell_start(std::string& out, std::string_view prefix, const XlsxCell& cell) {
  out += '<';
  out += prefix;
  out += "c r=\"";
  append_column_letters(out, cell.col);
  out += std::to_string(cell.row);
  out += '"';
  // A cell with style 0 is written without an s attribute.
  if (cell.style) out += " s=\"" + std::to_string(cell.style) + "\"";
}

}  // namespace

// The whole <c> element is replaced by an inline string, so its formula and stored result are
// gone. xml:space="preserve" keeps leading and trailing spaces of the text.
void XlsxSheet::append_text_cell(std::string& out, const XlsxCell& cell,
                                 const std::string& text) const {
  std::string_view p = element_prefix(cell.elem_begin);
  append_cell_start(out, p, cell);
  out += " t=\"inlineStr\"><";
  out += p;
  out += "is><";
  out += p;
  out += "t xml:space=\"preserve\">";
  append_xstring_escaped(out, text);
  out += "</";
  out += p;
  out += "t></";
  out += p;
  out += "is></";
  out += p;
  out += "c>";
}

// Edits are gathered as byte ranges of the original part, sorted by start, and the part is copied
// once with each range replaced. A range that starts inside one already replaced is skipped. This
// happens when a dropped <hyperlinks> element holds the places of its links.
std::string XlsxSheet::rewritten_xml() const {
  std::vector<Edit> edits;
  edits.reserve(changes_.size() + formulas_.size());
  // A shared formula lives in its first cell; once that cell is rewritten or
  // emptied, the other cells of the group need their own formula text.
  std::set<std::int64_t> broken_groups;
  // A group breaks only when the changed cell is the group's master, the one whose formula index
  // shared_masters_ records.
  auto note_break = [&](const XlsxCell& c) {
    if (c.kind != CellKind::formula) return;
    std::int64_t si = formulas_[c.aux].shared_index;
    auto it = shared_masters_.find(si);
    if (si >= 0 && it != shared_masters_.end() && it->second.formula == c.aux)
      broken_groups.insert(si);
  };
  // grow only sizes the reserve; 96 bytes per cell is a guess at the added markup.
  std::size_t grow = 0;
  for (std::size_t k = 0; k < changes_.size(); ++k) {
    const XlsxCell& c = cells_[changes_[k].first];
    edits.push_back({c.elem_begin, c.elem_end, EditKind::text_cell, k});
    grow += changes_[k].second.size() + 96;
    note_break(c);
  }
  for (std::size_t i = 0; i < cells_.size(); ++i) {
    const XlsxCell& c = cells_[i];
    // Only unchanged dependents of a broken group are rewritten: formula cells with a shared index
    // but an empty <f>. Their <f> gets the formula translated to the cell, without the shared
    // attributes.
    if (c.kind != CellKind::formula || (!changed_.empty() && changed_[i])) continue;
    const Formula& fm = formulas_[c.aux];
    if (fm.shared_index >= 0 && fm.text_end == fm.text_begin &&
        broken_groups.count(fm.shared_index)) {
      edits.push_back({fm.f_begin, fm.f_end, EditKind::formula, i});
      grow += 64;
    }
  }
  for (std::size_t k = 0; k < result_changes_.size(); ++k) {
    std::size_t i = result_changes_[k].first;
    const Formula& fm = formulas_[cells_[i].aux];
    // No edit is made for a changed cell, whose element is replaced whole, or for a formula
    // without a stored <v>; setting a result there has no effect.
    if ((!changed_.empty() && changed_[i]) || fm.v_end == fm.v_begin) continue;
    edits.push_back({fm.v_begin, fm.v_end, EditKind::result, k});
  }
  for (std::size_t k = 0; k < place_changes_.size(); ++k) {
    const XmlTextSpot& p = places_[place_changes_[k].first];
    edits.push_back({p.begin, p.end, EditKind::place, k});
  }
  std::vector<bool> links = dropped_hyperlinks();
  if (!links.empty() && std::all_of(links.begin(), links.end(), [](bool d) { return d; })) {
    // The element must not be left without links.
    edits.push_back({hyperlinks_begin_, hyperlinks_end_, EditKind::drop, 0});
  } else {
    for (std::size_t k = 0; k < links.size(); ++k)
      if (links[k]) edits.push_back({hyperlinks_[k].begin, hyperlinks_[k].end, EditKind::drop, k});
  }
  std::sort(edits.begin(), edits.end(),
            [](const Edit& a, const Edit& b) { return a.begin < b.begin; });

  std::string out;
  out.reserve(xml_.size() + grow);
  std::size_t copied = 0;
  for (const Edit& e : edits) {
    if (e.begin < copied) continue;  // inside a stretch already replaced
    out.append(xml_, copied, e.begin - copied);
    switch (e.kind) {
      case EditKind::text_cell:
        append_text_cell(out, cells_[changes_[e.ref].first], changes_[e.ref].second);
        break;
      case EditKind::formula: {
        std::string_view p = element_prefix(e.begin);
        out += '<';
        out += p;
        out += "f>";
        // formula_text starts with "=", which <f> does not store.
        append_xml_escaped(out, std::string_view(formula_text(cells_[e.ref])).substr(1));
        out += "</";
        out += p;
        out += "f>";
        break;
      }
      case EditKind::result:
        // An absent text writes nothing, which drops the <v>.
        if (const std::optional<std::string>& text = result_changes_[e.ref].second) {
          std::string_view p = element_prefix(e.begin);
          out += '<';
          out += p;
          out += "v>";
          append_xstring_escaped(out, *text);
          out += "</";
          out += p;
          out += "v>";
        }
        break;
      case EditKind::place:
        append_xml_spot_text(out, places_[place_changes_[e.ref].first],
                             place_changes_[e.ref].second);
        break;
      case EditKind::drop:
        break;
    }
    // The next stretch is copied from where this edit's range ends.
    copied = e.end;
  }
  out.append(xml_, copied, std::string::npos);
  return out;
}

}  // namespace veilwright
