#pragma once
// Drawing a resource-pack glyph: its texels, scaled to the size, multiply the draw's colour
// (white texels take the text's colour, coloured ones keep theirs under white text), and
// bold draws them a second time bold_offset design pixels right. Only src/render includes it.

#include <cstdint>
#include <span>

#include "pack/pack.hpp"
#include "render/render.hpp"

namespace lorekin::render_detail {

// Composites `glyph` at the draw's pen and baseline; never reads or writes outside `buffer`;
// throws only std::bad_alloc.
// The rows written, clipped to the image.
SoftwareRenderer::Rows draw_pack_glyph(const PackGlyph& glyph, const GlyphDraw& draw,
                                       std::span<std::uint8_t> buffer, std::uint32_t width,
                                       std::uint32_t height);

}  // namespace lorekin::render_detail
