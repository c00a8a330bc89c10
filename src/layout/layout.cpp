#include "layout/layout.hpp"

#include <cmath>

#include "layout/layout_impl.hpp"

namespace lorekin {

template LayoutResult layout_with<FontSystem>(const FontSystem&, const Lorekin&,
                                              const LayoutOptions&, float, float, const LineCull*);

LayoutResult LayoutEngine::layout_at(const Lorekin& text, const LayoutOptions& options, float x,
                                     float y) const {
  return layout_with(*fonts_, text, options, x, y);
}

void recycle(LayoutResult&& done) noexcept {
  if (layout_detail::Scratch* lists = layout_detail::ScratchLoan::idle_lists()) {
    layout_detail::ScratchLoan::trim(done.glyphs);
    lists->placed = std::move(done.glyphs);
  }
}

namespace {

// ceil into 32 bits, saturating; NaN and negatives give 0.
std::uint32_t whole_pixels(float v) noexcept {
  if (!(v > 0.0f)) return 0;
  const float up = std::ceil(v);
  if (up >= 4294967296.0f) return UINT32_MAX;
  return static_cast<std::uint32_t>(up);
}

}  // namespace

BlockSize block_size(const LayoutResult& layout, const LayoutOptions& options) noexcept {
  const float shadow = options.shadow ? layout_detail::SHADOW_OFFSET * options.size : 0.0f;
  return {whole_pixels(layout.width + shadow), whole_pixels(layout.height + shadow)};
}

BlockSize LayoutEngine::size_of(const Lorekin& text, const LayoutOptions& options) const {
  return block_size(layout_with(*fonts_, text, options, 0.0f, 0.0f), options);
}

}  // namespace lorekin
