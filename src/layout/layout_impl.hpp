#pragma once
// Definition of layout_with. Included by layout.cpp for the font system and by tests for their
// own font sources.
//
// Three passes: tokenizing (the only one that measures, once per character), line breaking and
// placing (both from the stored advances).

#include <algorithm>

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

template <typename Fonts>
void tokenize(const Fonts& fonts, const Lorekin& text, float size, std::vector<Glyph>& glyphs,
              std::vector<Token>& tokens) {
  std::size_t word_start = 0;  // glyphs[word_start..] form the current word
  auto flush = [&] {
    if (glyphs.size() > word_start) {
      tokens.push_back({Token::Kind::Word, static_cast<std::uint32_t>(word_start),
                        static_cast<std::uint32_t>(glyphs.size() - word_start)});
    }
  };
  for (const Span& span : text.spans) {
    const RunStyle* const run = &span.style;
    const FontStyle style = font_style_of(span.style);
    const FontFamily family = font_family_of(span.style);
    auto measure = [&](char32_t ch) {
      return family == FontFamily::Minecraft ? fonts.measure_char(ch, style, size)
                                             : fonts.measure_char_family(ch, family, size);
    };
    for (const char32_t ch : utf8::CodePoints(span.text)) {
      if (ch == U'\n') {
        flush();
        tokens.push_back({Token::Kind::Newline, 0, 0});
        word_start = glyphs.size();
      } else if (ch == U' ') {
        flush();
        glyphs.push_back({ch, measure(ch), run});
        tokens.push_back({Token::Kind::Space, static_cast<std::uint32_t>(glyphs.size() - 1), 1});
        word_start = glyphs.size();
      } else if (!is_control(ch)) {
        glyphs.push_back({ch, measure(ch), run});
      }
      // Other control characters are dropped without ending the word.
    }
    // A word runs on across spans: no flush here.
  }
  flush();
}

}  // namespace layout_detail

template <typename Fonts>
LayoutResult layout_with(const Fonts& fonts, const Lorekin& text, const LayoutOptions& options,
                         float x, float y) {
  using layout_detail::SHADOW_OFFSET;
  const float size = options.size;

  std::vector<Glyph> glyphs;
  std::vector<Token> tokens;
  layout_detail::tokenize(fonts, text, size, glyphs, tokens);

  // Line breaking. Lines are consecutive runs of `kept` (the glyphs that were not dropped);
  // line_ends[i] is one past the last glyph of line i.
  std::vector<std::uint32_t> kept;
  kept.reserve(glyphs.size());
  std::vector<std::size_t> line_ends;
  const bool wrap = options.max_width.has_value();
  const float max_width = options.max_width.value_or(0.0f);
  float cur = 0.0f;
  float widest = 0.0f;
  auto new_line = [&] {
    line_ends.push_back(kept.size());
    widest = std::max(widest, cur);
    cur = 0.0f;
  };
  for (const Token& t : tokens) {
    switch (t.kind) {
      case Token::Kind::Newline: new_line(); break;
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
        float w = 0.0f;
        for (std::uint32_t i = t.first; i < t.first + t.count; ++i) w += glyphs[i].advance;
        if (wrap && cur > 0.0f && cur + w > max_width) new_line();
        for (std::uint32_t i = t.first; i < t.first + t.count; ++i) {
          if (wrap && cur > 0.0f && cur + glyphs[i].advance > max_width) new_line();
          kept.push_back(i);
          cur += glyphs[i].advance;
        }
        break;
      }
    }
  }
  line_ends.push_back(kept.size());
  const float width = std::max(widest, cur);

  // Placing.
  LayoutResult result;
  result.glyphs.reserve(kept.size() * (options.shadow ? 2 : 1));
  const float shadow = SHADOW_OFFSET * size;
  float baseline = y + fonts.ascent_ratio(FontStyle::Regular) * size;
  std::size_t begin = 0;
  for (std::size_t line = 0; line < line_ends.size(); ++line) {
    if (line > 0) baseline += size + options.line_spacing;
    const std::size_t end = line_ends[line];
    float lw = 0.0f;
    for (std::size_t i = begin; i < end; ++i) lw += glyphs[kept[i]].advance;
    float pen = x;
    if (options.align == TextAlign::Center) {
      pen = ((width - lw) * 0.5f) + x;
    } else if (options.align == TextAlign::Right) {
      pen = (x + width) - lw;
    }
    for (std::size_t i = begin; i < end; ++i) {
      const Glyph& g = glyphs[kept[i]];
      const bool decorated = options.decorations && (g.style->flags.has(Flag::Underlined) ||
                                                     g.style->flags.has(Flag::Strikethrough));
      if (options.shadow) {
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
  result.height = size * lines + options.line_spacing * (lines - 1.0f);
  return result;
}

}  // namespace lorekin
