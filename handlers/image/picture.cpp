#include "handlers/image/picture.h"

#include <leptonica/allheaders.h>

#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>

#include "handlers/image/ocr_settings.h"
#include "handlers/image/recognise.h"
#include "handlers/image/recognised_text.h"

namespace veilwright {

namespace {

// Children inherit the environment, and the OCR library's thread runtime
// reads its limit when it is loaded, before any code of ours runs in the
// child: so the limit is set here, in the parent, for every child to come.
// One thread per page keeps a page's time the same whatever else runs; the
// run spreads files over its workers instead.
const bool kOneThreadPerChild = [] {
  ::setenv("OMP_THREAD_LIMIT", "1", 0);
  return true;
}();

// Pixels around a word that are blacked out with it: recognition boxes hug
// the ink, and anti-aliased edges must not stay readable.
constexpr std::int64_t kMargin = 4;

struct PixFree {
  void operator()(Pix* p) const { pixDestroy(&p); }
};
struct PixaFree {
  void operator()(Pixa* p) const { pixaDestroy(&p); }
};
struct BoxFree {
  void operator()(Box* b) const { boxDestroy(&b); }
};
using PixPtr = std::unique_ptr<Pix, PixFree>;

bool is_tiff(int format) {
  return format == IFF_TIFF || format == IFF_TIFF_PACKBITS || format == IFF_TIFF_RLE ||
         format == IFF_TIFF_G3 || format == IFF_TIFF_G4 || format == IFF_TIFF_LZW ||
         format == IFF_TIFF_ZIP || format == IFF_TIFF_JPEG;
}

bool is_supported(int format) {
  return format == IFF_PNG || format == IFF_JFIF_JPEG || format == IFF_BMP || is_tiff(format);
}

std::string size_text(std::int64_t w, std::int64_t h) {
  return std::to_string(w) + "×" + std::to_string(h);
}

void check_size(std::int64_t w, std::int64_t h, std::int64_t max_megapixels) {
  if (w <= 0 || h <= 0) throw std::runtime_error("图片尺寸无效（" + size_text(w, h) + "）");
  if (w * h > max_megapixels * 1000000)
    throw std::runtime_error("图片过大（" + size_text(w, h) + " 像素，超过 " +
                             std::to_string(max_megapixels) + " 百万像素），未解码");
}

std::vector<PixPtr> decode(std::string_view bytes, int format, std::int64_t max_megapixels) {
  const auto* data = reinterpret_cast<const l_uint8*>(bytes.data());
  std::vector<PixPtr> pages;
  if (is_tiff(format)) {
    std::unique_ptr<Pixa, PixaFree> all(pixaReadMemMultipageTiff(data, bytes.size()));
    const int n = all ? pixaGetCount(all.get()) : 0;
    for (int i = 0; i < n; ++i) pages.emplace_back(pixaGetPix(all.get(), i, L_CLONE));
  } else if (Pix* pix = pixReadMem(data, bytes.size())) {
    pages.emplace_back(pix);
  }
  if (pages.empty()) throw std::runtime_error("图片已损坏或不完整，无法解码");
  for (const PixPtr& p : pages) {
    if (!p) throw std::runtime_error("图片已损坏或不完整，无法解码");
    check_size(pixGetWidth(p.get()), pixGetHeight(p.get()), max_megapixels);
  }
  return pages;
}

// Fills the boxes black in the picture's own depth (opaque where it has an
// alpha channel). A picture with a colour table loses it first.
void black_out(PixPtr& page, const std::vector<PixelBox>& boxes) {
  if (boxes.empty()) return;
  if (pixGetColormap(page.get()))
    page.reset(pixRemoveColormap(page.get(), REMOVE_CMAP_BASED_ON_SRC));
  if (!page) throw std::runtime_error("图片颜色表无法转换");
  Pix* pix = page.get();
  const std::int64_t w = pixGetWidth(pix), h = pixGetHeight(pix);
  for (const PixelBox& b : boxes) {
    const PixelBox m = with_margin(b, kMargin, w, h);
    std::unique_ptr<Box, BoxFree> box(
        boxCreate(static_cast<l_int32>(m.x), static_cast<l_int32>(m.y),
                  static_cast<l_int32>(m.width), static_cast<l_int32>(m.height)));
    const int depth = pixGetDepth(pix);
    const l_ok failed = depth == 1    ? pixSetInRect(pix, box.get())
                        : depth == 32 ? pixSetInRectArbitrary(pix, box.get(), 0x000000ff)
                                      : pixClearInRect(pix, box.get());
    if (failed) throw std::runtime_error("无法遮盖图片中的内容");
  }
}

struct Encoded {
  l_uint8* data = nullptr;
  size_t size = 0;
  ~Encoded() { lept_free(data); }
};

// The pages in `format`, with nothing but the pixels and the resolution:
// comments, text chunks and every other block of the original stay behind.
std::string encode(std::vector<PixPtr>& pages, int format) {
  for (PixPtr& p : pages) pixSetText(p.get(), nullptr);
  Encoded out;
  l_ok failed = 1;
  if (is_tiff(format)) {
    std::unique_ptr<Pixa, PixaFree> all(pixaCreate(static_cast<l_int32>(pages.size())));
    for (PixPtr& p : pages) pixaAddPix(all.get(), p.get(), L_CLONE);
    failed = pixaWriteMemMultipageTiff(&out.data, &out.size, all.get());
  } else if (format == IFF_PNG) {
    failed = pixWriteMemPng(&out.data, &out.size, pages[0].get(), 0.0f);
  } else if (format == IFF_JFIF_JPEG) {
    failed = pixWriteMemJpeg(&out.data, &out.size, pages[0].get(), 92, 0);
  } else if (format == IFF_BMP) {
    failed = pixWriteMemBmp(&out.data, &out.size, pages[0].get());
  }
  if (failed || !out.data) throw std::runtime_error("无法写出脱敏图片");
  return std::string(reinterpret_cast<const char*>(out.data), out.size);
}

std::string low_confidence_note(std::size_t page, std::size_t pages, int mean) {
  const std::string where = pages > 1 ? "第 " + std::to_string(page) + " 页" : "图片";
  return where + "识别置信度低（平均 " + std::to_string(mean) + "），可能有未识别的内容";
}

HandlerResult recognise_picture(const HandlerInput& in) {
  const OcrSettings settings = ocr_settings_from(in.cfg);
  const auto* data = reinterpret_cast<const l_uint8*>(in.bytes.data());
  l_int32 format = IFF_UNKNOWN, w = 0, h = 0;
  if (in.bytes.size() < 12 || findFileFormatBuffer(data, &format) || !is_supported(format))
    throw std::runtime_error("图片格式不支持或文件已损坏");
  // The size the header claims is checked before a single pixel is made.
  if (pixReadHeaderMem(data, in.bytes.size(), nullptr, &w, &h, nullptr, nullptr, nullptr))
    throw std::runtime_error("图片已损坏或不完整，无法读取尺寸");
  check_size(w, h, settings.max_megapixels);
  std::vector<PixPtr> pages = decode(in.bytes, format, settings.max_megapixels);

  HandlerResult result;
  Recogniser recogniser(settings.languages);
  std::vector<RecognisedPage> read;
  std::int64_t low = 0;
  for (std::size_t i = 0; i < pages.size(); ++i) {
    read.push_back(recogniser.read(pages[i].get()));
    const RecognisedPage& page = read.back();
    if (!page.words.empty() && page.mean_confidence < settings.min_confidence) {
      ++low;
      result.notes.push_back(low_confidence_note(i + 1, pages.size(), page.mean_confidence));
    }
  }
  RecognisedRedaction redaction = redact_recognised(read, in.engine, pages.size() > 1);
  result.findings = std::move(redaction.findings);
  result.ocr_pages = static_cast<std::int64_t>(pages.size());
  result.ocr_low_confidence_pages = low;
  if (!in.dry_run) {
    for (std::size_t i = 0; i < pages.size(); ++i) black_out(pages[i], redaction.covered[i]);
    result.copy = encode(pages, format);
    result.text_copy = std::move(redaction.redacted_text);
  }
  return result;
}

}  // namespace

HandlerResult process_picture(const HandlerInput& in) {
  // The image library would write its complaints about a damaged file to
  // the standard error of the run.
  setMsgSeverity(L_SEVERITY_NONE);
  try {
    return recognise_picture(in);
  } catch (const std::exception& e) {
    throw std::runtime_error(std::string("图片识别失败：") + e.what());
  } catch (...) {
    throw std::runtime_error("图片识别失败：未知错误");
  }
}

}  // namespace veilwright
