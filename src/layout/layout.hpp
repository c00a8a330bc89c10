#pragma once
// The layout engine: rich text -> lines of positioned glyphs and the size of the text block.
// It measures, it does not draw.

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "base/base.hpp"
#include "color/color.hpp"
#include "pack/pack.hpp"
#include "system/system.hpp"
#include "text/text.hpp"

namespace lorekin {

enum class TextAlign : std::uint8_t { Left = 0, Center = 1, Right = 2 };

// "left", "center" and "right", case-sensitively; any other name is BadAlign. (LayoutOptions
// in the module take any other name as Left: align_from_name(name).value_or(Left).)
inline Result<TextAlign> align_from_name(std::string_view name) noexcept {
  if (name == "left") return TextAlign::Left;
  if (name == "center") return TextAlign::Center;
  if (name == "right") return TextAlign::Right;
  return ErrorCode::BadAlign;
}

struct LayoutOptions {
  float size = 0.0f;  // em size in pixels, and the height of one line
  TextAlign align = TextAlign::Left;
  bool shadow = false;             // every glyph gets a shadow copy drawn before it
  std::optional<float> max_width;  // wrap width; absent: lines end only at line feeds
  float line_spacing = 0.0f;       // pixels between one line and the next; may be negative
  // Underlined and struck-through runs get their lines (LayoutResult::decorations).
  bool decorations = false;
  // Obfuscated runs draw stand-in glyphs chosen from this seed; absent: their real glyphs.
  std::optional<std::uint64_t> obfuscation_seed{};
  // Game metrics: every advance in design pixels (size / 12) as the game's font counts them
  // (a space 4, any other glyph its upright advance, which is its ink width plus one, and
  // bold one more), a line's capitals on its top seven rows and its descenders on the eighth,
  // and a block 8 design pixels tall for its first line (see layout_with).
  bool game_metrics = false;

  // What a user starts from: the size, left aligned, no shadow, no wrap, and lines one pixel
  // closer than the size.
  static constexpr LayoutOptions for_size(float em) noexcept {
    return {em, TextAlign::Left, false, std::nullopt, -1.0f};
  }
  // Text as the game draws it: one design pixel is `scale` pixels (size 12 x scale), game
  // metrics, lines `line_height` design pixels apart, shadows, decorations, and obfuscation
  // with seed 0.
  static constexpr LayoutOptions game(float scale, float line_height = 9.0f) noexcept {
    const float em = 12.0f * scale;
    LayoutOptions o{em, TextAlign::Left, true, std::nullopt, line_height * scale - em, true, 0};
    o.game_metrics = true;
    return o;
  }
};

// Game metrics: a line's baseline is seven design pixels under its top (the capitals' rows).
inline constexpr float GAME_CAP_ROWS = 7.0f;

// The game's advance of a space in design pixels: 4, and one more in bold.
constexpr float game_space_advance(bool bold) noexcept {
  return bold ? 5.0f : 4.0f;
}

// The face a run's flags select.
constexpr FontStyle font_style_of(const RunStyle& style) noexcept {
  return font_style_for(style.flags.has(Flag::Bold), style.flags.has(Flag::Italic));
}

// The family a run's font name selects: "minecraft:alt" the Enchanting face,
// "minecraft:illageralt" the Illager face, anything else (Minecraft) the system's styled faces.
inline FontFamily font_family_of(const RunStyle& style) noexcept {
  const std::optional<std::string>& font = style.extra().font;
  if (!font) return FontFamily::Minecraft;
  if (*font == "minecraft:alt") return FontFamily::Enchanting;
  if (*font == "minecraft:illageralt") return FontFamily::Illager;
  return FontFamily::Minecraft;
}

// The resource-pack font a run draws with (its font name's, or minecraft:default's for a run
// without one), or null when the system has no packs or they do not define it.
inline const PackFont* pack_font_of(const FontSystem& fonts, const RunStyle& style) noexcept {
  const PackFonts* pack = fonts.pack();
  return pack == nullptr ? nullptr : pack->font_for(style.extra().font);
}

// The pack glyph a run's character draws as, or null when the base faces draw it.
inline const PackGlyph* pack_glyph_of(const FontSystem& fonts, const RunStyle& style,
                                      char32_t ch) noexcept {
  const PackFont* font = pack_font_of(fonts, style);
  return font == nullptr ? nullptr : font->find(ch);
}

struct PositionedGlyph {
  char32_t ch;
  const RunStyle* style;  // its span's record, never null; a shadow copy shares its glyph's
  float x;                // pen position: the left end of the advance
  float y;                // baseline
  float size;
  bool is_shadow;
};

// A filled rectangle of a run's colour (an underline or strikethrough), in pixels: left and
// top inclusive, right and bottom exclusive.
struct Decoration {
  float left, top, right, bottom;
  const RunStyle* style;  // its glyph's record
  bool is_shadow;
  std::uint32_t after;  // drawn right after glyphs[after], the copy it belongs to
};

// The glyphs point into the laid-out text's spans: the text must outlive the result, unchanged.
struct LayoutResult {
  std::vector<PositionedGlyph> glyphs;  // drawing order: line by line, shadow before glyph
  std::vector<Decoration> decorations;  // in drawing order; empty unless asked for
  float width = 0.0f;                   // the widest line, trailing spaces included
  float height = 0.0f;
};

// The whole pixels a laid-out block covers: its width and height, plus the shadow's offset
// when shadows are on, each rounded up (saturating; NaN gives 0). `lean_left`: pixels of ink
// left of the block's origin (an italic descender at a line's start), which the width, measured
// from the origin, leaves out; block_size gives 0.
struct BlockSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t lean_left = 0;
  friend bool operator==(const BlockSize&, const BlockSize&) = default;
};
BlockSize block_size(const LayoutResult& layout, const LayoutOptions& options) noexcept;

// A drawer's word on the lines it cannot see, so that layout need not place (or, for left
// aligned text, even measure) them.
class LineCull {
 public:
  virtual ~LineCull() = default;
  // True only when no glyph of `style`'s face at `size` on this baseline or any lower one can
  // change the drawing.
  virtual bool below_output(FontStyle style, float size, float baseline) const = 0;
};

// Lays text out with any font source offering `measure_char(ch, style, size)`,
// `measure_char_family(ch, family, size)` and `ascent_ratio(style)` (the font system, or a test
// double). Defined in layout_impl.hpp.
//
// With `cull`, the result holds the glyphs of the lines above the first one that `cull` rules
// out for every face the text uses, and of no later line: the glyphs a drawer can see, in the
// same places. Only when baselines never move up (size + line spacing >= 0) and no run draws
// in a family's face. Width and height stay those of the whole text only for centre and right
// alignment, where the widest line places every line; left aligned text stops measuring at
// that line. The faces the whole text
// uses are loaded either way, in the same order, so a face that will not load fails the same.
template <typename Fonts>
LayoutResult layout_with(const Fonts& fonts, const Lorekin& text, const LayoutOptions& options,
                         float x, float y, const LineCull* cull = nullptr);

// Gives a result that is done with its glyphs' room back to this thread's next layout, which
// then allocates nothing for them; dropping a result instead costs only that allocation.
void recycle(LayoutResult&& done) noexcept;

// Holds a non-owning reference to a font system, which must outlive it.
class LayoutEngine {
 public:
  explicit LayoutEngine(const FontSystem& fonts) noexcept : fonts_(&fonts) {}
  // x and y: the top-left corner of the text block.
  LayoutResult layout_at(const Lorekin& text, const LayoutOptions& options, float x, float y) const;
  // block_size of the text laid out with `options`, widened to the right to hold the ink of
  // glyphs that reach past their advance (italic glyphs lean out of it), shadows included,
  // and with the ink that leans left of the origin as lean_left.
  BlockSize size_of(const Lorekin& text, const LayoutOptions& options) const;

 private:
  const FontSystem* fonts_;
};

// The game's width of a text in design pixels, by game metrics: the sum of its advances,
// bold included, the widest line for several lines.
float game_width(const FontSystem& fonts, const Lorekin& text);

// The text broken into lines that fit `width` design pixels by game metrics, as the game
// breaks them: at line feeds; before a word that would overflow, the spaces there dropped;
// inside a word too wide for a line of its own (one glyph a line at least). Every
// line keeps its spans' styles; an empty line has no spans.
std::vector<Lorekin> fit_lines(const FontSystem& fonts, const Lorekin& text, float width);

}  // namespace lorekin
