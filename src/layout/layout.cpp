#include "layout/layout.hpp"

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "layout/layout_impl.hpp"

namespace lorekin {

template LayoutResult layout_with<FontSystem>(const FontSystem&, const Lorekin&,
                                              const LayoutOptions&, float, float, const LineCull*);

LayoutResult LayoutEngine::layout_at(const Lorekin& text, const LayoutOptions& options, float x,
                                     float y) const {
  return layout_with(*fonts_, text, options, x, y);
}

void recycle(LayoutResult&& done) noexcept {
  if (layout_detail::Scratch* lists = layout_detail::ScratchLoan::idle_lists()) {
    layout_detail::ScratchLoan::trim(done.glyphs);
    lists->placed = std::move(done.glyphs);
  }
}

namespace {

// ceil into 32 bits, saturating; NaN and negatives give 0.
std::uint32_t whole_pixels(float v) noexcept {
  if (!(v > 0.0f)) return 0;
  const float up = std::ceil(v);
  if (up >= 4294967296.0f) return UINT32_MAX;
  return static_cast<std::uint32_t>(up);
}

}  // namespace

BlockSize block_size(const LayoutResult& layout, const LayoutOptions& options) noexcept {
  const float shadow = options.shadow ? layout_detail::SHADOW_OFFSET * options.size : 0.0f;
  return {whole_pixels(layout.width + shadow), whole_pixels(layout.height + shadow)};
}

BlockSize LayoutEngine::size_of(const Lorekin& text, const LayoutOptions& options) const {
  LayoutResult layout = layout_with(*fonts_, text, options, 0.0f, 0.0f);
  BlockSize size = block_size(layout, options);
  // Only the italic faces draw past a glyph's advance (by at most a fifth of the ascent to
  // the right, and of the descent to the left); every other glyph's ink is inside it. A glyph
  // is loaded only where that lean could reach the block's edges, as the first and last one or
  // two of a line do.
  const float lean = 0.2f * options.size + 1.0f;
  const float edge = static_cast<float>(size.width);
  float leftmost = 0.0f;
  RasterizedWindow glyph;
  for (const PositionedGlyph& g : layout.glyphs) {
    const FontStyle style = font_style_of(*g.style);
    if (style != FontStyle::Italic && style != FontStyle::BoldItalic) continue;
    if (font_family_of(*g.style) != FontFamily::Minecraft || g.ch == U' ') continue;
    if (pack_glyph_of(*fonts_, *g.style, g.ch) != nullptr) continue;  // drawn upright
    const Face& face = fonts_->face(style);
    const Face::GlyphEntry entry = face.lookup(g.ch);
    if (!(g.x + face.advance_width(g.ch, g.size) + lean > edge) && !(g.x < lean)) continue;
    // Through the glyph cache, where a drawn glyph's metrics are already (no pixels chosen:
    // only a glyph small enough to cache comes with any).
    fonts_->rasterize_for_drawing(
        face, entry.glyph, g.size, [](const GlyphMetrics&, const void*) { return PixelWindow{}; },
        nullptr, glyph);
    const GlyphMetrics& m = glyph.metrics;
    if (m.width == 0) continue;
    // Where the renderer puts the bitmap's left column (render/placement.hpp), truncated; game
    // metrics draw from the ink's left edge (TextRenderContext).
    const float bearing = options.game_metrics
                              ? static_cast<float>(entry.advance - Face::ink_advance(entry)) *
                                    (g.size / face.units_per_em())
                              : 0.0f;
    const float left = std::trunc(g.x - bearing + static_cast<float>(m.xmin));
    const float right = left + static_cast<float>(m.width);
    if (right > static_cast<float>(size.width) && right < 4294967296.0f) {
      size.width = static_cast<std::uint32_t>(right);
    }
    leftmost = std::min(leftmost, left);
  }
  recycle(std::move(layout));
  if (leftmost < 0.0f && leftmost > -4294967296.0f)
    size.lean_left = static_cast<std::uint32_t>(-leftmost);
  return size;
}

float game_width(const FontSystem& fonts, const Lorekin& text) {
  LayoutOptions options = LayoutOptions::game(1.0f);
  options.shadow = false;
  options.decorations = false;
  LayoutResult layout = layout_with(fonts, text, options, 0.0f, 0.0f);
  const float width = layout.width;
  recycle(std::move(layout));
  return width;
}

std::vector<Lorekin> fit_lines(const FontSystem& fonts, const Lorekin& text, float width) {
  using layout_detail::Glyph;
  std::vector<Glyph> glyphs;
  std::vector<layout_detail::Token> tokens;
  layout_detail::Tokenizer<FontSystem> tokenizer(fonts, 12.0f, true, glyphs, tokens);
  for (const Span& span : text.spans) tokenizer.add(span);
  tokenizer.finish();
  std::vector<std::uint32_t> kept;
  std::vector<std::size_t> line_ends;
  std::vector<bool> wraps;
  layout_detail::LineBreaker breaker{glyphs, true, width, kept, line_ends};
  breaker.wraps = &wraps;
  breaker.take(tokens);
  line_ends.push_back(kept.size());
  wraps.push_back(false);

  std::vector<Lorekin> lines(line_ends.size());
  std::size_t begin = 0;
  for (std::size_t line = 0; line < line_ends.size(); ++line) {
    std::size_t end = line_ends[line];
    // The spaces a wrapped line ends at are where the game breaks it: on neither line.
    while (wraps[line] && end > begin && glyphs[kept[end - 1]].ch == U' ') --end;
    std::vector<Span>& spans = lines[line].spans;
    const RunStyle* run = nullptr;
    for (std::size_t i = begin; i < end; ++i) {
      const Glyph& g = glyphs[kept[i]];
      if (g.style != run) {
        run = g.style;
        spans.push_back({std::string(), *run});
      }
      utf8::append(spans.back().text, g.ch);
    }
    begin = line_ends[line];
  }
  return lines;
}

}  // namespace lorekin
