#pragma once
// Where a glyph's bitmap lands in an image, and what of it is visible: shared by the software
// renderer and render_family. Only src/render and the tests include this header; all of it is
// inline because it runs for every glyph drawn.

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "render/render.hpp"
#include "system/system.hpp"

namespace lorekin {

// Truncation toward zero into 32 bits, saturating at the ends of the range; NaN gives 0.
constexpr std::int32_t saturating_trunc(float v) noexcept {
  if (v != v) return 0;
  if (v >= 2147483648.0f) return INT32_MAX;
  if (v <= -2147483648.0f) return INT32_MIN;
  return static_cast<std::int32_t>(v);
}

namespace render_detail {

inline bool contains(const PixelWindow& outer, const PixelWindow& inner) noexcept {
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

// The bitmap's top-left pixel in the image.
inline std::int64_t bitmap_left(const GlyphMetrics& m, const Landing& at) noexcept {
  return saturating_trunc(at.x + static_cast<float>(m.xmin));
}
inline std::int64_t bitmap_top(const GlyphMetrics& m, const Landing& at) noexcept {
  return saturating_trunc((at.y - static_cast<float>(m.height)) - static_cast<float>(m.ymin));
}

inline Visible visible_part(const GlyphMetrics& m, const Landing& at) noexcept {
  Visible v;
  if (m.width == 0 || m.height == 0) return v;
  v.gx = bitmap_left(m, at);
  v.gy = bitmap_top(m, at);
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
inline PixelWindow choose_visible(const GlyphMetrics& m, const void* landing) {
  return visible_part(m, *static_cast<const Landing*>(landing)).window;
}

// True when no glyph of `face` at `size` with this landing can touch the image, decided from
// the face's bounds without loading the glyph. Conservative: the bounds are rounded outward
// and padded by a pixel, which covers the truncation of the bitmap's position, and it only
// decides where float rounding of the position is far below a pixel.
inline constexpr float NEAR = 1048576.0f;  // 2^20: positions here round to 1/8 pixel or better

inline bool cannot_touch(const Face::PixelBounds& b, float size, const Landing& at) noexcept {
  if (!(std::fabs(at.x) < NEAR) || !(std::fabs(at.y) < NEAR) || !(size < NEAR)) return false;
  const double x = at.x, y = at.y;
  return x + b.left - 1.0 >= at.width || x + b.right + 1.0 <= 0.0 || y - b.top - 1.0 >= at.height ||
         y - b.bottom + 1.0 <= 0.0;
}

}  // namespace render_detail
}  // namespace lorekin
