#include "handlers/xlsx/xlsx.h"

#include <memory>
#include <unordered_map>

#include "core/utf8.h"
#include "core/values.h"
#include "handlers/embedded_package.h"
#include "handlers/ooxml/copy_sweep.h"
#include "handlers/ooxml/entry_label.h"
#include "handlers/ooxml/macros.h"
#include "handlers/xlsx/column_rules.h"
#include "handlers/xlsx/coords.h"
#include "handlers/xlsx/deep.h"
#include "handlers/xlsx/workbook.h"

namespace veilwright {

namespace {

constexpr double kColumnRuleConfidence = 0.95;

struct XlsxSettings {
  bool enable_column_rules = true;
  bool column_rules_priority = true;
  std::int64_t header_row = 1;
};

const Json& xlsx_section(const Json& cfg) {
  static const Json kEmpty = Json::object();
  if (!cfg.is_object()) return kEmpty;
  auto it = cfg.find("xlsx");
  return it != cfg.end() && it->is_object() ? *it : kEmpty;
}

XlsxSettings read_settings(const Json& xs) {
  XlsxSettings s;
  if (auto it = xs.find("enable_column_rules"); it != xs.end())
    s.enable_column_rules = is_truthy(*it);
  if (auto it = xs.find("column_rules_priority"); it != xs.end())
    s.column_rules_priority = is_truthy(*it);
  if (auto it = xs.find("header_row"); it != xs.end() && is_truthy(*it))
    s.header_row = whole_number_value(*it, "header_row");
  return s;
}

PackageLimits limits_for(const Json& cfg) {
  std::int64_t mb = 20;
  if (cfg.is_object())
    if (auto it = cfg.find("max_file_mb"); it != cfg.end()) {
      try {
        mb = whole_number_value(*it, "max_file_mb");
      } catch (const std::exception&) {
        // The run driver reports an unusable limit before any file.
      }
    }
  return package_limits_for(mb);
}

bool is_blank(std::string_view text) { return trim_unicode_space(text).empty(); }

// Per sheet: which rule, if any, masks a column. Letter rules win over
// header rules; the answer is cached since it depends on the column alone.
class ColumnRuleLookup {
 public:
  ColumnRuleLookup(const XlsxColumnRuleMaps& maps,
                   const std::unordered_map<std::uint32_t, std::string>& headers)
      : maps_(maps), headers_(headers) {}

  const ColumnRuleRef* find(std::uint32_t col) {
    auto [it, fresh] = cache_.try_emplace(col, nullptr);
    if (!fresh) return it->second;
    if (auto l = maps_.letter.find(column_letters(col)); l != maps_.letter.end()) {
      it->second = &l->second;
    } else if (auto h = headers_.find(col); h != headers_.end()) {
      if (auto r = maps_.header.find(h->second); r != maps_.header.end())
        it->second = &r->second;
      else if (maps_.cn_headers)
        if (const LabelEntry* label = maps_.cn_headers->labels.for_header(h->second))
          it->second = &maps_.cn_headers->by_kind[static_cast<std::size_t>(label->kind)];
    }
    return it->second;
  }

 private:
  const XlsxColumnRuleMaps& maps_;
  const std::unordered_map<std::uint32_t, std::string>& headers_;
  std::unordered_map<std::uint32_t, const ColumnRuleRef*> cache_;
};

// A formula's stored result may repeat an item (of a cell redacted
// elsewhere, or built by the formula): such a result is redacted, or
// dropped when it is not text; every other result stays as stored. The
// cell's reading is its formula, so the item is recorded only in deep
// mode, where every place of the copy is accounted for. Returns the bytes
// of text scanned.
std::size_t redact_stored_result(XlsxSheet& sheet, std::size_t index, const RuleEngine& engine,
                                 bool dry_run, bool deep, std::vector<Finding>& findings) {
  XlsxCell stored = sheet.stored_result(sheet.cells()[index]);
  if (stored.kind != CellKind::string && stored.kind != CellKind::number) return 0;
  if (sheet.holds_fraction(stored)) return 0;
  std::string text = sheet.text(stored);
  if (is_blank(text)) return text.size();
  std::vector<Detection> detections = engine.detect(text);
  if (detections.empty()) return text.size();
  auto [redacted, found] = engine.apply_redaction(text, detections);
  if (!dry_run) sheet.set_stored_result(index, std::move(redacted));
  if (deep) {
    const XlsxCell& cell = sheet.cells()[index];
    for (Finding& f : found) {
      f.cell = sheet.title() + "!" + cell_coordinate(cell.row, cell.col);
      f.part = xlsx_part_label(sheet.part_name()) + "/result";
      findings.push_back(std::move(f));
    }
  }
  return text.size();
}

// The handler itself; its failures may still name entries.
HandlerResult process_xlsx_named(const HandlerInput& in) {
  const RuleEngine& engine = in.engine;
  const Json& cfg = in.cfg;
  const bool dry_run = in.dry_run;
  HandlerResult result;
  if (std::string problem = xlsx_support_problem(); !problem.empty())
    throw std::runtime_error("缺少 Excel 支持：" + problem);
  const PackageLimits& limits = in.limits;
  std::unique_ptr<XlsxWorkbook> wb;
  try {
    wb = std::make_unique<XlsxWorkbook>(PackageBytes{in.bytes}, limits);
  } catch (const std::exception& e) {
    throw std::runtime_error(std::string("Excel 打开失败：") + e.what());
  }

  const Json& xs = xlsx_section(cfg);
  const XlsxSettings settings = read_settings(xs);
  XlsxColumnRuleMaps maps = _build_xlsx_column_rule_maps(xs);
  _add_cn_header_rules(maps, cfg);

  // Many cells may share one long string; the text they add up to is
  // capped like inflated bytes, so a small file cannot demand endless work.
  std::uint64_t text_bytes = 0;
  for (XlsxSheet& sheet : wb->sheets()) {
    // Empty header cells map to "", which no rule matches, so only cells
    // with a header text are kept.
    std::unordered_map<std::uint32_t, std::string> headers;
    if (settings.header_row >= 1 && settings.header_row <= sheet.max_row()) {
      auto [first, last] = sheet.row_span(static_cast<std::uint32_t>(settings.header_row));
      for (std::size_t i = first; i < last; ++i) {
        const XlsxCell& c = sheet.cells()[i];
        std::string h = _normalize_header(sheet.text(c));
        if (!h.empty()) headers.emplace(c.col, std::move(h));
      }
    }
    ColumnRuleLookup lookup(maps, headers);

    const std::vector<XlsxCell>& cells = sheet.cells();
    for (std::size_t i = 0; i < cells.size(); ++i) {
      const XlsxCell& cell = cells[i];
      if (cell.kind == CellKind::empty) continue;
      std::string current = sheet.text(cell);
      if (is_blank(current)) continue;
      text_bytes += current.size();
      if (text_bytes > limits.max_total_bytes)
        throw std::runtime_error("工作簿单元格文本总量超过 " +
                                 std::to_string(limits.max_total_bytes) +
                                 " 字节上限（疑似压缩炸弹）");

      std::vector<Finding> found;
      bool rule_applied = false;
      if (settings.enable_column_rules && cell.row > settings.header_row) {
        if (const ColumnRuleRef* ref = lookup.find(cell.col)) {
          std::string masked = _mask_by_column_rule(current, ref->rule());
          if (masked != current) {
            Finding f;
            f.rule_id = "XLSX_COL_RULE";
            f.type = "xlsx_column";
            f.preview = clip(current);  // the text before masking
            f.confidence = kColumnRuleConfidence;
            f.fingerprint = engine.item_fingerprint(f.rule_id, current);
            found.push_back(std::move(f));
            current = std::move(masked);
            rule_applied = true;
          }
        }
      }
      // A phone or identity number stored as a number is a whole number; a
      // fraction (a computed amount) is no item and keeps its value.
      if (!(rule_applied && settings.column_rules_priority) && !sheet.holds_fraction(cell)) {
        std::vector<Detection> detections = engine.detect(current);
        if (!detections.empty()) {
          auto [redacted, findings] = engine.apply_redaction(current, detections);
          current = std::move(redacted);
          for (Finding& f : findings) found.push_back(std::move(f));
        }
      }
      if (found.empty()) {
        if (cell.kind == CellKind::formula)
          text_bytes += redact_stored_result(sheet, i, engine, dry_run, in.deep, result.findings);
        continue;
      }
      std::string ref = sheet.title() + "!" + cell_coordinate(cell.row, cell.col);
      for (Finding& f : found) {
        f.cell = ref;
        result.findings.push_back(std::move(f));
      }
      if (!dry_run) sheet.set_text(i, std::move(current));
    }
  }

  if (in.deep) {
    std::vector<std::string> not_read;
    redact_xlsx_deep(*wb, engine, cfg, dry_run, result.findings, result.notes, not_read);
    result.parts_not_read = names_without_items(engine, std::move(not_read));
  }
  if (!dry_run) result.copy = wb->save_to_bytes();
  // Deep mode proves its copy: read back the same way, nothing may be left.
  if (in.deep && result.copy) {
    result.residual_count = check_xlsx_residuals(*result.copy, engine, limits, result.notes);
    // And read again entry by entry, whatever wrote them (copy_sweep.h).
    *result.residual_count += add_swept_residuals(*result.copy, engine, limits, result.notes);
  }
  return result;
}

}  // namespace

HandlerResult process_xlsx(const HandlerInput& in) {
  return naming_entries_by_position<HandlerResult>(in.bytes,
                                                   [&] { return process_xlsx_named(in); });
}

HandlerResult process_xlsx_variant(const HandlerInput& in) {
  return with_macro_note(in, process_xlsx);
}

HandlerResult process_xlsx(const std::string& in_path, const std::string& out_path,
                           const RuleEngine& engine, const Json& cfg, bool dry_run) {
  return process_file(process_xlsx, in_path, out_path, engine, cfg, dry_run, limits_for(cfg));
}

}  // namespace veilwright
