#include "layout/layout.hpp"

#include "layout/layout_impl.hpp"

namespace lorekin {

template LayoutResult layout_with<FontSystem>(const FontSystem&, const Lorekin&,
                                              const LayoutOptions&, float, float, const LineCull*);

LayoutResult LayoutEngine::layout_at(const Lorekin& text, const LayoutOptions& options, float x,
                                     float y) const {
  return layout_with(*fonts_, text, options, x, y);
}

}  // namespace lorekin
