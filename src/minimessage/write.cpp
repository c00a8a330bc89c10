// Writing MiniMessage: the tree flattened to runs (a text or another content, each with its
// whole inherited style), then the runs written with a stack of open tags that changes as little
// as each next run needs. MiniMessage keeps no tree shape, so the runs are what reads back.

#include <array>
#include <charconv>
#include <cstdint>
#include <deque>
#include <type_traits>
#include <vector>

#include "minimessage/escape.hpp"
#include "minimessage/minimessage.hpp"
#include "text/codes.hpp"

namespace lorekin {
namespace {

// The members a tag sets, in the order tags opened together are written (outermost first) when
// they last equally long.
enum class Member : std::uint8_t {
  Insertion,
  Click,
  Italic,
  Underlined,
  Strikethrough,
  Obfuscated,
  Bold,
  Font,
  Color,
  Shadow,
  Hover,
};
constexpr std::size_t MEMBER_COUNT = 11;

constexpr std::optional<Flag> flag_of(Member m) noexcept {
  switch (m) {
    case Member::Bold: return Flag::Bold;
    case Member::Italic: return Flag::Italic;
    case Member::Underlined: return Flag::Underlined;
    case Member::Strikethrough: return Flag::Strikethrough;
    case Member::Obfuscated: return Flag::Obfuscated;
    default: return std::nullopt;
  }
}

// Each member's value as a number, 0 for none, so that runs compare member by member in one
// step: colours, shadows and flags by value, strings and events by an interning below.
using Values = std::array<std::uint64_t, MEMBER_COUNT>;
constexpr std::uint64_t GIVEN = std::uint64_t{1} << 40;

// Numbers for the distinct values of one member met so far, by equality with the most recent
// ones: a value equal to one further back gets a number of its own, which costs a tag that
// could have been shared, never a wrong one.
template <typename T>
class Interner {
 public:
  std::uint64_t number(const T* v) {
    const std::size_t n = seen_.size();
    for (std::size_t k = 0; k < n && k < RECENT; ++k) {
      const T* s = seen_[n - 1 - k];
      if (s == v || *s == *v) return n - k;
    }
    seen_.push_back(v);
    return seen_.size();
  }

 private:
  static constexpr std::size_t RECENT = 16;
  std::vector<const T*> seen_;
};

struct Interners {
  Interner<std::string> font, insertion;
  Interner<ClickEvent> click;
  Interner<HoverEvent> hover;
};

// A run's whole style: what it states or inherits. Strings and events point into the tree,
// which outlives the writing.
struct Inherited {
  std::optional<TextColor> color;
  std::optional<Rgba> shadow;
  Style given;  // flags stated, true or false
  Style on;     // of those, the true ones
  const std::string* font = nullptr;
  const std::string* insertion = nullptr;
  const ClickEvent* click = nullptr;
  const HoverEvent* hover = nullptr;
  Values values{};
};

std::uint64_t color_value(const TextColor& c) noexcept {
  if (c.is_named()) return GIVEN | (std::uint64_t{1} << 32) | c.named().value();
  const Rgb rgb = c.rgb();
  return GIVEN | (std::uint64_t{rgb.r} << 16) | (std::uint64_t{rgb.g} << 8) | rgb.b;
}

Inherited inherit(const Inherited& parent, const ComponentStyle& s, Interners& numbers) {
  Inherited out = parent;
  Values& v = out.values;
  const auto at = [&](Member m) -> std::uint64_t& { return v[static_cast<std::size_t>(m)]; };
  if (s.color) {
    out.color = s.color;
    at(Member::Color) = color_value(*s.color);
  }
  if (s.shadow_color) {
    out.shadow = s.shadow_color;
    const Rgba c = *s.shadow_color;
    at(Member::Shadow) = GIVEN | (std::uint64_t{c.r} << 24) | (std::uint64_t{c.g} << 16) |
                         (std::uint64_t{c.b} << 8) | c.a;
  }
  out.given.bits = static_cast<std::uint8_t>(parent.given.bits | s.flags_given.bits);
  out.on.bits = static_cast<std::uint8_t>((parent.on.bits & ~s.flags_given.bits) | s.flags_on.bits);
  for (const Member m : {Member::Bold, Member::Italic, Member::Underlined, Member::Strikethrough,
                         Member::Obfuscated}) {
    const Flag f = *flag_of(m);
    at(m) = out.given.has(f) ? (out.on.has(f) ? 2 : 1) : 0;
  }
  if (s.font) {
    out.font = &*s.font;
    at(Member::Font) = numbers.font.number(out.font);
  }
  if (s.insertion) {
    out.insertion = &*s.insertion;
    at(Member::Insertion) = numbers.insertion.number(out.insertion);
  }
  if (s.click_event) {
    out.click = &*s.click_event;
    at(Member::Click) = numbers.click.number(out.click);
  }
  if (s.hover_event) {
    out.hover = &*s.hover_event;
    at(Member::Hover) = numbers.hover.number(out.hover);
  }
  return out;
}

bool has(Member m, const Inherited& s) noexcept {
  return s.values[static_cast<std::size_t>(m)] != 0;
}

// Whether the two styles agree on the member: both without it, or both with the same value.
bool same(Member m, const Inherited& a, const Inherited& b) noexcept {
  return a.values[static_cast<std::size_t>(m)] == b.values[static_cast<std::size_t>(m)];
}

bool same_style(const Inherited& a, const Inherited& b) noexcept {
  return a.values == b.values;
}

// One piece of the output: text (merged with its neighbours of the same style), or a content of
// another kind, which is one tag.
struct Run {
  Inherited style;
  std::string_view text;  // the tree's, or a joined text of Runs::joined
  const Component* atom = nullptr;
  std::size_t last = 0;  // an atom's: the index of the last run of its children
  bool joined = false;   // text is the last of Runs::joined
};

struct Runs {
  bool sign_joined = false;  // a text ending in a section sign joined with the next
  Interners numbers;
  std::vector<Run> runs;
  std::deque<std::string> joined;  // the texts of neighbours joined; a deque keeps them in place
};

void flatten(const Component& c, const Inherited& parent, Runs& out) {
  std::vector<Run>& runs = out.runs;
  const Inherited style = inherit(parent, c.style, out.numbers);
  std::size_t atom = 0;
  if (const auto* text = std::get_if<TextContent>(&c.content)) {
    if (!text->text.empty()) {
      Run* last = runs.empty() ? nullptr : &runs.back();
      if (last != nullptr && last->atom == nullptr && same_style(last->style, style)) {
        // A sign ending a text shows nothing in the game; joined, it would act on what follows.
        if (last->text.ends_with(SECTION_SIGN_UTF8)) out.sign_joined = true;
        if (!last->joined) out.joined.emplace_back(last->text);
        out.joined.back() += text->text;
        last->text = out.joined.back();
        last->joined = true;
      } else {
        runs.push_back(Run{style, text->text});
      }
    }
  } else {
    atom = runs.size();
    runs.push_back(Run{style, {}, &c});
  }
  for (const ComponentPtr& child : c.children) {
    if (child) flatten(*child, style, out);
  }
  if (c.kind() != Component::Kind::Text) runs[atom].last = runs.size() - 1;
}

bool reads_interpret(std::string_view arg) noexcept {
  constexpr std::string_view WORD = "interpret";
  if (arg.size() != WORD.size()) return false;
  for (std::size_t i = 0; i < arg.size(); ++i) {
    if (ascii_lower(static_cast<unsigned char>(arg[i])) != static_cast<char32_t>(WORD[i])) {
      return false;
    }
  }
  return true;
}

std::string_view without_minecraft(std::string_view id) noexcept {
  constexpr std::string_view NS = "minecraft:";
  return id.starts_with(NS) ? id.substr(NS.size()) : id;
}

template <typename Number>
std::string number_text(Number n) {
  char buffer[32];
  const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, n);
  std::string out(buffer, ec == std::errc() ? end : buffer);
  if constexpr (std::is_floating_point_v<Number>) {
    if (out.find_first_of(".eni") == std::string::npos) out += ".0";
  }
  return out;
}

class Writer {
 public:
  Writer(std::string& out, bool strict, std::string* problem)
      : out_(out), strict_(strict), problem_(problem) {
    top_of_.fill(-1);
  }

  bool write(const Component& c) {
    Runs all;
    flatten(c, Inherited{}, all);
    runs_ = std::move(all.runs);
    joined_ = std::move(all.joined);
    if (all.sign_joined) {
      return refuse(
          "a text ending in a section sign before a text of the same style, which MiniMessage "
          "joins into one where the sign acts on what follows");
    }
    lifetimes();
    for (std::size_t i = 0; i < runs_.size(); ++i) {
      if (!run(i)) return false;
    }
    if (strict_) {
      while (!stack_.empty()) pop();
    }
    // An open tag of content at the end needs no closing: its children are the rest.
    for (auto it = open_atoms_.rbegin(); it != open_atoms_.rend(); ++it) {
      if (it->still_open) out_.erase(it->slash, 1);
    }
    return true;
  }

 private:
  struct Open {
    Member member;
    const Inherited* style;
    int below;  // the next open tag of the same member, or -1
  };
  struct OpenAtom {
    std::size_t slash;  // where its "/" is in the output
    std::size_t depth;  // the open tags under it
    bool still_open = true;
  };

  // How many runs from each one on keep each member's value.
  void lifetimes() {
    life_.assign(runs_.size(), {});
    for (std::size_t i = runs_.size(); i-- > 0;) {
      for (std::size_t m = 0; m < MEMBER_COUNT; ++m) {
        const auto member = static_cast<Member>(m);
        const bool next_same =
            i + 1 < runs_.size() && same(member, runs_[i].style, runs_[i + 1].style);
        life_[i][m] = next_same ? life_[i + 1][m] + 1 : 1;
      }
    }
  }

  bool run(std::size_t i) {
    const Run& r = runs_[i];
    const Inherited& want = r.style;
    // Tags of members the run lacks close, with all above them.
    std::size_t keep = stack_.size();
    for (std::size_t j = 0; j < stack_.size(); ++j) {
      if (!has(stack_[j].member, want)) {
        keep = j;
        break;
      }
    }
    while (stack_.size() > keep) pop();
    // An overridden tag on top closes when that reveals the value wanted (one tag either
    // way, and shallower), or when the stack is deep.
    while (!stack_.empty()) {
      const Open& top = stack_.back();
      if (same(top.member, *top.style, want)) break;
      const bool reveals =
          top.below >= 0 &&
          same(top.member, *stack_[static_cast<std::size_t>(top.below)].style, want);
      if (!reveals && stack_.size() < MINIMESSAGE_MAX_OPEN) break;
      pop();
    }
    std::array<Member, MEMBER_COUNT> opening{};
    std::size_t n = 0;
    for (std::size_t m = 0; m < MEMBER_COUNT; ++m) {
      const auto member = static_cast<Member>(m);
      if (!has(member, want)) continue;
      const int top = top_of_[m];
      if (top >= 0 && same(member, *stack_[static_cast<std::size_t>(top)].style, want)) continue;
      opening[n++] = member;
    }
    // The longest-lasting outermost, so that shorter ones close without them; of equally
    // lasting ones, the members' order (an insertion sort: a handful at most, no allocation).
    const auto& life = life_[i];
    for (std::size_t k = 1; k < n; ++k) {
      const Member m = opening[k];
      std::size_t j = k;
      for (; j > 0 &&
             life[static_cast<std::size_t>(opening[j - 1])] < life[static_cast<std::size_t>(m)];
           --j) {
        opening[j] = opening[j - 1];
      }
      opening[j] = m;
    }
    for (std::size_t k = 0; k < n; ++k) {
      if (!push(opening[k], want)) return false;
    }
    if (r.atom != nullptr) return atom(r);
    text(r.text, i + 1 < runs_.size() || !stack_.empty());
    return true;
  }

  void text(std::string_view s, bool followed) {
    std::size_t start = 0;
    for (std::size_t nl = s.find('\n'); nl != std::string_view::npos; nl = s.find('\n', start)) {
      minimessage_detail::append_escaped(out_, s.substr(start, nl - start), true);
      out_ += "<br>";
      start = nl + 1;
    }
    minimessage_detail::append_escaped(out_, s.substr(start), followed);
  }

  bool refuse(std::string_view what) {
    if (problem_ != nullptr) *problem_ = what;
    return false;
  }

  // --- tags ------------------------------------------------------------------------------------

  void arg(std::string_view value) {
    out_ += ':';
    minimessage_detail::append_argument(out_, value);
  }
  void quoted(std::string_view value) {
    out_ += ':';
    minimessage_detail::append_quoted(out_, value);
  }
  bool nested(const Component* c) {
    std::string inner;
    if (c != nullptr) {
      Writer w(inner, strict_, problem_);
      if (!w.write(*c)) return false;
    }
    quoted(inner);
    return true;
  }

  bool push(Member m, const Inherited& s) {
    out_ += '<';
    if (!open_tag(m, s)) return false;
    out_ += '>';
    const std::size_t index = stack_.size();
    stack_.push_back(Open{m, &s, top_of_[static_cast<std::size_t>(m)]});
    top_of_[static_cast<std::size_t>(m)] = static_cast<int>(index);
    return true;
  }

  void pop() {
    const Open top = stack_.back();
    stack_.pop_back();
    top_of_[static_cast<std::size_t>(top.member)] = top.below;
    out_ += "</";
    close_name(top.member, *top.style);
    out_ += '>';
    for (OpenAtom& a : open_atoms_) {
      if (stack_.size() < a.depth) a.still_open = false;
    }
  }

  void color_name(const TextColor& c) {
    if (c.is_named()) {
      out_ += c.named().name();
    } else {
      const auto digits = hex_digits(c.rgb());
      out_ += '#';
      out_.append(digits.data(), digits.size());
    }
  }

  void close_name(Member m, const Inherited& s) {
    if (const auto f = flag_of(m)) {
      if (!s.on.has(*f)) out_ += '!';
      out_ += FLAGS[static_cast<std::size_t>(*f)].name;
      return;
    }
    switch (m) {
      case Member::Insertion: out_ += "insert"; return;
      case Member::Click: out_ += "click"; return;
      case Member::Font: out_ += "font"; return;
      case Member::Color: color_name(*s.color); return;
      case Member::Shadow: out_ += *s.shadow == Rgba{} ? "!shadow" : "shadow"; return;
      case Member::Hover: out_ += "hover"; return;
      default: return;
    }
  }

  bool open_tag(Member m, const Inherited& s) {
    switch (m) {
      case Member::Insertion:
        out_ += "insert";
        arg(*s.insertion);
        return true;
      case Member::Click: return click(*s.click);
      case Member::Font: font(*s.font); return true;
      case Member::Shadow: shadow(*s.shadow); return true;
      case Member::Hover: return hover(*s.hover);
      default: close_name(m, s); return true;  // colours and flags open as they close
    }
  }

  bool click(const ClickEvent& e) {
    if (e.action == ClickEvent::Action::ShowDialog || e.action == ClickEvent::Action::Custom) {
      return refuse("MiniMessage has no form for a show_dialog or custom click event");
    }
    out_ += "click";
    arg(action_name(e.action));
    quoted(e.value);
    return true;
  }

  void font(std::string_view id) {
    const std::string_view short_id = without_minecraft(id);
    const std::size_t colon = short_id.find(':');
    if (colon == std::string_view::npos ||
        minimessage_detail::needs_quotes(short_id.substr(0, colon)) ||
        minimessage_detail::needs_quotes(short_id.substr(colon + 1))) {
      out_ += "font";
      arg(short_id);
    } else {  // <font:namespace:path>
      out_ += "font:";
      out_ += short_id;
    }
  }

  void shadow(Rgba c) {
    if (c == Rgba{}) {
      out_ += "!shadow";
      return;
    }
    out_ += "shadow:";
    // A named colour with an alpha of a fifth's step reads back exactly from its decimal.
    static constexpr std::string_view FIFTHS[] = {"0.2", "0.4", "0.6", "0.8"};
    if (c.a % 51 == 0 && c.a != 0 && c.a != 255) {
      for (int n = 0; n < NamedColor::COUNT; ++n) {
        const NamedColor named = *NamedColor::from_number(n);
        if (named.rgb() == Rgb{c.r, c.g, c.b}) {
          out_ += named.name();
          out_ += ':';
          out_ += FIFTHS[c.a / 51 - 1];
          return;
        }
      }
    }
    const auto rgb = hex_digits(Rgb{c.r, c.g, c.b}, true);
    out_ += '#';
    out_.append(rgb.data(), rgb.size());
    out_ += hex_digit(c.a >> 4u, true);
    out_ += hex_digit(c.a, true);
  }

  bool hover(const HoverEvent& e) {
    out_ += "hover:";
    out_ += action_name(e.action);
    switch (e.action) {
      case HoverEvent::Action::ShowText: return nested(e.text.get());
      case HoverEvent::Action::ShowItem:
        if (e.components) return refuse("MiniMessage has no form for an item's data components");
        arg(without_minecraft(e.id));
        if (e.count != 1 || e.tag) arg(number_text(e.count));
        if (e.tag) arg(*e.tag);
        return true;
      case HoverEvent::Action::ShowEntity:
        if (!normal_uuid(e.uuid)) return refuse("a show_entity id that is no UUID");
        arg(without_minecraft(e.id));
        arg(e.uuid);
        return e.text == nullptr || nested(e.text.get());
    }
    return true;
  }

  bool argument(const Argument& a) {
    if (const auto* c = std::get_if<ComponentPtr>(&a)) return nested(c->get());
    Component text;
    if (const auto* s = std::get_if<std::string>(&a)) {
      text.content = TextContent{*s};
    } else if (const auto* i = std::get_if<std::int64_t>(&a)) {
      text.content = TextContent{number_text(*i)};
    } else if (const auto* d = std::get_if<double>(&a)) {
      text.content = TextContent{number_text(*d)};
    } else {
      text.content = TextContent{std::get<bool>(a) ? "true" : "false"};
    }
    return nested(&text);
  }

  bool atom(const Run& r) {
    const Component& c = *r.atom;
    out_ += '<';
    switch (c.kind()) {
      case Component::Kind::Text: break;
      case Component::Kind::Keybind:
        out_ += "key";
        arg(std::get<KeybindContent>(c.content).key);
        break;
      case Component::Kind::Translatable: {
        const auto& t = std::get<TranslatableContent>(c.content);
        out_ += t.fallback ? "lang_or" : "lang";
        arg(t.key);
        if (t.fallback) arg(*t.fallback);
        for (const Argument& a : t.args) {
          if (!argument(a)) return false;
        }
        break;
      }
      case Component::Kind::Score: {
        const auto& s = std::get<ScoreContent>(c.content);
        out_ += "score";
        arg(s.name);
        arg(s.objective);
        break;
      }
      case Component::Kind::Selector: {
        const auto& s = std::get<SelectorContent>(c.content);
        out_ += "sel";
        arg(s.pattern);
        if (s.separator && !nested(s.separator.get())) return false;
        break;
      }
      case Component::Kind::Nbt:
        if (!nbt(std::get<NbtContent>(c.content))) return false;
        break;
      case Component::Kind::Object:
        if (!object(std::get<ObjectContent>(c.content))) return false;
        break;
    }
    const bool rest_is_children = r.last + 1 == runs_.size() && !strict_;
    if (rest_is_children) open_atoms_.push_back(OpenAtom{out_.size(), stack_.size()});
    out_ += "/>";
    return true;
  }

  bool nbt(const NbtContent& n) {
    static constexpr std::string_view SOURCES[] = {"block", "entity", "storage"};
    out_ += "nbt";
    arg(SOURCES[static_cast<std::size_t>(n.source)]);
    arg(n.target);
    arg(n.path);
    if (n.separator) {
      const std::size_t at = out_.size();
      if (!nested(n.separator.get())) return false;
      if (reads_interpret(std::string_view(out_).substr(at + 2, out_.size() - at - 3))) {
        return refuse("an nbt separator reading \"interpret\" reads back as the interpret flag");
      }
    }
    if (n.interpret.value_or(false)) out_ += ":interpret";
    return true;
  }

  bool object(const ObjectContent& o) {
    if (o.kind == ObjectContent::Kind::Atlas) {
      out_ += "sprite";
      if (o.atlas) arg(*o.atlas);
      arg(o.sprite);
      return true;
    }
    // A head tag names its player by a name or a UUID, and reads a name shaped as a UUID as one.
    if (o.player_texture || o.player_name.has_value() == o.player_id.has_value() ||
        (o.player_name && normal_uuid(*o.player_name))) {
      return refuse("a head tag names its player by one name or one UUID, and no skin texture");
    }
    out_ += "head";
    arg(o.player_name ? *o.player_name : *o.player_id);
    if (o.hat) arg(*o.hat ? "true" : "false");
    return true;
  }

  std::string& out_;
  const bool strict_;
  std::string* problem_;
  std::vector<Run> runs_;
  std::deque<std::string> joined_;
  std::vector<std::array<std::uint32_t, MEMBER_COUNT>> life_;
  std::vector<Open> stack_;
  std::array<int, MEMBER_COUNT> top_of_{};
  std::vector<OpenAtom> open_atoms_;
};

constexpr std::string_view SECTION_SIGN_PROBLEM =
    "a section sign before a code character, which MiniMessage refuses as a legacy code";

// Whether the text holds a section sign followed by a legacy code's character, which the
// reader refuses wherever it stands.
bool holds_legacy_code(std::string_view text) noexcept {
  static constexpr std::string_view CODES = "0123456789abcdefklmnorx";
  for (std::size_t i = text.find(SECTION_SIGN_UTF8); i != std::string_view::npos;
       i = text.find(SECTION_SIGN_UTF8, i + 2)) {
    if (i + 2 >= text.size()) break;
    if (CODES.find(static_cast<char>(ascii_lower(static_cast<unsigned char>(text[i + 2])))) !=
        std::string_view::npos) {
      return true;
    }
  }
  return false;
}

}  // namespace

Result<std::string> to_minimessage(const Component& c, MiniMessageWriteOptions options,
                                   std::string* problem) {
  std::string out;
  Writer w(out, options.strict, problem);
  if (!w.write(c)) return ErrorCode::NotMiniMessage;
  if (holds_legacy_code(out)) {
    if (problem != nullptr) *problem = SECTION_SIGN_PROBLEM;
    return ErrorCode::NotMiniMessage;
  }
  return out;
}

Result<std::string> escape_minimessage(std::string_view text, std::string* problem) {
  std::string out;
  out.reserve(text.size() + 8);
  minimessage_detail::append_escaped(out, text, false);
  if (holds_legacy_code(out)) {
    if (problem != nullptr) *problem = SECTION_SIGN_PROBLEM;
    return ErrorCode::NotMiniMessage;
  }
  return out;
}

}  // namespace lorekin
