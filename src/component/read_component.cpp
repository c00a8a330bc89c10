// read_component: JSON text to the spans it shows, walking the reader's value tree with the tree
// reader's rules (component/read_rules.hpp) and resolving's (component/resolver.hpp), with no
// component tree between.

#include <cstddef>
#include <vector>

#include "component/component.hpp"
#include "component/read_rules.hpp"
#include "component/resolver.hpp"
#include "json/component_parts.hpp"
#include "json/json.hpp"
#include "json/reader.hpp"

namespace lorekin {
namespace {

using namespace component_detail;

// read_component's walk: what each JSON value shows, read as the lenient tree reader reads it
// (content_from and the members' rules it shares) and shown by resolving's own rules, with no
// tree between. An event shows as read, its compact JSON, so it is never read into a typed
// one; a member shows only where the value is shown.
class JsonResolver {
 public:
  JsonResolver(const ComponentNames& names, std::vector<Span>& out) : out_(names, out) {}

  // Appends what `v` shows under `parent`; returns the style of its children (for an array,
  // its first element's, under which the other elements show).
  RunStyle value(const Value& v, const RunStyle& parent) {
    switch (v.kind()) {
      case Kind::String:
      case Kind::Number:
      case Kind::Bool: out_.literal(*primitive_text(v), parent); return parent;
      case Kind::Array: {
        auto it = v.elements().begin();
        const auto end = v.elements().end();
        if (!(it != end)) return parent;  // an empty text
        RunStyle style = value(*it, parent);
        for (++it; it != end; ++it) value(*it, style);
        return style;
      }
      case Kind::Object: return object(v, parent);
      case Kind::Null: return parent;  // an empty text
    }
    return parent;
  }

 private:
  RunStyle object(const Value& v, const RunStyle& parent) {
    const ComponentMembers m = json::collect_members(v);
    RunStyle style = component_detail::own_style(
        parent, json::own_color(m), m.flags_given, m.flags_on, m.has_extras(), [&](RunExtras& e) {
          if (const auto font = m.string(Member::Font)) e.font.emplace(*font);
          if (const auto shadow = m.get(Member::ShadowColor)) {
            if (const auto rgba = json::read_shadow(*shadow)) e.shadow_color = rgba;
          }
          if (const auto insertion = m.string(Member::Insertion)) e.insertion.emplace(*insertion);
          if (const auto click = m.get(Member::ClickEvent); click && click->is_object()) {
            e.click_event = json::compact(*click);
          }
          if (const auto hover = m.get(Member::HoverEvent); hover && hover->is_object()) {
            e.hover_event = json::compact(*hover);
          }
        });
    if (const auto from = content_from(m, [](Member, const Value&) { return true; })) {
      content(*from, m, style);
    }
    if (const auto extra = m.get(Member::Extra); extra && extra->is_array()) {
      for (const Value child : extra->elements()) value(child, style);
    }
    return style;
  }

  void content(Member from, const ComponentMembers& m, const RunStyle& style) {
    if (from == Member::Object) {
      if (const auto fallback = m.get(Member::Fallback); fallback && !unknown_object_kind(m)) {
        value(*fallback, style);  // text shows an object as its fallback
      }
      return;
    }
    const Value given = *m.get(from);
    switch (from) {
      case Member::Text:
      case Member::EmptyKey: return out_.literal(*primitive_text(given), style);
      case Member::Translate: return translate(given.string(), m, style);
      case Member::Score:
        // The value older servers sent along; without one, the score is the server's to fill.
        if (const auto shown = score_value(given)) out_.literal(*shown, style);
        return;
      case Member::Selector: return out_.literal(given.string(), style);
      case Member::Keybind: return out_.keybind(given.string(), style);
      default: return;  // nbt, resolved by servers only
    }
  }

  void translate(std::string_view key, const ComponentMembers& m, const RunStyle& style) {
    const auto with = m.get(Member::With);
    const bool listed = with && with->is_array();
    Arguments args(listed ? with->size() : 0);
    if (listed) {
      std::size_t i = 0;
      for (const Value a : with->elements()) args[i++] = a.index();
    }
    const json::Document& doc = *m.doc;
    out_.translate(key, m.string(Member::Fallback), args.size(), style,
                   [&](std::size_t i, const RunStyle& s) { argument(Value(&doc, args[i]), s); });
  }

  // An argument as it shows: a primitive as literal text (a number in its digits as read), a
  // null as nothing (an empty text keeping the later arguments' places), else a component.
  void argument(const Value& a, const RunStyle& style) {
    switch (a.kind()) {
      case Kind::Null: return;
      case Kind::Array:
      case Kind::Object: value(a, style); return;
      default: out_.literal(*primitive_text(a), style); return;
    }
  }

  // The node indices of a translation's arguments: a few inline, more on the heap.
  class Arguments {
   public:
    explicit Arguments(std::size_t n) : size_(n) {
      if (n > INLINE) more_.resize(n);
    }
    std::size_t size() const noexcept { return size_; }
    std::size_t& operator[](std::size_t i) noexcept {
      return more_.empty() ? inline_[i] : more_[i];
    }

   private:
    static constexpr std::size_t INLINE = 8;
    std::size_t inline_[INLINE];
    std::vector<std::size_t> more_;
    std::size_t size_;
  };

  component_detail::SpanWriter out_;
};

}  // namespace

ComponentResult read_component(std::string_view json, const ComponentNames& names) {
  // The thread's value tree stays in use while names are looked up; a lookup that reads
  // components in turn (the caller's code may) reads into a tree of its own.
  return with_document(json, [&](const json::Value& root) -> ComponentResult {
    Lorekin text;
    component_detail::reserve_spans(text.spans);
    JsonResolver(names, text.spans).value(root, RunStyle{});
    component_detail::trim_spans(text.spans);
    return text;
  });
}

}  // namespace lorekin
