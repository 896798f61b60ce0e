#include "handlers/pdf/objects_sweep.h"

#include <string>

#include "core/utf8.h"
#include "handlers/pdf/marked_content.h"

namespace veilwright {

namespace {

// Direct objects nest without cycles (only references can loop, and the walk
// does not follow them), but a crafted file may nest deeply.
constexpr int kMaxDepth = 64;

class Sweep {
 public:
  // `marked_only`: the texts of marked content alone; otherwise everything
  // else, and the texts of marked content too when only counting.
  Sweep(fz_context* ctx, pdf_document* doc, const RuleEngine& engine, bool clean, bool marked_only)
      : ctx_(ctx), doc_(doc), engine_(engine), clean_(clean), marked_only_(marked_only) {}

  SweepCounts run() {
    pdf_obj* trailer = guarded(ctx_, [&] { return pdf_trailer(ctx_, doc_); });
    encrypt_num_ = guarded(
        ctx_, [&] { return pdf_to_num(ctx_, pdf_dict_get(ctx_, trailer, PDF_NAME(Encrypt))); });
    if (clean_ && !marked_only_) remove_name_trees(trailer);
    if (!marked_only_) walk(trailer, 0);
    const int count = guarded(ctx_, [&] { return pdf_xref_len(ctx_, doc_); });
    for (int num = 1; num < count; ++num) {
      if (num == encrypt_num_) continue;
      struct Ref {
        fz_context* ctx;
        pdf_obj* ref;
        ~Ref() { pdf_drop_obj(ctx, ref); }
      } ref{ctx_, guarded(ctx_, [&] { return pdf_new_indirect(ctx_, doc_, num, 0); })};
      pdf_obj* obj = nullptr;
      try {
        obj = guarded(ctx_, [&] { return pdf_resolve_indirect(ctx_, ref.ref); });
      } catch (const MupdfError& e) {
        if (e.out_of_memory()) throw;
        continue;  // a broken entry holds nothing that a reader would show
      }
      if (!obj) continue;
      const bool stream = guarded(ctx_, [&] { return pdf_is_stream(ctx_, ref.ref); });
      if (stream && (marked_only_ || !clean_)) check_marked_content(ref.ref);
      if (marked_only_) continue;
      if (stream) check_metadata(ref.ref, num);
      walk(obj, 0);
    }
    return counts_;
  }

 private:
  // The document-wide lists of embedded files and scripts go as a whole.
  void remove_name_trees(pdf_obj* trailer) {
    pdf_obj* names = guarded(ctx_, [&] {
      return pdf_dict_get(ctx_, pdf_dict_get(ctx_, trailer, PDF_NAME(Root)), PDF_NAME(Names));
    });
    if (!names) return;
    // The scripts themselves are counted where the walk meets them.
    guarded(ctx_, [&] { pdf_dict_del(ctx_, names, PDF_NAME(JavaScript)); });
    guarded(ctx_, [&] { pdf_dict_del(ctx_, names, PDF_NAME(EmbeddedFiles)); });
  }

  void walk(pdf_obj* obj, int depth) {
    if (depth > kMaxDepth) return;
    if (guarded(ctx_, [&] { return pdf_is_dict(ctx_, obj); }))
      walk_dict(obj, depth);
    else if (guarded(ctx_, [&] { return pdf_is_array(ctx_, obj); }))
      walk_array(obj, depth);
  }

  static bool is_not_text(pdf_obj* key) {
    // Dates, the file identifier and signature bytes are not texts a person
    // wrote; their digits would read as ID-like numbers.
    return key == PDF_NAME(CreationDate) || key == PDF_NAME(ModDate) || key == PDF_NAME(M) ||
           key == PDF_NAME(ID) || key == PDF_NAME(ByteRange);
  }

  void walk_dict(pdf_obj* dict, int depth) {
    if (clean_) remove_active_content(dict);
    const bool signature = guarded(ctx_, [&] {
      return pdf_name_eq(ctx_, pdf_dict_get(ctx_, dict, PDF_NAME(Type)), PDF_NAME(Sig));
    });
    const int n = guarded(ctx_, [&] { return pdf_dict_len(ctx_, dict); });
    for (int i = 0; i < n; ++i) {
      pdf_obj* key = guarded(ctx_, [&] { return pdf_dict_get_key(ctx_, dict, i); });
      pdf_obj* val = guarded(ctx_, [&] { return pdf_dict_get_val(ctx_, dict, i); });
      if (!val || guarded(ctx_, [&] { return pdf_is_indirect(ctx_, val); })) continue;
      if (is_not_text(key) || (signature && key == PDF_NAME(Contents))) continue;
      if (guarded(ctx_, [&] { return pdf_is_string(ctx_, val); })) {
        pdf_obj* replacement = check_string(val);
        if (replacement) guarded(ctx_, [&] { pdf_dict_put_drop(ctx_, dict, key, replacement); });
      } else {
        walk(val, depth + 1);
      }
    }
  }

  void walk_array(pdf_obj* array, int depth) {
    const int n = guarded(ctx_, [&] { return pdf_array_len(ctx_, array); });
    for (int i = 0; i < n; ++i) {
      pdf_obj* val = guarded(ctx_, [&] { return pdf_array_get(ctx_, array, i); });
      if (!val || guarded(ctx_, [&] { return pdf_is_indirect(ctx_, val); })) continue;
      if (guarded(ctx_, [&] { return pdf_is_string(ctx_, val); })) {
        pdf_obj* replacement = check_string(val);
        if (replacement) guarded(ctx_, [&] { pdf_array_put_drop(ctx_, array, i, replacement); });
      } else {
        walk(val, depth + 1);
      }
    }
  }

  // An embedded file's bytes (the /EF entry of its file dictionary) and a script
  // (an action's /JS) are dropped; what refers to them stays valid.
  void remove_active_content(pdf_obj* dict) {
    if (guarded(ctx_, [&] { return pdf_dict_get(ctx_, dict, PDF_NAME(EF)); })) {
      guarded(ctx_, [&] { pdf_dict_del(ctx_, dict, PDF_NAME(EF)); });
      ++counts_.embedded_files;
    }
    if (guarded(ctx_, [&] { return pdf_dict_get(ctx_, dict, PDF_NAME(JS)); })) {
      guarded(ctx_, [&] { pdf_dict_del(ctx_, dict, PDF_NAME(JS)); });
      ++counts_.javascript;
    }
  }

  static std::string valid_text(const std::string& raw) {
    return is_valid_utf8(raw) ? raw : sanitize_utf8(raw);
  }

  // Null, or (clean mode) the new string object for a string holding items.
  pdf_obj* check_string(pdf_obj* str) {
    const std::string text =
        valid_text(guarded(ctx_, [&] { return pdf_to_text_string(ctx_, str); }));
    if (text.empty()) return nullptr;
    auto detections = engine_.detect(text);
    if (detections.empty()) return nullptr;
    auto [redacted, findings] = engine_.apply_redaction(text, detections);
    counts_.items += static_cast<std::int64_t>(findings.size());
    if (!clean_) return nullptr;
    ++counts_.strings_redacted;
    const char* c = redacted.c_str();
    return guarded(ctx_, [&] { return pdf_new_text_string(ctx_, c); });
  }

  // XMP metadata is XML whose values may be split, escaped or encoded; it is
  // not rewritten but removed (the catalog's) or emptied when it holds items.
  void check_metadata(pdf_obj* stream, int num) {
    const bool is_metadata = guarded(ctx_, [&] {
      return pdf_name_eq(ctx_, pdf_dict_get(ctx_, stream, PDF_NAME(Type)), PDF_NAME(Metadata));
    });
    if (!is_metadata) return;
    std::string xml;
    {
      OwnedBuffer buf(ctx_, guarded(ctx_, [&] { return pdf_load_stream(ctx_, stream); }));
      xml = buffer_bytes(ctx_, buf.get());
    }
    const std::string text = valid_text(xml);
    const std::int64_t found = distinct_items(engine_, text, engine_.detect(text));
    if (found == 0) return;
    counts_.items += found;
    if (!clean_) return;
    ++counts_.metadata_removed;
    guarded(ctx_, [&] {
      pdf_obj* root = pdf_dict_get(ctx_, pdf_trailer(ctx_, doc_), PDF_NAME(Root));
      if (pdf_to_num(ctx_, pdf_dict_get(ctx_, root, PDF_NAME(Metadata))) == num)
        pdf_dict_del(ctx_, root, PDF_NAME(Metadata));
    });
    OwnedBuffer empty(ctx_, guarded(ctx_, [&] { return fz_new_buffer(ctx_, 1); }));
    guarded(ctx_, [&] { pdf_update_stream(ctx_, doc_, stream, empty.get(), 0); });
  }

  // Content streams (of pages, forms, patterns, glyphs and appearances),
  // not images, fonts, colour profiles, functions or shadings.
  bool draws_content(pdf_obj* stream) {
    return guarded(ctx_, [&] {
             pdf_obj* type = pdf_dict_get(ctx_, stream, PDF_NAME(Type));
             pdf_obj* subtype = pdf_dict_get(ctx_, stream, PDF_NAME(Subtype));
             if (subtype && !pdf_name_eq(ctx_, subtype, PDF_NAME(Form))) return 0;
             if (type && !pdf_name_eq(ctx_, type, PDF_NAME(XObject)) &&
                 !pdf_name_eq(ctx_, type, PDF_NAME(Pattern)))
               return 0;
             for (pdf_obj* key : {PDF_NAME(Length1), PDF_NAME(Length2), PDF_NAME(Length3),
                                  PDF_NAME(N), PDF_NAME(FunctionType), PDF_NAME(ShadingType)})
               if (pdf_dict_get(ctx_, stream, key)) return 0;
             return 1;
           }) != 0;
  }

  // The texts of marked content written in place in a content stream are
  // page text that no object holds: each holding an item is replaced by its
  // redacted form (clean) or counted.
  void check_marked_content(pdf_obj* stream) {
    if (!draws_content(stream)) return;
    std::string data;
    try {
      OwnedBuffer buf(ctx_, guarded(ctx_, [&] { return pdf_load_stream(ctx_, stream); }));
      data = buffer_bytes(ctx_, buf.get());
    } catch (const MupdfError& e) {
      if (e.out_of_memory()) throw;
      return;  // a stream that cannot be decoded draws nothing
    }
    if (data.find("BDC") == std::string::npos && data.find("DP") == std::string::npos) return;
    std::string out;
    std::size_t copied = 0;
    for (const MarkedText& t : find_marked_texts(data)) {
      const char* bytes = t.bytes.data();
      const std::size_t size = t.bytes.size();
      struct Drop {
        fz_context* ctx;
        pdf_obj* obj;
        ~Drop() { pdf_drop_obj(ctx, obj); }
      } str{ctx_, guarded(ctx_, [&] { return pdf_new_string(ctx_, bytes, size); })};
      Drop replacement{ctx_, check_string(str.obj)};
      if (!replacement.obj) continue;
      const char* r = guarded(ctx_, [&] { return pdf_to_str_buf(ctx_, replacement.obj); });
      const std::size_t r_size =
          guarded(ctx_, [&] { return pdf_to_str_len(ctx_, replacement.obj); });
      out.append(data, copied, t.start - copied);
      out += hex_string_token(std::string_view(r, r_size));
      copied = t.end;
    }
    if (!clean_ || copied == 0) return;
    out.append(data, copied, std::string::npos);
    const auto* text = reinterpret_cast<const unsigned char*>(out.data());
    const std::size_t text_size = out.size();
    OwnedBuffer buf(
        ctx_, guarded(ctx_, [&] { return fz_new_buffer_from_copied_data(ctx_, text, text_size); }));
    guarded(ctx_, [&] { pdf_update_stream(ctx_, doc_, stream, buf.get(), 0); });
  }

  fz_context* ctx_;
  pdf_document* doc_;
  const RuleEngine& engine_;
  const bool clean_;
  const bool marked_only_;
  int encrypt_num_ = 0;
  SweepCounts counts_;
};

}  // namespace

std::int64_t distinct_items(const RuleEngine& engine, const std::string& text,
                            const std::vector<Detection>& detections) {
  if (detections.empty()) return 0;
  return static_cast<std::int64_t>(engine.apply_redaction(text, detections).second.size());
}

SweepCounts sweep_objects(fz_context* ctx, pdf_document* doc, const RuleEngine& engine,
                          bool clean) {
  return Sweep(ctx, doc, engine, clean, false).run();
}

std::int64_t clean_marked_content(fz_context* ctx, pdf_document* doc, const RuleEngine& engine) {
  return Sweep(ctx, doc, engine, true, true).run().items;
}

}  // namespace veilwright
