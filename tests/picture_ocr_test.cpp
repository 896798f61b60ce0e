// Recognition mode: pictures and scanned PDF pages are read, items in them
// are blacked out in a copy that keeps the picture's format and size and
// nothing else, and a picture that cannot be read safely is an error record.
// Pictures are drawn here with the CJK font of the system.
#include <cairo-pdf.h>
#include <cairo.h>
#include <gtest/gtest.h>
#include <leptonica/allheaders.h>
#include <zlib.h>

#include <algorithm>
#include <filesystem>
#include <memory>

#include "core/config.h"
#include "engine/rule_engine.h"
#include "handlers/image/ocr_settings.h"
#include "handlers/image/picture.h"
#include "run/scan.h"
#include "test_util.h"

namespace veilwright {
namespace {

using namespace std::string_literals;
using testing_util::read_file;
using testing_util::TempDir;
using testing_util::thrown_text;

const std::string kEmail = "zhang.wei@example.com";
const std::string kPhone = "13912345678";

cairo_status_t append(void* closure, const unsigned char* data, unsigned int length) {
  static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
  return CAIRO_STATUS_SUCCESS;
}

// Black text on white, large enough to read at scan resolution.
cairo_surface_t* draw_lines(const std::vector<std::string>& lines, int width = 1400,
                            int height = 360) {
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
  cairo_t* cr = cairo_create(surface);
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_paint(cr);
  cairo_set_source_rgb(cr, 0, 0, 0);
  cairo_select_font_face(cr, "WenQuanYi Micro Hei", CAIRO_FONT_SLANT_NORMAL,
                         CAIRO_FONT_WEIGHT_NORMAL);
  cairo_set_font_size(cr, 44);
  double y = 90;
  for (const auto& line : lines) {
    cairo_move_to(cr, 60, y);
    cairo_show_text(cr, line.c_str());
    y += 90;
  }
  cairo_destroy(cr);
  cairo_surface_flush(surface);
  return surface;
}

std::string png_of(const std::vector<std::string>& lines) {
  cairo_surface_t* surface = draw_lines(lines);
  std::string bytes;
  cairo_surface_write_to_png_stream(surface, append, &bytes);
  cairo_surface_destroy(surface);
  return bytes;
}

struct PixDelete {
  void operator()(Pix* p) const { pixDestroy(&p); }
};
using PixPtr = std::unique_ptr<Pix, PixDelete>;

PixPtr decode(const std::string& bytes) {
  return PixPtr(pixReadMem(reinterpret_cast<const l_uint8*>(bytes.data()), bytes.size()));
}

std::string encode(Pix* pix, int format) {
  l_uint8* data = nullptr;
  size_t size = 0;
  EXPECT_EQ(pixWriteMem(&data, &size, pix, format), 0);
  std::string out(reinterpret_cast<char*>(data), size);
  lept_free(data);
  return out;
}

// The PNG `png` turned into `format`; for a TIFF, `pages` copies of it.
std::string convert(const std::string& png, int format, int pages = 1) {
  PixPtr pix = decode(png);
  if (format != IFF_TIFF_ZIP) return encode(pix.get(), format);
  Pixa* all = pixaCreate(pages);
  for (int i = 0; i < pages; ++i) pixaAddPix(all, pix.get(), L_COPY);
  l_uint8* data = nullptr;
  size_t size = 0;
  EXPECT_EQ(pixaWriteMemMultipageTiff(&data, &size, all), 0);
  pixaDestroy(&all);
  std::string out(reinterpret_cast<char*>(data), size);
  lept_free(data);
  return out;
}

int format_of(const std::string& bytes) {
  l_int32 format = IFF_UNKNOWN;
  findFileFormatBuffer(reinterpret_cast<const l_uint8*>(bytes.data()), &format);
  return format;
}

// The mean grey (0 black, 255 white) of `box` in the picture.
double mean_grey(Pix* pix, const PixelBox& box) {
  PixPtr grey(pixConvertTo8(pix, 0));
  double sum = 0;
  std::int64_t n = 0;
  for (std::int64_t y = box.y; y < box.y + box.height; ++y)
    for (std::int64_t x = box.x; x < box.x + box.width; ++x) {
      l_uint32 v = 0;
      pixGetPixel(grey.get(), static_cast<l_int32>(x), static_cast<l_int32>(y), &v);
      sum += v;
      ++n;
    }
  return n ? sum / n : 255;
}

Json ocr_config() {
  Json cfg = _default_config();
  cfg["ocr"] = true;
  return cfg;
}

HandlerResult run_picture(const std::string& bytes, const Json& cfg, bool dry_run = false) {
  RuleEngine engine(cfg);
  return process_picture({"a.png", bytes, engine, cfg, package_limits_for(20), dry_run});
}

std::vector<std::string> types_of(const std::vector<Finding>& findings) {
  std::vector<std::string> types;
  for (const Finding& f : findings) types.push_back(f.type);
  std::sort(types.begin(), types.end());
  return types;
}

TEST(PictureOcr, ItemsAreFoundAndBlackedOutInEveryFormat) {
  const std::string png = png_of({"Mail: " + kEmail, "Tel: " + kPhone});
  struct Case {
    const char* name;
    std::string bytes;
    int format;  // what the copy must be
    int pages;
  };
  const std::vector<Case> cases = {
      {"png", png, IFF_PNG, 1},
      {"jpeg", convert(png, IFF_JFIF_JPEG), IFF_JFIF_JPEG, 1},
      {"bmp", convert(png, IFF_BMP), IFF_BMP, 1},
      {"tiff of two pages", convert(png, IFF_TIFF_ZIP, 2), IFF_TIFF, 2},
  };
  const Json cfg = ocr_config();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const HandlerResult r = run_picture(c.bytes, cfg);
    ASSERT_TRUE(r.copy && r.text_copy);
    EXPECT_EQ(r.ocr_pages, c.pages);
    std::vector<std::string> want;
    for (int i = 0; i < c.pages; ++i) want.insert(want.end(), {"email", "phone"});
    std::sort(want.begin(), want.end());
    EXPECT_EQ(types_of(r.findings), want);
    EXPECT_EQ(r.text_copy->find(kEmail), std::string::npos) << *r.text_copy;
    EXPECT_EQ(r.text_copy->find(kPhone), std::string::npos) << *r.text_copy;

    EXPECT_EQ(format_of(c.bytes), c.format);
    EXPECT_EQ(format_of(*r.copy), c.format);
    PixPtr original = decode(c.bytes), copy = decode(*r.copy);
    ASSERT_TRUE(copy);
    EXPECT_EQ(pixGetWidth(copy.get()), pixGetWidth(original.get()));
    EXPECT_EQ(pixGetHeight(copy.get()), pixGetHeight(original.get()));
    for (const Finding& f : r.findings) {
      ASSERT_TRUE(f.box);
      EXPECT_EQ(f.page.has_value(), c.pages > 1);
      EXPECT_GT(f.box->width, 100);
      // The item was dark ink on white; now its box is all but black.
      EXPECT_GT(mean_grey(original.get(), *f.box), 120);
      EXPECT_LT(mean_grey(copy.get(), *f.box), 30) << f.type;
    }
    // Read again, the copy gives the item to nobody.
    const HandlerResult again = run_picture(*r.copy, cfg);
    EXPECT_TRUE(again.findings.empty()) << testing::PrintToString(types_of(again.findings));
  }
}

// A PNG chunk: length, type, data, CRC of type and data.
std::string png_chunk(const std::string& type, const std::string& data) {
  std::string out;
  for (int shift : {24, 16, 8, 0}) out += static_cast<char>((data.size() >> shift) & 0xFF);
  out += type + data;
  uLong crc = crc32(0, reinterpret_cast<const Bytef*>(type.data()), 4);
  crc = crc32(crc, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size()));
  for (int shift : {24, 16, 8, 0}) out += static_cast<char>((crc >> shift) & 0xFF);
  return out;
}

TEST(PictureOcr, CopyKeepsNoMetadata) {
  const std::string secret = "GPSLatitude 31.2304 Camera OwnerName Zhang";
  const std::string png = png_of({"Tel: " + kPhone});
  // After the signature (8 bytes) and the header chunk (25): a comment.
  std::string tagged_png =
      png.substr(0, 33) + png_chunk("tEXt", "Comment\0"s + secret) + png.substr(33);
  // An EXIF block right after the JPEG's start marker.
  const std::string jpeg = convert(png, IFF_JFIF_JPEG);
  const std::string exif = "Exif\0\0"s + secret;
  const std::size_t len = exif.size() + 2;
  std::string tagged_jpeg = jpeg.substr(0, 2) + "\xFF\xE1"s + static_cast<char>(len >> 8) +
                            static_cast<char>(len & 0xFF) + exif + jpeg.substr(2);
  const Json cfg = ocr_config();
  for (const std::string* bytes : {&tagged_png, &tagged_jpeg}) {
    ASSERT_NE(bytes->find(secret), std::string::npos);
    const HandlerResult r = run_picture(*bytes, cfg);
    ASSERT_TRUE(r.copy);
    EXPECT_EQ(r.copy->find("GPSLatitude"), std::string::npos);
    EXPECT_EQ(r.copy->find("Exif"), std::string::npos);
    EXPECT_EQ(types_of(r.findings), std::vector<std::string>{"phone"});
  }
}

TEST(PictureOcr, BadPicturesAreErrorsWithAReason) {
  const std::string png = png_of({"Tel: " + kPhone});
  // A 50,000 x 50,000 picture in a few bytes: refused by its header.
  std::string bomb = png.substr(0, 8);
  std::string header("\0\0\xC3\x50\0\0\xC3\x50\x08\x00\x00\x00\x00", 13);
  bomb += png_chunk("IHDR", header) + png_chunk("IDAT", "x") + png_chunk("IEND", "");
  const struct {
    const char* name;
    std::string bytes;
    const char* reason;
  } cases[] = {
      {"bomb", bomb, "图片过大（50000×50000 像素"},
      {"truncated", png.substr(0, png.size() / 2), "无法解码"},
      {"not a picture", "just some text, not a picture at all", "格式不支持"},
      {"empty", "", "格式不支持"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string error = thrown_text([&] { run_picture(c.bytes, ocr_config()); });
    EXPECT_NE(error.find("图片识别失败："), std::string::npos) << error;
    EXPECT_NE(error.find(c.reason), std::string::npos) << error;
  }
}

TEST(PictureOcr, UnknownLanguageIsAConfigurationError) {
  Json cfg = ocr_config();
  cfg["ocr_languages"] = "chi_sim+no_such_language";
  EXPECT_THROW(ocr_settings_from(cfg), ConfigError);
  cfg["ocr_languages"] = "../eng";
  EXPECT_THROW(ocr_settings_from(cfg), ConfigError);
  cfg["ocr"] = false;  // only a run that recognises needs the data
  cfg["ocr_languages"] = "no_such_language";
  EXPECT_NO_THROW(ocr_settings_from(cfg));
  cfg["ocr_min_confidence"] = 101;
  EXPECT_THROW(ocr_settings_from(cfg), ConfigError);
}

// A PDF whose one page is the picture of the lines and holds no text.
std::string scanned_pdf(const std::vector<std::string>& lines) {
  cairo_surface_t* picture = draw_lines(lines);
  std::string bytes;
  // 1400 x 360 pixels at 300 dpi.
  cairo_surface_t* surface = cairo_pdf_surface_create_for_stream(append, &bytes, 595, 842);
  cairo_t* cr = cairo_create(surface);
  cairo_translate(cr, 36, 72);
  cairo_scale(cr, 72.0 / 300, 72.0 / 300);
  cairo_set_source_surface(cr, picture, 0, 0);
  cairo_paint(cr);
  cairo_show_page(cr);
  cairo_destroy(cr);
  cairo_surface_finish(surface);
  cairo_surface_destroy(surface);
  cairo_surface_destroy(picture);
  return bytes;
}

const Json* record_of(const Json& results, const std::string& relpath) {
  for (const Json& r : results.at("results"))
    if (r.at("relpath") == relpath) return &r;
  return nullptr;
}

// A folder with a picture and a scanned PDF, run with and without OCR.
TEST(PictureOcr, RunReadsPicturesAndScansOnlyWhenOcrIsOn) {
  TempDir d;
  d.write("in/card.png", png_of({"Mail: " + kEmail}));
  d.write("in/scan.pdf", scanned_pdf({"Tel: " + kPhone}));

  const std::string off_out = d.str() + "/off";
  scan_and_redact({d.str() + "/in"}, off_out, _default_config(), false);
  const Json off = Json::parse(read_file(off_out + "/results.json"));
  EXPECT_EQ(off.at("meta").at("files_discovered"), 1);
  const Json* pdf = record_of(off, "scan.pdf");
  ASSERT_TRUE(pdf);
  // The page nobody read keeps the file from passing for clean.
  EXPECT_EQ(pdf->at("reason"), "1 页没有文字层，未做识别");
  EXPECT_FALSE(pdf->contains("ocr_pages"));
  EXPECT_NE(read_file(off_out + "/report.html").find("1 页没有文字层，未做识别"),
            std::string::npos);

  const std::string on_out = d.str() + "/on";
  Json on_cfg = ocr_config();
  on_cfg["pdf_redacted_copy"] = true;
  scan_and_redact({d.str() + "/in"}, on_out, on_cfg, false);
  const Json on = Json::parse(read_file(on_out + "/results.json"));
  EXPECT_EQ(on.at("meta").at("files_discovered"), 2);
  const Json* card = record_of(on, "card.png");
  ASSERT_TRUE(card);
  EXPECT_EQ(card->at("status"), "scanned");
  EXPECT_EQ(card->at("ocr_pages"), 1);
  ASSERT_EQ(card->at("findings").size(), 1u);
  EXPECT_EQ(card->at("findings")[0].at("type"), "email");
  EXPECT_TRUE(card->at("findings")[0].contains("box"));
  const std::string copy = read_file(on_out + "/redacted/card.png");
  EXPECT_EQ(format_of(copy), IFF_PNG);
  const std::string text = read_file(on_out + "/redacted/card.png.txt");
  EXPECT_NE(text.find("@"), std::string::npos) << text;
  EXPECT_EQ(text.find(kEmail), std::string::npos) << text;

  pdf = record_of(on, "scan.pdf");
  ASSERT_TRUE(pdf);
  EXPECT_EQ(pdf->at("reason"), nullptr);
  EXPECT_EQ(pdf->at("ocr_pages"), 1);
  EXPECT_EQ(pdf->at("findings_count"), 1);
  const std::string pdf_text = read_file(on_out + "/redacted/scan.pdf.txt");
  EXPECT_NE(pdf_text.find("Tel"), std::string::npos) << pdf_text;
  EXPECT_EQ(pdf_text.find(kPhone), std::string::npos) << pdf_text;
  // The PDF copy has the scan blacked out under the item: read again, it
  // holds nothing (the library may drop a line with a black bar in it
  // altogether), and no page of it is left unread.
  EXPECT_EQ(pdf->at("pages_without_text"), 0);
  TempDir again;
  std::filesystem::create_directories(again.path() / "in");
  std::filesystem::copy_file(on_out + "/redacted/scan.pdf", again.path() / "in" / "scan.pdf");
  scan_and_redact({again.str() + "/in"}, again.str() + "/out", ocr_config(), false);
  const Json reread = Json::parse(read_file(again.str() + "/out/results.json"));
  pdf = record_of(reread, "scan.pdf");
  ASSERT_TRUE(pdf);
  EXPECT_EQ(pdf->at("ocr_pages"), 1);
  EXPECT_EQ(pdf->at("findings_count"), 0);
  EXPECT_EQ(read_file(again.str() + "/out/redacted/scan.pdf.txt").find("139"), std::string::npos);
}

}  // namespace
}  // namespace veilwright
