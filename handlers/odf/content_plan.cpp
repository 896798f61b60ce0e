#include "handlers/odf/content_plan.h"

namespace veilwright {

PartPlan odf_content_plan() {
  PartPlan plan{PartRead::joined_texts};
  // An annotation's author and date and a note's mark stand inside the
  // paragraph they belong to, but are texts of their own.
  plan.places.joined_in = {"p", "h", "creator", "date", "note-citation"};
  plan.places.breaks_in = {"line-break", "tab", "s"};
  plan.places.attributes = {"href", "title", "description"};
  plan.places.attribute_line_ends = true;
  // Pictures inside a flat file are base64 data, not text.
  plan.places.skip_elements = {"binary-data"};
  plan.value_attributes = {"string-value"};
  plan.number_attributes = {"value"};
  plan.required = true;
  return plan;
}

}  // namespace veilwright
