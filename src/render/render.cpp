#include "render/render.hpp"

#include <algorithm>
#include <array>

namespace lorekin {
namespace render_detail {
namespace {

// ceil(2^32 / q): with n < 2^17 the rounding error of n * R[q] stays below 2^32 / q, so the
// product's top bits are exactly floor(n / q).
constexpr std::array<std::uint64_t, 256> make_reciprocals() {
  std::array<std::uint64_t, 256> r{};
  for (std::uint64_t q = 1; q < 256; ++q) r[q] = ((std::uint64_t{1} << 32) + q - 1) / q;
  return r;
}
constexpr std::array<std::uint64_t, 256> RECIPROCALS = make_reciprocals();

}  // namespace

std::uint32_t div_small(std::uint32_t n, std::uint32_t q) noexcept {
  return static_cast<std::uint32_t>((n * RECIPROCALS[q]) >> 32);
}

}  // namespace render_detail

void composite_pixel(Rgba src, std::uint8_t k, std::uint8_t* dst) noexcept {
  using render_detail::div255;
  const std::uint32_t a = div255(std::uint32_t{k} * src.a);
  if (a == 0) return;
  const std::uint32_t d = dst[3];
  const std::uint32_t i = 255 - a;
  const std::uint32_t out_a = a + div255(i * d);  // >= 1 because a is
  const std::uint32_t src_c[3] = {src.r, src.g, src.b};
  for (std::size_t c = 0; c < 3; ++c) {
    const std::uint32_t num = src_c[c] * a + div255(dst[c] * i * d);
    // Rounding the new alpha down can leave it below the weights it divides: a = 1 over
    // d = 1 gives out_a = 1 against a numerator up to 509. Clamp instead of wrapping.
    dst[c] = static_cast<std::uint8_t>(std::min(render_detail::div_small(num, out_a), 255u));
  }
  dst[3] = static_cast<std::uint8_t>(out_a);
}

RenderStatus SoftwareRenderer::render_glyph(char32_t ch, Rgba color, FontStyle font_style,
                                            float x, float y, float size) {
  if (ch <= 0x20 || (ch >= 0x7F && ch <= 0x9F)) return RenderStatus::Ok;
  const GlyphMetrics m = fonts_->glyph_metrics(ch, font_style, size);
  if (m.width == 0 || m.height == 0) return RenderStatus::Ok;
  const std::int32_t gx = saturating_trunc(x + static_cast<float>(m.xmin));
  const std::int32_t gy =
      saturating_trunc((y - static_cast<float>(m.height)) - static_cast<float>(m.ymin));

  // The part of the bitmap that lands inside the image, in bitmap pixels. 64-bit arithmetic:
  // a glyph near the ends of the 32-bit range must not wrap around into view.
  const std::int64_t left = std::max<std::int64_t>(0, -std::int64_t{gx});
  const std::int64_t top = std::max<std::int64_t>(0, -std::int64_t{gy});
  const std::int64_t right = std::min<std::int64_t>(m.width, std::int64_t{width_} - gx);
  const std::int64_t bottom = std::min<std::int64_t>(m.height, std::int64_t{height_} - gy);
  if (left >= right || top >= bottom) return RenderStatus::Ok;

  // Only the visible window is rasterized, so a huge size costs no more than the image.
  const PixelWindow want{static_cast<std::uint32_t>(left), static_cast<std::uint32_t>(top),
                         static_cast<std::uint32_t>(right - left),
                         static_cast<std::uint32_t>(bottom - top)};
  const RasterizedWindow part = fonts_->rasterize_window(ch, font_style, size, want);
  const PixelWindow& win = part.window;
  for (std::uint32_t r = 0; r < win.height; ++r) {
    const std::int64_t py = std::int64_t{gy} + win.top + r;
    for (std::uint32_t c = 0; c < win.width; ++c) {
      const std::uint8_t k = part.coverage[std::size_t{r} * win.width + c];
      if (k == 0) continue;
      const std::int64_t px = std::int64_t{gx} + win.left + c;
      const auto at = static_cast<std::uint64_t>((py * width_ + px) * 4);
      if (at + 3 >= buffer_.size()) continue;  // a buffer shorter than the image
      composite_pixel(color, k, buffer_.data() + at);
    }
  }
  return RenderStatus::Ok;
}

LayoutResult TextRenderContext::layout_at(const Lorekin& text, const LayoutOptions& options,
                                          float x, float y) const {
  return LayoutEngine(*fonts_).layout_at(text, options, x, y);
}

RenderStatus TextRenderContext::render(TextRenderer& renderer, const Lorekin& text,
                                       const LayoutOptions& options, float x, float y) const {
  const LayoutResult layout = layout_at(text, options, x, y);
  for (const PositionedGlyph& g : layout.glyphs) {
    const Rgb rgb = g.is_shadow ? g.color.shadow_rgb() : g.color.rgb();
    const Rgba color{rgb.r, rgb.g, rgb.b, 255};
    if (renderer.render_glyph(g.ch, color, g.font_style, g.x, g.y, g.size) ==
        RenderStatus::Failed) {
      return RenderStatus::Failed;
    }
  }
  return RenderStatus::Ok;
}

}  // namespace lorekin
