// Recognition of one page picture with the OCR library: its words, where
// they stand and how sure the library is of each. The library's own types
// stay in recognise.cpp.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/records.h"

struct Pix;  // a decoded picture of the image library

namespace veilwright {

struct RecognisedWord {
  std::string text;  // UTF-8
  PixelBox box;
  float confidence = 0;      // 0 to 100
  bool line_start = false;   // first word of a text line
  bool block_start = false;  // first word of a paragraph
};

struct RecognisedPage {
  std::vector<RecognisedWord> words;
  int mean_confidence = 0;  // the library's mean over the page's words; 0 for none
};

// One engine for the languages of a run, loaded once and used for every
// page of a file. Not safe to share between threads.
class Recogniser {
 public:
  // Throws std::runtime_error when the language data cannot be loaded.
  explicit Recogniser(const std::string& languages);
  ~Recogniser();
  Recogniser(const Recogniser&) = delete;
  Recogniser& operator=(const Recogniser&) = delete;

  // The words of a picture of `width` x `height` pixels held as 8-bit grey
  // rows (`stride` bytes apart). Throws std::runtime_error when
  // recognition fails.
  RecognisedPage read(const unsigned char* grey, int width, int height, int stride, int dpi = 300);
  // The words of a decoded picture, of any depth.
  RecognisedPage read(Pix* picture);

 private:
  RecognisedPage words_of_image();

  struct Engine;
  std::unique_ptr<Engine> engine_;
};

// The page's text: its lines one to a line, paragraphs a blank line apart,
// words of a line joined by a blank where the picture shows a gap (never
// between two CJK characters). `starts[i]` and `ends[i]` receive the byte
// span of word i in the text.
std::string page_text(const RecognisedPage& page, std::vector<std::size_t>& starts,
                      std::vector<std::size_t>& ends);

}  // namespace veilwright
