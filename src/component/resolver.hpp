#pragma once
// The game's rules of showing a component, whatever holds it: resolve (resolve.cpp) walks a
// tree with these, read_component (json_read.cpp) the JSON it reads, with no tree between. The
// walkers say what a node is (the reader's rules); the writer here says what it shows.

#include <charconv>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "component/component.hpp"
#include "text/codes.hpp"

namespace lorekin::component_detail {

inline bool is_ascii_letter(char c) noexcept {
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

// The parent's style changed by what a component states: its colour when it has one, its
// flags, and, when `has_extras`, what `set_extras` puts in a copy of the parent's extras (font,
// shadow colour, insertion, events). Without extras the parent's block is shared.
template <typename SetExtras>
RunStyle own_style(const RunStyle& parent, const std::optional<TextColor>& color, Style flags_given,
                   Style flags_on, bool has_extras, SetExtras&& set_extras) {
  RunStyle style = parent;
  if (color) style.color = color;
  style.flags.bits =
      static_cast<std::uint8_t>((parent.flags.bits & ~flags_given.bits) | flags_on.bits);
  if (!has_extras) return style;
  RunExtras extras = parent.extra();
  set_extras(extras);
  style.set_extras(std::move(extras));
  return style;
}

// Appends what components show: literal text with its codes acting, keybinds looked up,
// translations filled. Every showing of an argument counts towards MAX_ARGUMENT_BYTES, over the
// whole resolving.
class SpanWriter {
 public:
  SpanWriter(const ComponentNames& names, std::vector<Span>& out) : names_(names), out_(out) {}

  // Literal text under the component's style `own`, its section-sign codes acting as the game
  // applies them: a colour sets the colour and clears the flags (the rest of the style, font
  // and events, stays), a format code sets its flag, a reset returns to `own`, other codes and
  // a final lone sign are dropped.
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

  // What a keybind shows: the key's name as looked up, else the key.
  void keybind(std::string_view key, const RunStyle& style) {
    std::optional<std::string_view> shown;
    if (names_.keybind) shown = names_.keybind(key);
    literal(shown.value_or(key), style);
  }

  // A translation: the looked-up pattern, else the fallback, else the key, filled with
  // `arguments` arguments, of which `show(i, style)` appends the i-th; a pattern that cannot be
  // filled shows as written.
  template <typename Show>
  void translate(std::string_view key, std::optional<std::string_view> fallback,
                 std::size_t arguments, const RunStyle& style, Show&& show) {
    std::optional<std::string_view> pattern;
    if (names_.translation) pattern = names_.translation(key);
    if (!pattern) pattern = fallback;
    if (!pattern) pattern = key;
    if (!fill(*pattern, arguments, style, show)) literal(*pattern, style);
  }

 private:
  // Appends the filled pattern, or nothing and false when it cannot be filled. Each argument is
  // resolved where it first shows, and its spans copied where the pattern names it again.
  template <typename Show>
  bool fill(std::string_view pattern, std::size_t arguments, const RunStyle& style, Show& show) {
    const std::size_t start = out_.size();
    Placements placed(arguments);
    const bool filled = split_pattern(pattern, arguments, [&](const Piece& piece) {
      if (piece.argument == Piece::NO_ARGUMENT) {
        literal(piece.text, style);
        return true;
      }
      Placements::Range& range = placed[piece.argument];
      if (range.begin == Placements::NONE) {
        range.begin = out_.size();
        show(piece.argument, style);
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
    copied_ += sizeof(Span) + s.text.size();
    return copied_ <= MAX_ARGUMENT_BYTES;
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
};

// Room for what most components show, so they need no regrowth; a text that turned out much
// smaller gives the rest back, since callers keep the spans.
inline void reserve_spans(std::vector<Span>& spans) {
  spans.reserve(16);
}
inline void trim_spans(std::vector<Span>& spans) {
  if (spans.capacity() > 2 * spans.size() + 8) spans.shrink_to_fit();
}

}  // namespace lorekin::component_detail
