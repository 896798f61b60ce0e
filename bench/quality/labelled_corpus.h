// A labelled corpus of Chinese documents for measuring the detectors: forms,
// contracts, letters, chat logs and CSV exports filled from templates with
// synthetic people, addresses, companies and numbers. Every inserted item is
// recorded with its kind and byte span, so what a run finds can be scored.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace veilwright::quality {

// The kinds of personal item the generator inserts.
enum class ItemKind {
  NAME,
  ADDRESS,
  ORGANIZATION,
  MOBILE,
  EMAIL,
  LANDLINE,
  SERVICE_NUMBER,
  PASSPORT,
  TRAVEL_PERMIT,
  PLATE,
  KIND_COUNT
};

const char* item_kind_name(ItemKind kind);

struct TruthItem {
  ItemKind kind;
  std::size_t begin, end;  // bytes in the document's text
  bool labelled;           // after a label ("姓名：") rather than in free text or a CSV row
};

struct LabelledDocument {
  std::string template_name;
  std::string text;
  std::vector<TruthItem> items;
};

// `count` documents from the templates in turn, the same for the same seed.
std::vector<LabelledDocument> generate_corpus(std::uint32_t seed, int count);

}  // namespace veilwright::quality
