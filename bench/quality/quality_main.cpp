// Recall and precision of the detectors on a generated labelled corpus, for
// the default rules and with every Chinese switch on, and the findings per
// 100 KB of Chinese text that holds no personal data (the Chinese manual
// pages installed under /usr/share/man/zh_CN).
//
//   veilwright_quality [documents] [seed] [manual page folder]
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "core/config.h"
#include "engine/rule_engine.h"
#include "labelled_corpus.h"

namespace veilwright::quality {
namespace {

// A redacted byte range and the finding type that produced it.
struct Span {
  std::size_t begin, end;
  std::string type;
};

// Pairs the k-th finding with the k-th applied span, so apply_redaction must report applied spans
// in finding order and at least as many as there are findings.
std::vector<Span> redacted_spans(const RuleEngine& engine, const std::string& text) {
  std::vector<Detection> dets = engine.detect(text);
  std::vector<AppliedSpan> applied;
  auto [copy, findings] = engine.apply_redaction(text, dets, &applied);
  std::vector<Span> out;
  for (std::size_t k = 0; k < findings.size(); ++k)
    out.push_back({applied[k].byte_start, applied[k].byte_end, findings[k].type});
  return out;
}

struct Tally {
  // items counts truth items seen; found counts those fully covered by one redaction.
  int items = 0, found = 0;
};

// Runs one config over the corpus: recall per item kind comes from full coverage, precision per
// finding type from overlap with any truth item, and both print in the maps' key order.
void score(const char* title, const Json& cfg, const std::vector<LabelledDocument>& corpus) {
  RuleEngine engine(cfg);
  // Per kind; names, addresses and organisations also split by position.
  std::map<std::string, Tally> recall;
  std::map<std::string, std::pair<int, int>> precision;  // type -> (right, all)
  for (const LabelledDocument& doc : corpus) {
    std::vector<Span> spans = redacted_spans(engine, doc.text);
    for (const TruthItem& item : doc.items) {
      // Found: one redaction covers the whole item.
      bool found = std::any_of(spans.begin(), spans.end(), [&](const Span& s) {
        return s.begin <= item.begin && s.end >= item.end;
      });
      std::string kind = item_kind_name(item.kind);
      // Each item is counted twice, under its kind alone and under its kind with a position
      // suffix, e.g. name and name (labelled).
      for (const std::string& key :
           {kind, kind + (item.labelled ? " (labelled)" : " (free text/CSV)")}) {
        recall[key].items++;
        recall[key].found += found;
      }
    }
    for (const Span& s : spans) {
      // Right: the redaction overlaps an inserted item.
      bool right = std::any_of(doc.items.begin(), doc.items.end(), [&](const TruthItem& item) {
        // Half-open overlap test: a span 10..15 and an item 15..20 do not overlap.
        return s.begin < item.end && item.begin < s.end;
      });
      precision[s.type].first += right;
      precision[s.type].second++;
      // (all) pools every finding regardless of type.
      precision["(all)"].first += right;
      precision["(all)"].second++;
    }
  }
  std::printf("\n== %s ==\n%-32s %7s %7s %8s\n", title, "recall by item kind", "items", "found",
              "recall");
  for (const auto& [kind, t] : recall)
    std::printf("%-32s %7d %7d %7.1f%%\n", kind.c_str(), t.items, t.found,
                t.items ? 100.0 * t.found / t.items : 0.0);
  std::printf("%-32s %7s %7s %8s\n", "precision by finding type", "right", "all", "precision");
  for (const auto& [type, p] : precision)
    std::printf("%-32s %7d %7d %7.1f%%\n", type.c_str(), p.first, p.second,
                p.second ? 100.0 * p.first / p.second : 0.0);
}

// The prose of a manual page: directive lines dropped, font escapes removed.
std::string manual_text(const std::filesystem::path& file) {
  gzFile f = gzopen(file.c_str(), "rb");
  // A file that cannot be opened contributes empty text.
  if (!f) return {};
  std::string raw;
  char buf[1 << 15];
  int n = 0;
  while ((n = gzread(f, buf, sizeof buf)) > 0) raw.append(buf, static_cast<std::size_t>(n));
  gzclose(f);
  std::string out;
  std::size_t pos = 0;
  while (pos < raw.size()) {
    std::size_t nl = raw.find('\n', pos);
    if (nl == std::string::npos) nl = raw.size();
    std::string_view line(raw.data() + pos, nl - pos);
    pos = nl + 1;
    if (!line.empty() && (line[0] == '.' || line[0] == '\'')) {
      // Headings and bold lines keep their words.
      std::size_t sp = line.find(' ');
      // A directive with no argument, such as .PP, is dropped entirely, newline included.
      if (sp == std::string_view::npos) continue;
      line = line.substr(sp + 1);
    }
    for (std::size_t i = 0; i < line.size(); ++i) {
      // A backslash at the very end of a line is kept as text.
      if (line[i] == '\\' && i + 1 < line.size()) {
        char e = line[i + 1];
        // For \fB or \*x this skips the backslash and letter, and the loop's ++i skips one more,
        // three characters in all; \(em skips four; any other escape, such as \-, drops the
        // backslash and the next character.
        i += (e == 'f' || e == '(' || e == '*') ? 2 : 1;
        if (e == '(') ++i;
        continue;
      }
      out += line[i];
    }
    out += '\n';
  }
  return out;
}

// Walks the folder recursively, stopping quietly at the first iteration error, and counts every
// detection per rule id as a finding on text taken to hold no personal data.
void clean_text(const Json& cfg, const std::string& folder) {
  RuleEngine engine(cfg);
  std::size_t bytes = 0;
  std::map<std::string, int> by_rule;
  std::map<std::string, std::string> example;
  std::error_code ec;
  for (auto it = std::filesystem::recursive_directory_iterator(folder, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    if (!it->is_regular_file() || it->path().extension() != ".gz") continue;
    std::string text = manual_text(it->path());
    // The pages are UTF-8 but may hold stray bytes; such a page is skipped
    // as the tool would report it.
    std::vector<Detection> dets;
    try {
      dets = engine.detect(text);
    } catch (const std::exception&) {
      // A skipped page's bytes are not added to the total, so the rate covers only scanned text.
      continue;
    }
    bytes += text.size();
    for (const Detection& d : dets) {
      by_rule[d.finding.rule_id]++;
      // try_emplace keeps the first matched text for each rule as its example.
      example.try_emplace(d.finding.rule_id, text.substr(d.byte_start, d.byte_end - d.byte_start));
    }
  }
  std::printf("\n== personal-data-free text: %s, %.0f KB ==\n", folder.c_str(), bytes / 1024.0);
  int chinese = 0, all = 0;
  for (const auto& [rule, n] : by_rule) {
    std::printf("%-20s %6d  e.g. %s\n", rule.c_str(), n, example[rule].c_str());
    all += n;
    // Rules whose id starts with CN_ are counted as the Chinese ones.
    if (rule.rfind("CN_", 0) == 0) chinese += n;
  }
  // Scales counts to 100 KB: 2 findings in 51200 bytes give 2 × 2 = 4 per 100 KB; zero bytes give
  // 0.
  double per100 = bytes ? 100.0 * 1024.0 / static_cast<double>(bytes) : 0.0;
  std::printf("findings per 100 KB: all rules %.2f, Chinese personal-data rules %.2f\n",
              all * per100, chinese * per100);
}

}  // namespace
}  // namespace veilwright::quality

int main(int argc, char** argv) {
  using namespace veilwright;
  using namespace veilwright::quality;
  // atoi gives 0 for non-numeric input, which produces an empty corpus.
  int documents = argc > 1 ? std::atoi(argv[1]) : 1000;
  std::uint32_t seed =
      argc > 2 ? static_cast<std::uint32_t>(std::strtoul(argv[2], nullptr, 10)) : 20261217u;
  std::string manuals = argc > 3 ? argv[3] : "/usr/share/man/zh_CN";
  std::vector<LabelledDocument> corpus = generate_corpus(seed, documents);
  std::size_t items = 0, bytes = 0;
  for (const LabelledDocument& d : corpus) {
    items += d.items.size();
    bytes += d.text.size();
  }
  std::printf(
      "labelled corpus: %d documents (form, contract, letter, chat, csv), %zu items, "
      "%.0f KB, seed %u\n",
      documents, items, bytes / 1024.0, seed);

  Json defaults = _default_config();
  Json chinese = _default_config();
  // The second config turns these six rule switches on over the defaults.
  for (const char* key :
       {"enable_cn_resident_id", "enable_cn_uscc", "enable_bank_card", "enable_cn_labeled_fields",
        "enable_cn_header_columns", "enable_cn_numbers"})
    chinese["rules"][key] = true;
  score("default rules", defaults, corpus);
  score("every Chinese switch on", chinese, corpus);
  if (std::filesystem::is_directory(manuals)) {
    clean_text(defaults, manuals);
    clean_text(chinese, manuals);
  } else {
    std::printf("\n%s is missing: install manpages-zh (scripts/deps.sh --quality)\n",
                manuals.c_str());
  }
  // With any fourth argument the first five documents are printed, one per template, since
  // templates cycle by index.
  if (argc > 4) {  // a sample document per template, for looking at
    for (int i = 0; i < 5 && i < documents; ++i) std::printf("\n---\n%s", corpus[i].text.c_str());
  }
  return 0;
}
