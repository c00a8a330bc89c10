// The render context: laying text out and handing its glyphs and decorations to a renderer,
// with the colours and stand-ins each copy is drawn with.

#include <cstdint>
#include <optional>
#include <utility>

#include "render/render.hpp"

namespace lorekin {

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

std::uint64_t frame_seed(std::uint64_t seed, std::uint64_t frame) noexcept {
  return frame == 0 ? seed : mix(seed ^ mix(frame));
}

Status TextRenderContext::render(TextRenderer& renderer, const Lorekin& text,
                                 const LayoutOptions& options, float x, float y) const {
  // Lines the renderer cannot show are left out.
  LayoutResult layout = layout_with(*fonts_, text, options, x, y, &renderer);
  const Status status = draw(renderer, layout, options);
  recycle(std::move(layout));
  return status;
}

Status TextRenderContext::draw(TextRenderer& renderer, const LayoutResult& layout,
                               const LayoutOptions& options) const {
  // A run's two colours, worked out once per run rather than per glyph.
  const RunStyle* run = nullptr;
  Rgba text_rgba{}, shadow_rgba{};
  bool obfuscated = false;
  // Game metrics draw a glyph from its ink's left edge: the face's bearing is taken off.
  const Face* run_face = nullptr;
  const PackFont* run_pack = nullptr;  // the run's resource-pack font, if any
  std::size_t next_decoration = 0;
  std::uint64_t ordinal = 0;  // of the glyph (not its shadow) being drawn, for stand-ins
  // A shadow copy waits for its glyph, which follows it, so that the renderer gets the two
  // together; anything else drawn first sends it on alone.
  std::optional<GlyphDraw> waiting;
  const auto send_waiting = [&]() -> Status {
    if (!waiting) return {};
    const Status drawn = renderer.render_glyph(*waiting);
    waiting.reset();
    return drawn;
  };
  for (std::size_t i = 0; i < layout.glyphs.size(); ++i) {
    const PositionedGlyph& g = layout.glyphs[i];
    if (g.style != run) {
      run = g.style;
      // Uncoloured text is white; a shadow copy is its colour's shadow unless the run has one.
      const TextColor color = run->color.value_or(TextColor(NamedColor::White));
      const Rgb rgb = color.rgb(), shadow = color.shadow_rgb();
      text_rgba = {rgb.r, rgb.g, rgb.b, 255};
      shadow_rgba = {shadow.r, shadow.g, shadow.b, 255};
      if (const std::optional<Rgba>& own = run->extra().shadow_color) shadow_rgba = *own;
      obfuscated = options.obfuscation_seed && run->flags.has(Flag::Obfuscated);
      run_pack = pack_font_of(*fonts_, *run);
      if (options.game_metrics || obfuscated) {
        const FontFamily family = font_family_of(*run);
        run_face = family == FontFamily::Minecraft ? &fonts_->face(font_style_of(*run))
                                                   : &fonts_->font_for_family(family);
      }
    }
    const Rgba rgba = g.is_shadow ? shadow_rgba : text_rgba;
    if (rgba.a != 0) {
      char32_t ch = g.ch;
      // A pack glyph is drawn from the pen as its texels lie, its stand-ins from its own font.
      const bool packed = run_pack != nullptr && run_pack->find(ch) != nullptr;
      if (packed && obfuscated) {
        ch = run_pack->same_advance(ch, mix(*options.obfuscation_seed ^ mix(ordinal)));
      } else if (obfuscated && ch != U' ') {
        ch = same_advance_char(*run_face, ch, mix(*options.obfuscation_seed ^ mix(ordinal)),
                               options.game_metrics);
      }
      float x = g.x;
      if (options.game_metrics && ch != U' ' && !packed) {
        const Face::GlyphEntry entry = run_face->lookup(ch);
        const std::int32_t bearing = entry.advance - Face::ink_advance(entry);
        if (bearing != 0) x -= static_cast<float>(bearing) * (g.size / run_face->units_per_em());
      }
      const GlyphDraw draw{ch, *run, rgba, x, g.y, g.size, g.is_shadow};
      if (waiting && !g.is_shadow && waiting->ch == ch && &waiting->style == run) {
        const Status drawn = renderer.render_pair(*waiting, draw);
        waiting.reset();
        if (!drawn.ok()) return drawn;
      } else if (Status sent = send_waiting(); !sent.ok()) {
        return sent;
      } else if (g.is_shadow) {
        waiting.emplace(draw);
      } else if (Status drawn = renderer.render_glyph(draw); !drawn.ok()) {
        return drawn;
      }
    }
    for (; next_decoration < layout.decorations.size() &&
           layout.decorations[next_decoration].after == i;
         ++next_decoration) {
      const Decoration& d = layout.decorations[next_decoration];
      if (rgba.a == 0) continue;
      if (Status sent = send_waiting(); !sent.ok()) return sent;
      const RectDraw rect{*d.style, rgba, d.left, d.top, d.right, d.bottom, d.is_shadow};
      if (Status drawn = renderer.render_rect(rect); !drawn.ok()) return drawn;
    }
    if (!g.is_shadow) ++ordinal;
  }
  return send_waiting();
}

}  // namespace lorekin
