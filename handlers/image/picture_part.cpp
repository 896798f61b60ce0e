/*
 * Wraps redact_picture for picture parts of a package. reads decides from the settings and the
 * extension whether a part is handled. read recognises the part with one Recogniser, created at
 * the first call and reused by later ones. It then relabels the findings, prefixes each note with
 * the part name, and turns every failure except bad_alloc into a note.
 */
#include "handlers/image/picture_part.h"

#include <new>
#include <stdexcept>

#include "core/utf8.h"
#include "handlers/image/picture.h"

namespace veilwright {

PicturePartReader::PicturePartReader(const Json& cfg) : settings_(ocr_settings_from(cfg)) {}

PicturePartReader::~PicturePartReader() = default;

bool PicturePartReader::reads(std::string_view name) const {
  if (!settings_.enabled) return false;
  const std::size_t dot = name.rfind('.');
  // A dot followed by a slash lies in a folder name, as in "a.b/c", so such a part has no
  // extension.
  if (dot == std::string_view::npos || name.find('/', dot) != std::string_view::npos) return false;
  return is_picture_extension(ascii_lower(name.substr(dot)));
}

PicturePartReading PicturePartReader::read(std::string_view bytes, const std::string& name,
                                           const std::string& label, const RuleEngine& engine,
                                           bool edit) {
  PicturePartReading out;
  try {
    if (!recogniser_) recogniser_ = std::make_unique<Recogniser>(settings_.languages);
    RedactedPicture picture = redact_picture(bytes, engine, settings_, *recogniser_, edit);
    for (Finding& f : picture.findings) {
      f.part = label;
      out.findings.push_back(std::move(f));
    }
    for (std::string& note : picture.notes) out.notes.push_back(name + "：" + note);
    // A picture without findings yields no copy, even when editing.
    if (edit && !out.findings.empty()) out.copy = std::move(picture.copy);
    out.read = true;
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const std::exception& e) {
    out.notes.push_back("图片 " + name + " 无法识别：" + e.what());
  }
  return out;
}

}  // namespace veilwright
