#pragma once
// Compositing coverage into pixels, four pixels at a time (composite.cpp): what the software
// renderer draws a glyph with. Only src/render and the tests include this header.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "render/render.hpp"

namespace lorekin::render_detail {

// A bitmap prepared for compositing whole: the rows from its first with samples to its last,
// each as its groups of four samples from column 0, rounded up to whole groups. A group is
// held as its four pixels as an opaque colour leaves blank ones, less the colour: lane j is
// (k_j << 24) | (k_j != 0 ? 0xFFFFFF : 0) for sample k_j, so that an opaque colour over four
// blank pixels is one AND, and the samples are the lanes' top bytes.
struct GroupMask {
  std::uint32_t lanes[4];
};
// Where a bitmap's masks lie in a list of them, and their shape.
struct MaskedBitmap {
  std::uint32_t first = 0;   // the first row's first group in the list
  std::uint16_t top = 0;     // the bitmap's row of the first row held
  std::uint16_t rows = 0;    // rows held; none when the bitmap has no samples
  std::uint16_t groups = 0;  // groups a row
};

// floor(n / 255) for n <= 255 * 255 * 255, by multiply and shift; exact over that range.
constexpr std::uint32_t div255(std::uint32_t n) noexcept {
  return static_cast<std::uint32_t>((static_cast<std::uint64_t>(n) * 0x80808081ull) >> 39);
}
// floor(n / q) for 1 <= q <= 255 and n < 2^17, by a reciprocal; exact over that range.
std::uint32_t div_small(std::uint32_t n, std::uint32_t q) noexcept;
// Coverage samples of a block of rows: row r starts at data + r * stride. Reads of whole
// groups of samples may reach up to `end` (at least the last row's end).
struct CoverageRows {
  const std::uint8_t* data;
  std::size_t stride;
  const std::uint8_t* end;
};
// Pixels of a block of rows: row r starts at data + r * stride bytes. `room` pixels from each
// row's start (at least the block's columns) may be read and stored back unchanged, which lets
// a row's last group of pixels be handled whole.
struct PixelRows {
  std::uint8_t* data;
  std::size_t stride;
  std::uint32_t room;
};
// composite_pixel over a block of `rows` rows of `columns` pixels with one coverage sample
// each, as the renderer draws a glyph: vectorised, with exactly composite_pixel's bytes (the
// reference the tests hold it to). The blocks come by reference: passed by value, their
// 24 bytes would go through the stack and be reloaded whole, which the processor cannot
// forward from the separate stores that just built them.
void composite_rows(Rgba src, const CoverageRows& coverage, const PixelRows& pixels,
                    std::uint32_t columns, std::uint32_t rows) noexcept;
// The masks of a width x height bitmap (below 2^16 each), appended to `masks`.
MaskedBitmap coverage_masks(const std::uint8_t* coverage, std::uint32_t width, std::uint32_t height,
                            std::vector<GroupMask>& masks);
// composite_rows for a bitmap given as its masks in `masks`, the bitmap's top-left pixel at
// pixels.data: the same bytes, with nothing spent on the rows without samples above and below.
// Each group is composited as a whole, so `room` must reach past the bitmap's width rounded
// up to four. With `blank`, the caller knows every pixel the groups cover to be zero, and none
// is read.
void composite_groups(Rgba src, const GroupMask* masks, const MaskedBitmap& bitmap,
                      const PixelRows& pixels, bool blank = false) noexcept;

// Four pixels of a glyph drawn with its shadow: the two copies' samples on the same four
// columns (either may be zero), and the four pixels as the pair leaves blank ones.
struct PairGroup {
  std::uint8_t blank[16];
  std::uint32_t shadow;
  std::uint32_t glyph;
  std::uint16_t row;
  std::uint16_t column;
};
// The groups of a width x height bitmap drawn as a glyph in `glyph_color` at its place and,
// before it, as a shadow in `shadow_color` dx columns right and dy rows down (the pair's box,
// below 2^16 on each side), row by row, appended to `out`.
void pair_groups(Rgba shadow_color, Rgba glyph_color, const std::uint8_t* coverage,
                 std::uint32_t width, std::uint32_t height, std::uint32_t dx, std::uint32_t dy,
                 std::vector<PairGroup>& out);
// composite_rows of the shadow's groups and then of the glyph's, the pair's top-left pixel at
// pixels.data, with the same bytes: four blank pixels take the group's own, any others have
// the shadow and then the glyph composited. `room` and `blank` as for composite_groups.
void composite_pairs(Rgba shadow_color, Rgba glyph_color, std::span<const PairGroup> groups,
                     const PixelRows& pixels, bool blank = false) noexcept;

}  // namespace lorekin::render_detail
