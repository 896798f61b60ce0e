// A MuPDF context for one document, with a memory budget, and the bridge
// between MuPDF's error handling and C++ exceptions.
//
// MuPDF reports errors with setjmp/longjmp. A longjmp must never cross a C++
// frame that owns objects with destructors, so every MuPDF call goes through
// `guarded`, whose callable does plain C work only (no std::string, no
// containers); the error becomes a MupdfError once the jump has landed.
//
// Only the PDF-copy files include this header: MuPDF's types stay out of
// every other part of the program. A context belongs to one thread.
#pragma once

#include <mupdf/fitz.h>
#include <mupdf/pdf.h>

#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>

namespace veilwright {

// A failure inside MuPDF. `out_of_memory` is set when the budget ran out.
class MupdfError : public std::runtime_error {
 public:
  MupdfError(const std::string& message, bool out_of_memory)
      : std::runtime_error(message), out_of_memory_(out_of_memory) {}
  bool out_of_memory() const { return out_of_memory_; }

 private:
  bool out_of_memory_;
};

// Bytes MuPDF may hold at once for one document, whatever it contains.
struct MemoryBudget {
  std::size_t limit = 0;
  std::size_t used = 0;
  std::size_t peak = 0;
};

class MupdfContext {
 public:
  // Throws MupdfError when even the context cannot be made within `budget`.
  explicit MupdfContext(std::size_t budget_bytes);
  ~MupdfContext();
  MupdfContext(const MupdfContext&) = delete;
  MupdfContext& operator=(const MupdfContext&) = delete;

  fz_context* get() const { return ctx_; }
  std::size_t peak_bytes() const { return budget_.peak; }

 private:
  MemoryBudget budget_;
  fz_context* ctx_ = nullptr;
};

// Throws the error MuPDF has just caught in `ctx` as a MupdfError.
[[noreturn]] void throw_caught(fz_context* ctx);

// Calls fn(arg) under fz_try; false when MuPDF raised an error (then still
// held in `ctx` for throw_caught). The only frame that calls setjmp.
bool try_mupdf(fz_context* ctx, void (*fn)(void*), void* arg);

// Runs `f` (plain C calls into MuPDF only) under fz_try and returns its
// result; a MuPDF error becomes a MupdfError.
template <class F>
auto guarded(fz_context* ctx, F&& f) -> decltype(f()) {
  using Fn = std::remove_reference_t<F>;
  using R = decltype(f());
  if constexpr (std::is_void_v<R>) {
    if (!try_mupdf(
            ctx, [](void* p) { (*static_cast<Fn*>(p))(); }, &f))
      throw_caught(ctx);
  } else {
    static_assert(std::is_trivially_copyable_v<R>, "guarded returns plain values only");
    struct Call {
      Fn* f;
      R result;
    } call{&f, R{}};
    auto run = [](void* p) {
      auto* c = static_cast<Call*>(p);
      c->result = (*c->f)();
    };
    if (!try_mupdf(ctx, run, &call)) throw_caught(ctx);
    return call.result;
  }
}

// Owns one MuPDF reference of type T, dropped with `Drop`.
template <class T, void (*Drop)(fz_context*, T*)>
class Owned {
 public:
  Owned(fz_context* ctx, T* p) : ctx_(ctx), p_(p) {}
  ~Owned() {
    if (p_) Drop(ctx_, p_);
  }
  Owned(const Owned&) = delete;
  Owned& operator=(const Owned&) = delete;
  T* get() const { return p_; }

 private:
  fz_context* ctx_;
  T* p_;
};

using OwnedDocument = Owned<pdf_document, pdf_drop_document>;
inline void drop_pdf_page(fz_context* ctx, pdf_page* page) { fz_drop_page(ctx, &page->super); }
using OwnedPage = Owned<pdf_page, drop_pdf_page>;
using OwnedStext = Owned<fz_stext_page, fz_drop_stext_page>;
using OwnedBuffer = Owned<fz_buffer, fz_drop_buffer>;

// Opens a PDF held in memory (repairing a damaged cross-reference table as
// MuPDF does). `bytes` must outlive the document.
pdf_document* open_pdf_bytes(fz_context* ctx, std::string_view bytes);

// The document written whole: garbage-collected and renumbered, without an
// incremental section, new streams compressed.
std::string write_pdf_bytes(fz_context* ctx, pdf_document* doc);

// The structured text of a page: its content stream only, or everything
// drawn (annotations and form fields too), optional content hidden or not.
// Images are kept as blocks.
fz_stext_page* page_stext(fz_context* ctx, pdf_page* page, bool with_annotations);

// The bytes of a MuPDF buffer.
std::string buffer_bytes(fz_context* ctx, fz_buffer* buf);

}  // namespace veilwright
