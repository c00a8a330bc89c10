// Resolving a tree: the spans the game shows for it, by the game's rules of showing a
// component (component/resolver.hpp, which read_component shares, walking its JSON instead).

#include <charconv>
#include <cstdint>
#include <type_traits>

#include "component/component.hpp"
#include "component/resolver.hpp"
#include "json/json.hpp"

namespace lorekin {
namespace {

using component_detail::SpanWriter;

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

class Resolver {
 public:
  Resolver(const ComponentNames& names, std::vector<Span>& out) : out_(names, out) {}

  // Appends what `c` shows under `parent`: its content, then its children under its style.
  void component(const Component& c, const RunStyle& parent) {
    const RunStyle style = own_style(c.style, parent);
    content(c.content, style);
    for (const ComponentPtr& child : c.children) {
      if (child) component(*child, style);
    }
  }

 private:
  static RunStyle own_style(const ComponentStyle& s, const RunStyle& parent) {
    const bool click = s.click_source || s.click_event;
    const bool hover = s.hover_source || s.hover_event;
    const bool extras = s.font || s.shadow_color || s.insertion || click || hover;
    return component_detail::own_style(parent, s.color, s.flags_given, s.flags_on, extras,
                                       [&](RunExtras& e) {
                                         if (s.font) e.font = *s.font;
                                         if (s.shadow_color) e.shadow_color = s.shadow_color;
                                         if (s.insertion) e.insertion = *s.insertion;
                                         // An event as read is shown as read (its compact JSON);
                                         // one built otherwise as written.
                                         if (s.click_source) {
                                           e.click_event = *s.click_source;
                                         } else if (s.click_event) {
                                           e.click_event = to_json(*s.click_event);
                                         }
                                         if (s.hover_source) {
                                           e.hover_event = *s.hover_source;
                                         } else if (s.hover_event) {
                                           e.hover_event = to_json(*s.hover_event);
                                         }
                                       });
  }

  void content(const Content& content, const RunStyle& style) {
    switch (static_cast<Component::Kind>(content.index())) {
      case Component::Kind::Text: return out_.literal(std::get<TextContent>(content).text, style);
      case Component::Kind::Translatable: {
        const auto& t = std::get<TranslatableContent>(content);
        std::optional<std::string_view> fallback;
        if (t.fallback) fallback = *t.fallback;
        return out_.translate(t.key, fallback, t.args.size(), style,
                              [&](std::size_t i, const RunStyle& s) { argument(t, i, s); });
      }
      case Component::Kind::Keybind:
        return out_.keybind(std::get<KeybindContent>(content).key, style);
      case Component::Kind::Score:
        // The value older servers sent along; without one, the score is the server's to fill.
        if (const auto& value = std::get<ScoreContent>(content).value) out_.literal(*value, style);
        return;
      case Component::Kind::Selector:
        return out_.literal(std::get<SelectorContent>(content).pattern, style);
      case Component::Kind::Nbt: return;  // resolved by servers only
      case Component::Kind::Object:
        // Text shows an object as its fallback, under the object's style.
        if (const auto& fallback = std::get<ObjectContent>(content).fallback) {
          component(*fallback, style);
        }
        return;
    }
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
            out_.literal(a, style);
          } else if constexpr (std::is_same_v<A, bool>) {
            out_.literal(a ? "true" : "false", style);
          } else if (has_digits) {
            out_.literal(t.arg_texts[i], style);
          } else {
            out_.literal(number_text(a), style);
          }
        },
        t.args[i]);
  }

  SpanWriter out_;
};

}  // namespace

Lorekin resolve(const Component& c, const ComponentNames& names) {
  Lorekin text;
  component_detail::reserve_spans(text.spans);
  Resolver(names, text.spans).component(c, RunStyle{});
  component_detail::trim_spans(text.spans);
  return text;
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
