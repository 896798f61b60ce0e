/*
 * Writes one fixed benchmark workbook. The worksheet XML is built row by row, and every
 * shared-string cell gets its index from a StringTable. That table is turned into XML only after
 * the sheet is finished, because the cells refer to its indices. Libzip then packs these two
 * generated parts and the fixed parts into an archive. The function returns the cell count and the
 * unpacked sizes of the worksheet and shared-string XML. Nothing depends on input other than path,
 * so each call writes the same content.
 */
#include "bench/xlsx_corpus.h"

#include <zip.h>

#include <stdexcept>
#include <unordered_map>
#include <vector>

#include "handlers/xlsx/coords.h"

namespace veilwright::bench {

namespace {

constexpr int kColumns = 20;
constexpr int kRows = 10000;

// Shared-string table that removes duplicates. Each new text gets the next index in order of first
// use, and texts_ keeps that order, so xml() writes each text at the position its index names.
class StringTable {
 public:
  int index_of(const std::string& s) {
    // try_emplace offers the current size as the index. For a text seen before, the map keeps the
    // old index and fresh is false, so "a", "b", "a" return 0, 1, 0.
    auto [it, fresh] = index_.try_emplace(s, static_cast<int>(texts_.size()));
    if (fresh) texts_.push_back(s);
    // Counted on every call, duplicates included. After the example above, count is 3 while
    // uniqueCount is 2.
    ++uses_;
    return it->second;
  }
  std::string xml() const {
    std::string out =
        "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
        "<sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" count=\"" +
        std::to_string(uses_) + "\" uniqueCount=\"" + std::to_string(texts_.size()) + "\">";
    for (const std::string& t : texts_) out += "<si><t>" + t + "</t></si>";
    return out + "</sst>";
  }

 private:
  std::unordered_map<std::string, int> index_;
  std::vector<std::string> texts_;
  std::size_t uses_ = 0;
};

// kHeaders is indexed by c - 1 for the first row. The lists below are indexed by the data number
// modulo their lengths (8, 5 and 6), which are the literal moduli used in the switch.
const char* kHeaders[kColumns] = {"编号", "姓名", "电话", "手机号", "邮箱", "金额",   "日期",
                                  "部门", "备注", "在职", "城市",   "IP",   "证件号", "数量",
                                  "比例", "地址", "说明", "代码",   "评分", "标签"};
const char* kNames[] = {"张伟", "王芳", "李娜", "刘洋", "陈静", "杨磊", "赵敏", "黄强"};
const char* kDepts[] = {"研发部", "市场部", "财务部", "人事部", "客服部"};
const char* kCities[] = {"北京", "上海", "广州", "深圳", "杭州", "成都"};

// The r reference is column_letters(col) followed by the row number. A non-empty attrs must start
// with a space.
std::string cell(int row, int col, const std::string& attrs, const std::string& inner) {
  std::string ref = column_letters(static_cast<std::uint32_t>(col)) + std::to_string(row);
  return "<c r=\"" + ref + "\"" + attrs + ">" + inner + "</c>";
}

void add_entry(zip_t* za, const char* name, const std::string& data) {
  // With freep 0, libzip reads data from the caller's buffer when the archive is closed. Every
  // string passed here must therefore stay alive until zip_close.
  zip_source_t* src = zip_source_buffer(za, data.data(), data.size(), 0);
  if (!src || zip_file_add(za, name, src, ZIP_FL_ENC_UTF_8) < 0)
    throw std::runtime_error("xlsx corpus: cannot add " + std::string(name));
}

}  // namespace

XlsxCorpusInfo write_xlsx_corpus(const std::string& path) {
  StringTable sst;
  std::string sheet =
      "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
      "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
      "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">"
      "<dimension ref=\"A1:T10000\"/><sheetData>";
  // Returns the text's table index inside <v>. Only a cell that also carries t="s" reads it as a
  // shared-string index.
  auto s = [&](const std::string& text) {
    return "<v>" + std::to_string(sst.index_of(text)) + "</v>";
  };
  std::size_t cells = 0;
  for (int r = 1; r <= kRows; ++r) {
    sheet += "<row r=\"" + std::to_string(r) + "\">";
    // cells is bumped in the loop header, so the header row's continue still counts its cells,
    // giving 200,000 in all.
    for (int c = 1; c <= kColumns; ++c, ++cells) {
      if (r == 1) {
        sheet += cell(r, c, " t=\"s\"", s(kHeaders[c - 1]));
        continue;
      }
      // i numbers data rows from 0: sheet row 2 is i = 0 and row 10000 is i = 9998.
      int i = r - 2;
      std::string n = std::to_string(i);
      switch (c) {
        case 1:
          sheet += cell(r, c, "", "<v>" + std::to_string(100000 + i) + "</v>");
          break;
        case 2:
          sheet += cell(r, c, " t=\"s\"", s(kNames[i % 8]));
          break;
        case 3:
          // i = 9001 gives 1000 + 1 and 5000 + 4001, so the text 138-1001-9001.
          sheet += cell(
              r, c, " t=\"s\"",
              s("138-" + std::to_string(1000 + i % 9000) + "-" + std::to_string(5000 + i % 5000)));
          break;
        case 4:
          // The long long constant makes the sum 64-bit; i * 7 stays below 70,000.
          sheet += cell(r, c, "", "<v>" + std::to_string(13900000000LL + i * 7) + "</v>");
          break;
        case 5:
          sheet += cell(r, c, " t=\"s\"", s("user" + n + "@example.com"));
          break;
        case 6:
          sheet += cell(r, c, "", "<v>" + std::to_string(i) + ".25</v>");
          break;
        case 7:
          // s="1" selects the second cellXfs entry in styles.xml, the one with numFmtId 14. The
          // value cycles through 700 consecutive whole numbers.
          sheet += cell(r, c, " s=\"1\"", "<v>" + std::to_string(44927 + i % 700) + "</v>");
          break;
        case 8:
          sheet += cell(r, c, " t=\"s\"", s(kDepts[i % 5]));
          break;
        case 9:
          // Inline string: the text stays in the cell and never enters the table, so it adds
          // nothing to count or uniqueCount.
          sheet += cell(r, c, " t=\"inlineStr\"", "<is><t>第" + n + "条备注，无敏感内容</t></is>");
          break;
        case 10:
          sheet += cell(r, c, " t=\"b\"", i % 3 ? "<v>1</v>" : "<v>0</v>");
          break;
        case 11:
          sheet += cell(r, c, " t=\"s\"", s(kCities[i % 6]));
          break;
        case 12:
          // An address is written only when i is a multiple of 10; for example, i = 260 gives
          // 10.0.4.1. Other rows share one text.
          sheet +=
              cell(r, c, " t=\"s\"", s(i % 10 ? "内网" : "10.0." + std::to_string(i % 256) + ".1"));
          break;
        case 13:
          sheet +=
              cell(r, c, " t=\"s\"", s(i % 4 ? "无" : "1101011990" + std::to_string(10000000 + i)));
          break;
        case 14:
          sheet += cell(r, c, "", "<v>" + std::to_string(i % 97) + "</v>");
          break;
        case 15:
          // The remainder is not padded, so i = 5 gives 0.5 and i = 50 gives 0.50.
          sheet += cell(r, c, "", "<v>0." + std::to_string(i % 1000) + "</v>");
          break;
        case 16:
          sheet +=
              cell(r, c, " t=\"s\"",
                   s(std::string(kCities[i % 6]) + "市某某路" + std::to_string(i % 300) + "号"));
          break;
        case 17:
          sheet += cell(r, c, " t=\"s\"", s(i % 50 ? "正常" : "联系 admin" + n + "@corp.cn"));
          break;
        case 18:
          sheet += cell(r, c, " t=\"s\"", s("CODE-" + std::to_string(i % 2000)));
          break;
        case 19:
          sheet +=
              cell(r, c, "", "<v>" + std::to_string(i % 5) + "." + std::to_string(i % 10) + "</v>");
          break;
        default:
          sheet += cell(r, c, " t=\"s\"", s(i % 2 ? "A类" : "B类"));
          break;
      }
    }
    sheet += "</row>";
  }
  sheet += "</sheetData></worksheet>";
  // Serialized only after the last index_of call, so the table holds every text the sheet refers
  // to.
  std::string strings = sst.xml();

  const std::string types =
      "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
      "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
      "<Default Extension=\"rels\" "
      "ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
      "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
      "<Override PartName=\"/xl/workbook.xml\" "
      "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/>"
      "<Override PartName=\"/xl/worksheets/sheet1.xml\" "
      "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml\"/>"
      "<Override PartName=\"/xl/sharedStrings.xml\" "
      "ContentType=\"application/"
      "vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml\"/>"
      "<Override PartName=\"/xl/styles.xml\" "
      "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml\"/>"
      "</Types>";
  const std::string root_rels =
      "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
      "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
      "<Relationship Id=\"rId1\" "
      "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument\" "
      "Target=\"xl/workbook.xml\"/>"
      "</Relationships>";
  const std::string workbook =
      "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
      "<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
      "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">"
      "<sheets><sheet name=\"数据\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>";
  const std::string workbook_rels =
      "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
      "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
      "<Relationship Id=\"rId1\" "
      "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet\" "
      "Target=\"worksheets/sheet1.xml\"/>"
      "<Relationship Id=\"rId2\" "
      "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/sharedStrings\" "
      "Target=\"sharedStrings.xml\"/>"
      "<Relationship Id=\"rId3\" "
      "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles\" "
      "Target=\"styles.xml\"/>"
      "</Relationships>";
  const std::string styles =
      "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
      "<styleSheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
      "<fonts count=\"1\"><font><sz val=\"11\"/><name val=\"Calibri\"/></font></fonts>"
      "<fills count=\"2\"><fill><patternFill patternType=\"none\"/></fill><fill><patternFill "
      "patternType=\"gray125\"/></fill></fills>"
      "<borders count=\"1\"><border><left/><right/><top/><bottom/><diagonal/></border></borders>"
      "<cellStyleXfs count=\"1\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" "
      "borderId=\"0\"/></cellStyleXfs>"
      "<cellXfs count=\"2\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\" "
      "xfId=\"0\"/>"
      "<xf numFmtId=\"14\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\" "
      "applyNumberFormat=\"1\"/></cellXfs>"
      "<cellStyles count=\"1\"><cellStyle name=\"Normal\" xfId=\"0\" builtinId=\"0\"/></cellStyles>"
      "</styleSheet>";

  int code = 0;
  zip_t* za = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
  if (!za) throw std::runtime_error("xlsx corpus: cannot create " + path);
  add_entry(za, "[Content_Types].xml", types);
  add_entry(za, "_rels/.rels", root_rels);
  add_entry(za, "xl/workbook.xml", workbook);
  add_entry(za, "xl/_rels/workbook.xml.rels", workbook_rels);
  add_entry(za, "xl/styles.xml", styles);
  add_entry(za, "xl/sharedStrings.xml", strings);
  add_entry(za, "xl/worksheets/sheet1.xml", sheet);
  // Libzip reads and compresses the buffers here, which is why the part strings above must still
  // exist at this point.
  if (zip_close(za) != 0) throw std::runtime_error("xlsx corpus: cannot write " + path);
  return XlsxCorpusInfo{cells, sheet.size(), strings.size()};
}

}  // namespace veilwright::bench
