// Delimited text (CSV and tab-separated exports of customer or staff lists)
// whose header line names its columns with labels: "姓名,手机号,地址". The rows
// below such a header, as long as they keep its number of cells, hold one
// value per labelled column, bounded as a table cell after a label is.
#include <algorithm>

#include "core/utf8.h"
#include "engine/cn_fields.h"
#include "engine/scan_util.h"

namespace veilwright {

namespace {

using Cell = std::string_view;

// The cells of `line` split at `sep`; empty when the line holds a quote,
// whose quoted separators a plain split would misread.
std::vector<Cell> split_cells(std::string_view line, char sep) {
  std::vector<Cell> cells;
  if (line.find('"') != std::string_view::npos) return cells;
  std::size_t start = 0;
  while (true) {
    std::size_t at = line.find(sep, start);
    cells.push_back(line.substr(start, at == std::string_view::npos ? at : at - start));
    if (at == std::string_view::npos) break;
    start = at + 1;
  }
  return cells;
}

// The label of each column when `cells` read as a header: every cell short,
// and at least one names a label whose values are redacted. Columns of
// phones and of fields that are not redacted get nullptr.
std::vector<const LabelEntry*> header_columns(const LabelTable& labels,
                                              const std::vector<Cell>& cells) {
  constexpr std::size_t kMaxHeaderChars = 16;
  std::vector<const LabelEntry*> columns;
  bool any = false;
  for (Cell c : cells) {
    if (codepoint_count(c) > kMaxHeaderChars) return {};
    const LabelEntry* label = labels.for_header(c);
    if (label && (label->kind == LabelKind::PHONE || label->kind == LabelKind::OTHER))
      label = nullptr;
    any = any || label;
    columns.push_back(label);
  }
  return any ? columns : std::vector<const LabelEntry*>{};
}

}  // namespace

void scan_header_rows(const LabelTable& labels, std::string_view text,
                      std::vector<LabeledValue>& out) {
  std::vector<const LabelEntry*> columns;  // of the header in force, if any
  char sep = 0;
  for_each_line(text, [&](std::string_view line, std::size_t) {
    if (!columns.empty()) {
      std::vector<Cell> cells = split_cells(line, sep);
      if (cells.size() == columns.size()) {
        for (std::size_t i = 0; i < cells.size(); ++i) {
          if (!columns[i]) continue;
          std::string_view v = labeled_cell_value(cells[i], columns[i]->kind);
          if (v.empty()) continue;
          const std::size_t b = static_cast<std::size_t>(v.data() - text.data());
          out.push_back({b, b + v.size(), columns[i]->kind});
        }
        return;
      }
      columns.clear();  // the table ended; this line may start another
    }
    for (char s : {',', '\t'}) {
      if (line.find(s) == std::string_view::npos) continue;
      std::vector<Cell> cells = split_cells(line, s);
      if (cells.size() < 2) continue;
      columns = header_columns(labels, cells);
      if (!columns.empty()) {
        sep = s;
        break;
      }
    }
  });
}

}  // namespace veilwright
