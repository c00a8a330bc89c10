#pragma once
// The colour model: the sixteen named text colours and arbitrary RGB colours.
// Every operation is total: a lookup that finds nothing returns std::nullopt.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/base.hpp"

namespace lorekin {

struct Rgb {
  std::uint8_t r = 0;
  std::uint8_t g = 0;
  std::uint8_t b = 0;
  friend constexpr bool operator==(const Rgb&, const Rgb&) = default;
};

// The six hexadecimal digits "rrggbb" of a colour, lower case unless `upper`: the one way
// every writer spells an RGB colour.
constexpr std::array<char, 6> hex_digits(Rgb c, bool upper = false) noexcept {
  return {hex_digit(c.r >> 4u, upper), hex_digit(c.r, upper),       hex_digit(c.g >> 4u, upper),
          hex_digit(c.g, upper),       hex_digit(c.b >> 4u, upper), hex_digit(c.b, upper)};
}

// A colour with opacity, one byte per channel, not premultiplied.
struct Rgba {
  std::uint8_t r = 0;
  std::uint8_t g = 0;
  std::uint8_t b = 0;
  std::uint8_t a = 0;
  friend constexpr bool operator==(const Rgba&, const Rgba&) = default;
};

// One of the sixteen named colours. A class rather than a bare enum so that the lookups can be
// named on the type (NamedColor::from_code); the value is its number 0..15, whose lowercase
// hexadecimal digit is its code character.
class NamedColor {
 public:
  enum Value : std::uint8_t {
    Black,
    DarkBlue,
    DarkGreen,
    DarkAqua,
    DarkRed,
    DarkPurple,
    Gold,
    Gray,
    DarkGray,
    Blue,
    Green,
    Aqua,
    Red,
    LightPurple,
    Yellow,
    White,
  };
  static constexpr int COUNT = 16;

  constexpr NamedColor(Value v) noexcept : value_(v) {}  // NOLINT: implicit by design

  constexpr Value value() const noexcept { return value_; }
  constexpr int number() const noexcept { return value_; }
  Rgb rgb() const noexcept;
  char code() const noexcept;
  std::string_view name() const noexcept;

  // ASCII upper-case letters fold to lower case: 'C' and 'c' both give red.
  static constexpr std::optional<NamedColor> from_code(char32_t c) noexcept {
    return from_number(hex_digit_value(c));  // -1, no digit, is no number
  }
  // Full Unicode lower-casing, then an exact match with the names or the aliases
  // "grey" and "dark_grey". No trimming.
  static std::optional<NamedColor> from_name(std::string_view name) noexcept;
  // The named colour closest to `rgb` (smallest squared distance over the three channels; of
  // equally close ones the lowest number), for outputs that can only show the sixteen.
  static NamedColor nearest(Rgb rgb) noexcept;
  static constexpr std::optional<NamedColor> from_number(int n) noexcept {
    if (n < 0 || n >= COUNT) return std::nullopt;
    return NamedColor(static_cast<Value>(n));
  }

  friend constexpr bool operator==(NamedColor, NamedColor) = default;

 private:
  Value value_;
};

// A named or an RGB colour. A named colour and an RGB colour with the same channels are
// different values: nothing converts one into the other.
class TextColor {
 public:
  constexpr TextColor(NamedColor named) noexcept  // NOLINT: implicit by design
      : named_(true), index_(named.value()) {}
  constexpr TextColor(Rgb rgb) noexcept  // NOLINT: implicit by design
      : named_(false), rgb_(rgb) {}

  constexpr bool is_named() const noexcept { return named_; }
  // Precondition: is_named().
  constexpr NamedColor named() const noexcept { return static_cast<NamedColor::Value>(index_); }

  Rgb rgb() const noexcept;
  // Each channel divided by four, rounded down: the colour drop shadows are drawn in.
  Rgb shadow_rgb() const noexcept;
  // "#" and three upper-case two-digit channels; named colours give their table value.
  std::string to_hex() const;

  // "#" is optional; then exactly six ASCII hexadecimal digits. Always gives an RGB colour.
  static std::optional<TextColor> from_hex(std::string_view s) noexcept;
  // Text starting with "#" is read as hex (and only as hex), anything else as a name.
  static std::optional<TextColor> parse(std::string_view s) noexcept;

  friend constexpr bool operator==(const TextColor& a, const TextColor& b) noexcept {
    if (a.named_ != b.named_) return false;
    return a.named_ ? a.index_ == b.index_ : a.rgb_ == b.rgb_;
  }

 private:
  bool named_;
  std::uint8_t index_ = 0;  // meaningful when named_
  Rgb rgb_{};               // meaningful when !named_
};

}  // namespace lorekin
