/*
 * Pins the exact strings that to_html and to_ansi give for hand-built spans, so a change in
 * escaping, attribute order or reset codes fails here.
 */
#include <gtest/gtest.h>

#include "format/format.hpp"
#include "helpers.hpp"

namespace lorekin {
namespace {

using test::span;

TEST(Html, EscapesTextAndWritesOwnStylesOnly) {
  // The empty span must leave no element behind, while the unstyled "p" still gets a bare span.
  const Lorekin text{{span("<a href='x'>&\"\n", TextColor(NamedColor::Gold), Style{Flag::Bold}),
                      span(""), span("k", std::nullopt, Style{Flag::Obfuscated, Flag::Underlined}),
                      span("p")}};
  EXPECT_EQ(to_html(text),
            "<span style=\"color:#ffaa00;font-weight:bold\">&lt;a href=&#39;x&#39;&gt;&amp;&quot;"
            "<br></span><span class=\"obfuscated\" style=\"text-decoration:underline\">k</span>"
            "<span>p</span>");
}

// Every flag at once: the class, then the colour, the declarations and one text-decoration,
// each in the order of FLAGS; the SGR parameters in that order too.
TEST(Outputs, EveryFlagInTableOrder) {
  Style all;
  // Looping over the table brings a newly added flag into this test, so the expected strings may
  // need to change with FLAGS.
  for (const FlagInfo& f : FLAGS) all.set(f.flag);
  const Lorekin text{{span("x", NamedColor::Aqua, all)}};
  EXPECT_EQ(to_html(text),
            "<span class=\"obfuscated\" style=\"color:#55ffff;font-weight:bold;font-style:italic;"
            "text-decoration:underline line-through\">x</span>");
  EXPECT_EQ(to_ansi(text, AnsiColors::Basic16), "\x1b[0;96;1;3;4;9;5mx\x1b[0m");
}

TEST(Ansi, ColoursInEachDepthAndNeutralisesControls) {
  const Lorekin text{{span("a", TextColor(Rgb{0, 0, 0})), span("b", TextColor(Rgb{255, 255, 255})),
                      span("c\x1b[1m")}};
  // Each span opens with 0, so b's colour cannot leak into c; ESC becomes U+FFFD, leaving "[1m" as
  // harmless text.
  EXPECT_EQ(to_ansi(text, AnsiColors::TrueColor),
            "\x1b[0;38;2;0;0;0ma\x1b[0;38;2;255;255;255mb\x1b[0mc\xEF\xBF\xBD[1m\x1b[0m");
  // Corners of the 6x6x6 colour cube: 16 + 0 for black, 16 + 36*5 + 6*5 + 5 = 231 for white.
  EXPECT_EQ(to_ansi(text, AnsiColors::Palette256),
            "\x1b[0;38;5;16ma\x1b[0;38;5;231mb\x1b[0mc\xEF\xBF\xBD[1m\x1b[0m");
  EXPECT_EQ(to_ansi(text, AnsiColors::Basic16),
            "\x1b[0;30ma\x1b[0;97mb\x1b[0mc\xEF\xBF\xBD[1m\x1b[0m");
  // Without styles no escape is written, not even the closing reset.
  EXPECT_EQ(to_ansi(Lorekin{{span("plain")}}, AnsiColors::TrueColor), "plain");
  EXPECT_EQ(ansi_colors_from_name("256").value(), AnsiColors::Palette256);
  EXPECT_EQ(ansi_colors_from_name("8").error().code, ErrorCode::BadAnsiColors);
}

}  // namespace
}  // namespace lorekin
