// The component reader: JSON text -> value tree -> spans.

#include <algorithm>

#include "json/component_parts.hpp"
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
  CodeWalk walk(text);
  for (;;) {
    const CodeWalk::Step step = walk.next();
    if (step.end) return colored && !step.with_lone_sign().empty();
    if (colored && !step.run.empty()) return true;
    switch (read_code(step.code).kind) {
      case LegacyCode::Kind::Reset: colored = false; break;
      case LegacyCode::Kind::Color: colored = true; break;
      case LegacyCode::Kind::Flag:
      case LegacyCode::Kind::Other: break;
    }
  }
}

// Appends one span, built where it stays rather than moved there.
void push_span(std::string_view text, const RunStyle& style, std::vector<Span>& out) {
  Span& span = out.emplace_back();
  span.text.assign(text);
  span.style = style;
}

void extract_object(const json::Value& object, const RunStyle& inherited, std::vector<Span>& out) {
  using json::Member;
  const json::ComponentMembers m = json::collect_members(object);
  RunStyle style = inherited;
  if (const auto own = json::own_color(m)) style.color = own;
  style.flags = json::own_flags(m, style.flags);
  if (const auto text = m.string(Member::Text)) push_text_with_inheritance(*text, style, out);
  if (const auto key = m.string(Member::Translate)) push_span(*key, style, out);
  if (const auto extra = m.get(Member::Extra); extra && extra->is_array()) {
    for (const json::Value child : extra->elements()) extract_spans(child, style, out);
  }
}

}  // namespace

void push_text_with_inheritance(std::string_view text, const RunStyle& inherited,
                                std::vector<Span>& out) {
  if (text.empty()) return;
  if (!has_colored_run(text)) {
    push_span(text, inherited, out);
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
  const Result<json::Document> read = json::read(json);
  if (!read.ok()) return read.error();
  const json::Document& doc = read.value();
  Lorekin text;
  // Most components hold a text for every few nodes; a capped guess saves the early regrowth.
  text.spans.reserve(std::min<std::size_t>(doc.node_count() / 4 + 1, 64));
  extract_spans(doc.root(), RunStyle{}, text.spans);
  return text;
}

}  // namespace lorekin
