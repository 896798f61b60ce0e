// Pictures inside Office packages (the media parts of Word and Excel
// files), read in deep mode when recognition is on: each is recognised
// like a picture file and, when it shows an item, replaced by the same
// picture (format and pixel size) with the item's words filled black.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "core/records.h"
#include "engine/rule_engine.h"
#include "handlers/image/ocr_settings.h"
#include "handlers/image/recognise.h"

namespace veilwright {

struct PicturePartReading {
  std::vector<Finding> findings;    // `part` the given label, with `box` (and `page`)
  std::optional<std::string> copy;  // set when editing and an item was found
  std::vector<std::string> notes;   // a page read with low confidence, a failure
  bool read = false;                // false: the picture could not be read (see notes)
};

// One per package reading; not safe to share between threads. The
// recognition engine is loaded at the first picture and kept for the rest.
class PicturePartReader {
 public:
  // Recognition is on when `cfg` turns it on (ocr_settings.h).
  explicit PicturePartReader(const Json& cfg);
  ~PicturePartReader();

  // True when recognition is on and `name` is a picture part it reads.
  bool reads(std::string_view name) const;

  // Recognises the picture `bytes` of the part `name`, naming its findings
  // `label`; with `edit`, also makes the copy. Never throws for the
  // picture's content: a damaged, truncated or oversized picture gives
  // `read` false and a note naming the part; only running out of memory
  // escapes.
  PicturePartReading read(std::string_view bytes, const std::string& name, const std::string& label,
                          const RuleEngine& engine, bool edit);

 private:
  OcrSettings settings_;
  std::unique_ptr<Recogniser> recogniser_;
};

}  // namespace veilwright
