#pragma once
// Definition of layout_with. Included by layout.cpp for the font system and by tests for their
// own font sources.
//
// Three passes: tokenizing (the only one that measures, once per character), line breaking and
// placing (both from the stored advances). Left-aligned text that a drawer culls interleaves
// the first two span by span, to stop where the lines leave the drawing.

#include <algorithm>
#include <type_traits>
#include <utility>
#include <vector>

#include "base/base.hpp"
#include "layout/layout.hpp"
#include "text/utf8.hpp"

namespace lorekin {
namespace layout_detail {

// One twelfth, as the nearest 32-bit float: the shadow's offset per pixel of size.
inline constexpr float SHADOW_OFFSET = 0.083333336f;

// Decoration lines, in design pixels (one twelfth of the size) from the baseline, y down: one
// design pixel thick, the underline one design pixel below the baseline, the strikethrough
// over the middle row of the five-row x-height; both start one design pixel left of the pen.
inline constexpr float UNDERLINE_TOP = 1.0f;
inline constexpr float STRIKETHROUGH_TOP = -3.0f;

// The lines of one copy of a glyph (pen x, baseline y, advance), after glyph index `after`.
inline void decorate(const RunStyle* style, float x, float y, float advance, float size,
                     bool is_shadow, std::uint32_t after, std::vector<Decoration>& out) {
  const float px = size / 12.0f;
  const float left = x - px;
  const float right = x + advance;
  if (style->flags.has(Flag::Strikethrough)) {
    const float top = y + STRIKETHROUGH_TOP * px;
    out.push_back({left, top, right, top + px, style, is_shadow, after});
  }
  if (style->flags.has(Flag::Underlined)) {
    const float top = y + UNDERLINE_TOP * px;
    out.push_back({left, top, right, top + px, style, is_shadow, after});
  }
}

// One measured character.
struct Glyph {
  char32_t ch;
  float advance;
  const RunStyle* style;  // its span's record, in the text being laid out
};

// A word is a run of glyphs with no space or line feed inside; tokens refer to the glyphs by
// index so that tokenizing allocates one glyph list for the whole text, not one per word.
struct Token {
  enum class Kind : std::uint8_t { Word, Space, Newline };
  Kind kind;
  std::uint32_t first = 0;  // Word: first glyph; Space: its glyph
  std::uint32_t count = 0;  // Word: glyphs (never 0); Space: 1; Newline: 0
};

// Game metrics' measure of a style: bold adds one design pixel to every advance, and the
// rest comes from the upright face of regular weight: the ink's width plus one step
// (Face::ink_advance), the game's rule, which for a glyph of the 100-unit grid (its ink from
// x = 0) is its advance. The bold faces' 50-unit glyphs advance only half a step more, hence
// the added pixel rather than the bold face's advance.
struct GameMeasure {
  bool on = false;
  bool bold = false;
};
inline GameMeasure game_measure(bool game_metrics, FontStyle style) noexcept {
  return {game_metrics, style == FontStyle::Bold || style == FontStyle::BoldItalic};
}

// Measures the characters of one run of the font system, one after another, exactly as
// measure_char (a run in the Minecraft family) or measure_char_family (a rune family) would,
// or by game metrics: the face is taken on the first character that needs one, and its scale
// worked out once, which layout, measuring every character, gains from. `fonts` must outlive
// it.
class FaceRunMeasure {
 public:
  FaceRunMeasure(const FontSystem& fonts, FontFamily family, FontStyle style, float size,
                 GameMeasure game = {}, const PackFont* pack = nullptr) noexcept
      : fonts_(&fonts),
        family_(family),
        style_(game.on ? FontStyle::Regular : style),
        size_(size),
        game_(game),
        pack_(pack) {}

  float operator()(char32_t ch) {
    // A pack glyph advances in design pixels by either metrics, bold adding its offset.
    if (pack_ != nullptr) {
      if (const PackGlyph* g = pack_->find(ch)) {
        return (g->advance + (game_.bold ? g->bold_offset : 0.0f)) * (size_ / 12.0f);
      }
    }
    if (ch == U' ') {
      return game_.on ? game_space_advance(game_.bold) * (size_ / 12.0f) : space_advance(size_);
    }
    if (face_ == nullptr) {
      face_ = family_ == FontFamily::Minecraft ? &fonts_->face(style_)
                                               : &fonts_->font_for_family(family_);
      scale_ = size_ / face_->units_per_em();
      design_ = 12.0f / face_->units_per_em();
    }
    const Face::GlyphEntry entry = face_->lookup(ch);
    if (!game_.on) return static_cast<float>(entry.advance) * scale_;
    const auto units = static_cast<float>(Face::ink_advance(entry));
    // Design pixels first: multiples of 50 units are exact there, so whole-pixel scales stay
    // exact too.
    return (units * design_ + (game_.bold ? 1.0f : 0.0f)) * (size_ / 12.0f);
  }

 private:
  const FontSystem* fonts_;
  FontFamily family_;
  FontStyle style_;
  float size_;
  GameMeasure game_;
  const PackFont* pack_;
  const Face* face_ = nullptr;
  float scale_ = 0.0f;
  float design_ = 0.0f;
};

// Measuring a run's characters one after another: the font system through its faces
// (FaceRunMeasure), any other font source (a test double) through its measure_char and
// measure_char_family.
template <typename Fonts>
auto run_measure(const Fonts& fonts, FontFamily family, FontStyle style, float size,
                 GameMeasure game = {}, const RunStyle* run = nullptr) {
  if constexpr (std::is_same_v<Fonts, FontSystem>) {
    return FaceRunMeasure(fonts, family, style, size, game,
                          run != nullptr ? pack_font_of(fonts, *run) : nullptr);
  } else {
    return [&fonts, family, style, size, game](char32_t ch) {
      const float px = size / 12.0f;
      if (game.on && ch == U' ') return game_space_advance(game.bold) * px;
      const FontStyle measured = game.on ? FontStyle::Regular : style;
      const float advance = family == FontFamily::Minecraft
                                ? fonts.measure_char(ch, measured, size)
                                : fonts.measure_char_family(ch, family, size);
      return game.on && game.bold ? advance + px : advance;
    };
  }
}
// The font system must not fall back to measuring character by character through its own
// measure_char, which looks the face up again for every one.
static_assert(std::is_same_v<decltype(run_measure(std::declval<const FontSystem&>(),
                                                  FontFamily::Minecraft, FontStyle::Regular, 0.0f)),
                             FaceRunMeasure>);

// Game metrics: a block's first line is eight design pixels tall (capitals and descenders).
inline constexpr float GAME_LINE_ROWS = 8.0f;

// Measures span after span into one glyph list and its tokens. A word runs on across spans,
// so its token comes when it ends: every token handed out is complete.
template <typename Fonts>
class Tokenizer {
 public:
  Tokenizer(const Fonts& fonts, float size, bool game_metrics, std::vector<Glyph>& glyphs,
            std::vector<Token>& tokens) noexcept
      : fonts_(fonts), size_(size), game_(game_metrics), glyphs_(glyphs), tokens_(tokens) {}

  void add(const Span& span) {
    const RunStyle* const run = &span.style;
    const FontStyle style = font_style_of(span.style);
    auto measure = run_measure(fonts_, font_family_of(span.style), style, size_,
                               game_measure(game_, style), run);
    for (const char32_t ch : utf8::CodePoints(span.text)) {
      if (ch == U'\n') {
        flush();
        tokens_.push_back({Token::Kind::Newline, 0, 0});
        word_start_ = glyphs_.size();
      } else if (ch == U' ') {
        flush();
        glyphs_.push_back({ch, measure(ch), run});
        tokens_.push_back({Token::Kind::Space, static_cast<std::uint32_t>(glyphs_.size() - 1), 1});
        word_start_ = glyphs_.size();
      } else if (!is_control(ch)) {
        glyphs_.push_back({ch, measure(ch), run});
      }
      // Other control characters are dropped without ending the word.
    }
  }

  void finish() { flush(); }

 private:
  void flush() {
    if (glyphs_.size() > word_start_) {
      tokens_.push_back({Token::Kind::Word, static_cast<std::uint32_t>(word_start_),
                         static_cast<std::uint32_t>(glyphs_.size() - word_start_)});
    }
  }

  const Fonts& fonts_;
  float size_;
  bool game_;
  std::vector<Glyph>& glyphs_;
  std::vector<Token>& tokens_;
  std::size_t word_start_ = 0;  // glyphs_[word_start_..] form the current word
};

// Line breaking, fed tokens as they come. Lines are consecutive runs of `kept` (the glyphs that
// were not dropped); line_ends[i] is one past the last glyph of line i.
struct LineBreaker {
  const std::vector<Glyph>& glyphs;
  bool wrap;
  float max_width;
  std::vector<std::uint32_t>& kept;  // empty at the start
  std::vector<std::size_t>& line_ends;
  float cur = 0.0f;
  float widest = 0.0f;
  std::size_t next = 0;  // the first token not yet taken
  // When given: for each line ended so far, whether wrapping ended it (not a line feed).
  std::vector<bool>* wraps = nullptr;

  void new_line(bool wrapped = true) {
    line_ends.push_back(kept.size());
    if (wraps != nullptr) wraps->push_back(wrapped);
    widest = std::max(widest, cur);
    cur = 0.0f;
  }

  void take(const std::vector<Token>& tokens) {
    for (; next < tokens.size(); ++next) {
      const Token& t = tokens[next];
      switch (t.kind) {
        case Token::Kind::Newline: new_line(false); break;
        case Token::Kind::Space: {
          const Glyph& g = glyphs[t.first];
          if (wrap && cur > 0.0f && cur + g.advance > max_width) {
            new_line();  // the space that would overflow is dropped
          } else {
            kept.push_back(t.first);
            cur += g.advance;
          }
          break;
        }
        case Token::Kind::Word: {
          if (wrap) {  // the word's width matters only where lines may break
            float w = 0.0f;
            for (std::uint32_t i = t.first; i < t.first + t.count; ++i) w += glyphs[i].advance;
            if (cur > 0.0f && cur + w > max_width) new_line();
          }
          for (std::uint32_t i = t.first; i < t.first + t.count; ++i) {
            if (wrap && cur > 0.0f && cur + glyphs[i].advance > max_width) new_line();
            kept.push_back(i);
            cur += glyphs[i].advance;
          }
          break;
        }
      }
    }
  }
};

// The working lists of one layout. Each thread keeps one set from layout to layout, emptied
// but with their room, so that laying a text out allocates little beyond its result.
struct Scratch {
  std::vector<Glyph> glyphs;
  std::vector<Token> tokens;
  std::vector<std::uint32_t> kept;
  std::vector<std::size_t> line_ends;
  std::vector<PositionedGlyph> placed;  // room a recycled result gave back, for the next one
  bool lent = false;
};

// Lends the thread's lists for one layout, or fresh ones while they are lent already (a layout
// started from inside another). Lists grown past KEEP_BYTES go back to the allocator when the
// loan ends, so that a thread does not keep the room of the longest text it ever laid out.
class ScratchLoan {
 public:
  static constexpr std::size_t KEEP_BYTES = 64 * 1024;

  ScratchLoan() noexcept : lists_(own_lists()) {
    if (lists_->lent) {
      lists_ = &fresh_;
    } else {
      lists_->lent = true;
    }
  }
  ~ScratchLoan() {
    Scratch& s = *lists_;
    trim(s.glyphs);
    trim(s.tokens);
    trim(s.kept);
    trim(s.line_ends);
    s.lent = false;
  }
  ScratchLoan(const ScratchLoan&) = delete;
  ScratchLoan& operator=(const ScratchLoan&) = delete;

  Scratch& operator*() const noexcept { return *lists_; }

  // The thread's lists while no layout has them, else null.
  static Scratch* idle_lists() noexcept {
    Scratch* const s = own_lists();
    return s->lent ? nullptr : s;
  }
  // Empties a list, and gives its room back when it is past KEEP_BYTES.
  template <typename T>
  static void trim(std::vector<T>& v) noexcept {
    v.clear();
    if (v.capacity() * sizeof(T) > KEEP_BYTES) std::vector<T>().swap(v);
  }

 private:
  static Scratch* own_lists() noexcept {
    thread_local Scratch lists;
    return &lists;
  }

  Scratch* lists_;
  Scratch fresh_;
};

// Loads the faces the text draws with (the styles of its characters other than spaces, line
// feeds and control characters), in the order measuring meets them, and returns them as bits
// (1 << style). A span whose style is already known is not read.
template <typename Fonts>
unsigned faces_used(const Fonts& fonts, const Lorekin& text, float size) {
  unsigned used = 0;
  for (const Span& span : text.spans) {
    const FontStyle style = font_style_of(span.style);
    const unsigned bit = 1u << static_cast<unsigned>(style);
    if ((used & bit) != 0) continue;
    for (const char32_t ch : utf8::CodePoints(span.text)) {
      if (ch != U'\n' && ch != U' ' && !is_control(ch)) {
        static_cast<void>(fonts.measure_char(ch, style, size));  // measuring's first load
        used |= bit;
        break;
      }
    }
  }
  return used;
}

// Whether a run draws in a family's face (the rune fonts), whose bounds a cull does not judge:
// such a text is laid out whole.
// Pack glyphs reach as far as their texels do, past any face's bounds: a system with packs
// lays text out whole too.
template <typename Fonts>
bool has_pack(const Fonts& fonts) noexcept {
  if constexpr (std::is_same_v<Fonts, FontSystem>) {
    return fonts.pack() != nullptr;
  } else {
    return false;
  }
}

inline bool uses_family_faces(const Lorekin& text) noexcept {
  for (const Span& span : text.spans) {
    if (font_family_of(span.style) != FontFamily::Minecraft) return true;
  }
  return false;
}

// True when `cull` rules out the baseline for every face in `used`.
inline bool culled(const LineCull& cull, unsigned used, float size, float baseline) {
  for (unsigned style = 0; style < 4; ++style) {
    if ((used & (1u << style)) != 0 &&
        !cull.below_output(static_cast<FontStyle>(style), size, baseline)) {
      return false;
    }
  }
  return true;
}

}  // namespace layout_detail

template <typename Fonts>
LayoutResult layout_with(const Fonts& fonts, const Lorekin& text, const LayoutOptions& options,
                         float x, float y, const LineCull* cull) {
  using layout_detail::culled;
  using layout_detail::Glyph;
  using layout_detail::SHADOW_OFFSET;
  using layout_detail::Token;
  const float size = options.size;
  const float step = size + options.line_spacing;  // from one baseline to the next
  // Culling needs baselines that never move up: with step >= 0 (not NaN) each is at or below
  // the one before, and a line ruled out rules out every later one.
  const bool culling = cull != nullptr && step >= 0.0f && !layout_detail::has_pack(fonts) &&
                       !layout_detail::uses_family_faces(text);
  const unsigned used = culling ? layout_detail::faces_used(fonts, text, size) : 0u;

  // Room for a few lines of text from the start, rather than growing through every power of
  // two on the way; a longer text grows from there.
  constexpr std::size_t START_ROOM = 256;
  const layout_detail::ScratchLoan loan;
  layout_detail::Scratch& scratch = *loan;
  std::vector<Glyph>& glyphs = scratch.glyphs;
  glyphs.reserve(START_ROOM);
  std::vector<Token>& tokens = scratch.tokens;
  tokens.reserve(START_ROOM);
  layout_detail::Tokenizer<Fonts> tokenizer(fonts, size, options.game_metrics, glyphs, tokens);
  layout_detail::LineBreaker breaker{glyphs, options.max_width.has_value(),
                                     options.max_width.value_or(0.0f), scratch.kept,
                                     scratch.line_ends};
  breaker.kept.reserve(START_ROOM);
  // The first line's baseline. Culling has loaded the text's faces already, so the Regular
  // face loads after them either way, as measuring leaves it. Game metrics put it under the
  // capitals' seven rows.
  auto baseline_of = [&] {
    if (options.game_metrics) return y + GAME_CAP_ROWS * (size / 12.0f);
    return y + fonts.ascent_ratio(FontStyle::Regular) * size;
  };
  float first_baseline = 0.0f;
  if (culling) first_baseline = baseline_of();
  if (culling && options.align == TextAlign::Left) {
    // A left-aligned line depends only on the text before it: measure until a line begins
    // where nothing can be seen.
    float baseline = first_baseline;  // of the line after the `lines` ended so far
    std::size_t lines = 0;
    bool stopped = culled(*cull, used, size, baseline);
    for (std::size_t s = 0; s < text.spans.size() && !stopped; ++s) {
      tokenizer.add(text.spans[s]);
      breaker.take(tokens);
      if (breaker.line_ends.size() == lines) continue;
      while (lines < breaker.line_ends.size()) {
        baseline += step;
        ++lines;
      }
      stopped = culled(*cull, used, size, baseline);
    }
    if (!stopped) {
      tokenizer.finish();
      breaker.take(tokens);
    }
  } else {
    for (const Span& span : text.spans) tokenizer.add(span);
    tokenizer.finish();
    breaker.take(tokens);
  }
  std::vector<std::uint32_t>& kept = breaker.kept;
  std::vector<std::size_t>& line_ends = breaker.line_ends;
  line_ends.push_back(kept.size());
  const float width = std::max(breaker.widest, breaker.cur);

  // Placing, down to the first line nothing of which can be seen.
  if (!culling) first_baseline = baseline_of();
  std::size_t placed_lines = line_ends.size();
  float baseline = first_baseline;
  if (culling) {
    for (std::size_t line = 0; line < line_ends.size(); ++line) {
      if (line > 0) baseline += step;
      if (culled(*cull, used, size, baseline)) {
        placed_lines = line;
        break;
      }
    }
  }
  const std::size_t placed_glyphs = placed_lines == 0 ? 0 : line_ends[placed_lines - 1];
  LayoutResult result;
  result.glyphs = std::move(scratch.placed);  // empty, with the room of a recycled result
  result.glyphs.reserve(placed_glyphs * (options.shadow ? 2 : 1));
  const float shadow = SHADOW_OFFSET * size;
  // Read once: the glyphs pushed below could, for all the compiler knows, change `options`.
  const TextAlign align = options.align;
  const bool with_shadow = options.shadow, with_decorations = options.decorations;
  baseline = first_baseline;
  std::size_t begin = 0;
  for (std::size_t line = 0; line < placed_lines; ++line) {
    if (line > 0) baseline += step;
    const std::size_t end = line_ends[line];
    float pen = x;
    if (align == TextAlign::Center || align == TextAlign::Right) {
      float lw = 0.0f;
      for (std::size_t i = begin; i < end; ++i) lw += glyphs[kept[i]].advance;
      pen = align == TextAlign::Center ? ((width - lw) * 0.5f) + x : (x + width) - lw;
    }
    for (std::size_t i = begin; i < end; ++i) {
      const Glyph& g = glyphs[kept[i]];
      const bool decorated = with_decorations && (g.style->flags.has(Flag::Underlined) ||
                                                  g.style->flags.has(Flag::Strikethrough));
      if (with_shadow) {
        result.glyphs.push_back({g.ch, g.style, shadow + pen, shadow + baseline, size, true});
        if (decorated) {
          layout_detail::decorate(g.style, shadow + pen, shadow + baseline, g.advance, size, true,
                                  static_cast<std::uint32_t>(result.glyphs.size() - 1),
                                  result.decorations);
        }
      }
      result.glyphs.push_back({g.ch, g.style, pen, baseline, size, false});
      if (decorated) {
        layout_detail::decorate(g.style, pen, baseline, g.advance, size, false,
                                static_cast<std::uint32_t>(result.glyphs.size() - 1),
                                result.decorations);
      }
      pen += g.advance;
    }
    begin = end;
  }
  const auto lines = static_cast<float>(line_ends.size());
  result.width = width;
  // Game metrics: the first line's rows, then a pitch for each further line (a single line's
  // height does not depend on the pitch at all).
  const float game_height = layout_detail::GAME_LINE_ROWS * (size / 12.0f) +
                            (lines > 1.0f ? step * (lines - 1.0f) : 0.0f);
  result.height =
      options.game_metrics ? game_height : size * lines + options.line_spacing * (lines - 1.0f);
  return result;
}

}  // namespace lorekin
