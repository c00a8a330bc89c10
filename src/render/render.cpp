#include "render/render.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include "base/base.hpp"
#include "text/utf8.hpp"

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

namespace {

// The general source-over, for a = (k * A) / 255 >= 1.
inline void blend(const std::uint32_t src_c[3], std::uint32_t a, std::uint8_t* dst) noexcept {
  using render_detail::div255;
  const std::uint32_t d = dst[3];
  const std::uint32_t i = 255 - a;
  const std::uint32_t out_a = a + div255(i * d);  // >= 1 because a is
  for (std::size_t c = 0; c < 3; ++c) {
    const std::uint32_t num = src_c[c] * a + div255(dst[c] * i * d);
    // Rounding the new alpha down can leave it below the weights it divides: a = 1 over
    // d = 1 gives out_a = 1 against a numerator up to 509. Clamp instead of wrapping.
    dst[c] = static_cast<std::uint8_t>(std::min(render_detail::div_small(num, out_a), 255u));
  }
  dst[3] = static_cast<std::uint8_t>(out_a);
}

// composite_pixel with the common cases first. Each shortcut is the general formula worked
// out for its inputs: a = 255 or d = 0 leave the source colour at alpha a; over d = 255 the
// alpha stays 255 and each channel is (s * a + t * (255 - a)) / 255.
inline void composite(Rgba src, const std::uint32_t src_c[3], std::uint32_t k,
                      std::uint8_t* dst) noexcept {
  using render_detail::div255;
  const std::uint32_t a = div255(k * src.a);
  if (a == 0) return;
  const std::uint32_t d = dst[3];
  if (a == 255 || d == 0) {
    dst[0] = src.r;
    dst[1] = src.g;
    dst[2] = src.b;
    dst[3] = static_cast<std::uint8_t>(a);
  } else if (d == 255) {
    const std::uint32_t i = 255 - a;
    for (std::size_t c = 0; c < 3; ++c) {
      dst[c] = static_cast<std::uint8_t>(div255(src_c[c] * a + dst[c] * i));
    }
  } else {
    blend(src_c, a, dst);
  }
}

bool contains(const PixelWindow& outer, const PixelWindow& inner) noexcept {
  return inner.left >= outer.left && inner.top >= outer.top &&
         std::uint64_t{inner.left} + inner.width <= std::uint64_t{outer.left} + outer.width &&
         std::uint64_t{inner.top} + inner.height <= std::uint64_t{outer.top} + outer.height;
}

// Where a glyph with pen (x, baseline y) lands in a width x height image.
struct Landing {
  float x, y;
  std::uint32_t width, height;
};

// The bitmap's top-left pixel in the image, and the part of the bitmap inside the image (in
// bitmap pixels; empty when none is). 64-bit arithmetic: a glyph near the ends of the 32-bit
// range must not wrap around into view.
struct Visible {
  std::int64_t gx = 0, gy = 0;
  PixelWindow window;
  bool empty() const noexcept { return window.width == 0 || window.height == 0; }
};

Visible visible_part(const GlyphMetrics& m, const Landing& at) noexcept {
  Visible v;
  if (m.width == 0 || m.height == 0) return v;
  v.gx = saturating_trunc(at.x + static_cast<float>(m.xmin));
  v.gy = saturating_trunc((at.y - static_cast<float>(m.height)) - static_cast<float>(m.ymin));
  const std::int64_t left = std::max<std::int64_t>(0, -v.gx);
  const std::int64_t top = std::max<std::int64_t>(0, -v.gy);
  const std::int64_t right = std::min<std::int64_t>(m.width, std::int64_t{at.width} - v.gx);
  const std::int64_t bottom = std::min<std::int64_t>(m.height, std::int64_t{at.height} - v.gy);
  if (left >= right || top >= bottom) return v;
  v.window = {static_cast<std::uint32_t>(left), static_cast<std::uint32_t>(top),
              static_cast<std::uint32_t>(right - left), static_cast<std::uint32_t>(bottom - top)};
  return v;
}

// The rasterizer's callback: the visible part of the glyph, from its metrics.
PixelWindow choose_visible(const GlyphMetrics& m, const void* landing) {
  return visible_part(m, *static_cast<const Landing*>(landing)).window;
}

// True when no glyph of `face` at `size` with this landing can touch the image, decided from
// the face's bounds without loading the glyph. Conservative: the bounds are rounded outward
// and padded by a pixel, which covers the truncation of the bitmap's position, and it only
// decides where float rounding of the position is far below a pixel.
bool cannot_touch(const Face& face, float size, const Landing& at) noexcept {
  constexpr float NEAR = 1048576.0f;  // 2^20: positions here round to 1/8 pixel or better
  if (!(std::fabs(at.x) < NEAR) || !(std::fabs(at.y) < NEAR) || !(size < NEAR)) return false;
  const Face::PixelBounds b = face.pixel_bounds(size);
  const double x = at.x, y = at.y;
  return x + b.left - 1.0 >= at.width || x + b.right + 1.0 <= 0.0 || y - b.top - 1.0 >= at.height ||
         y - b.bottom + 1.0 <= 0.0;
}

}  // namespace

void composite_pixel(Rgba src, std::uint8_t k, std::uint8_t* dst) noexcept {
  const std::uint32_t src_c[3] = {src.r, src.g, src.b};
  composite(src, src_c, k, dst);
}

SoftwareRenderer::BitmapKey SoftwareRenderer::key_of(const GlyphDraw& glyph) noexcept {
  return {glyph.ch, font_style_of(glyph.style), glyph.size};
}

RenderStatus SoftwareRenderer::render_glyph(const GlyphDraw& glyph) {
  const char32_t ch = glyph.ch;
  if (ch == U' ' || is_control(ch)) return RenderStatus::Ok;  // nothing to draw
  const BitmapKey key = key_of(glyph);
  const float size = glyph.size;
  const Rgba color = glyph.color;
  const Landing at{glyph.x, glyph.y, width_, height_};
  // The face loads even for a glyph that is not drawn, so a face that will not load fails
  // the same way wherever the text lands.
  const Face& face = fonts_->face(key.font_style);
  // Sizes that are not positive finite numbers draw nothing.
  if (!(size > 0.0f) || !std::isfinite(size)) return RenderStatus::Ok;
  if (cannot_touch(face, size, at)) return RenderStatus::Ok;

  const bool reuse = has_last_ && last_key_ == key;
  if (!reuse) {
    has_last_ = false;  // last_ is overwritten, and may be left half written by a throw
    fonts_->rasterize_for_drawing(face, face.glyph_index(ch), size, choose_visible, &at, last_);
    last_key_ = key;
    has_last_ = true;
  }
  const GlyphMetrics& m = last_.metrics;
  const Visible v = visible_part(m, at);
  if (v.empty()) return RenderStatus::Ok;
  const PixelWindow& want = v.window;
  if (!contains(last_.window, want)) {
    // The previous draw of this glyph kept another window of a large bitmap.
    has_last_ = false;
    fonts_->rasterize_for_drawing(face, face.glyph_index(ch), size, choose_visible, &at, last_);
    has_last_ = true;
  }
  const PixelWindow& win = last_.window;
  if (!contains(win, want) || last_.coverage.size() < std::size_t{win.width} * win.height) {
    return RenderStatus::Ok;  // the rasterizer drew nothing there
  }

  const std::uint32_t src_c[3] = {color.r, color.g, color.b};
  // Pixels the buffer holds whole; a pixel index below 2^64 - 2^32 never wraps.
  const std::uint64_t capacity = buffer_.size() / 4;
  const auto px0 = static_cast<std::uint64_t>(v.gx + want.left);
  for (std::uint32_t r = 0; r < want.height; ++r) {
    const auto py = static_cast<std::uint64_t>(v.gy + want.top + r);
    const std::uint64_t first = py * width_ + px0;  // both inside the image: no overflow
    if (first >= capacity) break;  // a buffer shorter than the image: later rows lie beyond
    const auto columns =
        static_cast<std::uint32_t>(std::min<std::uint64_t>(want.width, capacity - first));
    const std::uint8_t* k = last_.coverage.data() +
                            std::size_t{want.top - win.top + r} * win.width +
                            (want.left - win.left);
    std::uint8_t* p = buffer_.data() + first * 4;
    for (std::uint32_t c = 0; c < columns; ++c, p += 4) {
      if (k[c] != 0) composite(color, src_c, k[c], p);
    }
  }
  return RenderStatus::Ok;
}

void render_family(const FontSystem& fonts, FontFamily family, std::string_view text, float size,
                   std::span<std::uint8_t> buffer, std::uint32_t width, std::uint32_t height) {
  const Face& face = fonts.font_for_family(family);
  if (buffer.empty()) return;
  // Sizes that are not positive finite numbers draw nothing.
  if (!(size > 0.0f) || !std::isfinite(size)) return;
  const std::optional<LineMetrics>& lines = face.line_metrics();
  const float baseline = lines ? (size / face.units_per_em()) * lines->ascent : 0.8f * size;
  // Pixels the buffer holds whole; an index inside the image is below 2^64 - 2^32.
  const std::uint64_t capacity = buffer.size() / 4;
  RasterizedWindow part;  // reused from glyph to glyph
  float pen = 0.0f;
  for (const char32_t ch : utf8::CodePoints(text)) {
    if (is_control(ch)) continue;
    const Face::GlyphEntry entry = face.lookup(ch);
    const Landing at{pen, baseline, width, height};
    // The advance comes from the lookup page, the same product the glyph's metrics hold.
    pen +=
        ch == U' ' ? 0.4f * size : static_cast<float>(entry.advance) * (size / face.units_per_em());
    if (cannot_touch(face, size, at)) continue;
    fonts.rasterize_for_drawing(face, entry.glyph, size, choose_visible, &at, part);
    const Visible v = visible_part(part.metrics, at);
    const PixelWindow& want = v.window;
    const PixelWindow& win = part.window;
    // Anything but a window holding the visible part is a rasterizer that drew nothing there.
    if (v.empty() || !contains(win, want) ||
        part.coverage.size() < std::size_t{win.width} * win.height) {
      continue;
    }
    for (std::uint32_t r = 0; r < want.height; ++r) {
      const auto py = static_cast<std::uint64_t>(v.gy + want.top + r);
      const std::uint8_t* k = part.coverage.data() +
                              std::size_t{want.top - win.top + r} * win.width +
                              (want.left - win.left);
      for (std::uint32_t c = 0; c < want.width; ++c) {
        if (k[c] == 0) continue;
        const std::uint64_t at_px = py * width + static_cast<std::uint64_t>(v.gx + want.left + c);
        if (at_px >= capacity) continue;
        std::uint8_t* p = buffer.data() + at_px * 4;
        p[0] = p[1] = p[2] = 255;
        p[3] = k[c];
      }
    }
  }
}

LayoutResult TextRenderContext::layout_at(const Lorekin& text, const LayoutOptions& options,
                                          float x, float y) const {
  return LayoutEngine(*fonts_).layout_at(text, options, x, y);
}

RenderStatus TextRenderContext::render(TextRenderer& renderer, const Lorekin& text,
                                       const LayoutOptions& options, float x, float y) const {
  const LayoutResult layout = layout_at(text, options, x, y);
  for (const PositionedGlyph& g : layout.glyphs) {
    // Uncoloured text is white; a shadow copy is its colour's shadow.
    const TextColor text_color = g.style->color.value_or(TextColor(NamedColor::White));
    const Rgb rgb = g.is_shadow ? text_color.shadow_rgb() : text_color.rgb();
    const GlyphDraw draw{g.ch, *g.style, {rgb.r, rgb.g, rgb.b, 255}, g.x, g.y, g.size, g.is_shadow};
    if (renderer.render_glyph(draw) == RenderStatus::Failed) return RenderStatus::Failed;
  }
  return RenderStatus::Ok;
}

}  // namespace lorekin
