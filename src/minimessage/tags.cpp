// The standard tags: what each name and its arguments do, and which arguments a tag refuses
// (the tag is then text, or strict mode's error).

#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <memory>

#include "minimessage/read_impl.hpp"

namespace lorekin::minimessage_detail {
namespace {

using Args = std::span<const std::string>;

// The cast to unsigned char keeps bytes above 0x7F from reaching ascii_lower as negative values
// where char is signed.
std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(ascii_lower(static_cast<unsigned char>(c)));
  return out;
}

// A colour name (the sixteen, "grey", "dark_grey") or "#rrggbb", in either case.
std::optional<TextColor> parse_color(std::string_view arg) {
  const std::string s = lower(arg);
  // A leading '#' settles the form: a malformed hex colour is refused here and never looked up as
  // a name.
  if (!s.empty() && s[0] == '#') return TextColor::from_hex(s);
  if (auto named = NamedColor::from_name(s)) return TextColor(*named);
  return std::nullopt;
}

std::optional<double> parse_number(std::string_view s) {
  // from_chars takes a leading '-' but no '+', so one plus is dropped first: "+0.5" reads as 0.5.
  if (!s.empty() && s[0] == '+') s.remove_prefix(1);
  double v = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  // The whole argument must be the number: "0.5x" stops at the x and is refused, and an empty
  // argument fails with an error code. from_chars also reads "inf" and "nan", which the isfinite
  // test turns away so that range checks in the callers only meet ordinary numbers.
  if (ec != std::errc{} || end != s.data() + s.size() || !std::isfinite(v)) return std::nullopt;
  return v;
}

// The integer twin of parse_number, with the same plus sign and whole-argument rules, so "1.5" is
// refused. A value too large for 64 bits comes back as an error from from_chars; callers that
// store 32 bits check that narrower range themselves.
std::optional<std::int64_t> parse_int(std::string_view s) {
  if (!s.empty() && s[0] == '+') s.remove_prefix(1);
  std::int64_t v = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc{} || end != s.data() + s.size()) return std::nullopt;
  return v;
}

// Capitals are refused, not lowered, and '/' is allowed only in the path half of a key. An empty
// string passes, there being no character to object to.
bool key_chars(std::string_view s, bool path) {
  for (const char c : s) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
                    c == '.' || (path && c == '/');
    if (!ok) return false;
  }
  return true;
}

// A resource key, "minecraft:" when it names no namespace.
std::optional<std::string> parse_key(std::string_view s) {
  // The split is at the first colon. "stone" becomes "minecraft:stone", while "a:b:c" leaves "b:c"
  // as the value, whose colon key_chars refuses.
  const std::size_t colon = s.find(':');
  const std::string_view ns = colon == std::string_view::npos ? "minecraft" : s.substr(0, colon);
  const std::string_view value = colon == std::string_view::npos ? s : s.substr(colon + 1);
  if (!key_chars(ns, false) || !key_chars(value, true)) return std::nullopt;
  std::string out(ns);
  out += ':';
  out += value;
  return out;
}

// Java's Double.toString for the coordinates of a local block position ("0.0", "1.5").
std::string java_double(double v) {
  char buf[64];
  // Whole numbers of modest size take exactly one decimal, so 3 is written "3.0" and not "3".
  if (v == std::floor(v) && std::fabs(v) < 1e7) {
    std::snprintf(buf, sizeof buf, "%.1f", v);
  } else {
    std::snprintf(buf, sizeof buf, "%.17g", v);
    // Looks for the fewest digits that read back as the same double. 1.5 comes out as "2" with one
    // digit, which differs, then as "1.5" with two, which stops the loop. Seventeen digits
    // identify any finite double, so the search ends with an exact form.
    for (int precision = 1; precision <= 17; ++precision) {
      std::snprintf(buf, sizeof buf, "%.*g", precision, v);
      if (std::strtod(buf, nullptr) == v) break;
    }
  }
  return buf;
}

// "^x ^y ^z" (local, decimals) or three of "n", "~n", "~" (world, integers), written back in
// one form.
std::optional<std::string> parse_block_pos(std::string_view s) {
  std::array<std::string_view, 3> parts;
  for (std::size_t i = 0; i < 3; ++i) {
    const std::size_t space = s.find(' ');
    // The first two parts must have a space after them and the third must not, so there are
    // exactly three parts. "1 2" fails at the second part and "1 2 3 4" at the third. A doubled
    // space yields an empty part, which both branches below refuse.
    if ((space == std::string_view::npos) != (i == 2)) return std::nullopt;
    parts[i] = s.substr(0, space);
    if (space != std::string_view::npos) s.remove_prefix(space + 1);
  }
  // The first part decides the form for all three, so the two cannot be mixed: "^1 ~ ~" fails on
  // the missing '^', and "~ ^1 ~" fails because "^1" is no integer.
  const bool local = !parts[0].empty() && parts[0][0] == '^';
  std::string out;
  for (std::size_t i = 0; i < 3; ++i) {
    std::string_view p = parts[i];
    if (i > 0) out += ' ';
    if (local) {
      if (p.empty() || p[0] != '^') return std::nullopt;
      p.remove_prefix(1);
      // A bare "^" stands for zero. "^1.5 ^ ^-2" is written back as "^1.5 ^0.0 ^-2.0".
      const auto v = p.empty() ? std::optional<double>(0.0) : parse_number(p);
      if (!v) return std::nullopt;
      out += '^';
      out += java_double(*v);
    } else {
      const bool relative = !p.empty() && p[0] == '~';
      if (relative) p.remove_prefix(1);
      // Only a part that had its '~' may be empty, and then means zero. "~ +5 ~-3" is written back
      // as "~0 5 ~-3". parse_int works in 64 bits, hence the 32-bit range test that follows.
      const auto v = p.empty() && relative ? std::optional<std::int64_t>(0) : parse_int(p);
      if (!v || *v < INT32_MIN || *v > INT32_MAX) return std::nullopt;
      if (relative) out += '~';
      out += std::to_string(*v);
    }
  }
  return out;
}

// Turns the reader's null into nullopt. Callers answer that with Failed, not BadArguments, since
// the fault lies inside the nested text and the reader holds the reason.
std::optional<ComponentPtr> nested_of(NestedReader& nested, std::string_view text) {
  ComponentPtr c = nested.read_nested(text);
  if (!c) return std::nullopt;
  return c;
}

// One spelling of a decoration; several rows may lead to the same flag.
struct Flag_ {
  std::string_view name;
  Flag flag;
};
constexpr std::array<Flag_, 11> DECORATIONS{{
    {"bold", Flag::Bold},
    {"b", Flag::Bold},
    {"italic", Flag::Italic},
    {"em", Flag::Italic},
    {"i", Flag::Italic},
    {"underlined", Flag::Underlined},
    {"u", Flag::Underlined},
    {"strikethrough", Flag::Strikethrough},
    {"st", Flag::Strikethrough},
    {"obfuscated", Flag::Obfuscated},
    {"obf", Flag::Obfuscated},
}};

// The comparison is exact, so the name must already be lower-cased, as resolve_tag's contract has
// it. A leading '!' must be removed by the caller.
std::optional<Flag> decoration(std::string_view name) {
  for (const auto& d : DECORATIONS) {
    if (d.name == name) return d.flag;
  }
  return std::nullopt;
}

// The list refers to its array and does not own it. The table's rows are brace-initialised at
// namespace scope, so their arrays live as long as the table does; a row built from a temporary
// list elsewhere would be left dangling.
struct PrideFlag {
  std::string_view name;
  std::initializer_list<std::uint32_t> colors;
};
// The flags' stripes, top to bottom.
const std::array<PrideFlag, 20> PRIDE_FLAGS{{
    {"pride", {0xE50000, 0xFF8D00, 0xFFEE00, 0x028121, 0x004CFF, 0x770088}},
    {"progress",
     {0xFFFFFF, 0xFFAFC7, 0x73D7EE, 0x613915, 0x000000, 0xE50000, 0xFF8D00, 0xFFEE00, 0x028121,
      0x004CFF, 0x770088}},
    {"trans", {0x5BCFFB, 0xF5ABB9, 0xFFFFFF, 0xF5ABB9, 0x5BCFFB}},
    {"bi", {0xD60270, 0x9B4F96, 0x0038A8}},
    {"pan", {0xFF1C8D, 0xFFD700, 0x1AB3FF}},
    {"nb", {0xFCF431, 0xFCFCFC, 0x9D59D2, 0x282828}},
    {"lesbian", {0xD62800, 0xFF9B56, 0xFFFFFF, 0xD462A6, 0xA40062}},
    {"ace", {0x000000, 0xA4A4A4, 0xFFFFFF, 0x810081}},
    {"agender", {0x000000, 0xBABABA, 0xFFFFFF, 0xBAF484, 0xFFFFFF, 0xBABABA, 0x000000}},
    {"demisexual", {0x000000, 0xFFFFFF, 0x6E0071, 0xD3D3D3}},
    {"genderqueer", {0xB57FDD, 0xFFFFFF, 0x49821E}},
    {"genderfluid", {0xFE76A2, 0xFFFFFF, 0xBF12D7, 0x000000, 0x303CBE}},
    {"intersex", {0xFFD800, 0x7902AA, 0xFFD800}},
    {"aro", {0x3BA740, 0xA8D47A, 0xFFFFFF, 0xABABAB, 0x000000}},
    {"baker",
     {0xCD66FF, 0xFF6599, 0xFE0000, 0xFE9900, 0xFFFF01, 0x009900, 0x0099CB, 0x350099, 0x990099}},
    {"philly", {0x000000, 0x784F17, 0xFE0000, 0xFD8C00, 0xFFE500, 0x119F0B, 0x0644B3, 0xC22EDC}},
    {"queer",
     {0x000000, 0x9AD9EA, 0x00A3E8, 0xB5E51D, 0xFFFFFF, 0xFFC90D, 0xFC6667, 0xFEAEC9, 0x000000}},
    {"gay", {0x078E70, 0x26CEAA, 0x98E8C1, 0xFFFFFF, 0x7BADE2, 0x5049CC, 0x3D1A78}},
    {"bigender", {0xC479A0, 0xECA6CB, 0xD5C7E8, 0xFFFFFF, 0xD5C7E8, 0x9AC7E8, 0x6C83CF}},
    {"demigender", {0x7F7F7F, 0xC3C3C3, 0xFBFF74, 0xFFFFFF, 0xFBFF74, 0xC3C3C3, 0x7F7F7F}},
}};

// Takes 0xRRGGBB, the narrowing casts keeping the low eight bits of each shift: 0xFF8D00 gives
// 255, 141, 0.
Rgb rgb_of(std::uint32_t v) {
  return {static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 8),
          static_cast<std::uint8_t>(v)};
}

// Colours then an optional phase in -1..1 as the last argument: gradient, transition.
bool colors_and_phase(Args args, ColorChange& change) {
  // Only the last argument is tried as a phase, and before it is tried as a colour. In
  // "red:blue:0.5" the 0.5 becomes the phase; a number anywhere earlier goes to parse_color and is
  // refused. On failure the change may be left partly filled, which is harmless because the caller
  // then reports BadArguments.
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (i + 1 == args.size()) {
      if (const auto phase = parse_number(args[i])) {
        if (*phase < -1 || *phase > 1) return false;
        change.phase = *phase;
        break;
      }
    }
    const auto c = parse_color(args[i]);
    if (!c) return false;
    change.colors.push_back(c->rgb());
  }
  return true;
}

// Writes to out.kind and out.change as it goes, but not to out.node, so a refusal leaves the node
// as it was made. The kind and the change have meaning only when the status is Ok.
TagStatus change_tag(std::string_view name, Args args, TagEffect& out) {
  out.kind = TagEffect::Kind::Change;
  ColorChange& change = out.change;
  if (name == "rainbow") {
    change.kind = ColorChange::Kind::Rainbow;
    if (args.size() > 1) return TagStatus::BadArguments;
    if (!args.empty()) {
      std::string_view a = args[0];
      // The '!' and the phase are independent: "!3" reverses with phase 3, "!" alone only
      // reverses, and an empty argument leaves both defaults.
      if (!a.empty() && a[0] == '!') {
        change.reversed = true;
        a.remove_prefix(1);
      }
      if (!a.empty()) {
        const auto phase = parse_int(a);
        if (!phase || *phase < INT32_MIN || *phase > INT32_MAX) return TagStatus::BadArguments;
        change.rainbow_phase = static_cast<int>(*phase);
      }
    }
    return TagStatus::Ok;
  }
  if (name == "pride") {
    change.kind = ColorChange::Kind::Gradient;
    std::string_view flag = "pride";
    // The flag's name may be left out even when a phase is given, so a numeric first argument is
    // taken as the phase of the default flag. `rest` counts the arguments the name used up, and is
    // where the phase would stand. "trans:0.5" gives rest 1 and the phase at index 1; "0.5" gives
    // rest 0 and the phase at index 0; "0.5:trans" has one argument too many and is refused.
    if (!args.empty() && !parse_number(args[0])) flag = args[0];
    const std::size_t rest = args.empty() || parse_number(args[0]) ? 0 : 1;
    if (args.size() > rest + 1) return TagStatus::BadArguments;
    if (args.size() == rest + 1) {
      const auto phase = parse_number(args[rest]);
      if (!phase || *phase < -1 || *phase > 1) return TagStatus::BadArguments;
      change.phase = *phase;
    }
    const std::string wanted = lower(flag);
    for (const auto& f : PRIDE_FLAGS) {
      if (f.name != wanted) continue;
      // From here on a flag is an ordinary gradient over its stripes. Every row of the table has
      // at least three, so the two-colour check further down is not needed on this path.
      for (const std::uint32_t c : f.colors) change.colors.push_back(rgb_of(c));
      return TagStatus::Ok;
    }
    return TagStatus::BadArguments;
  }
  change.kind = name == "gradient" ? ColorChange::Kind::Gradient : ColorChange::Kind::Transition;
  if (!colors_and_phase(args, change)) return TagStatus::BadArguments;
  // Must come before the count check: with no colour at all, as in a bare gradient or one given
  // only a phase, white to black is filled in and passes. A gradient of a single colour is
  // refused, while a transition may have just one.
  if (change.colors.empty()) change.colors = {Rgb{255, 255, 255}, Rgb{0, 0, 0}};
  if (change.kind == ColorChange::Kind::Gradient && change.colors.size() == 1) {
    return TagStatus::BadArguments;  // a gradient needs two colours
  }
  return TagStatus::Ok;
}

// The event is built in a local and stored only at the end, so that a refusal or a failed nested
// reading leaves the node's style untouched.
TagStatus hover_tag(Args args, NestedReader& nested, ComponentStyle& style) {
  if (args.size() < 2) return TagStatus::BadArguments;
  const std::string action = lower(args[0]);
  HoverEvent h;
  if (action == "show_text") {
    h.action = HoverEvent::Action::ShowText;
    auto text = nested_of(nested, args[1]);
    if (!text) return TagStatus::Failed;
    h.text = std::move(*text);
  } else if (action == "show_item") {
    h.action = HoverEvent::Action::ShowItem;
    // The arguments are the id, then an optional count, then an optional tag kept as the text
    // given. A tag can therefore be stated only after a count.
    auto id = parse_key(args[1]);
    if (!id || args.size() > 4) return TagStatus::BadArguments;
    h.id = std::move(*id);
    if (args.size() >= 3) {
      const auto count = parse_int(args[2]);
      if (!count || *count < INT32_MIN || *count > INT32_MAX) return TagStatus::BadArguments;
      h.count = static_cast<std::int32_t>(*count);
    }
    if (args.size() == 4) h.tag = args[3];
  } else if (action == "show_entity") {
    h.action = HoverEvent::Action::ShowEntity;
    if (args.size() < 3 || args.size() > 4) return TagStatus::BadArguments;
    auto type = parse_key(args[1]);
    auto uuid = normal_uuid(args[2]);
    // The type and UUID are checked before the optional name is read, so a malformed one is
    // reported as BadArguments without starting a nested reading. The UUID is stored in the form
    // normal_uuid returns, not as typed.
    if (!type || !uuid) return TagStatus::BadArguments;
    h.id = std::move(*type);
    h.uuid = std::move(*uuid);
    if (args.size() == 4) {
      auto name = nested_of(nested, args[3]);
      if (!name) return TagStatus::Failed;
      h.text = std::move(*name);
    }
  } else {
    return TagStatus::BadArguments;
  }
  style.hover_event = std::move(h);
  return TagStatus::Ok;
}

TagStatus click_tag(Args args, ComponentStyle& style) {
  if (args.size() != 2) return TagStatus::BadArguments;
  const auto action = click_action(lower(args[0]));
  using A = ClickEvent::Action;
  // These two actions exist in the component model but have no tag form here; the writer refuses
  // them likewise.
  if (!action || *action == A::ShowDialog || *action == A::Custom) return TagStatus::BadArguments;
  // parse_int only checks the page number; the value stored is the argument's text.
  if (*action == A::ChangePage && !parse_int(args[1])) return TagStatus::BadArguments;
  style.click_event = ClickEvent{*action, args[1], std::nullopt};
  return TagStatus::Ok;
}

TagStatus shadow_tag(Args args, ComponentStyle& style) {
  if (args.empty() || args.size() > 2) return TagStatus::BadArguments;
  const std::string c = lower(args[0]);
  Rgba shadow;
  // Nine characters mean "#rrggbbaa": the first seven go to from_hex and the last two are the
  // alpha, so "#ff000080" has alpha 8 * 16 + 0 = 128. Any other length is read as a plain colour
  // and gets the default alpha.
  if (c.size() == 9 && c[0] == '#') {
    const auto rgb = TextColor::from_hex(std::string_view(c).substr(0, 7));
    const int hi = hex_digit_value(static_cast<unsigned char>(c[7]));
    const int lo = hex_digit_value(static_cast<unsigned char>(c[8]));
    if (!rgb || hi < 0 || lo < 0) return TagStatus::BadArguments;
    const Rgb v = rgb->rgb();
    shadow = {v.r, v.g, v.b, static_cast<std::uint8_t>(hi * 16 + lo)};
  } else {
    const auto color = parse_color(c);
    if (!color) return TagStatus::BadArguments;
    const Rgb v = color->rgb();
    shadow = {v.r, v.g, v.b, 64};  // the game's shadow opacity, a quarter
  }
  // An alpha given as a second argument replaces whichever one the colour brought, even the one in
  // "#rrggbbaa".
  if (args.size() == 2) {
    const auto alpha = parse_number(args[1]);
    if (!alpha || *alpha < 0 || *alpha > 1) return TagStatus::BadArguments;
    // Rounds to the nearest step: 0.5 gives 127.5 and so 128, and 1 gives 255, so the cast cannot
    // overflow. 0.2 gives 51, the multiple that the writer relies on when it writes fifths as
    // decimals.
    shadow.a = static_cast<std::uint8_t>(std::floor(*alpha * 255.0 + 0.5));
  }
  style.shadow_color = shadow;
  return TagStatus::Ok;
}

// The one place here that sets the node's content. Call it last, when all arguments have passed,
// because the node must stay unchanged for any status but Ok.
TagStatus insert(TagEffect& out, Content content, bool wraps = true) {
  out.kind = TagEffect::Kind::Insert;
  out.node.content = std::move(content);
  out.wraps = wraps;
  return TagStatus::Ok;
}

// The key and the fallback are kept as plain strings; only the arguments after them are read as
// MiniMessage. With a fallback those start at index 2, otherwise at 1.
TagStatus translate_tag(bool with_fallback, Args args, NestedReader& nested, TagEffect& out) {
  if (args.empty() || (with_fallback && args.size() < 2)) return TagStatus::BadArguments;
  TranslatableContent t;
  t.key = args[0];
  std::size_t first = 1;
  if (with_fallback) {
    t.fallback = args[1];
    first = 2;
  }
  for (std::size_t i = first; i < args.size(); ++i) {
    auto arg = nested_of(nested, args[i]);
    if (!arg) return TagStatus::Failed;
    t.args.emplace_back(std::move(*arg));
  }
  return insert(out, std::move(t));
}

TagStatus nbt_tag(Args args, NestedReader& nested, TagEffect& out) {
  if (args.size() < 3) return TagStatus::BadArguments;
  NbtContent n;
  const std::string source = lower(args[0]);
  if (source == "block") {
    // Only the block source has its target rewritten into one form of coordinates; an entity's
    // selector is kept exactly as given.
    auto pos = parse_block_pos(args[1]);
    if (!pos) return TagStatus::BadArguments;
    n.source = NbtContent::Source::Block;
    n.target = std::move(*pos);
  } else if (source == "entity") {
    n.source = NbtContent::Source::Entity;
    n.target = args[1];
  } else if (source == "storage") {
    auto id = parse_key(args[1]);
    if (!id) return TagStatus::BadArguments;
    n.source = NbtContent::Source::Storage;
    n.target = std::move(*id);
  } else {
    return TagStatus::BadArguments;
  }
  n.path = args[2];
  // The member is optional, and a tag without the word states false instead of leaving it unset.
  n.interpret = false;
  // The flag and the separator may come in either order, and a later separator replaces an earlier
  // one. The word "interpret", in any case, is taken as the flag before it could be a separator,
  // which is why the writer refuses a separator that would read that way.
  for (std::size_t i = 3; i < args.size(); ++i) {
    if (lower(args[i]) == "interpret") {
      n.interpret = true;
    } else {
      auto sep = nested_of(nested, args[i]);
      if (!sep) return TagStatus::Failed;
      n.separator = std::move(*sep);
    }
  }
  return insert(out, std::move(n));
}

TagStatus object_tag(std::string_view name, Args args, TagEffect& out) {
  ObjectContent o;
  if (name == "sprite") {
    if (args.empty() || args.size() > 2) return TagStatus::BadArguments;
    o.kind = ObjectContent::Kind::Atlas;
    // With two arguments the atlas comes first, with one it is left unset. The sprite is the last
    // argument in both cases.
    if (args.size() == 2) {
      auto atlas = parse_key(args[0]);
      if (!atlas) return TagStatus::BadArguments;
      o.atlas = std::move(*atlas);
    }
    auto sprite = parse_key(args.back());
    if (!sprite) return TagStatus::BadArguments;
    o.sprite = std::move(*sprite);
  } else {
    if (args.empty() || args.size() > 2) return TagStatus::BadArguments;
    o.kind = ObjectContent::Kind::Player;
    // The UUID form is tried first, so a name shaped like a UUID is taken as an id. Anything else
    // is accepted as a name without further checks.
    if (auto id = normal_uuid(args[0])) {
      o.player_id = std::move(*id);
    } else {
      o.player_name = args[0];
    }
    // Only "false" turns the hat off; any other word turns it on, and without the argument the
    // member keeps its default.
    if (args.size() == 2) o.hat = lower(args[1]) != "false";
  }
  return insert(out, std::move(o));
}

// Colours and decorations are missing because is_standard_tag finds them in their own tables. Each
// name here needs a branch in resolve_tag, and a new branch there needs its name here. Keep the
// array's size in step with the list: a spare slot would be an empty view, making the empty name a
// standard tag.
constexpr std::array<std::string_view, 31> OTHER_TAGS{
    "color",    "colour",     "c",         "shadow",  "reset", "click",        "hover",  "key",
    "lang",     "tr",         "translate", "lang_or", "tr_or", "translate_or", "insert", "font",
    "newline",  "br",         "selector",  "sel",     "score", "nbt",          "data",   "rainbow",
    "gradient", "transition", "pride",     "sprite",  "head",  "!shadow",      "reset"};

}  // namespace

bool is_standard_tag(std::string_view name) noexcept {
  // Only the length is judged, '#' and six more characters; resolve_tag leaves the digits to
  // from_hex.
  if (!name.empty() && name[0] == '#') return name.size() == 7;
  if (NamedColor::from_name(name)) return true;
  // The '!' is removed only for the decoration lookup. The list below is compared with the full
  // name, so "!bold" and "!shadow" count but "!click" does not.
  const std::string_view plain = !name.empty() && name[0] == '!' ? name.substr(1) : name;
  if (decoration(plain)) return true;
  for (const auto n : OTHER_TAGS) {
    if (n == name) return true;
  }
  return false;
}

// Names are compared exactly, relying on the caller's lower-casing. `style` refers straight into
// the tag's node, so every branch must finish its checks before assigning to it; a write ahead of
// a BadArguments return would leak into the node that is reused for another tag.
TagStatus resolve_tag(std::string_view name, Args args, NestedReader& nested, TagEffect& out) {
  ComponentStyle& style = out.node.style;
  if (!name.empty() && name[0] == '#') {
    const auto c = TextColor::from_hex(name);
    // A bad hex colour is Unknown and not BadArguments: it is no tag at all, so it becomes text
    // and is not a wrongly used standard tag.
    if (!c) return TagStatus::Unknown;
    if (!args.empty()) return TagStatus::BadArguments;
    style.color = *c;
    return TagStatus::Ok;
  }
  if (auto named = NamedColor::from_name(name)) {
    if (!args.empty()) return TagStatus::BadArguments;
    style.color = TextColor(*named);
    return TagStatus::Ok;
  }
  if (name == "color" || name == "colour" || name == "c") {
    if (args.size() != 1) return TagStatus::BadArguments;
    const auto c = parse_color(args[0]);
    if (!c) return TagStatus::BadArguments;
    style.color = *c;
    return TagStatus::Ok;
  }
  // Every path in this block returns, so the branches below never see a negated name. "!shadow" is
  // handled first because shadow is not in the decoration table.
  if (!name.empty() && name[0] == '!') {
    if (name == "!shadow") {
      if (!args.empty()) return TagStatus::BadArguments;
      // A fully transparent shadow is stated, not left unset, so that it overrides one inherited
      // from an enclosing tag.
      style.shadow_color = Rgba{0, 0, 0, 0};
      return TagStatus::Ok;
    }
    const auto flag = decoration(name.substr(1));
    if (!flag) return TagStatus::Unknown;
    if (!args.empty()) return TagStatus::BadArguments;
    // Stating false differs from leaving the flag out: it switches off a decoration that would
    // otherwise be inherited.
    style.set_flag(*flag, false);
    return TagStatus::Ok;
  }
  if (const auto flag = decoration(name)) {
    if (args.size() > 1) return TagStatus::BadArguments;
    // Only "false" and "off" disable the decoration; any other single argument, such as "true",
    // enables it.
    const bool off = args.size() == 1 && (lower(args[0]) == "false" || lower(args[0]) == "off");
    style.set_flag(*flag, !off);
    return TagStatus::Ok;
  }
  if (name == "reset") {
    out.kind = TagEffect::Kind::Reset;
    return TagStatus::Ok;
  }
  if (name == "shadow") return shadow_tag(args, style);
  if (name == "click") return click_tag(args, style);
  if (name == "hover") return hover_tag(args, nested, style);
  if (name == "insert") {
    if (args.size() != 1) return TagStatus::BadArguments;
    style.insertion = args[0];
    return TagStatus::Ok;
  }
  if (name == "font") {
    if (args.empty() || args.size() > 2) return TagStatus::BadArguments;
    // A namespaced font may come as two arguments, namespace and path, or as one quoted argument
    // holding the colon. Joining the two gives parse_key the same string either way.
    auto key = parse_key(args.size() == 2 ? args[0] + ":" + args[1] : args[0]);
    if (!key) return TagStatus::BadArguments;
    style.font = std::move(*key);
    return TagStatus::Ok;
  }
  if (name == "key") {
    if (args.size() != 1) return TagStatus::BadArguments;
    return insert(out, KeybindContent{args[0]});
  }
  if (name == "lang" || name == "tr" || name == "translate") {
    return translate_tag(false, args, nested, out);
  }
  if (name == "lang_or" || name == "tr_or" || name == "translate_or") {
    return translate_tag(true, args, nested, out);
  }
  if (name == "newline" || name == "br") {
    if (!args.empty()) return TagStatus::BadArguments;
    // The newline does not wrap, so the text after it becomes a sibling and not a child of the
    // "\n" node.
    return insert(out, TextContent{"\n"}, false);
  }
  if (name == "selector" || name == "sel") {
    if (args.empty() || args.size() > 2) return TagStatus::BadArguments;
    // The separator stays null unless a second argument is given, and is read as MiniMessage,
    // while the pattern is kept as typed.
    SelectorContent s{args[0], nullptr};
    if (args.size() == 2) {
      auto sep = nested_of(nested, args[1]);
      if (!sep) return TagStatus::Failed;
      s.separator = std::move(*sep);
    }
    return insert(out, std::move(s));
  }
  if (name == "score") {
    if (args.size() != 2) return TagStatus::BadArguments;
    return insert(out, ScoreContent{args[0], args[1], std::nullopt});
  }
  if (name == "nbt" || name == "data") return nbt_tag(args, nested, out);
  if (name == "rainbow" || name == "gradient" || name == "transition" || name == "pride") {
    return change_tag(name, args, out);
  }
  if (name == "sprite" || name == "head") return object_tag(name, args, out);
  return TagStatus::Unknown;
}

}  // namespace lorekin::minimessage_detail
