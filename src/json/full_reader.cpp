// The full component reader: the value tree read as the game shows a component, translations,
// arguments and every style member included.

#include <algorithm>
#include <charconv>

#include "json/component_parts.hpp"
#include "json/json.hpp"
#include "json/reader.hpp"
#include "text/utf8.hpp"

namespace lorekin {
namespace {

using json::Kind;
using json::Value;

using json::ComponentMembers;
using json::Member;

// A string, or the JSON text of a number or boolean: what a primitive shows as text.
std::optional<std::string_view> primitive_text(const Value& v) noexcept {
  switch (v.kind()) {
    case Kind::String: return v.string();
    case Kind::Number: return v.number_text();
    case Kind::Bool: return v.boolean() ? std::string_view("true") : std::string_view("false");
    default: return std::nullopt;
  }
}

// The component's own style: the parent's, changed by the members present.
RunStyle resolve_style(const ComponentMembers& m, const RunStyle& parent) {
  RunStyle style = parent;
  if (const auto own = json::own_color(m)) style.color = own;
  style.flags = json::own_flags(m, style.flags);
  if (!m.has_extras()) return style;  // the parent's block, shared
  RunExtras extras = parent.extra();
  if (const auto font = m.string(Member::Font)) extras.font = std::string(*font);
  if (const auto shadow = m.get(Member::ShadowColor)) {
    if (const auto rgba = json::read_shadow(*shadow)) extras.shadow_color = rgba;
  }
  if (const auto insertion = m.string(Member::Insertion)) {
    extras.insertion = std::string(*insertion);
  }
  if (const auto click = m.get(Member::ClickEvent); click && click->is_object()) {
    extras.click_event = json::compact(*click);
  }
  if (const auto hover = m.get(Member::HoverEvent); hover && hover->is_object()) {
    extras.hover_event = json::compact(*hover);
  }
  style.set_extras(std::move(extras));
  return style;
}

// One piece of a translation pattern: literal text, or the argument at `argument`.
struct Piece {
  std::string_view text;
  std::size_t argument = NO_ARGUMENT;
  static constexpr std::size_t NO_ARGUMENT = static_cast<std::size_t>(-1);
};

bool is_ascii_letter(char c) noexcept {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Splits a pattern as the game does (%s, %N$s, %%), or nullopt when it cannot be filled with
// `arguments` arguments: an index outside them, a % that starts none of the three forms, or
// another format letter.
std::optional<std::vector<Piece>> split_pattern(std::string_view p, std::size_t arguments) {
  std::vector<Piece> pieces;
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
    if (at == p.size()) return std::nullopt;
    const char format = p[at];
    if (!is_ascii_letter(format) && format != '%') return std::nullopt;
    if (i > literal) pieces.push_back({p.substr(literal, i - literal)});
    if (format == '%' && !index) {
      pieces.push_back({"%"});
    } else if (format == 's') {
      std::size_t n = 0;
      if (index) {
        // An index the game's int cannot hold fails as it does.
        std::uint32_t parsed = 0;
        const auto [ptr, ec] =
            std::from_chars(index->data(), index->data() + index->size(), parsed);
        if (ec != std::errc() || parsed == 0 || parsed > 2147483647u) return std::nullopt;
        n = parsed - 1;
      } else {
        n = next_implicit++;
      }
      if (n >= arguments) return std::nullopt;
      pieces.push_back({{}, n});
    } else {
      return std::nullopt;  // %d, %1$%, ...
    }
    literal = at + 1;
  }
  if (literal < p.size()) pieces.push_back({p.substr(literal)});
  return pieces;
}

std::size_t span_bytes(const Span& s) noexcept {
  return sizeof(Span) + s.text.size();
}

class Reader {
 public:
  Reader(const ComponentNames& names, std::vector<Span>& out) : names_(names), out_(out) {}

  // Appends what `v` shows under `parent`; returns the style its children inherit.
  RunStyle component(const Value& v, const RunStyle& parent) {
    switch (v.kind()) {
      case Kind::String:
      case Kind::Number:
      case Kind::Bool: literal(*primitive_text(v), parent); return parent;
      case Kind::Array: {
        auto it = v.elements().begin();
        const auto end = v.elements().end();
        if (!(it != end)) return parent;
        const RunStyle style = component(*it, parent);
        for (++it; it != end; ++it) component(*it, style);
        return style;
      }
      case Kind::Object: return object(v, parent);
      case Kind::Null: return parent;
    }
    return parent;
  }

 private:
  RunStyle object(const Value& v, const RunStyle& parent) {
    const ComponentMembers m = json::collect_members(v);
    const RunStyle style = resolve_style(m, parent);
    content(m, style);
    if (const auto extra = m.get(Member::Extra); extra && extra->is_array()) {
      for (const Value child : extra->elements()) component(child, style);
    }
    return style;
  }

  void content(const ComponentMembers& m, const RunStyle& style) {
    for (const Member text : {Member::Text, Member::EmptyKey}) {
      const auto v = m.get(text);
      if (!v) continue;
      if (const auto t = primitive_text(*v)) return literal(*t, style);
    }
    if (const auto key = m.string(Member::Translate)) return translate(*key, m, style);
    if (const auto score = m.get(Member::Score); score && score->is_object()) {
      if (const auto value = score->find("value")) {
        if (const auto t = primitive_text(*value)) literal(*t, style);
      }
      return;
    }
    if (const auto pattern = m.string(Member::Selector)) return literal(*pattern, style);
    if (const auto key = m.string(Member::Keybind)) {
      std::optional<std::string_view> shown;
      if (names_.keybind) shown = names_.keybind(*key);
      return literal(shown.value_or(*key), style);
    }
    // nbt: resolved by servers only; shows nothing here.
  }

  void translate(std::string_view key, const ComponentMembers& m, const RunStyle& style) {
    std::optional<std::string_view> pattern;
    if (names_.translation) pattern = names_.translation(key);
    if (!pattern) pattern = m.string(Member::Fallback);
    if (!pattern) pattern = key;
    std::vector<Value> arguments;
    if (const auto with = m.get(Member::With); with && with->is_array()) {
      for (const Value a : with->elements()) arguments.push_back(a);
    }
    if (!fill(*pattern, arguments, style)) literal(*pattern, style);
  }

  // Appends the filled pattern, or nothing and false when it cannot be filled. Each argument
  // is read once, then copied where the pattern names it.
  bool fill(std::string_view pattern, const std::vector<Value>& arguments, const RunStyle& style) {
    const auto pieces = split_pattern(pattern, arguments.size());
    if (!pieces) return false;
    std::vector<std::optional<std::vector<Span>>> read(arguments.size());
    std::vector<Span> filled;
    for (const Piece& piece : *pieces) {
      if (piece.argument == Piece::NO_ARGUMENT) {
        Reader(names_, filled).literal(piece.text, style);
        continue;
      }
      std::optional<std::vector<Span>>& spans = read[piece.argument];
      if (!spans) {
        spans.emplace();
        Reader inner(names_, *spans);
        inner.copied_ = copied_;
        inner.component(arguments[piece.argument], style);
        copied_ = inner.copied_;
      }
      for (const Span& s : *spans) {
        copied_ += span_bytes(s);
        if (copied_ > MAX_ARGUMENT_BYTES) return false;
        filled.push_back(s);
      }
    }
    out_.insert(out_.end(), std::make_move_iterator(filled.begin()),
                std::make_move_iterator(filled.end()));
    return true;
  }

  // Literal text under the component's style `own`, its section-sign codes acting.
  void literal(std::string_view text, const RunStyle& own) {
    RunStyle current = own;
    CodeWalk walk(text);
    for (;;) {
      const CodeWalk::Step step = walk.next();
      if (!step.run.empty()) out_.push_back(Span{std::string(step.run), current});
      if (step.end) return;  // a final lone sign is dropped
      const LegacyCode code = read_code(step.code);
      switch (code.kind) {
        case LegacyCode::Kind::Reset: current = own; break;
        case LegacyCode::Kind::Color:
          current.color = TextColor(code.color);  // the rest of the style (font, events) stays
          current.flags = Style{};
          break;
        case LegacyCode::Kind::Flag: current.flags.set(code.flag); break;
        case LegacyCode::Kind::Other: break;
      }
    }
  }

  const ComponentNames& names_;
  std::vector<Span>& out_;
  std::size_t copied_ = 0;  // bytes of argument spans copied so far, in this whole reading
};

}  // namespace

ComponentResult read_component(std::string_view json, const ComponentNames& names) {
  const Result<json::Document> read = json::read(json);
  if (!read.ok()) return read.error();
  const json::Document& doc = read.value();
  Lorekin text;
  text.spans.reserve(std::min<std::size_t>(doc.node_count() / 4 + 1, 64));
  Reader(names, text.spans).component(doc.root(), RunStyle{});
  return text;
}

}  // namespace lorekin
