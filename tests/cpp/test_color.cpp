/*
 * Checks colour lookup and conversion: a named colour goes out as number, code and name and comes
 * back the same, text is parsed into a named or an RGB colour, and both kinds give hex digits and
 * shadow channels. The lookup tests walk tables of input and expected optional, where nullopt
 * marks input that has to be refused.
 */
#include <gtest/gtest.h>

#include "color/color.hpp"

namespace lorekin {
namespace {

using N = NamedColor;

TEST(NamedColor, TableRoundTripsThroughNumberCodeAndName) {
  // Every number below COUNT has to exist, since the result is dereferenced unchecked. The code of
  // number n is the n-th hex digit, so 10 gives 'a'.
  for (int n = 0; n < NamedColor::COUNT; ++n) {
    const NamedColor c = *NamedColor::from_number(n);
    EXPECT_EQ(NamedColor::from_code(static_cast<char32_t>(c.code())), c);
    EXPECT_EQ(NamedColor::from_name(c.name()), c);
    EXPECT_EQ(c.code(), "0123456789abcdef"[n]);
  }
  EXPECT_EQ(N(N::DarkGray).rgb(), (Rgb{85, 85, 85}));
  EXPECT_EQ(N(N::Gold).name(), "gold");
  EXPECT_EQ(N(N::LightPurple).rgb(), (Rgb{255, 85, 255}));
}

// The whole code point counts: 0xFF43 cut to its low byte would be 0x43, 'C', and pass for red.
TEST(NamedColor, FromCode) {
  const std::pair<char32_t, std::optional<NamedColor>> cases[] = {
      {'c', N::Red},       {'C', N::Red},          {'0', N::Black},     {'F', N::White},
      {'g', std::nullopt}, {'r', std::nullopt},    {'k', std::nullopt}, {0xA7, std::nullopt},
      {' ', std::nullopt}, {0xFF43, std::nullopt},  // fullwidth c is not folded
  };
  for (const auto& [code, want] : cases)
    EXPECT_EQ(NamedColor::from_code(code), want) << static_cast<std::uint32_t>(code);
}

TEST(NamedColor, FromName) {
  const std::pair<std::string_view, std::optional<NamedColor>> cases[] = {
      {"Dark_Grey", N::DarkGray},
      {"GRAY", N::Gray},
      {"grey", N::Gray},
      {"light_purple", N::LightPurple},
      {"blac\u212A", N::Black},  // KELVIN SIGN lower-cases to "k"
      {"\u212Aold", std::nullopt},
      {" red", std::nullopt},
      {"red ", std::nullopt},
      {"", std::nullopt},
      {"r\u00E9d", std::nullopt},
      {"light_purplee", std::nullopt},
      {"LIGHT_PURPLE", N::LightPurple},
      {std::string_view("red\0", 4), std::nullopt},
  };
  for (const auto& [name, want] : cases) EXPECT_EQ(NamedColor::from_name(name), want) << name;
}

TEST(TextColor, ParseAndFromHex) {
  const std::optional<TextColor> none;
  const std::pair<std::string_view, std::optional<TextColor>> parse_cases[] = {
      {"#ff5555", TextColor(Rgb{255, 85, 85})},
      {"red", TextColor(N::Red)},
      {"ff5555", none},
      {"#red", none},
      {"#", none},
      {"", none},
  };
  for (const auto& [s, want] : parse_cases) EXPECT_EQ(TextColor::parse(s), want) << s;

  const std::pair<std::string_view, std::optional<TextColor>> hex_cases[] = {
      {"ff5555", TextColor(Rgb{255, 85, 85})},
      {"#FfAa00", TextColor(Rgb{255, 170, 0})},
      {"#12345", none},
      {"#1234567", none},
      {"##12345", none},
      {"#+1+2+3", none},
      {"#a\u00E9\u20AC", none},  // six bytes, not all ASCII hex digits
      {"", none},
  };
  for (const auto& [s, want] : hex_cases) EXPECT_EQ(TextColor::from_hex(s), want) << s;
  EXPECT_FALSE(TextColor::from_hex("#ff5555")->is_named());
}

// Equality takes in the kind as well as the channels, so a colour given by name stays apart from
// its own RGB value.
TEST(TextColor, NamedAndRgbOfSameChannelsDiffer) {
  EXPECT_NE(TextColor(N::Red), TextColor(Rgb{255, 85, 85}));
  EXPECT_EQ(TextColor(N::Red).rgb(), TextColor(Rgb{255, 85, 85}).rgb());
}

TEST(TextColor, HexAndShadow) {
  EXPECT_EQ(TextColor(Rgb{1, 2, 3}).to_hex(), "#010203");
  EXPECT_EQ(TextColor(N::Gold).to_hex(), "#FFAA00");
  EXPECT_EQ(TextColor(N::Black).to_hex(), "#000000");
  EXPECT_EQ(TextColor(N::Red).to_hex(), "#FF5555");
  // A shadow channel is a quarter of the colour's, rounded down: 255 gives 63, 170 gives 42, 4
  // gives 1 and 3 gives 0.
  EXPECT_EQ(TextColor(Rgb{3, 4, 255}).shadow_rgb(), (Rgb{0, 1, 63}));
  EXPECT_EQ(TextColor(N::White).shadow_rgb(), (Rgb{63, 63, 63}));
  EXPECT_EQ(TextColor(N::Gold).shadow_rgb(), (Rgb{63, 42, 0}));
  EXPECT_EQ(TextColor(N::DarkGray).rgb(), (Rgb{85, 85, 85}));
}

}  // namespace
}  // namespace lorekin
