// Pack glyphs: each texel becomes the block of image pixels whose edges are its own edges
// rounded to the nearest pixel, so that a texel of a whole number of pixels is exactly that
// many, and neighbours never overlap or leave a gap.

#include "render/pack_draw.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <optional>
#include <vector>

#include "render/composite.hpp"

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

// The pixel edge nearest base + rel, where base is a whole pixel: every edge of a copy is
// its whole pixel and the rounded rest, so that the copy's shape depends only on where its
// origin falls inside a pixel (the memo below keys on that). Far values are held to 2^50.
inline std::int64_t edge_at(double base, double rel) noexcept {
  const double e = base + std::floor(rel + 0.5);
  return static_cast<std::int64_t>(std::clamp(e, -1e15, 1e15));
}
inline std::int64_t clamp_edge(std::int64_t e, std::uint32_t limit) noexcept {
  return std::clamp<std::int64_t>(e, 0, limit);
}

// White glyphs drawn on this thread, as groups of four coverage samples at the size and the
// place inside a pixel they were drawn at: text repeats few glyphs, and a remembered one is
// composited from its groups as a face's remembered glyph is. Direct-mapped; the groups start
// over (forgetting every entry) rather than grow past MASKS.
struct WhiteMemo {
  struct Entry {
    std::uint64_t glyph = 0;         // PackGlyph::id; 0 for none
    std::uint64_t place = 0;         // the size's, the x fraction's and the y fraction's bits
    std::int32_t left = 0, top = 0;  // of the coverage, from the origin's whole pixel
    std::uint32_t w = 0, h = 0;
    MaskedBitmap masked;
  };
  static constexpr std::size_t ENTRIES = 512;
  static constexpr std::size_t MASKS = 16 * 1024;
  static constexpr std::uint32_t MOST_PIXELS = 128 * 128;
  std::array<Entry, ENTRIES> entries{};
  std::vector<GroupMask> masks;
  std::vector<std::uint8_t> coverage;

  static WhiteMemo& this_thread() {
    thread_local WhiteMemo memo;
    return memo;
  }
};

// Any copy, texel by texel: the texel's colour times the draw's, its alpha as coverage.
void draw_texels(const PackGlyph& g, Rgba color, const std::int64_t* xs, const std::int64_t* ys,
                 std::span<std::uint8_t> buffer, std::uint32_t width) noexcept {
  const std::uint64_t capacity = buffer.size() / 4;
  for (std::uint32_t ty = 0; ty < g.height; ++ty) {
    if (ys[ty] == ys[ty + 1]) continue;
    for (std::uint32_t tx = 0; tx < g.width; ++tx) {
      if (xs[tx] == xs[tx + 1]) continue;
      const Rgba k = texel(g, tx, ty);
      if (k.a == 0) continue;
      const Rgba src{times(color.r, k.r), times(color.g, k.g), times(color.b, k.b), color.a};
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
}

// A white glyph's copy, its origin at (bx + fx, by + fy) with bx, by whole pixels, from the
// memo (made there first): its rows written, or nothing when the copy does not lie wholly
// inside the image with room for its last groups, or is too large to remember.
std::optional<SoftwareRenderer::Rows> draw_white(const PackGlyph& g, Rgba color, double t,
                                                 double bx, float fx, double by, float fy,
                                                 float size, std::span<std::uint8_t> buffer,
                                                 std::uint32_t width, std::uint32_t height) {
  WhiteMemo& memo = WhiteMemo::this_thread();
  const std::uint64_t place = (std::uint64_t{std::bit_cast<std::uint32_t>(size)} << 32) ^
                              (std::uint64_t{std::bit_cast<std::uint32_t>(fx)} << 16) ^
                              std::bit_cast<std::uint32_t>(fy);
  const std::uint64_t h64 = g.id * 0x9E3779B97F4A7C15ull ^ place * 0xBF58476D1CE4E5B9ull;
  WhiteMemo::Entry& e = memo.entries[(h64 >> 40) % WhiteMemo::ENTRIES];
  if (e.glyph != g.id || e.place != place) {
    const std::int64_t x0 = edge_at(0.0, fx), x1 = edge_at(0.0, fx + g.width * t);
    const std::int64_t y0 = edge_at(0.0, fy), y1 = edge_at(0.0, fy + g.height * t);
    const std::int64_t w = x1 - x0, h = y1 - y0;
    if (w <= 0 || h <= 0 || w * h > WhiteMemo::MOST_PIXELS) return std::nullopt;
    memo.coverage.assign(static_cast<std::size_t>(w * h), 0);
    std::uint8_t* const cov = memo.coverage.data();
    for (std::uint32_t ty = 0; ty < g.height; ++ty) {
      const std::int64_t r0 = edge_at(0.0, fy + ty * t) - y0,
                         r1 = edge_at(0.0, fy + (ty + 1) * t) - y0;
      if (r0 == r1) continue;
      std::uint8_t* const row = cov + r0 * w;
      for (std::uint32_t tx = 0; tx < g.width; ++tx) {
        const std::int64_t c0 = edge_at(0.0, fx + tx * t) - x0,
                           c1 = edge_at(0.0, fx + (tx + 1) * t) - x0;
        const std::uint8_t a = texel(g, tx, ty).a;
        for (std::int64_t c = c0; c < c1; ++c) row[c] = a;
      }
      for (std::int64_t r = r0 + 1; r < r1; ++r)
        std::memcpy(cov + r * w, row, static_cast<std::size_t>(w));
    }
    const std::size_t most = static_cast<std::size_t>((w + 3) / 4 * h);
    if (memo.masks.size() + most > WhiteMemo::MASKS) {
      memo.masks.clear();
      for (WhiteMemo::Entry& each : memo.entries) each.glyph = 0;
    }
    if (memo.masks.capacity() == 0) memo.masks.reserve(WhiteMemo::MASKS);
    const MaskedBitmap masked = coverage_masks(cov, static_cast<std::uint32_t>(w),
                                               static_cast<std::uint32_t>(h), memo.masks);
    e = {g.id,
         place,
         static_cast<std::int32_t>(x0),
         static_cast<std::int32_t>(y0),
         static_cast<std::uint32_t>(w),
         static_cast<std::uint32_t>(h),
         masked};
  }
  const double gx = bx + e.left, gy = by + e.top;
  if (gx < 0.0 || gy < 0.0 || gx + ((e.w + 3) & ~3u) > width || gy + e.h > height) {
    return std::nullopt;
  }
  const auto px = static_cast<std::uint32_t>(gx), py = static_cast<std::uint32_t>(gy);
  composite_groups(
      color, memo.masks.data(), e.masked,
      {buffer.data() + (std::size_t{py} * width + px) * 4, std::size_t{width} * 4, width - px});
  return SoftwareRenderer::Rows{py, py + e.h};
}

}  // namespace

SoftwareRenderer::Rows draw_pack_glyph(const PackGlyph& g, const GlyphDraw& draw,
                                       std::span<std::uint8_t> buffer, std::uint32_t width,
                                       std::uint32_t height) {
  SoftwareRenderer::Rows rows;
  if (!g.draws() || !(draw.size > 0.0f) || !std::isfinite(draw.size)) return rows;
  if (g.width >= MAX_EDGES || g.height >= MAX_EDGES) return rows;
  const double px = double{draw.size} / 12.0;
  const double t = double{g.scale} * px;
  const bool bold = draw.style.flags.has(Flag::Bold);
  const bool whole = buffer.size() / 4 >= std::uint64_t{width} * height;
  std::array<std::int64_t, MAX_EDGES> xs;  // only the first width + 1 are written and read
  std::array<std::int64_t, MAX_EDGES> ys;
  const double oy = double{draw.y} - double{g.top} * px;
  if (!(std::fabs(oy) < 1e12)) return rows;
  const double by = std::floor(oy);
  const auto fy = static_cast<float>(oy - by);
  auto add = [&rows](SoftwareRenderer::Rows r) {
    if (r.first == r.end) return;
    rows = rows.first == rows.end
               ? r
               : SoftwareRenderer::Rows{std::min(rows.first, r.first), std::max(rows.end, r.end)};
  };
  bool ys_done = false;
  for (int copy = 0; copy < (bold ? 2 : 1); ++copy) {
    const double ox = double{draw.x} + (double{g.left} + (copy == 1 ? g.bold_offset : 0.0)) * px;
    if (!(std::fabs(ox) < 1e12)) continue;
    const double bx = std::floor(ox);
    const auto fx = static_cast<float>(ox - bx);
    if (g.white && whole) {
      if (const auto drawn =
              draw_white(g, draw.color, t, bx, fx, by, fy, draw.size, buffer, width, height)) {
        add(*drawn);
        continue;
      }
    }
    if (!ys_done) {
      for (std::uint32_t i = 0; i <= g.height; ++i)
        ys[i] = clamp_edge(edge_at(by, fy + i * t), height);
      ys_done = true;
    }
    for (std::uint32_t i = 0; i <= g.width; ++i) xs[i] = clamp_edge(edge_at(bx, fx + i * t), width);
    if (xs[0] == xs[g.width] || ys[0] == ys[g.height]) continue;
    draw_texels(g, draw.color, xs.data(), ys.data(), buffer, width);
    add({static_cast<std::uint32_t>(ys[0]), static_cast<std::uint32_t>(ys[g.height])});
  }
  return rows;
}

}  // namespace lorekin::render_detail
