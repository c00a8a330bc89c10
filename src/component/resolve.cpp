// Resolving a tree: the spans the game shows for it, by the game's rules of showing a
// component. read_component is the tree reader followed by this; there is no other (it is
// defined beside the reader, json_read.cpp, as it reads events as their sources only).

#include <charconv>
#include <cstdint>
#include <type_traits>

#include "component/component.hpp"
#include "json/json.hpp"
#include "text/codes.hpp"

namespace lorekin {
namespace {

bool is_ascii_letter(char c) noexcept {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// One piece of a translation pattern: literal text, or the argument at `argument`.
struct Piece {
  std::string_view text;
  std::size_t argument = NO_ARGUMENT;
  static constexpr std::size_t NO_ARGUMENT = static_cast<std::size_t>(-1);
};

// Splits a pattern as the game does (%s, %N$s, %%), handing each piece to `take` in order, or
// returns false, having handed over none, when it cannot be filled with `arguments` arguments:
// an index outside them, a % that starts none of the three forms, or another format letter.
// `take` returns false to stop, which the split returns too. The pattern is checked whole
// before the first piece, so a pattern that cannot be filled starts no output.
template <typename Take>
bool split_pattern(std::string_view p, std::size_t arguments, Take&& take) {
  const auto walk = [&](auto&& emit) {
    std::size_t next_implicit = 0;
    std::size_t literal = 0;
    for (std::size_t i = p.find('%'); i != std::string_view::npos; i = p.find('%', literal)) {
      std::size_t at = i + 1;
      std::size_t digits_end = at;
      while (digits_end < p.size() && p[digits_end] >= '0' && p[digits_end] <= '9') ++digits_end;
      std::optional<std::string_view> index;
      if (digits_end > at && digits_end < p.size() && p[digits_end] == '$') {
        index = p.substr(at, digits_end - at);
        at = digits_end + 1;
      }
      if (at == p.size()) return false;
      const char format = p[at];
      if (!is_ascii_letter(format) && format != '%') return false;
      Piece piece;
      if (format == '%' && !index) {
        piece.text = p.substr(at, 1);
      } else if (format == 's') {
        std::size_t n = 0;
        if (index) {
          // An index the game's int cannot hold fails as it does.
          std::uint32_t parsed = 0;
          const auto [ptr, ec] =
              std::from_chars(index->data(), index->data() + index->size(), parsed);
          if (ec != std::errc() || parsed == 0 || parsed > 2147483647u) return false;
          n = parsed - 1;
        } else {
          n = next_implicit++;
        }
        if (n >= arguments) return false;
        piece.argument = n;
      } else {
        return false;  // %d, %1$%, ...
      }
      if (i > literal && !emit(Piece{p.substr(literal, i - literal)})) return false;
      if (!emit(piece)) return false;
      literal = at + 1;
    }
    return literal >= p.size() || emit(Piece{p.substr(literal)});
  };
  return walk([](const Piece&) { return true; }) && walk(take);
}

std::size_t span_bytes(const Span& s) noexcept {
  return sizeof(Span) + s.text.size();
}

// A number as resolving shows it when the tree holds no digits as read: an integer in
// decimal, a double in its shortest form with a "." or an exponent, as to_json writes it.
template <typename Number>
std::string number_text(Number n) {
  char buffer[32];
  const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, n);
  std::string out(buffer, ec == std::errc() ? end : buffer);
  if constexpr (std::is_floating_point_v<Number>) {
    if (out.find_first_of(".eni") == std::string::npos) out += ".0";  // not 1e+20, inf, nan
  }
  return out;
}

// Which spans of the output one argument's first showing made, so that a later showing
// copies them instead of resolving the argument again. Most patterns have a few arguments:
// those need no allocation.
class Placements {
 public:
  struct Range {
    std::size_t begin = NONE;
    std::size_t end = NONE;
  };
  static constexpr std::size_t NONE = static_cast<std::size_t>(-1);

  explicit Placements(std::size_t n) {
    if (n > INLINE) heap_.resize(n);
  }
  Range& operator[](std::size_t i) noexcept { return heap_.empty() ? inline_[i] : heap_[i]; }

 private:
  static constexpr std::size_t INLINE = 8;
  Range inline_[INLINE];
  std::vector<Range> heap_;
};

class Resolver {
 public:
  // `consume`: the tree is the resolving's to take from (resolve_consuming).
  Resolver(const ComponentNames& names, std::vector<Span>& out, bool consume)
      : names_(names), out_(out), consume_(consume) {}

  // Appends what `c` shows under `parent`: its content, then its children under its style.
  void component(const Component& c, const RunStyle& parent) {
    const RunStyle style = own_style(c.style, parent);
    content(c.content, style);
    for (const ComponentPtr& child : c.children) {
      if (child) component(*child, style);
    }
  }

 private:
  // The parent's style, changed by what the component states.
  RunStyle own_style(const ComponentStyle& s, const RunStyle& parent) const {
    RunStyle style = parent;
    if (s.color) style.color = s.color;
    style.flags.bits =
        static_cast<std::uint8_t>((parent.flags.bits & ~s.flags_given.bits) | s.flags_on.bits);
    const bool click = s.click_source || s.click_event;
    const bool hover = s.hover_source || s.hover_event;
    if (!s.font && !s.shadow_color && !s.insertion && !click && !hover) {
      return style;  // the parent's extras, shared
    }
    RunExtras extras = parent.extra();
    if (s.font) extras.font = *s.font;
    if (s.shadow_color) extras.shadow_color = s.shadow_color;
    if (s.insertion) extras.insertion = *s.insertion;
    // An event as read is shown as read (its compact JSON); one built otherwise as written.
    if (s.click_source) {
      extras.click_event = take(*s.click_source);
    } else if (s.click_event) {
      extras.click_event = to_json(*s.click_event);
    }
    if (s.hover_source) {
      extras.hover_event = take(*s.hover_source);
    } else if (s.hover_event) {
      extras.hover_event = to_json(*s.hover_event);
    }
    style.set_extras(std::move(extras));
    return style;
  }

  // A string of the tree, moved out of it when the resolving may consume it: a node is shown
  // once at most (a repeated argument's spans are copied), so nothing reads it again.
  std::string take(const std::string& s) const {
    return consume_ ? std::move(const_cast<std::string&>(s)) : s;  // NOLINT: see resolve_consuming
  }

  void content(const Content& content, const RunStyle& style) {
    switch (static_cast<Component::Kind>(content.index())) {
      case Component::Kind::Text: return literal(std::get<TextContent>(content).text, style);
      case Component::Kind::Translatable:
        return translate(std::get<TranslatableContent>(content), style);
      case Component::Kind::Keybind: {
        const std::string_view key = std::get<KeybindContent>(content).key;
        std::optional<std::string_view> shown;
        if (names_.keybind) shown = names_.keybind(key);
        return literal(shown.value_or(key), style);
      }
      case Component::Kind::Score:
        // The value older servers sent along; without one, the score is the server's to fill.
        if (const auto& value = std::get<ScoreContent>(content).value) literal(*value, style);
        return;
      case Component::Kind::Selector:
        return literal(std::get<SelectorContent>(content).pattern, style);
      case Component::Kind::Nbt: return;  // resolved by servers only
      case Component::Kind::Object:
        // Text shows an object as its fallback, under the object's style.
        if (const auto& fallback = std::get<ObjectContent>(content).fallback) {
          component(*fallback, style);
        }
        return;
    }
  }

  void translate(const TranslatableContent& t, const RunStyle& style) {
    std::optional<std::string_view> pattern;
    if (names_.translation) pattern = names_.translation(t.key);
    if (!pattern && t.fallback) pattern = *t.fallback;
    if (!pattern) pattern = t.key;
    if (!fill(*pattern, t, style)) literal(*pattern, style);
  }

  // Appends the filled pattern, or nothing and false when it cannot be filled. Each argument is
  // resolved where it first shows, and its spans copied where the pattern names it again; every
  // showing counts towards MAX_ARGUMENT_BYTES.
  bool fill(std::string_view pattern, const TranslatableContent& t, const RunStyle& style) {
    const std::size_t start = out_.size();
    Placements placed(t.args.size());
    const bool filled = split_pattern(pattern, t.args.size(), [&](const Piece& piece) {
      if (piece.argument == Piece::NO_ARGUMENT) {
        literal(piece.text, style);
        return true;
      }
      Placements::Range& range = placed[piece.argument];
      if (range.begin == Placements::NONE) {
        range.begin = out_.size();
        argument(t, piece.argument, style);
        range.end = out_.size();
        for (std::size_t i = range.begin; i < range.end; ++i) {
          if (!count(out_[i])) return false;
        }
        return true;
      }
      out_.reserve(out_.size() + (range.end - range.begin));
      for (std::size_t i = range.begin; i < range.end; ++i) {
        if (!count(out_[i])) return false;
        out_.push_back(out_[i]);  // no reallocation: reserved above
      }
      return true;
    });
    if (!filled) {
      out_.erase(out_.begin() + static_cast<std::ptrdiff_t>(start), out_.end());
    }
    return filled;
  }

  bool count(const Span& s) noexcept {
    copied_ += span_bytes(s);
    return copied_ <= MAX_ARGUMENT_BYTES;
  }

  // Argument i as it shows: a component as resolved, a primitive as literal text (a number in
  // the digits it was read with, when it was read).
  void argument(const TranslatableContent& t, std::size_t i, const RunStyle& style) {
    const bool has_digits = i < t.arg_texts.size() && !t.arg_texts[i].empty();
    std::visit(
        [&](const auto& a) {
          using A = std::decay_t<decltype(a)>;
          if constexpr (std::is_same_v<A, ComponentPtr>) {
            if (a) component(*a, style);
          } else if constexpr (std::is_same_v<A, std::string>) {
            literal(a, style);
          } else if constexpr (std::is_same_v<A, bool>) {
            literal(a ? "true" : "false", style);
          } else if (has_digits) {
            literal(t.arg_texts[i], style);
          } else {
            literal(number_text(a), style);
          }
        },
        t.args[i]);
  }

  // Literal text under the component's style `own`, its section-sign codes acting as the game
  // applies them: a colour sets the colour and clears the flags (the rest of the style, font and
  // events, stays), a format code sets its flag, a reset returns to `own`, other codes and a
  // final lone sign are dropped.
  void literal(std::string_view text, const RunStyle& own) {
    if (find_section_sign(text, 0) == text.size()) {
      if (!text.empty()) push(text, own);
      return;
    }
    RunStyle current = own;
    CodeWalk walk(text);
    for (;;) {
      const CodeWalk::Step step = walk.next();
      if (!step.run.empty()) push(step.run, current);
      if (step.end) return;
      const LegacyCode code = read_code(step.code);
      switch (code.kind) {
        case LegacyCode::Kind::Reset: current = own; break;
        case LegacyCode::Kind::Color:
          current.color = TextColor(code.color);
          current.flags = Style{};
          break;
        case LegacyCode::Kind::Flag: current.flags.set(code.flag); break;
        case LegacyCode::Kind::Other: break;
      }
    }
  }

  // Builds the span where it stays.
  void push(std::string_view text, const RunStyle& style) {
    Span& span = out_.emplace_back();
    span.text.assign(text);
    span.style = style;
  }

  const ComponentNames& names_;
  std::vector<Span>& out_;
  std::size_t copied_ = 0;  // bytes of argument spans shown so far, in this whole resolving
  bool consume_;
};

Lorekin resolve_tree(const Component& c, const ComponentNames& names, bool consume) {
  Lorekin text;
  // Room for what most components show, so they need no regrowth; a text that turned out much
  // smaller gives the rest back, since callers keep the spans.
  text.spans.reserve(16);
  Resolver(names, text.spans, consume).component(c, RunStyle{});
  if (text.spans.capacity() > 2 * text.spans.size() + 8) text.spans.shrink_to_fit();
  return text;
}

}  // namespace

Lorekin resolve(const Component& c, const ComponentNames& names) {
  return resolve_tree(c, names, false);
}

Lorekin component_detail::resolve_consuming(Component& c, const ComponentNames& names) {
  return resolve_tree(c, names, true);
}

std::string plain_text(const Component& c, const ComponentNames& names) {
  return resolve(c, names).plain_text();
}

Result<Component> to_component(const Lorekin& text) {
  // write_component's JSON holds each span whole, events as the reader kept them, and refuses
  // what no component shows as written; reading it back is the tree it describes.
  const Result<std::string> json = write_component(text);
  if (!json.ok()) return json.error();
  return component_from_json(json.value());
}

}  // namespace lorekin
