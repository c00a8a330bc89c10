#pragma once
// The styled-text model (style flags, spans, rich text, span builder) and the legacy
// section-sign (U+00A7) codes.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "color/color.hpp"

namespace lorekin {

inline constexpr char32_t SECTION_SIGN = 0xA7;

// Five formatting flags, in the order bold, italic, underlined, strikethrough, obfuscated.
struct Style {
  bool bold = false;
  bool italic = false;
  bool underlined = false;
  bool strikethrough = false;
  bool obfuscated = false;
  friend constexpr bool operator==(const Style&, const Style&) = default;
};

// One run of text with uniform formatting. The text may be empty.
struct Span {
  std::string text;
  std::optional<TextColor> color;
  Style style;
  friend bool operator==(const Span&, const Span&) = default;
};

// Rich text: an ordered list of spans. Adjacent spans are never merged.
struct Lorekin {
  std::vector<Span> spans;

  // Reads a legacy string. Never fails; every span has non-empty text and a colour that is
  // absent or named.
  static Lorekin parse(std::string_view text);

  std::string plain_text() const;
  // Colour code, then flag codes, then the text, per span; never a reset code.
  std::string to_legacy() const;
  // The receiver's spans followed by other's, moved, not copied.
  Lorekin concat(Lorekin other) &&;
  // True when no span has any text.
  bool is_empty() const noexcept;

  friend bool operator==(const Lorekin&, const Lorekin&) = default;
};

// A rich text under construction: the finished spans and the span being built.
struct SpanBuilder {
  std::vector<Span> spans;
  Span current;

  SpanBuilder(std::vector<Span> finished, std::string text)
      : spans(std::move(finished)), current{std::move(text), std::nullopt, Style{}} {}

  // Finishes the current span (even an empty one) and starts a plain one holding text.
  SpanBuilder then(std::string text) &&;
  // Finishes the current span (even an empty one).
  Lorekin build() &&;
};

// Byte index of the next section sign (UTF-8 C2 A7) at or after `from`, or text.size(). The
// byte 0xC2 never occurs inside another character's encoding, so a byte scan finds exactly the
// section signs a code-point walk would.
std::size_t find_section_sign(std::string_view text, std::size_t from) noexcept;

// text without its section-sign codes: each U+00A7 goes with the character after it, and a
// final lone U+00A7 is dropped too.
std::string strip_codes(std::string_view text);
// The number of code points strip_codes keeps.
std::size_t count_visible_chars(std::string_view text) noexcept;

// The same two walks over fixed-width code units, one code point per unit (Latin-1, UCS-2
// without surrogates, UCS-4). Callers that already hold text in such a form (the Python
// binding does) avoid a conversion to UTF-8. `out` must hold n units; returns the count written.
template <typename Unit>
std::size_t strip_codes_units(const Unit* in, std::size_t n, Unit* out) noexcept {
  std::size_t w = 0;
  for (std::size_t i = 0; i < n; ++i) {
    if (in[i] == static_cast<Unit>(SECTION_SIGN)) {
      ++i;  // the code character goes too, whatever it is
    } else {
      out[w++] = in[i];
    }
  }
  return w;
}

template <typename Unit>
std::size_t count_visible_units(const Unit* in, std::size_t n) noexcept {
  std::size_t visible = 0;
  for (std::size_t i = 0; i < n; ++i) {
    if (in[i] == static_cast<Unit>(SECTION_SIGN)) {
      ++i;
    } else {
      ++visible;
    }
  }
  return visible;
}

}  // namespace lorekin
