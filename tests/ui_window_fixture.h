// Shared pieces of the window tests: one Tk interpreter per process, fake
// dialogs that answer and record, and a fake run service whose run can be
// held open until the test releases it.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "tests/test_util.h"
#include "ui/app.h"
#include "ui/combobox.h"
#include "ui/dialogs.h"
#include "ui/dnd.h"
#include "ui/open_path.h"
#include "ui/run_service.h"
#include "ui/tk.h"

namespace veilwright::ui_test {

struct ShownBox {
  std::string kind;  // "info", "warning", "error", "ask"
  std::string title;
  std::string message;
};

class FakeDialogs : public Dialogs {
 public:
  std::vector<ShownBox> shown;
  std::deque<std::vector<std::string>> file_answers;  // ask_open_filenames
  std::deque<std::string> file_answer;                // ask_open_filename
  std::deque<std::string> dir_answers;                // ask_directory
  std::vector<std::string> asked_titles;
  FileTypes last_file_types;
  bool confirm = false;
  std::vector<std::string> opened;
  std::string open_error;    // non-empty: open_path throws it
  std::string open_failure;  // how a fake opener ends ("" succeeds)
  // Non-empty: open_path starts this real program, the path appended as its
  // last argument, through the window's own opener machinery.
  std::vector<std::string> open_argv;

  void show_info(const std::string& t, const std::string& m) override {
    shown.push_back({"info", t, m});
  }
  void show_warning(const std::string& t, const std::string& m) override {
    shown.push_back({"warning", t, m});
  }
  void show_error(const std::string& t, const std::string& m) override {
    shown.push_back({"error", t, m});
  }
  bool ask_ok_cancel(const std::string& t, const std::string& m) override {
    shown.push_back({"ask", t, m});
    return confirm;
  }
  std::vector<std::string> ask_open_filenames(const std::string& title) override {
    asked_titles.push_back(title);
    if (file_answers.empty()) return {};
    auto a = file_answers.front();
    file_answers.pop_front();
    return a;
  }
  std::string ask_open_filename(const std::string& title, const FileTypes& types) override {
    asked_titles.push_back(title);
    last_file_types = types;
    if (file_answer.empty()) return "";
    auto a = file_answer.front();
    file_answer.pop_front();
    return a;
  }
  std::string ask_directory(const std::string& title) override {
    asked_titles.push_back(title);
    if (dir_answers.empty()) return "";
    auto a = dir_answers.front();
    dir_answers.pop_front();
    return a;
  }
  void open_path(const std::string& path, OpenDone done) override {
    if (!open_error.empty()) throw std::runtime_error(open_error);
    opened.push_back(path);
    if (!open_argv.empty()) {
      std::vector<std::string> argv = open_argv;
      argv.push_back(path);
      open_with(argv, std::move(done));
      return;
    }
    done(open_failure);
  }
};

// Holds a fake run inside scan_and_redact until release() (or the test's end).
class Gate {
 public:
  void close() {
    std::lock_guard<std::mutex> l(mu_);
    open_ = false;
  }
  void release() {
    {
      std::lock_guard<std::mutex> l(mu_);
      open_ = true;
    }
    cv_.notify_all();
  }
  void wait() {
    std::unique_lock<std::mutex> l(mu_);
    cv_.wait(l, [this] { return open_; });
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  bool open_ = true;
};

// What the fake run saw and how it behaves.
struct FakeRun {
  Gate gate;
  std::string fail_with;        // scan_and_redact throws this
  std::string discovery_fails;  // scan_and_redact throws this before it counts the files
  int findings_per_file = 1;
  // Set: the run reports itself as a deep run with this many files whose
  // copies still hold an item.
  std::optional<std::int64_t> files_with_residuals;
  // Written by the worker, read by the test after the run ended.
  std::vector<std::string> inputs;
  std::string out_dir;
  Json cfg;
  bool dry_run = false;
  std::atomic<int> runs{0};
};

// A run service over the file system: every regular file under the inputs
// counts; the run writes report.html into the output folder.
inline RunService fake_run_service(std::shared_ptr<FakeRun> fake) {
  RunService s;
  auto list = [](const std::vector<std::string>& inputs) {
    std::vector<std::string> files;
    for (const auto& in : inputs) {
      std::error_code ec;
      if (std::filesystem::is_directory(in, ec)) {
        for (auto& e : std::filesystem::recursive_directory_iterator(in, ec))
          if (e.is_regular_file()) files.push_back(e.path().string());
      } else if (std::filesystem::exists(in, ec)) {
        files.push_back(in);
      }
    }
    return files;
  };
  s.scan_and_redact = [fake, list](const std::vector<std::string>& inputs, const std::string& out,
                                   const Json& cfg, bool dry_run, ProgressCallback progress,
                                   LogCallback log, const std::atomic<bool>* stop,
                                   FilesFoundCallback on_files_found, RecordCallback on_record) {
    fake->inputs = inputs;
    fake->out_dir = out;
    fake->cfg = cfg;
    fake->dry_run = dry_run;
    if (!fake->discovery_fails.empty()) throw std::runtime_error(fake->discovery_fails);
    // As the driver does: the count is told before the run may wait.
    auto files = list(inputs);
    auto total = static_cast<std::int64_t>(files.size());
    on_files_found(total);
    ++fake->runs;
    fake->gate.wait();
    if (!fake->fail_with.empty()) throw std::runtime_error(fake->fail_with);
    // As the driver does: a stop request ends the run after the current file.
    std::int64_t done = 0;
    bool cancelled = false;
    for (; done < total && !cancelled; ++done) {
      const std::string& file = files[static_cast<std::size_t>(done)];
      progress(done, total, file);
      log("已处理：" + std::filesystem::path(file).filename().string());
      FileResult record;
      record.path = file;
      record.relpath = std::filesystem::path(file).filename().string();
      record.status = "scanned";
      record.findings_count = fake->findings_per_file;
      if (!dry_run) record.redacted_relpath = record.relpath;
      on_record(record, {{"EMAIL", fake->findings_per_file}});
      cancelled = stop && stop->load();
    }
    if (!cancelled) progress(total, total, "");
    std::string report = (std::filesystem::path(out) / "report.html").string();
    std::ofstream(report) << "<html><head><title>Veilwright 报告</title></head></html>";
    Json rec;
    rec["meta"] = {{"output_dir", out}, {"files_discovered", total}};
    if (cancelled) rec["meta"]["cancelled"] = true;
    if (fake->files_with_residuals) {
      rec["meta"]["deep_scan"] = true;
      rec["meta"]["files_with_residuals"] = *fake->files_with_residuals;
    }
    rec["report_path"] = report;
    rec["audit_record"] = {{"scanned", done}, {"total_findings", done * fake->findings_per_file}};
    return rec;
  };
  return s;
}

// The interpreter all window tests of this process share.
inline Tk& shared_tk() {
  static Tk* tk = [] {
    auto* t = new Tk();
    enable_drag_and_drop(*t);
    return t;
  }();
  return *tk;
}

class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) GTEST_SKIP() << "no DISPLAY: window tests need an X server";
    tk_ = &shared_tk();
    fake_ = std::make_shared<FakeRun>();
    AppOptions options;
    options.quit = [this](bool worker_running) { quits_.push_back(worker_running); };
    app_ = std::make_unique<App>(*tk_, dialogs_, make_service(), options);
    tk_->update();
  }

  void TearDown() override {
    if (fake_) fake_->gate.release();
    if (app_) {
      wait_until([&] { return !app_->polling(); });
      app_.reset();
    }
  }

  // The run service of the App under test; the fake unless a test overrides it.
  virtual RunService make_service() { return fake_run_service(fake_); }

  Tk& tk() { return *tk_; }
  App& app() { return *app_; }

  // Runs the event loop until `done` holds; false after a generous bound.
  bool wait_until(const std::function<bool()>& done) {
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!done()) {
      if (std::chrono::steady_clock::now() > until) return false;
      tk_->update();
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    tk_->update();
    return true;
  }

  std::string call(const std::vector<std::string>& argv) { return tk_->call(argv); }
  void invoke(const std::string& w) { call({w, "invoke"}); }
  bool disabled(const std::string& w) { return call({w, "instate", "disabled"}) == "1"; }
  bool readonly(const std::string& w) { return call({w, "instate", "readonly"}) == "1"; }
  std::string log_text() { return call({app_->log, "get", "1.0", "end-1c"}); }
  // Log lines without their time stamps.
  std::vector<std::string> log_messages() {
    std::vector<std::string> out;
    std::string text = log_text();
    std::size_t i = 0;
    while (i < text.size()) {
      std::size_t j = text.find('\n', i);
      if (j == std::string::npos) j = text.size();
      std::string line = text.substr(i, j - i);
      out.push_back(line.size() > 11 && line[0] == '[' ? line.substr(11) : line);
      i = j + 1;
    }
    return out;
  }
  std::string last_log() {
    auto m = log_messages();
    return m.empty() ? "" : m.back();
  }
  std::string status() { return app_->status_text.get(); }
  // Starts a run with the Start button and waits until polling has stopped.
  void run_to_end() {
    invoke(app_->btn_start);
    ASSERT_TRUE(wait_until([&] { return !app_->polling(); }));
  }

  FakeDialogs dialogs_;
  std::shared_ptr<FakeRun> fake_;
  std::vector<bool> quits_;
  Tk* tk_ = nullptr;
  std::unique_ptr<App> app_;
};

}  // namespace veilwright::ui_test
