// Records kept in a temporary file and the writers that read them back one
// at a time, and the pool that works on items with several threads but
// hands them on in order.
#include "run/record_spool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <thread>

#include "core/json_text.h"
#include "core/safe_write.h"
#include "run/finding_stream.h"
#include "run/ordered_pool.h"
#include "run/report.h"
#include "run/run_records.h"
#include "tests/test_util.h"

namespace veilwright {
namespace {

using testing_util::read_file;
using testing_util::TempDir;

// Every member set, texts that need escapes, and one bare record.
std::vector<FileResult> sample_records() {
  FileResult full;
  full.path = "/in/中文 \"q\"\\x.xlsx";
  full.relpath = "中文 \"q\"\\x.xlsx";
  full.file_hash = std::string(64, 'a');
  full.size_bytes = 1234567890123;
  full.status = "scanned";
  full.redacted_relpath = "redacted/中文.xlsx";
  full.redacted_pdf_relpath = "redacted/x.pdf";
  full.residual_count = 0;
  full.pages_without_text = 2;
  full.pdf_copy_error = "无法写出 \"x\"";
  full.parts_not_read = std::vector<std::string>{"word/media/图1.png", "word/embeddings/o.bin"};
  full.ocr_pages = 3;
  full.ocr_low_confidence_pages = 1;
  Finding a;
  a.rule_id = "EMAIL";
  a.type = "email";
  a.preview = "tab\there\nline \u0001 \"q\"";
  a.confidence = 0.95;
  a.line = 3;
  a.col = 70000;
  a.fingerprint = "EMAIL_0123456789";
  Finding b;
  b.rule_id = "XLSX_COL_RULE";
  b.type = "xlsx_column";
  b.preview = "张三";
  b.confidence = 1.0;
  b.cell = "表!B7";
  b.part = "comments1";
  b.page = 2;
  b.box = PixelBox{10, 20, 300, 41};
  full.findings = {a, b};
  full.findings_count = 2;

  FileResult bare;
  bare.path = "/in/b.doc";
  bare.relpath = "b.doc";
  bare.status = "skipped";
  bare.reason = "类型不支持";
  return {full, bare, full};
}

Json meta() {
  return Json{{"tool_name", "Veilwright"},
              {"generated_at", "2026-01-02T03:04:05Z"},
              {"files_discovered", 3},
              {"dry_run", false}};
}

void gives_back_every_record(std::size_t memory_bound) {
  TempDir d;
  const auto records = sample_records();
  std::filesystem::path spool_file;
  {
    OutputDir out(d.str());
    RecordSpool spool(out, memory_bound);
    for (const auto& r : records) spool.append(r);
    for (const auto& entry : std::filesystem::directory_iterator(d.path()))
      spool_file = entry.path();
    EXPECT_EQ(spool_file.empty(), memory_bound > 0);
    RecordSource source = spool.records();
    for (int pass = 0; pass < 2; ++pass) {
      SCOPED_TRACE(pass);
      std::size_t i = 0;
      source([&](const FileResult& r) {
        ASSERT_LT(i, records.size());
        EXPECT_EQ(file_result_to_json(r), file_result_to_json(records[i]));
        ASSERT_EQ(r.findings.size(), records[i].findings.size());
        for (std::size_t k = 0; k < r.findings.size(); ++k)
          EXPECT_EQ(r.findings[k].fingerprint, records[i].findings[k].fingerprint);
        ++i;
      });
      EXPECT_EQ(i, records.size());
    }
    // The same records told one finding at a time.
    std::vector<FileResult> told;
    spool.each_finding([&](const FileResult& r) { told.push_back(r); },
                       [&](const FileResult& r, const Finding& f) {
                         ASSERT_FALSE(told.empty());
                         EXPECT_EQ(r.relpath, told.back().relpath);
                         told.back().findings.push_back(f);
                       });
    ASSERT_EQ(told.size(), records.size());
    for (std::size_t i = 0; i < told.size(); ++i) {
      EXPECT_EQ(told[i].path, records[i].path);
      EXPECT_EQ(told[i].status, records[i].status);
      EXPECT_EQ(told[i].reason, records[i].reason);
      ASSERT_EQ(told[i].findings.size(), records[i].findings.size());
      for (std::size_t k = 0; k < told[i].findings.size(); ++k) {
        EXPECT_EQ(finding_to_json(told[i].findings[k]), finding_to_json(records[i].findings[k]));
        EXPECT_EQ(told[i].findings[k].fingerprint, records[i].findings[k].fingerprint);
      }
    }
    // results.json and report.html from the entries and rows kept beside
    // each record: the bytes of the records written whole.
    TempDir whole, kept;
    write_results_json(whole.str(), meta(), records);
    generate_report_html(whole.str(), meta(), records);
    OutputDir kept_out(kept.str());
    write_results_json_entries(kept_out, meta(), spool.entries());
    generate_report_html(kept_out, meta(), tally_of(records), spool.report_rows());
    for (const char* name : {"results.json", "report.html"}) {
      SCOPED_TRACE(name);
      EXPECT_EQ(read_file(kept.path() / name), read_file(whole.path() / name));
    }
    // Two readers at once each see every record in order.
    std::vector<std::string> texts[2];
    std::vector<std::string> rows[2];
    auto read_twice = [&](int k) {
      for (int round = 0; round < 50; ++round) {
        spool.entries()([&](std::string_view e) { texts[k].emplace_back(e); });
        spool.report_rows()([&](std::string_view row) { rows[k].emplace_back(row); });
      }
    };
    std::thread other(read_twice, 1);
    read_twice(0);
    other.join();
    for (int k = 0; k < 2; ++k) {
      ASSERT_EQ(texts[k].size(), 50 * records.size());
      ASSERT_EQ(rows[k].size(), 50 * records.size());
      for (std::size_t i = 0; i < texts[k].size(); ++i) {
        EXPECT_EQ(texts[k][i], results_entry_text(records[i % records.size()]));
        EXPECT_EQ(rows[k][i], report_row(records[i % records.size()]));
      }
    }
    // Appending after reading adds at the end.
    spool.append(records[1]);
    std::size_t n = 0;
    source([&](const FileResult&) { ++n; });
    EXPECT_EQ(n, records.size() + 1);
  }
  if (!spool_file.empty()) {
    EXPECT_FALSE(std::filesystem::exists(spool_file));
  }
}

// Kept on disk from the first record, and kept in memory below the bound.
TEST(RecordSpool, GivesBackEveryRecordInOrderWithItsFingerprints) {
  for (std::size_t bound : {std::size_t{0}, RecordSpool::kMemoryBound}) {
    SCOPED_TRACE(bound);
    gives_back_every_record(bound);
  }
}

TEST(RecordSpool, ResultsFileWrittenRecordByRecordHasTheBytesOfTheWholeDocument) {
  const auto all = sample_records();
  // Broken UTF-8 and a finding without position among many.
  FileResult dense = all[0];
  dense.findings[0].preview = "bad \xFF\xC3 bytes";
  dense.findings[0].line.reset();
  dense.findings[0].confidence = 0.1 + 0.2;
  dense.reason = "";
  for (int i = 0; i < 50; ++i) dense.findings.push_back(all[0].findings[i % 2]);
  dense.findings_count = static_cast<std::int64_t>(dense.findings.size());
  struct Row {
    const char* name;
    std::vector<FileResult> records;
  } rows[] = {{"none", {}}, {"one", {all[1]}}, {"three", all}, {"dense", {dense, all[1]}}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    TempDir d;
    write_results_json(d.str(), meta(), row.records);
    Json doc = Json::object();
    doc["meta"] = meta();
    doc["results"] = Json::array();
    for (const auto& r : row.records) doc["results"].push_back(file_result_to_json(r));
    EXPECT_EQ(read_file(d.path() / "results.json"), json_dumps_indented(doc));
  }
}

// A record whose findings were laid out batch by batch as a handler made
// them, kept in memory or in files (the stream's own and the spool's): the
// same entry, row and fingerprints as the record held whole, and the cap.
TEST(RecordSpool, StreamedFindingsGiveTheBytesOfTheWholeRecord) {
  const auto all = sample_records();
  FileResult whole = all[0];
  whole.findings.clear();
  for (int i = 0; i < 300; ++i) {
    Finding f = all[0].findings[i % 2];
    f.line = i;
    // The first ones without a fingerprint: nulls counted before the first.
    if (i < 5) f.fingerprint.reset();
    whole.findings.push_back(f);
  }
  whole.findings_count = static_cast<std::int64_t>(whole.findings.size());
  FileResult head = whole;  // what the worker holds: the count, no findings
  head.findings.clear();
  for (std::size_t stream_bound : {std::size_t{0}, FindingStream::kMemoryBound}) {
    for (std::size_t spool_bound : {std::size_t{0}, RecordSpool::kMemoryBound}) {
      SCOPED_TRACE(std::to_string(stream_bound) + " " + std::to_string(spool_bound));
      TempDir d;
      {
        OutputDir out(d.str());
        RecordSpool spool(out, spool_bound);
        spool.append(all[1]);
        auto stream = std::make_unique<FindingStream>(out, 1000, stream_bound);
        for (std::size_t at = 0; at < whole.findings.size(); at += 64) {
          std::vector<Finding> batch(whole.findings.begin() + static_cast<std::ptrdiff_t>(at),
                                     whole.findings.begin() + static_cast<std::ptrdiff_t>(std::min(
                                                                  at + 64, whole.findings.size())));
          stream->add(batch);
        }
        EXPECT_EQ(stream->count(), whole.findings_count);
        EXPECT_EQ(stream->per_rule().at("EMAIL"), 150);
        spool.append(RecordSpool::prepare(head, std::move(stream)));
        spool.append(all[1]);
        const std::vector<FileResult> expected{all[1], whole, all[1]};
        std::vector<std::string> entries;
        spool.entries()([&](std::string_view e) { entries.emplace_back(e); });
        std::vector<std::string> pieces;
        spool.entry_pieces()([&](std::string_view piece, bool starts) {
          if (starts) pieces.emplace_back();
          ASSERT_FALSE(pieces.empty());
          pieces.back() += piece;
        });
        std::vector<std::string> rows;
        spool.report_rows()([&](std::string_view row) { rows.emplace_back(row); });
        ASSERT_EQ(entries.size(), expected.size());
        ASSERT_EQ(pieces.size(), expected.size());
        ASSERT_EQ(rows.size(), expected.size());
        for (std::size_t i = 0; i < expected.size(); ++i) {
          EXPECT_EQ(entries[i], results_entry_text(expected[i]));
          EXPECT_EQ(pieces[i], entries[i]);
          EXPECT_EQ(rows[i], report_row(expected[i]));
        }
        std::size_t i = 0;
        spool.records()([&](const FileResult& r) {
          ASSERT_LT(i, expected.size());
          ASSERT_EQ(r.findings.size(), expected[i].findings.size());
          for (std::size_t k = 0; k < r.findings.size(); ++k)
            EXPECT_EQ(r.findings[k].fingerprint, expected[i].findings[k].fingerprint);
          ++i;
        });
        EXPECT_EQ(i, expected.size());
        TempDir from_whole, from_pieces;
        write_results_json(from_whole.str(), meta(), expected);
        OutputDir pieces_out(from_pieces.str());
        write_results_json_pieces(pieces_out, meta(), spool.entry_pieces());
        EXPECT_EQ(read_file(from_pieces.path() / "results.json"),
                  read_file(from_whole.path() / "results.json"));
      }
      // Neither the stream's file nor the spool's is left behind.
      EXPECT_TRUE(std::filesystem::is_empty(d.path()));
    }
  }
  // One finding past the cap ends the file with the cap's reason.
  TempDir d;
  OutputDir out(d.str());
  FindingStream stream(out, 2);
  std::vector<Finding> two(2, all[0].findings[0]), one(1, all[0].findings[0]);
  stream.add(two);
  try {
    stream.add(one);
    ADD_FAILURE() << "no cap";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("max_findings_per_file"), std::string::npos);
  }
}

TEST(OrderedPool, DeliversInOrderWithBoundedItemsInFlight) {
  for (std::size_t threads : {1u, 2u, 4u, 8u}) {
    for (std::size_t count : {0u, 1u, 37u}) {
      SCOPED_TRACE(std::to_string(threads) + " threads, " + std::to_string(count) + " items");
      std::atomic<int> in_flight{0}, most{0};
      // A thread's number is its own: no two items at once on one number.
      std::vector<std::atomic<int>> on_thread(std::max<std::size_t>(threads, 1));
      std::vector<std::size_t> order;
      std::size_t done = run_ordered<std::size_t>(
          count, threads,
          [&](std::size_t i, std::size_t w) {
            EXPECT_LT(w, on_thread.size());
            if (w >= on_thread.size()) return i * 10;
            EXPECT_EQ(on_thread[w]++, 0);
            int now = ++in_flight;
            for (int seen = most.load(); now > seen && !most.compare_exchange_weak(seen, now);) {
            }
            // Later items finish first now and then.
            std::this_thread::sleep_for(std::chrono::microseconds((i * 7919) % 5 * 200));
            --on_thread[w];
            return i * 10;
          },
          [&](std::size_t i, std::size_t&& v) {
            EXPECT_EQ(v, i * 10);
            order.push_back(i);
            --in_flight;
          });
      EXPECT_EQ(done, count);
      std::vector<std::size_t> expected(count);
      for (std::size_t i = 0; i < count; ++i) expected[i] = i;
      EXPECT_EQ(order, expected);
      // Started and not yet delivered: one item with one thread, at most two
      // for each thread with more.
      EXPECT_LE(most.load(), static_cast<int>(threads <= 1 ? 1 : 2 * threads));
    }
  }
}

TEST(OrderedPool, StopsTakingItemsAndRethrowsFailuresInTheirTurn) {
  for (std::size_t threads : {1u, 3u}) {
    SCOPED_TRACE(threads);
    // Stop: the items started are delivered, in order, and nothing after.
    std::atomic<bool> stop{false};
    std::vector<std::size_t> order;
    std::size_t done = run_ordered<int>(
        100, threads,
        [&](std::size_t i) {
          if (i == 10) stop = true;
          return 0;
        },
        [&](std::size_t i, int&&) { order.push_back(i); }, [&] { return stop.load(); });
    EXPECT_GE(done, 11u);
    EXPECT_LE(done, 11u + threads);
    ASSERT_EQ(order.size(), done);
    for (std::size_t i = 0; i < order.size(); ++i) EXPECT_EQ(order[i], i);

    // A failing item: everything before it is delivered, then its error.
    std::vector<std::size_t> before;
    EXPECT_THROW(run_ordered<int>(
                     50, threads,
                     [](std::size_t i) {
                       if (i == 5) throw std::runtime_error("boom");
                       return 0;
                     },
                     [&](std::size_t i, int&&) { before.push_back(i); }),
                 std::runtime_error);
    EXPECT_EQ(before, (std::vector<std::size_t>{0, 1, 2, 3, 4}));
  }
}

}  // namespace
}  // namespace veilwright
