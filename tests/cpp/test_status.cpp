// Server status responses as the list shows them (src/image/status.cpp).

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "component/component.hpp"
#include "image/image.hpp"
#include "system/system.hpp"

namespace lorekin {
namespace {

// Checks that a server status response in JSON becomes the message, player count, version line and
// icon of a server list, and that the card drawn from it equals a server entry drawn directly. The
// helpers build the input: an icon is filled pixel by pixel, encoded as PNG and wrapped in base64,
// so that a decoded pixel can be compared with a known value. The tests feed such JSON to
// read_status, and the last one passes the result on to render_status_image.
std::string base64(const std::vector<std::uint8_t>& bytes) {
  static constexpr char ALPHABET[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    std::uint32_t group = std::uint32_t{bytes[i]} << 16;
    if (i + 1 < bytes.size()) group |= std::uint32_t{bytes[i + 1]} << 8;
    if (i + 2 < bytes.size()) group |= bytes[i + 2];
    for (std::size_t k = 0; k < 4; ++k) {
      // A group of n input bytes gives n + 1 symbols and the rest is padding. With one byte left,
      // i + k <= size holds for k = 0 and 1, so two symbols and two '=' are written.
      out += i + k <= bytes.size() ? ALPHABET[group >> (18 - 6 * k) & 63] : '=';
    }
  }
  return out;
}

// A data URL of a side x side icon, each pixel (x, y, 7, 255).
std::string favicon(std::uint32_t side) {
  std::vector<std::uint8_t> rgba(std::size_t{side} * side * 4);
  for (std::uint32_t y = 0; y < side; ++y) {
    for (std::uint32_t x = 0; x < side; ++x) {
      std::uint8_t* p = &rgba[(std::size_t{y} * side + x) * 4];
      p[0] = static_cast<std::uint8_t>(x), p[1] = static_cast<std::uint8_t>(y), p[2] = 7,
      p[3] = 255;
    }
  }
  const PngResult png = encode_png(rgba, side, side, 6);
  // An ASSERT macro would not compile here: it returns without a value, and this function returns
  // a string.
  EXPECT_TRUE(png.ok());
  return "data:image/png;base64," + base64(png.value());
}

Span colored(std::string text, NamedColor c) {
  return Span{std::move(text), RunStyle{TextColor(c)}};
}

TEST(Status, ReadsEveryPartAsTheListShowsIt) {
  const std::string json = R"({"version":{"name":"Paper §l1.21.4","protocol":769},
    "players":{"max":100,"online":5,"sample":[]},
    "description":{"text":"A ","extra":[{"text":"server","color":"gold"}]},
    "favicon":")" + favicon(64) +
                           R"("})";
  const Result<ServerStatus> read = read_status(json);
  ASSERT_TRUE(read.ok());
  const ServerStatus& s = read.value();
  EXPECT_EQ(s.motd.plain_text(), "A server");
  // The child keeps its own color as a separate span after "A ".
  EXPECT_EQ(s.motd.spans[1].style.color, TextColor(NamedColor::Gold));
  // The JSON gives max before online, yet the line reads online, slash, max, with the slash as a
  // darker span of its own.
  EXPECT_EQ(s.players.spans,
            (std::vector<Span>{colored("5", NamedColor::Gray), colored("/", NamedColor::DarkGray),
                               colored("100", NamedColor::Gray)}));
  // The bold code splits the name into "Paper " and "1.21.4". The count is asserted because
  // spans[1] is read next.
  ASSERT_EQ(s.version.spans.size(), 2u);  // the name's own codes act over the red
  EXPECT_EQ(s.version.spans[1].text, "1.21.4");
  EXPECT_TRUE(s.version.spans[1].style.flags.has(Flag::Bold));
  EXPECT_EQ(s.version.spans[1].style.color, TextColor(NamedColor::Red));
  ASSERT_TRUE(s.favicon.has_value());
  EXPECT_EQ(s.favicon->width, 64u);
  // Rows of 64 RGBA pixels: (5 * 64 + 9) * 4 + 1 = 1317 is the green byte of row 5, column 9.
  // Swapped axes would give 9 instead.
  EXPECT_EQ(s.favicon->bytes()[(5 * 64 + 9) * 4 + 1], 5);  // pixel (9, 5): green is y
}

TEST(Status, MissingOrBrokenPartsShowAsTheListShowsThem) {
  // Each case lacks a usable pair of counts: both are absent, online is a string or a fraction, or
  // only max is given. One bad half replaces the whole line, not just its own number.
  const std::vector<Span> unknown{colored("???", NamedColor::DarkGray)};
  struct Case {
    std::string json;
    std::string motd;
    bool has_favicon;
  };
  const Case cases[] = {
      {"{}", "", false},
      {"[1,2]", "", false},  // not an object
      {R"({"description":"§aHi","players":{"online":"5","max":10}})", "Hi", false},
      {R"({"players":{"online":1.5,"max":10}})", "", false},
      {R"({"description":42,"players":{"max":10}})", "42", false},
      {R"({"description":{"color":7},"favicon":"data:image/png;base64,@@@"})", "", false},
      {R"({"favicon":"data:image/png;base64,iVBORw0KGgo="})", "", false},  // truncated PNG
      {R"({"favicon":")" + favicon(32) + R"("})", "", false},              // not 64 x 64
      {R"({"favicon":7})", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    const Result<ServerStatus> read = read_status(c.json);
    ASSERT_TRUE(read.ok());
    EXPECT_EQ(read.value().motd.plain_text(), c.motd);
    EXPECT_EQ(read.value().players.spans, unknown);
    EXPECT_EQ(read.value().favicon.has_value(), c.has_favicon);
  }
  // Well-formed JSON of the wrong shape still reads as a status, as above; text that ends inside
  // an object is an error.
  EXPECT_EQ(read_status("{").error().code, ErrorCode::EofWhileParsingObject);
}

TEST(Status, DescriptionTranslatesWithTheNamesGiven) {
  ComponentNames names;
  names.translation = [](std::string_view key) -> std::optional<std::string_view> {
    // The %s takes the first entry of "with". The returned view points at a literal, so it stays
    // valid after the call.
    if (key == "motd.key") return "Welcome, %s";
    return std::nullopt;
  };
  const Result<ServerStatus> read =
      read_status(R"({"description":{"translate":"motd.key","with":["you"]}})", names);
  ASSERT_TRUE(read.ok());
  EXPECT_EQ(read.value().motd.plain_text(), "Welcome, you");
}

TEST(Status, CardIsTheServerEntryOfItsParts) {
  const FontSystem fonts = FontSystem::modern();
  const std::string json = R"({"version":{"name":"1.8"},"players":{"max":20,"online":3},
    "description":"§eHello\nworld","favicon":")" +
                           favicon(64) + R"("})";
  const ServerStatus s = read_status(json).value();
  const Lorekin name = Lorekin::parse("My server");
  for (const bool incompatible : {false, true}) {
    SCOPED_TRACE(incompatible);
    StatusCard card;
    card.name = &name;
    card.ping = 120;
    card.incompatible = incompatible;
    card.picture.scale = 1;
    const ImageResult drawn = render_status_image(fonts, s, card);
    ASSERT_TRUE(drawn.ok());
    const IconPixels icon{s.favicon->bytes(), 64, 64};
    // For an incompatible server the version line takes the place of the player count, and -1 is
    // expected as the ping although the card says 120.
    const ImageResult expected = render_server_entry_image(
        fonts, name, s.motd, icon, incompatible ? &s.version : &s.players, 1, std::nullopt,
        DEFAULT_MAX_PIXELS, incompatible ? std::optional<std::int64_t>(-1) : 120, 0);
    ASSERT_TRUE(expected.ok());
    // With both end iterators given, std::equal also fails on different lengths.
    EXPECT_TRUE(std::equal(drawn.value().bytes().begin(), drawn.value().bytes().end(),
                           expected.value().bytes().begin(), expected.value().bytes().end()));
  }
  // Without a name, the game's default one.
  const Lorekin fallback = Lorekin::parse("Minecraft Server");
  // A default card has to match a direct call at scale 2 with the remaining arguments left at
  // their defaults.
  const ImageResult unnamed = render_status_image(fonts, s, StatusCard{});
  const ImageResult named = render_server_entry_image(
      fonts, fallback, s.motd, IconPixels{s.favicon->bytes(), 64, 64}, &s.players, 2);
  ASSERT_TRUE(unnamed.ok() && named.ok());
  EXPECT_TRUE(std::equal(unnamed.value().bytes().begin(), unnamed.value().bytes().end(),
                         named.value().bytes().begin(), named.value().bytes().end()));
}

}  // namespace
}  // namespace lorekin
