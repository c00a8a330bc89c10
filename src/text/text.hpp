#pragma once
// The styled-text model (style flags, spans, rich text, span builder) and the legacy
// section-sign (U+00A7) codes.

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/base.hpp"
#include "color/color.hpp"
#include "text/codes.hpp"

namespace lorekin {

// The formatting flags. FLAGS below is their one table; the enumerator of each is its position
// there, which is also the order every reader, writer and repr lists them in.
enum class Flag : std::uint8_t { Bold, Italic, Underlined, Strikethrough, Obfuscated };

// How to_html shows a flag: a CSS declaration of the style attribute, a value of its one
// text-decoration declaration (joined with the others set), or a class.
struct FlagHtml {
  enum class Kind : std::uint8_t { Declaration, Decoration, Class };
  Kind kind;
  std::string_view text;  // "font-weight:bold", "underline", "obfuscated"
};

struct FlagInfo {
  Flag flag;
  char code;              // the legacy code character (lowercase)
  std::string_view name;  // the JSON key, the Python property and builder method
  std::string_view sgr;   // to_ansi: the SGR parameter that shows it on a terminal
  FlagHtml html;          // to_html
};

// Adding a flag: one enumerator, one row here. Everything that reads, writes or shows flags
// iterates this table, and a row without every column does not compile.
inline constexpr FlagInfo FLAGS[] = {
    {Flag::Bold, 'l', "bold", "1", {FlagHtml::Kind::Declaration, "font-weight:bold"}},
    {Flag::Italic, 'o', "italic", "3", {FlagHtml::Kind::Declaration, "font-style:italic"}},
    {Flag::Underlined, 'n', "underlined", "4", {FlagHtml::Kind::Decoration, "underline"}},
    {Flag::Strikethrough, 'm', "strikethrough", "9", {FlagHtml::Kind::Decoration, "line-through"}},
    {Flag::Obfuscated, 'k', "obfuscated", "5", {FlagHtml::Kind::Class, "obfuscated"}},
};
inline constexpr std::size_t FLAG_COUNT = std::size(FLAGS);

static_assert(
    [] {
      for (std::size_t i = 0; i < FLAG_COUNT; ++i) {
        if (static_cast<std::size_t>(FLAGS[i].flag) != i) return false;
      }
      return true;
    }(),
    "each flag sits at the row its enumerator names");
static_assert(
    [] {
      for (const FlagInfo& f : FLAGS) {
        if (f.code == 0 || f.name.empty() || f.sgr.empty() || f.html.text.empty()) return false;
      }
      return true;
    }(),
    "every flag has a code, a name, an SGR parameter and an HTML form");

// The flag whose legacy code is `code` (lowercase), if any.
constexpr std::optional<Flag> flag_for_code(char32_t code) noexcept {
  for (const FlagInfo& f : FLAGS) {
    if (static_cast<char32_t>(f.code) == code) return f.flag;
  }
  return std::nullopt;
}

// What a code character means, for every reader of codes: r, a colour (0-9, a-f) or a flag code
// of FLAGS, ASCII letters in either case; anything else is Other, which readers drop or read
// further (the dialects' x and #). What the code then does is each reader's own.
struct LegacyCode {
  enum class Kind : std::uint8_t { Other, Reset, Color, Flag };
  Kind kind = Kind::Other;
  char32_t folded = 0;                   // the character, ASCII letters lower-cased
  NamedColor color = NamedColor::Black;  // of a Color code
  Flag flag = Flag::Bold;                // of a Flag code
};

namespace code_detail {

constexpr LegacyCode classify(char32_t c) noexcept {
  using Kind = LegacyCode::Kind;
  const char32_t k = ascii_lower(c);
  if (k == 'r') return {Kind::Reset, k};
  if (const auto named = NamedColor::from_code(k)) return {Kind::Color, k, *named};
  if (const auto flag = flag_for_code(k)) return {Kind::Flag, k, NamedColor::Black, *flag};
  return {Kind::Other, k};
}

// classify's answers for ASCII, worked out at compile time: reading a code is one load.
inline constexpr std::array<LegacyCode, 128> ASCII_CODES = [] {
  std::array<LegacyCode, 128> table{};
  for (char32_t c = 0; c < 128; ++c) table[c] = classify(c);
  return table;
}();

}  // namespace code_detail

constexpr LegacyCode read_code(char32_t c) noexcept {
  return c < 128 ? code_detail::ASCII_CODES[c] : code_detail::classify(c);
}

static_assert(
    [] {
      for (char32_t c = 0; c < 256; ++c) {
        const LegacyCode code = read_code(c);
        if (is_code_follower(c) != (code.kind != LegacyCode::Kind::Other || code.folded == 'x')) {
          return false;
        }
      }
      return true;
    }(),
    "the dialects' code characters are read_code's codes and the x of the hex form");

// A set of flags: bit i is the flag of row i of FLAGS.
struct Style {
  std::uint8_t bits = 0;
  static_assert(FLAG_COUNT <= 8, "the flags fit in bits");

  constexpr Style() noexcept = default;
  constexpr Style(std::initializer_list<Flag> flags) noexcept {
    for (const Flag f : flags) set(f);
  }
  constexpr bool has(Flag f) const noexcept { return (bits & bit(f)) != 0; }
  constexpr void set(Flag f, bool on = true) noexcept {
    bits = static_cast<std::uint8_t>(on ? bits | bit(f) : bits & ~bit(f));
  }
  // Every flag of either set.
  constexpr Style& operator|=(Style other) noexcept {
    bits = static_cast<std::uint8_t>(bits | other.bits);
    return *this;
  }
  friend constexpr bool operator==(const Style&, const Style&) = default;

 private:
  static constexpr unsigned bit(Flag f) noexcept { return 1u << static_cast<unsigned>(f); }
};

// The properties of a run that only full JSON components carry. Most text has none of them,
// so a run holds them behind one pointer that is null when all are absent.
struct RunExtras {
  std::optional<std::string> font;         // the font's resource name as written ("minecraft:alt")
  std::optional<Rgba> shadow_color;        // the drop shadow's colour, replacing the derived one
  std::optional<std::string> insertion;    // text a shift-click inserts into the chat line
  std::optional<std::string> click_event;  // the member's value as compact JSON text
  std::optional<std::string> hover_event;  // the member's value as compact JSON text
  bool empty() const noexcept {
    return !font && !shadow_color && !insertion && !click_event && !hover_event;
  }
  friend bool operator==(const RunExtras&, const RunExtras&) = default;
};

// Everything about a run of text but the text itself: what the readers set, the layout
// carries to every glyph and the renderer draws with. This is the one place a new property of
// a run is declared; spans, the readers' inheritance, layout glyphs and renderers pass the
// record whole, so no signature changes with it.
//
// The extras are shared and never changed in place (set_extras makes a new block), so copying
// a run style costs a null check in the common case and a reference count otherwise, and
// spans inheriting one component's style share one block.
struct RunStyle {
  std::optional<TextColor> color;  // absent: the default colour of whatever shows the text
  Style flags;
  std::shared_ptr<const RunExtras> extras;  // null exactly when every extra is absent

  RunStyle() = default;
  RunStyle(std::optional<TextColor> color_, Style flags_ = {},
           std::shared_ptr<const RunExtras> extras_ = nullptr) noexcept
      : color(color_), flags(flags_), extras(std::move(extras_)) {}

  // The extras, or an all-absent block.
  const RunExtras& extra() const noexcept { return extras ? *extras : NO_EXTRAS; }
  // Replaces the extras; an all-absent value leaves the pointer null.
  void set_extras(RunExtras value) {
    extras = value.empty() ? nullptr : std::make_shared<const RunExtras>(std::move(value));
  }
  friend bool operator==(const RunStyle& a, const RunStyle& b) noexcept {
    return a.color == b.color && a.flags == b.flags &&
           (a.extras == b.extras || (a.extras && b.extras && *a.extras == *b.extras));
  }

 private:
  static inline const RunExtras NO_EXTRAS{};
};

// One run of text with uniform formatting. The text may be empty.
struct Span {
  std::string text;
  RunStyle style;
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
      : spans(std::move(finished)), current{std::move(text), {}} {}

  // The current span's colour becomes the one `value` names (TextColor::parse); text that is
  // no colour leaves it as it was.
  void color(std::string_view value) noexcept;
  // Sets one flag on the current span.
  void flag(Flag f) noexcept { current.style.flags.set(f); }
  // Set the current span's font name (as written), shadow colour or insertion text.
  void font(std::string name);
  void shadow_color(Rgba color);
  void insertion(std::string text);

  // Finishes the current span (even an empty one) and starts a plain one holding text.
  SpanBuilder then(std::string text) &&;
  // Finishes the current span (even an empty one).
  Lorekin build() &&;
};

// A dialect of legacy text: the character that starts codes (configs often use '&') and
// whether RGB colours have codes. With hex, "§x§r§r§g§g§b§b" and "§#rrggbb" (the code
// character in place of each "§", digits in either case) are RGB colour codes.
struct LegacyDialect {
  char32_t code_char = SECTION_SIGN;  // any Unicode scalar value
  bool hex = true;
};

// Reads legacy text as Lorekin::parse does (every code ends the run before it; a colour code
// sets the colour and clears the flags; unknown codes are dropped; a final lone code character
// stays text), with the dialect's code character and hex forms.
//  - The section sign keeps the game's rule: it and the character after it are a code,
//    whatever that character is.
//  - Any other code character is a code only where a code character follows it, as the config
//    tools convert them: 0-9, a-f, k-o, r or x (either case), or, with hex, "#" and six hex
//    digits. Elsewhere it is text: "Tips & Tricks", "AT&T", "Tom && Jerry", "&#12" and a final
//    "&" read as written, and in "&&c" the first "&" is text and the second starts a code.
//  - "x" is always a code, as those tools convert it whatever follows. An incomplete x form is
//    read as the codes it holds, its "x" an unknown code ("&x&f&fab" is white "ab"); without
//    hex the x form is an unknown code and the codes after it.
//  - Section signs in text read with another code character are text.
Lorekin read_legacy(std::string_view text, LegacyDialect dialect);

// Writes spans as legacy text with the fewest codes that read_legacy reads back to the same
// spans: only what changes is written, and a reset or colour code where formatting must end.
// Adjacent spans of the same style are kept apart by one code that changes nothing. Empty spans
// write nothing, and fonts, shadows, insertions and events have no codes. Without hex an RGB
// colour is written as its nearest named colour.
//
// Never writes what reads back differently. Legacy text has no escape (neither the game nor
// the config tools know one, so any escape of ours would show as written everywhere else), so
// text that cannot be written as text is refused with ErrorCode::CodeInLegacyText, Error::span
// naming the span and Error::offset the byte index in its text of the first such character:
//  - a code character that would read as a code: one followed by a code character, in its own
//    text ("&c") or in the codes written after it (a text ending in the code character, when
//    that is a code character itself, as "a" is); with the section sign, every sign but a
//    final lone one at the very end;
//  - with another code character, any section sign: the game applies it once the codes are
//    converted.
// A code character that reads back as text is written as it is ("Tips & Tricks" with "&").
Result<std::string> write_legacy(const Lorekin& text, LegacyDialect dialect);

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
  BasicCodeWalk<SectionSignUnits<Unit>>({in, n}).each_visible(
      [&](char32_t c) noexcept { out[w++] = static_cast<Unit>(c); });
  return w;
}

template <typename Unit>
std::size_t count_visible_units(const Unit* in, std::size_t n) noexcept {
  constexpr Unit SIGN = SectionSignUnits<Unit>::SIGN;
  // In the usual text no two signs stand side by side: then each sign takes the unit after it
  // along, except a final one, which goes alone, and the count is arithmetic over two scans
  // that are branch-free and vectorise. Text with adjacent signs takes the walk.
  std::size_t signs = 0;
  for (std::size_t i = 0; i < n; ++i) signs += in[i] == SIGN;
  if (signs == 0) return n;
  Unit adjacent = 0;
  for (std::size_t i = 1; i < n; ++i) {
    adjacent |= static_cast<Unit>((in[i - 1] == SIGN) & (in[i] == SIGN));
  }
  if (adjacent == 0) return n - 2 * signs + (in[n - 1] == SIGN ? 1 : 0);
  BasicCodeWalk<SectionSignUnits<Unit>> walk({in, n});
  std::size_t visible = 0;
  for (;;) {
    const auto step = walk.next();
    visible += step.run.size();
    if (step.end) return visible;
  }
}

}  // namespace lorekin
