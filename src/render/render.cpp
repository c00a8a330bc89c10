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

// Rasterizing the whole bitmap of a glyph this small costs about as much as a window of it,
// and lets the next draw of the same glyph (its shadow's partner) reuse it wherever it lands.
constexpr std::uint64_t WHOLE_GLYPH_PIXELS = 64 * 64;

bool contains(const PixelWindow& outer, const PixelWindow& inner) noexcept {
  return inner.left >= outer.left && inner.top >= outer.top &&
         std::uint64_t{inner.left} + inner.width <= std::uint64_t{outer.left} + outer.width &&
         std::uint64_t{inner.top} + inner.height <= std::uint64_t{outer.top} + outer.height;
}

}  // namespace

void composite_pixel(Rgba src, std::uint8_t k, std::uint8_t* dst) noexcept {
  const std::uint32_t src_c[3] = {src.r, src.g, src.b};
  composite(src, src_c, k, dst);
}

SoftwareRenderer::BitmapKey SoftwareRenderer::key_of(const GlyphDraw& glyph) noexcept {
  return {glyph.ch, font_family_of(glyph.style), font_style_of(glyph.style), glyph.size};
}

GlyphMetrics SoftwareRenderer::metrics_of(const BitmapKey& key) const {
  if (key.family != FontFamily::Minecraft) {
    return fonts_->glyph_metrics_family(key.ch, key.family, key.size);
  }
  return fonts_->glyph_metrics(key.ch, key.font_style, key.size);
}

RasterizedWindow SoftwareRenderer::rasterize(const BitmapKey& key, PixelWindow window) const {
  if (key.family != FontFamily::Minecraft) {
    return fonts_->rasterize_window_family(key.ch, key.family, key.size, window);
  }
  return fonts_->rasterize_window(key.ch, key.font_style, key.size, window);
}

RenderStatus SoftwareRenderer::render_rect(const RectDraw& rect) {
  // Pixel edges nearest the rectangle's edges; a line thinner than a pixel still shows.
  auto edge = [](float v) { return saturating_trunc(std::floor(v + 0.5f)); };
  std::int64_t left = edge(rect.left), right = edge(rect.right);
  std::int64_t top = edge(rect.top), bottom = edge(rect.bottom);
  if (!(rect.left < rect.right) || !(rect.top < rect.bottom)) return RenderStatus::Ok;
  right = std::max(right, left + 1);
  bottom = std::max(bottom, top + 1);
  left = std::max<std::int64_t>(left, 0);
  top = std::max<std::int64_t>(top, 0);
  right = std::min<std::int64_t>(right, width_);
  bottom = std::min<std::int64_t>(bottom, height_);
  const std::uint32_t src_c[3] = {rect.color.r, rect.color.g, rect.color.b};
  const std::uint64_t capacity = buffer_.size() / 4;
  for (std::int64_t y = top; y < bottom; ++y) {
    for (std::int64_t x = left; x < right; ++x) {
      const std::uint64_t at =
          static_cast<std::uint64_t>(y) * width_ + static_cast<std::uint64_t>(x);
      if (at >= capacity) return RenderStatus::Ok;
      composite(rect.color, src_c, 255, buffer_.data() + at * 4);
    }
  }
  return RenderStatus::Ok;
}

RenderStatus SoftwareRenderer::render_glyph(const GlyphDraw& glyph) {
  const char32_t ch = glyph.ch;
  if (ch == U' ' || is_control(ch)) return RenderStatus::Ok;  // nothing to draw
  const BitmapKey key = key_of(glyph);
  const Rgba color = glyph.color;
  const float x = glyph.x;
  const float y = glyph.y;
  const bool reuse = has_last_ && last_key_ == key;
  const GlyphMetrics m = reuse ? last_.metrics : metrics_of(key);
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

  const PixelWindow want{static_cast<std::uint32_t>(left), static_cast<std::uint32_t>(top),
                         static_cast<std::uint32_t>(right - left),
                         static_cast<std::uint32_t>(bottom - top)};
  if (!reuse || !contains(last_.window, want)) {
    // Only the visible window is rasterized, so a huge size costs no more than the image;
    // a small glyph is rasterized whole. Either way the bytes are those of the whole bitmap.
    const bool small = std::uint64_t{m.width} * m.height <= WHOLE_GLYPH_PIXELS;
    const PixelWindow ask = small ? PixelWindow{0, 0, m.width, m.height} : want;
    last_ = rasterize(key, ask);
    last_key_ = key;
    has_last_ = true;
  }
  const PixelWindow& win = last_.window;
  if (!contains(win, want) || last_.coverage.size() < std::size_t{win.width} * win.height) {
    return RenderStatus::Ok;  // the rasterizer drew nothing there
  }

  const std::uint32_t src_c[3] = {color.r, color.g, color.b};
  // Pixels the buffer holds whole; a pixel index below 2^64 - 2^32 never wraps.
  const std::uint64_t capacity = buffer_.size() / 4;
  const auto px0 = static_cast<std::uint64_t>(std::int64_t{gx} + want.left);
  for (std::uint32_t r = 0; r < want.height; ++r) {
    const auto py = static_cast<std::uint64_t>(std::int64_t{gy} + want.top + r);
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
  const std::optional<LineMetrics>& lines = face.line_metrics();
  const float baseline = lines ? (size / face.units_per_em()) * lines->ascent : 0.8f * size;
  const std::int64_t w = width;
  const std::int64_t h = height;
  // Pixels the buffer holds whole; an index inside the image is below 2^64 - 2^32.
  const std::uint64_t capacity = buffer.size() / 4;
  float pen = 0.0f;
  for (const char32_t ch : utf8::CodePoints(text)) {
    if (is_control(ch)) continue;
    const std::uint16_t glyph = face.lookup(ch).glyph;
    const GlyphMetrics m = face.glyph_metrics(glyph, size);
    if (m.width > 0 && m.height > 0) {
      const std::int64_t gx = saturating_trunc(static_cast<float>(m.xmin) + pen);
      const std::int64_t gy =
          saturating_trunc((baseline - static_cast<float>(m.ymin)) - static_cast<float>(m.height));
      // Only the visible part is rasterized; 64-bit so that nothing wraps into view.
      const std::int64_t left = std::max<std::int64_t>(0, -gx);
      const std::int64_t top = std::max<std::int64_t>(0, -gy);
      const std::int64_t right = std::min<std::int64_t>(m.width, w - gx);
      const std::int64_t bottom = std::min<std::int64_t>(m.height, h - gy);
      if (left < right && top < bottom) {
        const PixelWindow want{static_cast<std::uint32_t>(left), static_cast<std::uint32_t>(top),
                               static_cast<std::uint32_t>(right - left),
                               static_cast<std::uint32_t>(bottom - top)};
        const RasterizedWindow part = face.rasterize_window(glyph, size, want);
        const PixelWindow& win = part.window;
        // Anything but the visible window asked for is a rasterizer that drew nothing there.
        if (contains(want, win) && part.coverage.size() >= std::size_t{win.width} * win.height) {
          for (std::uint32_t r = 0; r < win.height; ++r) {
            const auto py = static_cast<std::uint64_t>(gy + win.top + r);
            for (std::uint32_t c = 0; c < win.width; ++c) {
              const std::uint8_t k = part.coverage[std::size_t{r} * win.width + c];
              if (k == 0) continue;
              const std::uint64_t at = py * width + static_cast<std::uint64_t>(gx + win.left + c);
              if (at >= capacity) continue;
              std::uint8_t* p = buffer.data() + at * 4;
              p[0] = p[1] = p[2] = 255;
              p[3] = k;
            }
          }
        }
      }
    }
    pen += ch == U' ' ? 0.4f * size : m.advance_width;
  }
}

LayoutResult TextRenderContext::layout_at(const Lorekin& text, const LayoutOptions& options,
                                          float x, float y) const {
  return LayoutEngine(*fonts_).layout_at(text, options, x, y);
}

namespace {

// splitmix64's finaliser: consecutive inputs give unrelated outputs.
constexpr std::uint64_t mix(std::uint64_t v) noexcept {
  v += 0x9E3779B97F4A7C15ull;
  v = (v ^ (v >> 30)) * 0xBF58476D1CE4E5B9ull;
  v = (v ^ (v >> 27)) * 0x94D049BB133111EBull;
  return v ^ (v >> 31);
}

}  // namespace

RenderStatus TextRenderContext::render(TextRenderer& renderer, const Lorekin& text,
                                       const LayoutOptions& options, float x, float y) const {
  const LayoutResult layout = layout_at(text, options, x, y);
  // A run's two colours, worked out once per run rather than per glyph.
  const RunStyle* run = nullptr;
  Rgba text_rgba{}, shadow_rgba{};
  bool obfuscated = false;
  std::size_t next_decoration = 0;
  std::uint64_t ordinal = 0;  // of the glyph (not its shadow) being drawn, for stand-ins
  for (std::size_t i = 0; i < layout.glyphs.size(); ++i) {
    const PositionedGlyph& g = layout.glyphs[i];
    if (g.style != run) {
      run = g.style;
      // Uncoloured text is white; a shadow copy is its colour's shadow unless the run has one.
      const TextColor color = run->color.value_or(TextColor(NamedColor::White));
      const Rgb rgb = color.rgb(), shadow = color.shadow_rgb();
      text_rgba = {rgb.r, rgb.g, rgb.b, 255};
      shadow_rgba = {shadow.r, shadow.g, shadow.b, 255};
      if (run->shadow_color) {
        const auto& c = *run->shadow_color;
        shadow_rgba = {c[0], c[1], c[2], c[3]};
      }
      obfuscated = options.obfuscation_seed && run->flags.has(Flag::Obfuscated);
    }
    const Rgba rgba = g.is_shadow ? shadow_rgba : text_rgba;
    if (rgba.a != 0) {
      char32_t ch = g.ch;
      if (obfuscated && ch != U' ') {
        const FontFamily family = font_family_of(*run);
        const Face& face = family == FontFamily::Minecraft ? fonts_->face(font_style_of(*run))
                                                           : fonts_->font_for_family(family);
        ch = same_advance_char(face, ch, mix(*options.obfuscation_seed ^ mix(ordinal)));
      }
      const GlyphDraw draw{ch, *run, rgba, g.x, g.y, g.size, g.is_shadow};
      if (renderer.render_glyph(draw) == RenderStatus::Failed) return RenderStatus::Failed;
    }
    for (; next_decoration < layout.decorations.size() &&
           layout.decorations[next_decoration].after == i;
         ++next_decoration) {
      const Decoration& d = layout.decorations[next_decoration];
      if (rgba.a == 0) continue;
      const RectDraw rect{*d.style, rgba, d.left, d.top, d.right, d.bottom, d.is_shadow};
      if (renderer.render_rect(rect) == RenderStatus::Failed) return RenderStatus::Failed;
    }
    if (!g.is_shadow) ++ordinal;
  }
  return RenderStatus::Ok;
}

}  // namespace lorekin
