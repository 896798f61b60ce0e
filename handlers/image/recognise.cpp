/*
 * Drives the OCR library one page at a time. Each read overload hands its image to the shared
 * engine, and words_of_image runs recognition. It keeps every word that has text and a box, with
 * its confidence and its line and paragraph flags, then clears the engine for the next page.
 * page_text joins those words into text and records each word's byte span, so that a match in the
 * text can be traced back to word boxes.
 */
#include "handlers/image/recognise.h"

#include <leptonica/allheaders.h>
#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>

#include <stdexcept>

#include "core/utf8.h"

namespace veilwright {

struct Recogniser::Engine {
  tesseract::TessBaseAPI api;
};

Recogniser::Recogniser(const std::string& languages) : engine_(std::make_unique<Engine>()) {
  if (engine_->api.Init(nullptr, languages.c_str(), tesseract::OEM_LSTM_ONLY) != 0)
    throw std::runtime_error("无法加载文字识别语言数据：" + languages);
  engine_->api.SetPageSegMode(tesseract::PSM_AUTO);
  // Keeps the library from writing to the standard streams a child answers on.
  engine_->api.SetVariable("debug_file", "/dev/null");
}

Recogniser::~Recogniser() { engine_->api.End(); }

RecognisedPage Recogniser::read(const unsigned char* grey, int width, int height, int stride,
                                int dpi) {
  engine_->api.SetImage(grey, width, height, 1, stride);
  engine_->api.SetSourceResolution(dpi);
  return words_of_image();
}

RecognisedPage Recogniser::read(Pix* picture) {
  engine_->api.SetImage(picture);
  // Pictures that do not say their resolution are read as scans are made.
  if (pixGetXRes(picture) < 70) engine_->api.SetSourceResolution(300);
  return words_of_image();
}

RecognisedPage Recogniser::words_of_image() {
  tesseract::TessBaseAPI& api = engine_->api;
  if (api.Recognize(nullptr) != 0) {
    // Clear drops the failed image, so the next page starts from an empty engine.
    api.Clear();
    throw std::runtime_error("文字识别失败");
  }
  RecognisedPage page;
  {
    // The iterator reads the library's page results: it ends before they do.
    std::unique_ptr<tesseract::ResultIterator> it(api.GetIterator());
    const auto word = tesseract::RIL_WORD;
    if (it) do {
        std::unique_ptr<char[]> text(it->GetUTF8Text(word));
        int x1 = 0, y1 = 0, x2 = 0, y2 = 0;
        // Words with no text or no box are skipped; continue in a do-while still evaluates
        // it->Next, so iteration advances.
        if (!text || !text[0] || !it->BoundingBox(word, &x1, &y1, &x2, &y2)) continue;
        RecognisedWord w;
        w.text = sanitize_utf8(text.get());
        // Corners become x, y, width and height: (10,20)-(50,40) gives {10, 20, 40, 20}.
        w.box = {x1, y1, x2 - x1, y2 - y1};
        w.confidence = it->Confidence(word);
        w.line_start = it->IsAtBeginningOf(tesseract::RIL_TEXTLINE);
        w.block_start = it->IsAtBeginningOf(tesseract::RIL_PARA);
        page.words.push_back(std::move(w));
      } while (it->Next(word));
  }
  // A page without words reports 0 without querying the library.
  page.mean_confidence = page.words.empty() ? 0 : api.MeanTextConf();
  api.Clear();
  return page;
}

namespace {

bool is_cjk(char32_t c) {
  return (c >= 0x2E80 && c <= 0x9FFF) || (c >= 0xF900 && c <= 0xFAFF) ||
         (c >= 0xFF00 && c <= 0xFFEF) || (c >= 0x20000 && c <= 0x3FFFF);
}

char32_t first_char(std::string_view s) {
  std::size_t i = 0;
  return s.empty() ? 0 : next_codepoint(s, i);
}

char32_t last_char(std::string_view s) {
  std::size_t i = s.size();
  while (i > 0 && (static_cast<unsigned char>(s[i - 1]) & 0xC0) == 0x80) --i;
  if (i > 0) --i;
  return s.empty() ? 0 : next_codepoint(s, i);
}

}  // namespace

std::string page_text(const RecognisedPage& page, std::vector<std::size_t>& starts,
                      std::vector<std::size_t>& ends) {
  std::string text;
  // Both vectors get one entry per word, so their indices match page.words.
  starts.assign(page.words.size(), 0);
  ends.assign(page.words.size(), 0);
  for (std::size_t i = 0; i < page.words.size(); ++i) {
    const RecognisedWord& w = page.words[i];
    if (i > 0) {
      const RecognisedWord& before = page.words[i - 1];
      if (w.block_start) {
        text += "\n\n";
      } else if (w.line_start) {
        text += '\n';
      } else {
        // A gap of a third of the line's height reads as a blank; two CJK
        // characters never have one between them.
        const std::int64_t gap = w.box.x - (before.box.x + before.box.width);
        const std::int64_t height = std::max(w.box.height, before.box.height);
        const bool cjk = is_cjk(last_char(before.text)) && is_cjk(first_char(w.text));
        // With height 30, a gap of 12 gives 36 > 30 and a blank; a gap of 10 gives 30, which is
        // not greater, so no blank.
        if (!cjk && gap * 3 > height) text += ' ';
      }
    }
    // Offsets are taken around the appended word only, so separators stay outside each word's
    // span.
    starts[i] = text.size();
    text += w.text;
    ends[i] = text.size();
  }
  return text;
}

}  // namespace veilwright
