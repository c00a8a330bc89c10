// Pack glyphs: each texel becomes the block of image pixels whose edges are its own edges
// rounded to the nearest pixel, so that a texel of a whole number of pixels is exactly that
// many, and neighbours never overlap or leave a gap.

#include "render/pack_draw.hpp"

#include <algorithm>
#include <array>
#include <cmath>

namespace lorekin::render_detail {
namespace {

// The texel's colour and alpha, white where the texels hold coverage only.
inline Rgba texel(const PackGlyph& g, std::uint32_t x, std::uint32_t y) noexcept {
  switch (g.kind) {
    case PackTexels::Rgba: {
      const std::uint8_t* t = g.texels + std::size_t{y} * g.stride + std::size_t{x} * 4;
      return {t[0], t[1], t[2], t[3]};
    }
    case PackTexels::Coverage: return {255, 255, 255, g.texels[std::size_t{y} * g.stride + x]};
    case PackTexels::Bits: {
      const bool on = ((g.bits[y] >> (31 - (g.bit_left + x))) & 1u) != 0;
      return {255, 255, 255, static_cast<std::uint8_t>(on ? 255 : 0)};
    }
    case PackTexels::None: break;
  }
  return {0, 0, 0, 0};
}

inline std::uint8_t times(std::uint8_t a, std::uint8_t b) noexcept {
  return static_cast<std::uint8_t>((unsigned{a} * b) / 255u);
}

// Pixel edges: 2 * MAX_PACK_GLYPH_SIDE texels a side at most, plus one edge.
constexpr std::size_t MAX_EDGES = 2 * MAX_PACK_GLYPH_SIDE + 1;

// The image pixel edge nearest `v`, clamped to [0, limit].
inline std::int64_t edge(double v, std::uint32_t limit) noexcept {
  const double e = std::floor(v + 0.5);
  if (!(e > 0.0)) return 0;
  return e >= static_cast<double>(limit) ? std::int64_t{limit} : static_cast<std::int64_t>(e);
}

}  // namespace

SoftwareRenderer::Rows draw_pack_glyph(const PackGlyph& g, const GlyphDraw& draw,
                                       std::span<std::uint8_t> buffer, std::uint32_t width,
                                       std::uint32_t height) noexcept {
  SoftwareRenderer::Rows rows;
  if (!g.draws() || !(draw.size > 0.0f) || !std::isfinite(draw.size)) return rows;
  if (g.width >= MAX_EDGES || g.height >= MAX_EDGES) return rows;
  const double px = double{draw.size} / 12.0;
  const double t = double{g.scale} * px;
  const bool bold = draw.style.flags.has(Flag::Bold);
  const std::uint64_t capacity = buffer.size() / 4;
  std::array<std::int64_t, MAX_EDGES> xs{};
  std::array<std::int64_t, MAX_EDGES> ys{};
  const double oy = double{draw.y} - double{g.top} * px;
  for (std::uint32_t i = 0; i <= g.height; ++i) ys[i] = edge(oy + i * t, height);
  for (int copy = 0; copy < (bold ? 2 : 1); ++copy) {
    const double ox = double{draw.x} + (double{g.left} + (copy == 1 ? g.bold_offset : 0.0)) * px;
    for (std::uint32_t i = 0; i <= g.width; ++i) xs[i] = edge(ox + i * t, width);
    if (xs[0] == xs[g.width] || ys[0] == ys[g.height]) continue;
    for (std::uint32_t ty = 0; ty < g.height; ++ty) {
      if (ys[ty] == ys[ty + 1]) continue;
      for (std::uint32_t tx = 0; tx < g.width; ++tx) {
        if (xs[tx] == xs[tx + 1]) continue;
        const Rgba k = texel(g, tx, ty);
        if (k.a == 0) continue;
        const Rgba src{times(draw.color.r, k.r), times(draw.color.g, k.g),
                       times(draw.color.b, k.b), draw.color.a};
        for (std::int64_t y = ys[ty]; y < ys[ty + 1]; ++y) {
          for (std::int64_t x = xs[tx]; x < xs[tx + 1]; ++x) {
            const std::uint64_t at =
                static_cast<std::uint64_t>(y) * width + static_cast<std::uint64_t>(x);
            if (at >= capacity) break;
            composite_pixel(src, k.a, buffer.data() + at * 4);
          }
        }
      }
    }
    const auto first = static_cast<std::uint32_t>(ys[0]), end = static_cast<std::uint32_t>(ys[g.height]);
    rows = rows.first == rows.end ? SoftwareRenderer::Rows{first, end}
                                  : SoftwareRenderer::Rows{std::min(rows.first, first),
                                                           std::max(rows.end, end)};
  }
  return rows;
}

}  // namespace lorekin::render_detail
