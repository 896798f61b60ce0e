/*
 * Rebuilds a page tree as one flat node. Collector walks the tree from the catalog's /Pages, depth
 * first and in /Kids order, carrying each node's inheritable values down to its leaves. It visits
 * each indirect node once by its object number, so cycles and shared subtrees end there.
 * rebuild_page_tree then makes one new /Pages node and gives each leaf the inherited values it
 * lacks. It points each leaf's /Parent at the new node and lists the leaves in the order found.
 */
#include "handlers/pdf/page_tree.h"

#include <array>
#include <set>
#include <vector>

namespace veilwright {

namespace {

// A tree deeper than this is damaged beyond what a page can inherit through.
constexpr int kMaxDepth = 64;

// The keys a page inherits from its ancestors.
std::array<pdf_obj*, 4> inheritable_keys() {
  return {PDF_NAME(Resources), PDF_NAME(MediaBox), PDF_NAME(CropBox), PDF_NAME(Rotate)};
}

struct Leaf {
  pdf_obj* page;                   // an indirect reference
  std::array<pdf_obj*, 4> values;  // inherited values, in the order of the keys; null: none
};

class Collector {
 public:
  explicit Collector(fz_context* ctx) : ctx_(ctx) {}

  void visit(pdf_obj* node, std::array<pdf_obj*, 4> inherited, int depth) {
    // A deeper node is skipped silently, with its whole subtree.
    if (depth > kMaxDepth) return;
    const int num = guarded(ctx_, [&] { return pdf_to_num(ctx_, node); });
    if (num <= 0 || !seen_.insert(num).second) return;  // direct, or met before: a cycle
    if (!guarded(ctx_, [&] { return pdf_is_dict(ctx_, node); })) return;
    const auto keys = inheritable_keys();
    for (std::size_t k = 0; k < keys.size(); ++k) {
      pdf_obj* own = guarded(ctx_, [&] { return pdf_dict_get(ctx_, node, keys[k]); });
      // A node's own value overrides what it inherited; `inherited` is a copy, so siblings keep
      // their parent's values.
      if (own) inherited[k] = own;
    }
    pdf_obj* kids = guarded(ctx_, [&] { return pdf_dict_get(ctx_, node, PDF_NAME(Kids)); });
    pdf_obj* type = guarded(ctx_, [&] { return pdf_dict_get(ctx_, node, PDF_NAME(Type)); });
    const bool page = guarded(ctx_, [&] { return pdf_name_eq(ctx_, type, PDF_NAME(Page)); });
    const bool inner = guarded(ctx_, [&] { return pdf_name_eq(ctx_, type, PDF_NAME(Pages)); });
    // A node without children is a page unless it says it is an inner node.
    if (page || !guarded(ctx_, [&] { return pdf_is_array(ctx_, kids); })) {
      // Depth 0 is the catalog's /Pages itself, never a page; a node typed /Pages with no /Kids
      // array holds no page and is dropped.
      if (depth > 0 && !inner) leaves_.push_back({node, inherited});
      return;
    }
    const int n = guarded(ctx_, [&] { return pdf_array_len(ctx_, kids); });
    for (int i = 0; i < n; ++i)
      visit(guarded(ctx_, [&] { return pdf_array_get(ctx_, kids, i); }), inherited, depth + 1);
  }

  const std::vector<Leaf>& leaves() const { return leaves_; }

 private:
  fz_context* ctx_;
  std::set<int> seen_;
  std::vector<Leaf> leaves_;
};

}  // namespace

int rebuild_page_tree(fz_context* ctx, pdf_document* doc) {
  pdf_obj* root =
      guarded(ctx, [&] { return pdf_dict_get(ctx, pdf_trailer(ctx, doc), PDF_NAME(Root)); });
  pdf_obj* pages = guarded(ctx, [&] { return pdf_dict_get(ctx, root, PDF_NAME(Pages)); });
  Collector collector(ctx);
  collector.visit(pages, {}, 0);
  const std::vector<Leaf>& leaves = collector.leaves();
  // No page found: the catalog still points at the old tree.
  if (leaves.empty()) return 0;

  const int count = static_cast<int>(leaves.size());
  pdf_obj* node = guarded(ctx, [&] {
    pdf_obj* dict = pdf_new_dict(ctx, doc, 3);
    pdf_obj* ref = nullptr;
    fz_try(ctx) {
      pdf_dict_put(ctx, dict, PDF_NAME(Type), PDF_NAME(Pages));
      pdf_dict_put_int(ctx, dict, PDF_NAME(Count), count);
      pdf_dict_put_array(ctx, dict, PDF_NAME(Kids), count);
      // pdf_add_object returns a reference the caller owns, while the direct dictionary is dropped
      // in every case; `keep` releases the reference when the function returns.
      ref = pdf_add_object(ctx, doc, dict);
    }
    fz_always(ctx) { pdf_drop_obj(ctx, dict); }
    fz_catch(ctx) { fz_rethrow(ctx); }
    return ref;
  });
  struct Drop {
    fz_context* ctx;
    pdf_obj* obj;
    ~Drop() { pdf_drop_obj(ctx, obj); }
  } keep{ctx, node};
  pdf_obj* kids = guarded(ctx, [&] { return pdf_dict_get(ctx, node, PDF_NAME(Kids)); });
  const auto keys = inheritable_keys();
  for (const Leaf& leaf : leaves) {
    // Copies of the inherited values: the old nodes may still hold them.
    for (std::size_t k = 0; k < keys.size(); ++k) {
      pdf_obj* value = leaf.values[k];
      // Only keys the page does not hold itself are filled in, so its own values win, as they did
      // in the old tree.
      if (!value || guarded(ctx, [&] { return pdf_dict_get(ctx, leaf.page, keys[k]); })) continue;
      guarded(ctx,
              [&] { pdf_dict_put_drop(ctx, leaf.page, keys[k], pdf_deep_copy_obj(ctx, value)); });
    }
    guarded(ctx, [&] {
      // The new /Parent cuts the page's link to its old ancestors, through which a cycle could
      // run.
      pdf_dict_put(ctx, leaf.page, PDF_NAME(Parent), node);
      pdf_array_push(ctx, kids, leaf.page);
    });
  }
  // From here the catalog reaches only the new node.
  guarded(ctx, [&] { pdf_dict_put(ctx, root, PDF_NAME(Pages), node); });
  return count;
}

}  // namespace veilwright
