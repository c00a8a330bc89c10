#include <gtest/gtest.h>

#include <string>

#include "layout/layout_impl.hpp"

namespace lorekin {
namespace {

// Every character advances 10 pixels, the space included; counts what it measures.
struct FixedFonts {
  mutable int measured = 0;
  float measure_char(char32_t, FontStyle, float) const {
    ++measured;
    return 10.0f;
  }
  // A run in another family's font is twice as wide, so that tests see which was asked.
  float measure_char_family(char32_t, FontFamily, float) const {
    ++measured;
    return 20.0f;
  }
  float ascent_ratio(FontStyle) const { return 0.75f; }
};

Lorekin plain(std::string s) {
  return Lorekin{{Span{std::move(s), {}}}};
}

LayoutOptions opts(float size, std::optional<float> max_width = std::nullopt,
                   TextAlign align = TextAlign::Left, float spacing = 0.0f, bool shadow = false) {
  return LayoutOptions{size, align, shadow, max_width, spacing};
}

// The glyphs of each line as text, lines joined by '|', for a layout at size 16 with no line
// spacing at y = 0 (first baseline 12, one line every 16 pixels).
std::string lines_of(const LayoutResult& r) {
  std::string out;
  float baseline = 12.0f;
  for (const PositionedGlyph& g : r.glyphs) {
    if (g.is_shadow) continue;
    for (; baseline < g.y; baseline += 16.0f) out += '|';
    out += static_cast<char>(g.ch);
  }
  return out;
}

TEST(Layout, WrapsGreedilyWithStrictTests) {
  struct Case {
    std::string text;
    std::optional<float> max_width;
    std::string lines;
    float width;
  };
  const Case cases[] = {
      {"abc def", 40.0f, "abc |def", 40.0f},
      {"abc def", std::nullopt, "abc def", 70.0f},
      {"abcdef", 30.0f, "abc|def", 30.0f},  // a long word breaks between glyphs
      {"ab cd", 50.0f, "ab cd", 50.0f},     // exactly full stays on the line
      {"ab  cd", 30.0f, "ab |cd", 30.0f},   // the overflowing space is dropped
      {"a b", 0.0f, "a|b", 10.0f},          // max_width 0: a glyph per line
      {"  ab", 20.0f, "  |ab", 20.0f},      // leading spaces stay
      {"ab\n\ncd", std::nullopt, "ab||cd", 20.0f},
      {"a\tb\rc", 20.0f, "ab|c", 20.0f},  // control characters vanish
      {"abcdefgh", 1000.0f, "abcdefgh", 80.0f},
  };
  for (const Case& c : cases) {
    FixedFonts fonts;
    const LayoutResult r = layout_with(fonts, plain(c.text), opts(16, c.max_width), 0, 0);
    EXPECT_EQ(lines_of(r), c.lines) << c.text;
    EXPECT_EQ(r.width, c.width) << c.text;
  }
}

TEST(Layout, MeasuresEveryCharacterOnce) {
  FixedFonts fonts;
  layout_with(fonts, plain("ab cd\n\te"), opts(16, 15.0f), 0, 0);
  EXPECT_EQ(fonts.measured, 6);  // a b space c d e; neither the line feed nor the tab
}

TEST(Layout, AlignsAgainstTheWidestLine) {
  FixedFonts fonts;
  const auto first_x_of_line2 = [&](TextAlign align) {
    const LayoutResult r = layout_with(fonts, plain("abc def"), opts(16, 40.0f, align), 100.0f, 0);
    return r.glyphs[4].x;  // 'd'
  };
  EXPECT_EQ(first_x_of_line2(TextAlign::Left), 100.0f);
  EXPECT_EQ(first_x_of_line2(TextAlign::Center), 105.0f);
  EXPECT_EQ(first_x_of_line2(TextAlign::Right), 110.0f);
}

TEST(Layout, BaselinesHeightAndLineSpacing) {
  FixedFonts fonts;
  const struct {
    std::string text;
    float spacing;
    float height;
    std::size_t glyphs;
  } cases[] = {
      {"", 0.0f, 16.0f, 0},         {"a\n", -1.0f, 31.0f, 1}, {"\n\n\n", 2.0f, 70.0f, 0},
      {"a\nb\nc", -4.0f, 40.0f, 3}, {"ab", 3.0f, 16.0f, 2},
  };
  for (const auto& c : cases) {
    const LayoutResult r = layout_with(fonts, plain(c.text), opts(16, {}, {}, c.spacing), 0, 5);
    EXPECT_EQ(r.height, c.height) << c.text;
    EXPECT_EQ(r.glyphs.size(), c.glyphs) << c.text;
  }
  const LayoutResult r = layout_with(fonts, plain("a\nb\nc"), opts(16, {}, {}, -4.0f), 0, 5);
  EXPECT_EQ(r.glyphs.front().y, 17.0f);  // 5 + 0.75 * 16
  EXPECT_EQ(r.glyphs.back().y, 17.0f + 2 * (16.0f - 4.0f));
  EXPECT_TRUE(layout_with(fonts, Lorekin{{Span{}, Span{}}}, opts(16), 0, 0).glyphs.empty());
}

TEST(Layout, ShadowCopiesComeFirstOffsetByATwelfth) {
  FixedFonts fonts;
  const LayoutResult r = layout_with(fonts, plain("a b"), opts(24, {}, {}, 0, true), 1, 2);
  ASSERT_EQ(r.glyphs.size(), 6u);
  const float s = 0.083333336f * 24;
  for (std::size_t i = 0; i < 6; i += 2) {
    const PositionedGlyph& shadow = r.glyphs[i];
    const PositionedGlyph& glyph = r.glyphs[i + 1];
    EXPECT_TRUE(shadow.is_shadow);
    EXPECT_FALSE(glyph.is_shadow);
    EXPECT_EQ(shadow.ch, glyph.ch);
    EXPECT_EQ(shadow.x, s + glyph.x);
    EXPECT_EQ(shadow.y, s + glyph.y);
  }
  EXPECT_EQ(r.glyphs[2].ch, U' ');  // spaces are placed, with their shadows
}

TEST(Layout, SpansJoinIntoOneWordAndKeepTheirColours) {
  FixedFonts fonts;
  const Lorekin text{{Span{"ab", {TextColor(NamedColor::Red), Style{Flag::Bold}}},
                      Span{"cd", {std::nullopt, Style{Flag::Italic, Flag::Underlined}}}}};
  const LayoutResult r = layout_with(fonts, text, opts(16, 30.0f), 0, 0);
  EXPECT_EQ(lines_of(r), "abc|d");  // one word of four glyphs, broken by width
  // Each glyph refers to its own span's record, not a copy.
  EXPECT_EQ(r.glyphs[1].style, &text.spans[0].style);
  EXPECT_EQ(r.glyphs[2].style, &text.spans[1].style);
  EXPECT_EQ(font_style_of(*r.glyphs[0].style), FontStyle::Bold);
  EXPECT_EQ(font_style_of(*r.glyphs[3].style), FontStyle::Italic);
}

TEST(Layout, AWordThatDoesNotFitMovesWhole) {
  FixedFonts fonts;
  EXPECT_EQ(lines_of(layout_with(fonts, plain("ab cde"), opts(16, 40.0f), 0, 0)), "ab |cde");
  EXPECT_EQ(lines_of(layout_with(fonts, plain("ab cdefg"), opts(16, 40.0f), 0, 0)), "ab |cdef|g");
}

// --- Game metrics, over the built-in faces ---------------------------------------------------

const FontSystem& modern_fonts() {
  static const FontSystem fonts(FontEdition::Modern);
  return fonts;
}

TEST(GameMetrics, WidthsAreTheGamesAdvances) {
  struct Case {
    const char* text;
    float width;  // design pixels
  };
  const Case cases[] = {
      {"A A", 16.0f},
      {"\u00A7lA A", 19.0f},  // bold: one more for every glyph, the space included
      {"Hello World", 55.0f},
      {"\u00A7lHello World", 66.0f},
      {"\u00A7oHello World", 55.0f},  // italic leans, it does not advance further
      {"\u00A7cA\u00A7r A", 16.0f},   // codes are not measured
      {"il", 5.0f},
      {"ab\nA A A", 26.0f},  // the widest line
      {"\u4E00", 8.5f},      // a 50-unit glyph: its ink width plus one
      {"\u00A7l\u4E00", 9.5f},
      {"\u3042", 6.5f},  // its ink from x = 1: the game counts (and draws) from the ink
      {"", 0.0f},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(game_width(modern_fonts(), Lorekin::parse(c.text)), c.width) << c.text;
  }
  // Both editions draw ASCII alike but for six marks the legacy edition widens by a pixel.
  const FontSystem legacy(FontEdition::Legacy);
  EXPECT_EQ(game_width(legacy, Lorekin::parse("Hello World")), 55.0f);
}

TEST(GameMetrics, PlacesLinesAsTheGameDoes) {
  // Scale 2: a design pixel is two pixels. The baseline is 7 design pixels under the top, the
  // shadow one design pixel right and down, lines line_height design pixels apart.
  const LayoutOptions options = LayoutOptions::game(2.0f, 10.0f);
  EXPECT_EQ(options.size, 24.0f);
  EXPECT_TRUE(options.shadow && options.decorations && options.obfuscation_seed == 0u);
  const LayoutResult r =
      LayoutEngine(modern_fonts()).layout_at(Lorekin::parse("A B\nC"), options, 10.0f, 20.0f);
  ASSERT_EQ(r.glyphs.size(), 8u);  // shadow first, then the glyph, for A, space, B and C
  EXPECT_TRUE(r.glyphs[0].is_shadow);
  EXPECT_EQ(r.glyphs[0].x, 12.0f);
  EXPECT_EQ(r.glyphs[0].y, 36.0f);
  EXPECT_EQ(r.glyphs[1].x, 10.0f);
  EXPECT_EQ(r.glyphs[1].y, 34.0f);
  EXPECT_EQ(r.glyphs[5].x, 10.0f + 2 * (6 + 4));  // "B" after "A" and the space
  EXPECT_EQ(r.glyphs[7].y, 34.0f + 20.0f);
  EXPECT_EQ(r.width, 2 * 16.0f);
  EXPECT_EQ(r.height, 2 * (8.0f + 10.0f));
  // The block holds the shadow: one design pixel more each way.
  EXPECT_EQ(block_size(r, options), (BlockSize{34, 38}));
  EXPECT_EQ(LayoutEngine(modern_fonts()).size_of(Lorekin::parse("A"), LayoutOptions::game(1)),
            (BlockSize{7, 9}));
}

// The lines of fit_lines as legacy text, joined by '|'.
std::string fitted(const std::string& text, float width) {
  std::string out;
  for (const Lorekin& line : fit_lines(modern_fonts(), Lorekin::parse(text), width)) {
    out += line.to_legacy();
    out += '|';
  }
  if (!out.empty()) out.pop_back();
  return out;
}

TEST(GameMetrics, FitBreaksAsTheGameBreaks) {
  struct Case {
    const char* text;
    float width;
    const char* lines;
  };
  const Case cases[] = {
      {"A A A", 16.0f, "A A|A"},  // exactly full: it fits; the space at the break goes
      {"A A A", 15.0f, "A|A|A"},
      {"AAAA", 13.0f, "AA|AA"},  // a word wider than a line breaks inside
      {"W", 1.0f, "W"},          // one glyph a line at least
      {"A\n\nA", 100.0f, "A||A"},
      {"AB  CD", 16.0f, "AB|CD"},  // no line ends in spaces where it wraps
      {"\u00A7cAB \u00A7lCD EF", 18.0f, "\u00A7cAB|\u00A7c\u00A7lCD|\u00A7c\u00A7lEF"},
      {"", 10.0f, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(fitted(c.text, c.width), c.lines) << c.text;
  // Every fitted line is within the width.
  const Lorekin long_text = Lorekin::parse("\u00A7lThe quick brown fox jumps over the lazy dog");
  for (const Lorekin& line : fit_lines(modern_fonts(), long_text, 40.0f)) {
    EXPECT_LE(game_width(modern_fonts(), line), 40.0f) << line.plain_text();
  }
}

}  // namespace
}  // namespace lorekin
