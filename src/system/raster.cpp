// Bitmap bounds and scan conversion of one glyph at one size.
//
// The bounds come from the unscaled outline: its box in font units times size / units per em
// (float), floored at the left and bottom, and just wide and tall enough to hold the box with
// its fractional offset in the first column and row. FreeType then scan-converts the outline,
// scaled by the same float products, into exactly that bitmap, or into any window of it: the
// window only moves the points by whole pixels, and the rasterizer's arithmetic does not
// change under such moves, so a window holds the same bytes as the full bitmap there.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "system/face.hpp"

#include FT_ADVANCES_H
#include FT_OUTLINE_H

namespace lorekin {
namespace {

// Glyphs reaching farther than this from the pen (in pixels) are not drawn. Any point of such
// a glyph then lies within 2 * MAX_PIXEL_COORD + 1 pixels of any window origin inside its
// bitmap, which keeps every 26.6 coordinate below the 2^24 that FT_Outline_Render accepts.
constexpr float MAX_PIXEL_COORD = 131071.0f;
// Full bitmaps beyond this are refused rather than allocated; callers that draw huge glyphs
// rasterize the visible window only.
constexpr std::uint64_t MAX_BITMAP_BYTES = std::uint64_t{1} << 30;

constexpr FT_Int32 OUTLINE_LOAD_FLAGS = FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP;

// A glyph loaded into the face's glyph slot, with its bounds at one size. Only valid while the
// caller holds the face lock.
struct PlacedGlyph {
  GlyphMetrics metrics;
  float scale = 0.0f;
  FT_Outline* outline = nullptr;  // null when nothing is to be drawn
};

float scaled(FT_Pos units, float scale) {
  return static_cast<float>(units) * scale;
}

bool drawable(float pixels) {
  return std::fabs(pixels) <= MAX_PIXEL_COORD;
}  // false for NaN

// x += floor(y / 5) for every point, in font units: the italic shear, applied to the upright
// outline exactly as the face generator applies it to a stored italic outline.
void slant(FT_Outline& outline) {
  for (short i = 0; i < outline.n_points; ++i) {
    FT_Vector& p = outline.points[i];
    p.x += slant_shift(p.y);
  }
}

PlacedGlyph place(FT_Face face, std::uint16_t glyph, float units_per_em, float size, bool slanted) {
  PlacedGlyph placed;
  if (!(size > 0.0f) || !std::isfinite(size)) return placed;
  placed.scale = size / units_per_em;
  if (FT_Load_Glyph(face, glyph, OUTLINE_LOAD_FLAGS) != 0) {
    // A glyph FreeType cannot read draws nothing but keeps its advance.
    FT_Fixed advance = 0;
    if (FT_Get_Advance(face, glyph, FT_LOAD_NO_SCALE, &advance) == 0) {
      placed.metrics.advance_width = scaled(advance, placed.scale);
    }
    return placed;
  }
  const FT_GlyphSlot slot = face->glyph;
  placed.metrics.advance_width = scaled(slot->metrics.horiAdvance, placed.scale);
  FT_Outline& outline = slot->outline;
  if (slot->format != FT_GLYPH_FORMAT_OUTLINE || outline.n_points <= 0 || outline.n_contours <= 0) {
    return placed;
  }
  if (slanted) slant(outline);

  FT_Pos x_lo = outline.points[0].x, x_hi = x_lo;
  FT_Pos y_lo = outline.points[0].y, y_hi = y_lo;
  for (short i = 1; i < outline.n_points; ++i) {
    const FT_Vector& p = outline.points[i];
    x_lo = std::min(x_lo, p.x);
    x_hi = std::max(x_hi, p.x);
    y_lo = std::min(y_lo, p.y);
    y_hi = std::max(y_hi, p.y);
  }
  // Float products are monotonic, so the scaled extremes are the extremes of the scaled points.
  const float left = scaled(x_lo, placed.scale), right = scaled(x_hi, placed.scale);
  const float bottom = scaled(y_lo, placed.scale), top = scaled(y_hi, placed.scale);
  if (!drawable(left) || !drawable(right) || !drawable(bottom) || !drawable(top)) return placed;

  const auto x0 = static_cast<std::int32_t>(std::floor(left));
  const auto y0 = static_cast<std::int32_t>(std::floor(bottom));
  const auto x1 = static_cast<std::int32_t>(std::ceil(right));
  const auto y1 = static_cast<std::int32_t>(std::ceil(top));
  placed.metrics.xmin = x0;
  placed.metrics.ymin = y0;
  placed.metrics.width = static_cast<std::uint32_t>(x1 - x0);
  placed.metrics.height = static_cast<std::uint32_t>(y1 - y0);
  if (placed.metrics.width > 0 && placed.metrics.height > 0) placed.outline = &outline;
  return placed;
}

std::size_t bitmap_bytes(std::uint32_t columns, std::uint32_t rows) {
  const std::uint64_t bytes = std::uint64_t{columns} * rows;
  if (bytes > MAX_BITMAP_BYTES) {
    Error error{ErrorCode::GlyphTooLarge};
    error.width = columns;
    error.height = rows;
    throw InternalError(error, "Glyph bitmap too large to allocate: " + std::to_string(columns) +
                                   "x" + std::to_string(rows) + " pixels");
  }
  return static_cast<std::size_t>(bytes);
}

std::vector<std::uint8_t> coverage_buffer(std::uint32_t columns, std::uint32_t rows) {
  return std::vector<std::uint8_t>(bitmap_bytes(columns, rows));
}

// Scan-converts a placed outline into columns x rows pixels, top row first, whose bottom-left
// corner is pixel (origin_x, origin_y) of the glyph (y up from the baseline). Rewrites the
// glyph slot's points.
void scan_convert(FT_Library library, const PlacedGlyph& placed, std::int64_t origin_x,
                  std::int64_t origin_y, std::uint32_t columns, std::uint32_t rows,
                  std::uint8_t* out) {
  FT_Outline& outline = *placed.outline;
  for (short i = 0; i < outline.n_points; ++i) {
    FT_Vector& p = outline.points[i];
    // The same float products as the bounds; times 64 is exact, so only the 26.6 rounding
    // is added, and it does not depend on the origin.
    const auto x = std::llround(static_cast<double>(scaled(p.x, placed.scale)) * 64.0);
    const auto y = std::llround(static_cast<double>(scaled(p.y, placed.scale)) * 64.0);
    p.x = static_cast<FT_Pos>(x - origin_x * 64);
    p.y = static_cast<FT_Pos>(y - origin_y * 64);
  }
  FT_Bitmap bitmap{};
  bitmap.rows = rows;
  bitmap.width = columns;
  bitmap.pitch = static_cast<int>(columns);  // positive pitch: the top row comes first
  bitmap.buffer = out;
  bitmap.num_grays = 256;
  bitmap.pixel_mode = FT_PIXEL_MODE_GRAY;
  if (const FT_Error error = FT_Outline_Get_Bitmap(library, &outline, &bitmap); error != 0) {
    throw InternalError(freetype_error(error),
                        "Failed to rasterize glyph: \"" + freetype_error_text(error) + "\"");
  }
}

PixelWindow clip(PixelWindow window, std::uint32_t columns, std::uint32_t rows) {
  const auto clip_span = [](std::uint32_t start, std::uint32_t length, std::uint32_t limit) {
    const std::uint64_t end = std::min<std::uint64_t>(std::uint64_t{start} + length, limit);
    const std::uint32_t first = std::min(start, limit);
    return std::pair{first, static_cast<std::uint32_t>(end - first)};
  };
  const auto [left, width] = clip_span(window.left, window.width, columns);
  const auto [top, height] = clip_span(window.top, window.height, rows);
  return {left, top, width, height};
}

}  // namespace

GlyphMetrics Face::glyph_metrics(std::uint16_t glyph, float size) const {
  const std::lock_guard lock(impl_->mutex);
  return place(impl_->face, glyph, units_per_em_, size, slanted_).metrics;
}

RasterizedGlyph Face::rasterize(std::uint16_t glyph, float size) const {
  const std::lock_guard lock(impl_->mutex);
  const PlacedGlyph placed = place(impl_->face, glyph, units_per_em_, size, slanted_);
  const GlyphMetrics& m = placed.metrics;
  RasterizedGlyph result{m.width, m.height, m.advance_width, m.xmin, m.ymin, {}};
  if (placed.outline == nullptr) return result;
  result.coverage = coverage_buffer(m.width, m.height);
  scan_convert(impl_->library, placed, m.xmin, m.ymin, m.width, m.height, result.coverage.data());
  return result;
}

RasterizedWindow Face::rasterize_window(std::uint16_t glyph, float size, PixelWindow window) const {
  RasterizedWindow result;
  rasterize_chosen(
      glyph, size,
      [](const GlyphMetrics&, const void* context) {
        return *static_cast<const PixelWindow*>(context);
      },
      &window, result);
  return result;
}

void Face::rasterize_chosen(std::uint16_t glyph, float size, ChooseWindow choose,
                            const void* context, RasterizedWindow& out) const {
  const std::lock_guard lock(impl_->mutex);
  const PlacedGlyph placed = place(impl_->face, glyph, units_per_em_, size, slanted_);
  const GlyphMetrics& m = placed.metrics;
  out.metrics = m;
  out.window = clip(choose(m, context), m.width, m.height);
  out.coverage.clear();
  const PixelWindow& w = out.window;
  if (placed.outline == nullptr || w.width == 0 || w.height == 0) return;
  // The buffer must be zero: FreeType only adds coverage where the outline lies.
  out.coverage.assign(bitmap_bytes(w.width, w.height), 0);
  // The window's bottom-left pixel, counted in the glyph's y-up frame.
  const std::int64_t origin_x = std::int64_t{m.xmin} + w.left;
  const std::int64_t origin_y = std::int64_t{m.ymin} + (std::int64_t{m.height} - w.top - w.height);
  scan_convert(impl_->library, placed, origin_x, origin_y, w.width, w.height, out.coverage.data());
}

}  // namespace lorekin
