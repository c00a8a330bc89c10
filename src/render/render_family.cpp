// render_family: one line of plain text in a family's face, coverage as alpha.

#include <cmath>
#include <cstdint>
#include <optional>

#include "base/base.hpp"
#include "render/placement.hpp"
#include "render/render.hpp"
#include "text/utf8.hpp"

namespace lorekin {

using render_detail::cannot_touch;
using render_detail::choose_visible;
using render_detail::contains;
using render_detail::Landing;
using render_detail::Visible;
using render_detail::visible_part;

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
  const Face::PixelBounds bounds = face.pixel_bounds(size);
  float pen = 0.0f;
  for (const char32_t ch : utf8::CodePoints(text)) {
    if (is_control(ch)) continue;
    const Face::GlyphEntry entry = face.lookup(ch);
    const Landing at{pen, baseline, width, height};
    // The advance comes from the lookup page, the same product the glyph's metrics hold.
    pen +=
        ch == U' ' ? 0.4f * size : static_cast<float>(entry.advance) * (size / face.units_per_em());
    if (cannot_touch(bounds, size, at)) continue;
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

}  // namespace lorekin
