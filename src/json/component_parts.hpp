#pragma once
// What the component readers and writers of this module share, each rule once: which members
// an object has, the colour and flags they give, and the pieces a component is written from.
// try_parse_json_component and read_component differ only in what they do with the members
// (the one its documented subset, the other the game's whole reading); to_json and
// write_component write a span's text, colour and flags with the same pieces.

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "json/json.hpp"
#include "json/reader.hpp"
#include "text/text.hpp"

namespace lorekin::json {

// --- reading ---------------------------------------------------------------------------------

// The members of a component object other than the flags (those are the rows of FLAGS). The
// span readers look at the first ones only; the tree reader (component/json_read.cpp) at all.
enum class Member : std::uint8_t {
  Text,
  EmptyKey,  // "": a second spelling of text
  Translate,
  Fallback,
  With,
  Score,
  Selector,
  Keybind,
  Nbt,
  Extra,
  Color,
  Font,
  ShadowColor,
  Insertion,
  ClickEvent,  // clickEvent or click_event
  HoverEvent,  // hoverEvent or hover_event
  // The tree reader's: the content type, and the fields of selector, nbt and object contents.
  Type,
  Separator,
  Source,
  Block,
  Entity,
  Storage,
  Interpret,
  Plain,
  Object,
  Atlas,
  Sprite,
  Player,
  Hat,
};
inline constexpr std::size_t MEMBER_COUNT = static_cast<std::size_t>(Member::Hat) + 1;

// An object's members, each key's last occurrence deciding (a later member replaces an earlier
// one whatever its kind).
struct ComponentMembers {
  static_assert(MEMBER_COUNT <= 32, "the members fit the mask");
  static constexpr std::uint32_t bit(Member m) noexcept {
    return std::uint32_t{1} << static_cast<unsigned>(m);
  }

  const Document* doc = nullptr;
  // Bit m is set when member m is present; then at[m] is the node index of its value. The
  // indices of absent members are never read, so only the mask starts zeroed: an object's
  // collection costs one store, not a clearing of the whole table.
  std::uint32_t present = 0;
  std::size_t at[MEMBER_COUNT];
  Style flags_given;  // the flags whose last occurrence is a boolean
  Style flags_on;     // of those, the ones set to true

  std::optional<Value> get(Member m) const noexcept {
    if ((present & bit(m)) == 0) return std::nullopt;
    return Value(doc, at[static_cast<std::size_t>(m)]);
  }
  // Whether font, shadow_color, insertion or an event is present.
  bool has_extras() const noexcept {
    using M = Member;
    return (present & (bit(M::Font) | bit(M::ShadowColor) | bit(M::Insertion) | bit(M::ClickEvent) |
                       bit(M::HoverEvent))) != 0;
  }
  // The member's text when it is a string.
  std::optional<std::string_view> string(Member m) const noexcept {
    const auto v = get(m);
    if (v && v->is_string()) return v->string();
    return std::nullopt;
  }
};

namespace members_detail {

// Bit n is set when some flag's name has n bytes, so most keys that name no flag (the event
// and hover members, say) skip the search of FLAGS.
constexpr std::uint32_t FLAG_NAME_SIZES = [] {
  std::uint32_t sizes = 0;
  for (const FlagInfo& f : FLAGS) sizes |= std::uint32_t{1} << f.name.size();
  return sizes;
}();
static_assert(
    [] {
      for (const FlagInfo& f : FLAGS) {
        if (f.name.empty() || f.name.size() >= 32) return false;
      }
      return true;
    }(),
    "every flag name fits the size mask and has a first byte");

// The flag a key names, if any.
constexpr std::optional<Flag> flag_named(std::string_view key) noexcept {
  if (key.size() >= 32 || (FLAG_NAME_SIZES >> key.size() & 1) == 0) return std::nullopt;
  for (const FlagInfo& f : FLAGS) {
    if (key.size() == f.name.size() && key[0] == f.name[0] && key == f.name) return f.flag;
  }
  return std::nullopt;
}

// In collect_members' switch, where the key is as long as the name: a compare of a constant
// length, which the compiler makes a few loads rather than a call to memcmp per key.
template <std::size_t N>
inline bool named(std::string_view key, const char (&name)[N]) noexcept {
  return std::memcmp(key.data(), name, N - 1) == 0;
}

}  // namespace members_detail

// Precondition: object.is_object(). Inline, with the key lookup written into its loop: the
// readers call it once per object, and the loop is most of reading one. Always inlined: with
// several callers the compiler would make it a call, and each reader then copies the table out.
[[gnu::always_inline]] inline ComponentMembers collect_members(const Value& object) noexcept {
  using M = Member;
  using members_detail::named;
  ComponentMembers m;
  m.doc = &object.document();
  for (const auto& [key, value] : object.members()) {
    // Keys are told apart by their length first, so most cost one or two comparisons.
    std::optional<Member> member;
    switch (key.size()) {
      case 0: member = M::EmptyKey; break;
      case 3:
        if (named(key, "nbt")) {
          member = M::Nbt;
        } else if (named(key, "hat")) {
          member = M::Hat;
        }
        break;
      case 4:
        if (named(key, "text")) {
          member = M::Text;
        } else if (named(key, "with")) {
          member = M::With;
        } else if (named(key, "font")) {
          member = M::Font;
        } else if (named(key, "type")) {
          member = M::Type;
        }
        break;
      case 5:
        if (named(key, "color")) {
          member = M::Color;
        } else if (named(key, "extra")) {
          member = M::Extra;
        } else if (named(key, "score")) {
          member = M::Score;
        } else if (named(key, "block")) {
          member = M::Block;
        } else if (named(key, "plain")) {
          member = M::Plain;
        } else if (named(key, "atlas")) {
          member = M::Atlas;
        }
        break;
      case 6:
        if (named(key, "entity")) {
          member = M::Entity;
        } else if (named(key, "source")) {
          member = M::Source;
        } else if (named(key, "object")) {
          member = M::Object;
        } else if (named(key, "sprite")) {
          member = M::Sprite;
        } else if (named(key, "player")) {
          member = M::Player;
        }
        break;
      case 7:
        if (named(key, "keybind")) {
          member = M::Keybind;
        } else if (named(key, "storage")) {
          member = M::Storage;
        }
        break;
      case 8:
        if (named(key, "fallback")) {
          member = M::Fallback;
        } else if (named(key, "selector")) {
          member = M::Selector;
        }
        break;
      case 9:
        if (named(key, "translate")) {
          member = M::Translate;
        } else if (named(key, "insertion")) {
          member = M::Insertion;
        } else if (named(key, "separator")) {
          member = M::Separator;
        } else if (named(key, "interpret")) {
          member = M::Interpret;
        }
        break;
      case 10:
        if (named(key, "clickEvent")) {
          member = M::ClickEvent;
        } else if (named(key, "hoverEvent")) {
          member = M::HoverEvent;
        }
        break;
      case 11:
        if (named(key, "click_event")) {
          member = M::ClickEvent;
        } else if (named(key, "hover_event")) {
          member = M::HoverEvent;
        }
        break;
      case 12:
        if (named(key, "shadow_color")) member = M::ShadowColor;
        break;
      default: break;
    }
    if (member) {
      m.present |= ComponentMembers::bit(*member);
      m.at[static_cast<std::size_t>(*member)] = value.index();
    } else if (const auto flag = members_detail::flag_named(key)) {
      // Only a boolean has an effect, but any kind replaces an earlier occurrence.
      m.flags_given.set(*flag, value.is_bool());
      m.flags_on.set(*flag, value.is_bool() && value.boolean());
    }
  }
  return m;
}

// The colour the object's own "color" gives, when it is a string TextColor::parse reads (a "#"
// value only as hex, anything else only as a name); a miss keeps the parent's.
inline std::optional<TextColor> own_color(const ComponentMembers& m) noexcept {
  if (const auto name = m.string(Member::Color)) return TextColor::parse(*name);
  return std::nullopt;
}

namespace members_detail {

constexpr std::uint8_t unit_to_byte(double f) noexcept {
  // As the game converts: floor(f * 255), here kept within the byte.
  const double scaled = f * 255.0;
  if (!(scaled >= 1.0)) return 0;
  return scaled >= 255.0 ? 255 : static_cast<std::uint8_t>(scaled);  // truncation is floor here
}

}  // namespace members_detail

// A shadow colour as the game reads one: an ARGB integer (signed or unsigned 32-bit) or a list
// of four numbers r, g, b, a in 0..1; nullopt for anything else.
inline std::optional<Rgba> read_shadow(const Value& v) noexcept {
  if (v.is_number()) {
    const double d = v.number();
    if (!(d >= -2147483648.0 && d <= 4294967295.0) || d != std::floor(d)) return std::nullopt;
    const auto argb = static_cast<std::uint32_t>(static_cast<std::int64_t>(d));
    return Rgba{static_cast<std::uint8_t>(argb >> 16), static_cast<std::uint8_t>(argb >> 8),
                static_cast<std::uint8_t>(argb), static_cast<std::uint8_t>(argb >> 24)};
  }
  if (!v.is_array() || v.size() != 4) return std::nullopt;
  std::uint8_t channels[4];
  std::size_t i = 0;
  for (const Value c : v.elements()) {
    if (!c.is_number()) return std::nullopt;
    channels[i++] = members_detail::unit_to_byte(c.number());
  }
  return Rgba{channels[0], channels[1], channels[2], channels[3]};
}

// The parent's flags with the ones the object gives replacing them.
constexpr Style own_flags(const ComponentMembers& m, Style parent) noexcept {
  // Bit i of a Style is row i of FLAGS.
  Style out;
  out.bits = static_cast<std::uint8_t>((parent.bits & ~m.flags_given.bits) | m.flags_on.bits);
  return out;
}

// --- writing ---------------------------------------------------------------------------------

// The writers write to one of two outputs with the same two calls: a Cursor into a buffer sized
// exactly beforehand (to_json, which measures first so that no append re-checks capacity), or
// an Appender onto a string.
class Cursor {
 public:
  explicit Cursor(char* at) noexcept : at_(at) {}
  void put(char c) noexcept { *at_++ = c; }
  void put(std::string_view piece) noexcept {
    std::memcpy(at_, piece.data(), piece.size());
    at_ += piece.size();
  }
  char* at() const noexcept { return at_; }

 private:
  char* at_;
};

struct Appender {
  std::string& out;
  void put(char c) { out += c; }
  void put(std::string_view piece) { out.append(piece); }
};

// Output bytes per input byte inside a string: quote and backslash get a backslash, control
// bytes their short escape or \u00xx, everything else (UTF-8 included) stands as it is.
inline constexpr std::array<std::uint8_t, 256> ESCAPED_LEN = [] {
  std::array<std::uint8_t, 256> t{};
  t.fill(1);
  for (int c = 0; c < 0x20; ++c) t[static_cast<std::size_t>(c)] = 6;
  for (const char c : {'\b', '\t', '\n', '\f', '\r', '"', '\\'}) {
    t[static_cast<unsigned char>(c)] = 2;
  }
  return t;
}();

constexpr std::size_t escaped_size(std::string_view text) noexcept {
  std::size_t n = 0;
  for (const char c : text) n += ESCAPED_LEN[static_cast<unsigned char>(c)];
  return n;
}

// The text's bytes inside a JSON string, without the quotes.
template <typename Out>
void put_escaped(Out& out, std::string_view text) {
  std::size_t run = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (ESCAPED_LEN[c] == 1) continue;
    out.put(text.substr(run, i - run));
    run = i + 1;
    out.put('\\');
    switch (c) {
      case '"': out.put('"'); break;
      case '\\': out.put('\\'); break;
      case '\b': out.put('b'); break;
      case '\t': out.put('t'); break;
      case '\n': out.put('n'); break;
      case '\f': out.put('f'); break;
      case '\r': out.put('r'); break;
      default:
        out.put("u00");
        out.put(hex_digit(c >> 4u));
        out.put(hex_digit(c));
    }
  }
  out.put(text.substr(run));
}

// A colour's value: a named colour by name, an RGB colour always as lowercase "#rrggbb".
constexpr std::size_t color_value_size(const TextColor& color) noexcept {
  return color.is_named() ? color.named().name().size() : 7;
}

template <typename Out>
void put_color_value(Out& out, const TextColor& color) {
  if (color.is_named()) {
    out.put(color.named().name());
    return;
  }
  const std::array<char, 6> digits = hex_digits(color.rgb());
  out.put('#');
  out.put(std::string_view(digits.data(), digits.size()));
}

inline constexpr std::string_view TEXT_OPEN = R"({"text":")";
inline constexpr std::string_view COLOR_OPEN = R"(,"color":")";

// `,"<name>":true` for each row of FLAGS, built once at compile time so that a set flag is one
// copy.
struct FlagPiece {
  char bytes[32] = {};
  std::size_t size = 0;
  constexpr std::string_view view() const noexcept { return {bytes, size}; }
};
inline constexpr std::array<FlagPiece, FLAG_COUNT> FLAG_PIECES = [] {
  std::array<FlagPiece, FLAG_COUNT> pieces{};
  for (std::size_t i = 0; i < FLAG_COUNT; ++i) {
    FlagPiece& p = pieces[i];
    for (const std::string_view part :
         {std::string_view(R"(,")"), FLAGS[i].name, std::string_view(R"(":true)")}) {
      for (const char c : part) p.bytes[p.size++] = c;
    }
  }
  return pieces;
}();

// The object's first members, as both writers begin a span: text, then color when set, then
// each set flag (false is never written); no closing brace, so the full writer can go on.
constexpr std::size_t span_head_size(const Span& span) noexcept {
  std::size_t n = TEXT_OPEN.size() + escaped_size(span.text) + 1;  // closing quote
  if (span.style.color) n += COLOR_OPEN.size() + color_value_size(*span.style.color) + 1;
  for (std::size_t i = 0; i < FLAG_COUNT; ++i) {
    if (span.style.flags.has(FLAGS[i].flag)) n += FLAG_PIECES[i].size;
  }
  return n;
}

template <typename Out>
void put_span_head(Out& out, const Span& span) {
  out.put(TEXT_OPEN);
  put_escaped(out, span.text);
  out.put('"');
  if (span.style.color) {
    out.put(COLOR_OPEN);
    put_color_value(out, *span.style.color);
    out.put('"');
  }
  for (std::size_t i = 0; i < FLAG_COUNT; ++i) {
    if (span.style.flags.has(FLAGS[i].flag)) out.put(FLAG_PIECES[i].view());
  }
}

}  // namespace lorekin::json
