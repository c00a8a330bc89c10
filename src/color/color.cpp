#include "color/color.hpp"

#include <array>

#include "base/base.hpp"

namespace lorekin {
namespace {

// A colour's code character is the hexadecimal digit of its number, so it has no column.
struct NamedColorRecord {
  std::string_view name;
  Rgb rgb;
};

// The whole of the colour data, indexed by the colour's number.
constexpr std::array<NamedColorRecord, NamedColor::COUNT> NAMED_COLORS{{
    {"black", {0x00, 0x00, 0x00}},
    {"dark_blue", {0x00, 0x00, 0xAA}},
    {"dark_green", {0x00, 0xAA, 0x00}},
    {"dark_aqua", {0x00, 0xAA, 0xAA}},
    {"dark_red", {0xAA, 0x00, 0x00}},
    {"dark_purple", {0xAA, 0x00, 0xAA}},
    {"gold", {0xFF, 0xAA, 0x00}},
    {"gray", {0xAA, 0xAA, 0xAA}},
    {"dark_gray", {0x55, 0x55, 0x55}},
    {"blue", {0x55, 0x55, 0xFF}},
    {"green", {0x55, 0xFF, 0x55}},
    {"aqua", {0x55, 0xFF, 0xFF}},
    {"red", {0xFF, 0x55, 0x55}},
    {"light_purple", {0xFF, 0x55, 0xFF}},
    {"yellow", {0xFF, 0xFF, 0x55}},
    {"white", {0xFF, 0xFF, 0xFF}},
}};

// The longest name, "light_purple", has 12 bytes; anything longer cannot match.
constexpr std::size_t MAX_NAME = 12;

}  // namespace

Rgb NamedColor::rgb() const noexcept {
  return NAMED_COLORS[value_].rgb;
}
char NamedColor::code() const noexcept {
  return hex_digit(value_);
}
std::string_view NamedColor::name() const noexcept {
  return NAMED_COLORS[value_].name;
}

namespace {

// No two names share their length and last letter: the slot of that pair names the one
// candidate, and a single comparison decides.
constexpr std::size_t name_slot(std::string_view name) noexcept {
  return (name.size() * 8 + static_cast<unsigned char>(name.back())) & 127;
}
constexpr std::array<std::int8_t, 128> NAME_SLOTS = [] {
  std::array<std::int8_t, 128> slots{};
  slots.fill(-1);
  for (int k = 0; k < NamedColor::COUNT; ++k) {
    slots[name_slot(NAMED_COLORS[static_cast<std::size_t>(k)].name)] = static_cast<std::int8_t>(k);
  }
  return slots;
}();
static_assert(
    [] {
      for (int k = 0; k < NamedColor::COUNT; ++k) {
        if (NAME_SLOTS[name_slot(NAMED_COLORS[static_cast<std::size_t>(k)].name)] != k) {
          return false;
        }
      }
      return true;
    }(),
    "each name has a slot of its own");

// The colour named exactly `key` in the table, if any.
std::optional<NamedColor> find_name(std::string_view key) noexcept {
  if (key.empty() || key.size() > MAX_NAME) return std::nullopt;
  const int k = NAME_SLOTS[name_slot(key)];
  if (k < 0 || NAMED_COLORS[static_cast<std::size_t>(k)].name != key) return std::nullopt;
  return NamedColor::from_number(k);
}

}  // namespace

std::optional<NamedColor> NamedColor::from_name(std::string_view name) noexcept {
  // Most names come as the table writes them, and lower-casing leaves those as they are.
  if (const auto exact = find_name(name)) return exact;
  // Full Unicode lower-casing can only produce a pure-ASCII name from ASCII letters and from
  // U+212A KELVIN SIGN (which lower-cases to "k"); every other non-ASCII character stays
  // non-ASCII, so it can never match and the lookup stops there.
  std::array<char, MAX_NAME> folded{};
  std::size_t n = 0;
  for (std::size_t i = 0; i < name.size();) {
    const auto c = static_cast<unsigned char>(name[i]);
    char out;
    if (c < 0x80) {
      out = static_cast<char>(ascii_lower(c));
      i += 1;
    } else if (name.substr(i, 3) == "\xE2\x84\xAA") {
      out = 'k';
      i += 3;
    } else {
      return std::nullopt;
    }
    if (n == MAX_NAME) return std::nullopt;
    folded[n++] = out;
  }
  const std::string_view key(folded.data(), n);
  if (const auto found = find_name(key)) return found;
  if (key == "grey") return NamedColor(Gray);
  if (key == "dark_grey") return NamedColor(DarkGray);
  return std::nullopt;
}

NamedColor NamedColor::nearest(Rgb rgb) noexcept {
  int best = 0;
  long best_distance = -1;
  for (int n = 0; n < COUNT; ++n) {
    const Rgb c = NAMED_COLORS[static_cast<std::size_t>(n)].rgb;
    const long dr = long{c.r} - rgb.r, dg = long{c.g} - rgb.g, db = long{c.b} - rgb.b;
    const long distance = dr * dr + dg * dg + db * db;
    if (best_distance < 0 || distance < best_distance) {
      best = n;
      best_distance = distance;
    }
  }
  return static_cast<Value>(best);
}

Rgb TextColor::rgb() const noexcept {
  return named_ ? named().rgb() : rgb_;
}

Rgb TextColor::shadow_rgb() const noexcept {
  const Rgb c = rgb();
  return {static_cast<std::uint8_t>(c.r >> 2), static_cast<std::uint8_t>(c.g >> 2),
          static_cast<std::uint8_t>(c.b >> 2)};
}

std::string TextColor::to_hex() const {
  const std::array<char, 6> digits = hex_digits(rgb(), true);
  std::string out(1, '#');
  out.append(digits.data(), digits.size());
  return out;
}

namespace {
// hex_digit_value for every byte, as a table: a component read from JSON parses a colour per
// node (gradient text colours each letter), so the six digits are six loads and no branches.
constexpr auto HEX_VALUES = [] {
  std::array<std::int8_t, 256> table{};
  for (std::size_t c = 0; c < table.size(); ++c) {
    table[c] = static_cast<std::int8_t>(hex_digit_value(static_cast<char32_t>(c)));
  }
  return table;
}();
}  // namespace

std::optional<TextColor> TextColor::from_hex(std::string_view s) noexcept {
  if (!s.empty() && s.front() == '#') s.remove_prefix(1);
  if (s.size() != 6) return std::nullopt;
  // Straight-line over the fixed six digits: no loop counter, the compiler keeps it all in
  // registers. `any_bad` is the OR of the digits' values, negative when one is no digit.
  const auto digit = [&](std::size_t i) noexcept {
    return HEX_VALUES[static_cast<unsigned char>(s[i])];
  };
  const int d0 = digit(0), d1 = digit(1), d2 = digit(2), d3 = digit(3), d4 = digit(4),
            d5 = digit(5);
  const int any_bad = d0 | d1 | d2 | d3 | d4 | d5;
  if (any_bad < 0) return std::nullopt;
  const auto rgb =
      static_cast<std::uint32_t>(d0 << 20 | d1 << 16 | d2 << 12 | d3 << 8 | d4 << 4 | d5);
  return TextColor(Rgb{static_cast<std::uint8_t>(rgb >> 16), static_cast<std::uint8_t>(rgb >> 8),
                       static_cast<std::uint8_t>(rgb)});
}

std::optional<TextColor> TextColor::parse(std::string_view s) noexcept {
  if (!s.empty() && s.front() == '#') return from_hex(s);
  if (auto named = NamedColor::from_name(s)) return TextColor(*named);
  return std::nullopt;
}

}  // namespace lorekin
