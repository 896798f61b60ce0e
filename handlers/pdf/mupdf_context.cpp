#include "handlers/pdf/mupdf_context.h"

#include <cstdlib>
#include <cstring>

namespace veilwright {

namespace {

// Each block carries its size in front, so that frees and reallocations can
// give their bytes back to the budget. 16 bytes keep the block aligned.
constexpr std::size_t kHeader = 16;

void* budget_malloc(void* user, std::size_t size) {
  auto* b = static_cast<MemoryBudget*>(user);
  if (size > b->limit - b->used || size > b->limit) return nullptr;  // MuPDF throws then
  auto* block = static_cast<unsigned char*>(std::malloc(size + kHeader));
  if (!block) return nullptr;
  std::memcpy(block, &size, sizeof size);
  b->used += size;
  if (b->used > b->peak) b->peak = b->used;
  return block + kHeader;
}

void budget_free(void* user, void* ptr) {
  if (!ptr) return;
  auto* b = static_cast<MemoryBudget*>(user);
  unsigned char* block = static_cast<unsigned char*>(ptr) - kHeader;
  std::size_t size = 0;
  std::memcpy(&size, block, sizeof size);
  b->used -= size;
  std::free(block);
}

void* budget_realloc(void* user, void* ptr, std::size_t size) {
  if (!ptr) return budget_malloc(user, size);
  auto* b = static_cast<MemoryBudget*>(user);
  unsigned char* block = static_cast<unsigned char*>(ptr) - kHeader;
  std::size_t old = 0;
  std::memcpy(&old, block, sizeof old);
  if (size > old && (size - old > b->limit - b->used || size > b->limit)) return nullptr;
  auto* grown = static_cast<unsigned char*>(std::realloc(block, size + kHeader));
  if (!grown) return nullptr;
  std::memcpy(grown, &size, sizeof size);
  b->used = b->used - old + size;
  if (b->used > b->peak) b->peak = b->used;
  return grown + kHeader;
}

// MuPDF's diagnostics name offsets and operators of the file: of no use to
// the user, and they must not reach the terminal.
void drop_message(void*, const char*) {}

pdf_document* open_stream(fz_context* ctx, const unsigned char* data, std::size_t size) {
  fz_stream* stm = fz_open_memory(ctx, data, size);
  pdf_document* doc = nullptr;
  fz_try(ctx) { doc = pdf_open_document_with_stream(ctx, stm); }
  fz_always(ctx) { fz_drop_stream(ctx, stm); }
  fz_catch(ctx) { fz_rethrow(ctx); }
  return doc;
}

fz_buffer* write_to_buffer(fz_context* ctx, pdf_document* doc) {
  pdf_write_options opts = pdf_default_write_options;
  opts.do_incremental = 0;
  // 2: drop unreachable objects and renumber the rest, so nothing that the
  // redaction cut loose survives in the file.
  opts.do_garbage = 2;
  opts.do_compress = 1;
  opts.do_compress_images = 1;
  opts.do_compress_fonts = 1;
  fz_buffer* buf = fz_new_buffer(ctx, 64 * 1024);
  fz_output* out = nullptr;
  fz_var(out);
  fz_try(ctx) {
    out = fz_new_output_with_buffer(ctx, buf);
    pdf_write_document(ctx, doc, out, &opts);
    fz_close_output(ctx, out);
  }
  fz_always(ctx) { fz_drop_output(ctx, out); }
  fz_catch(ctx) {
    fz_drop_buffer(ctx, buf);
    fz_rethrow(ctx);
  }
  return buf;
}

fz_stext_page* run_to_stext(fz_context* ctx, pdf_page* page, int with_annotations) {
  fz_stext_options opts;
  std::memset(&opts, 0, sizeof opts);
  opts.flags = FZ_STEXT_PRESERVE_IMAGES;
  fz_stext_page* text = fz_new_stext_page(ctx, pdf_bound_page(ctx, page));
  fz_device* dev = nullptr;
  fz_var(dev);
  fz_try(ctx) {
    dev = fz_new_stext_device(ctx, text, &opts);
    // No usage: content in optional content that a viewer hides (a layer
    // switched off, a membership or visibility expression that comes out
    // off) is drawn too; it is in the file and other readers show it.
    if (with_annotations)
      pdf_run_page_with_usage(ctx, page, dev, fz_identity, nullptr, nullptr);
    else
      pdf_run_page_contents_with_usage(ctx, page, dev, fz_identity, nullptr, nullptr);
    fz_close_device(ctx, dev);
  }
  fz_always(ctx) { fz_drop_device(ctx, dev); }
  fz_catch(ctx) {
    fz_drop_stext_page(ctx, text);
    fz_rethrow(ctx);
  }
  return text;
}

}  // namespace

MupdfContext::MupdfContext(std::size_t budget_bytes) {
  budget_.limit = budget_bytes;
  fz_alloc_context alloc{&budget_, budget_malloc, budget_realloc, budget_free};
  // The resource store (decoded images, fonts) shares the budget; keep it to
  // a quarter so that the document itself has room.
  ctx_ = fz_new_context(&alloc, nullptr, budget_bytes / 4);
  if (!ctx_) throw MupdfError("无法创建 PDF 处理环境（内存不足）", true);
  fz_set_warning_callback(ctx_, drop_message, nullptr);
  fz_set_error_callback(ctx_, drop_message, nullptr);
}

MupdfContext::~MupdfContext() { fz_drop_context(ctx_); }

bool try_mupdf(fz_context* ctx, void (*fn)(void*), void* arg) {
  volatile bool ok = false;
  fz_try(ctx) {
    fn(arg);
    ok = true;
  }
  fz_catch(ctx) {}
  return ok;
}

void throw_caught(fz_context* ctx) {
  const bool oom = fz_caught(ctx) == FZ_ERROR_MEMORY;
  std::string message = fz_caught_message(ctx);
  if (oom) message = "内存用量超出上限（" + message + "）";
  throw MupdfError(message, oom);
}

pdf_document* open_pdf_bytes(fz_context* ctx, std::string_view bytes) {
  const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t size = bytes.size();
  return guarded(ctx, [&] { return open_stream(ctx, data, size); });
}

std::string write_pdf_bytes(fz_context* ctx, pdf_document* doc) {
  OwnedBuffer buf(ctx, guarded(ctx, [&] { return write_to_buffer(ctx, doc); }));
  return buffer_bytes(ctx, buf.get());
}

fz_stext_page* page_stext(fz_context* ctx, pdf_page* page, bool with_annotations) {
  const int annots = with_annotations ? 1 : 0;
  return guarded(ctx, [&] { return run_to_stext(ctx, page, annots); });
}

std::string buffer_bytes(fz_context* ctx, fz_buffer* buf) {
  unsigned char* data = nullptr;
  const std::size_t size = fz_buffer_storage(ctx, buf, &data);
  return std::string(reinterpret_cast<const char*>(data), size);
}

}  // namespace veilwright
