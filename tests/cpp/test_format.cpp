#include <gtest/gtest.h>

#include "format/format.hpp"

namespace lorekin {
namespace {

Span span(std::string text, std::optional<TextColor> color = std::nullopt, Style style = {}) {
  return Span{std::move(text), {color, style}};
}

TEST(Html, EscapesTextAndWritesOwnStylesOnly) {
  const Lorekin text{{span("<a href='x'>&\"\n", TextColor(NamedColor::Gold), Style{Flag::Bold}),
                      span(""), span("k", std::nullopt, Style{Flag::Obfuscated, Flag::Underlined}),
                      span("p")}};
  EXPECT_EQ(to_html(text),
            "<span style=\"color:#ffaa00;font-weight:bold\">&lt;a href=&#39;x&#39;&gt;&amp;&quot;"
            "<br></span><span class=\"obfuscated\" style=\"text-decoration:underline\">k</span>"
            "<span>p</span>");
}

TEST(Ansi, ColoursInEachDepthAndNeutralisesControls) {
  const Lorekin text{{span("a", TextColor(Rgb{0, 0, 0})), span("b", TextColor(Rgb{255, 255, 255})),
                      span("c\x1b[1m")}};
  EXPECT_EQ(to_ansi(text, AnsiColors::TrueColor),
            "\x1b[0;38;2;0;0;0ma\x1b[0;38;2;255;255;255mb\x1b[0mc\xEF\xBF\xBD[1m\x1b[0m");
  EXPECT_EQ(to_ansi(text, AnsiColors::Palette256),
            "\x1b[0;38;5;16ma\x1b[0;38;5;231mb\x1b[0mc\xEF\xBF\xBD[1m\x1b[0m");
  EXPECT_EQ(to_ansi(text, AnsiColors::Basic16),
            "\x1b[0;30ma\x1b[0;97mb\x1b[0mc\xEF\xBF\xBD[1m\x1b[0m");
  EXPECT_EQ(to_ansi(Lorekin{{span("plain")}}, AnsiColors::TrueColor), "plain");
  EXPECT_EQ(ansi_colors_from_name("256").value(), AnsiColors::Palette256);
  EXPECT_EQ(ansi_colors_from_name("8").error().code, ErrorCode::BadAnsiColors);
}

}  // namespace
}  // namespace lorekin
