// The component reader: JSON text -> value tree -> spans.

#include <algorithm>

#include "json/json.hpp"
#include "json/reader.hpp"
#include "text/utf8.hpp"

namespace lorekin {
namespace {

// Whether Lorekin::parse(text) would yield a run that has both text and a colour. It follows the
// legacy parser's walk (every code ends the run before it; a final lone section sign stays in
// the text) but only tracks whether a colour is current, so deciding costs no copy.
bool has_colored_run(std::string_view text) noexcept {
  bool colored = false;
  std::size_t start = 0;
  for (;;) {
    const std::size_t sign = find_section_sign(text, start);
    const std::size_t code_at = sign + 2;
    if (sign == text.size() || code_at >= text.size()) return colored && start < text.size();
    if (colored && sign > start) return true;
    const utf8::Decoded code = utf8::decode(text, code_at);
    if (code.cp == 'r' || code.cp == 'R') {
      colored = false;
    } else if (NamedColor::from_code(code.cp)) {
      colored = true;
    }
    start = code_at + code.len;
  }
}

// The members a component reads, each the last occurrence of its key.
struct Members {
  std::optional<json::Value> color, text, translate, extra;
  std::optional<json::Value> flags[FLAG_COUNT];  // in the order of FLAGS
};

Members collect(const json::Value& object) {
  Members m;
  for (const auto& [key, value] : object.members()) {
    if (key == "text") {
      m.text = value;
    } else if (key == "color") {
      m.color = value;
    } else if (key == "extra") {
      m.extra = value;
    } else if (key == "translate") {
      m.translate = value;
    } else {
      for (const FlagInfo& f : FLAGS) {
        if (key == f.name) m.flags[static_cast<std::size_t>(f.flag)] = value;
      }
    }
  }
  return m;
}

void extract_object(const json::Value& object, RunStyle style, std::vector<Span>& out) {
  const Members m = collect(object);
  if (m.color && m.color->is_string()) {
    // A "#" value is read only as hex, anything else only as a name; a miss keeps the parent's.
    if (const auto own = TextColor::parse(m.color->string())) style.color = own;
  }
  for (const FlagInfo& f : FLAGS) {
    const std::optional<json::Value>& v = m.flags[static_cast<std::size_t>(f.flag)];
    if (v && v->is_bool()) style.flags.set(f.flag, v->boolean());
  }
  if (m.text && m.text->is_string()) push_text_with_inheritance(m.text->string(), style, out);
  if (m.translate && m.translate->is_string()) {
    out.push_back(Span{std::string(m.translate->string()), style});
  }
  if (m.extra && m.extra->is_array()) {
    for (const json::Value child : m.extra->elements()) extract_spans(child, style, out);
  }
}

}  // namespace

void push_text_with_inheritance(std::string_view text, const RunStyle& inherited,
                                std::vector<Span>& out) {
  if (text.empty()) return;
  if (!has_colored_run(text)) {
    out.push_back(Span{std::string(text), inherited});
    return;
  }
  for (Span& run : Lorekin::parse(text).spans) {
    if (!run.style.color) run.style.color = inherited.color;
    run.style.flags |= inherited.flags;
    out.push_back(std::move(run));
  }
}

void extract_spans(const json::Value& value, const RunStyle& inherited, std::vector<Span>& out) {
  switch (value.kind()) {
    case json::Kind::String: push_text_with_inheritance(value.string(), inherited, out); break;
    case json::Kind::Array:
      // Siblings: each element gets the same context, none inherits from another.
      for (const json::Value element : value.elements()) extract_spans(element, inherited, out);
      break;
    case json::Kind::Object: extract_object(value, inherited, out); break;
    case json::Kind::Null:
    case json::Kind::Bool:
    case json::Kind::Number: break;
  }
}

ComponentResult try_parse_json_component(std::string_view json) {
  auto read = json::read(json);
  if (const auto* error = std::get_if<json::Error>(&read)) return *error;
  const json::Document& doc = std::get<json::Document>(read);
  Lorekin text;
  // Most components hold a text for every few nodes; a capped guess saves the early regrowth.
  text.spans.reserve(std::min<std::size_t>(doc.node_count() / 4 + 1, 64));
  extract_spans(doc.root(), RunStyle{}, text.spans);
  return text;
}

}  // namespace lorekin
