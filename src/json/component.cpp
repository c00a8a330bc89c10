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
  CodeWalk walk(text);
  for (;;) {
    const CodeWalk::Step step = walk.next();
    if (step.end) return colored && !step.with_lone_sign().empty();
    if (colored && !step.run.empty()) return true;
    switch (read_code(step.code).kind) {
      case LegacyCode::Kind::Reset: colored = false; break;
      case LegacyCode::Kind::Color: colored = true; break;
      default: break;
    }
  }
}

// Appends one span, built where it stays rather than moved there.
void push_span(std::string_view text, const RunStyle& style, std::vector<Span>& out) {
  Span& span = out.emplace_back();
  span.text.assign(text);
  span.style = style;
}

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
std::optional<Flag> flag_named(std::string_view key) noexcept {
  if (key.size() >= 32 || (FLAG_NAME_SIZES >> key.size() & 1) == 0) return std::nullopt;
  for (const FlagInfo& f : FLAGS) {
    if (key.size() == f.name.size() && key[0] == f.name[0] && key == f.name) return f.flag;
  }
  return std::nullopt;
}

// What one object's members do, each key's last occurrence deciding: the nodes of the values
// of color, text, translate and extra (0, the root's index, when absent, as no member's value
// is the root), and the flags whose last occurrence is a boolean.
struct Members {
  std::size_t color = 0, text = 0, translate = 0, extra = 0;
  Style set;  // flags given a boolean
  Style on;   // of those, the ones set to true
};

// Keys are told apart by their length first, so most members cost one or two comparisons.
Members collect(const json::Value& object) noexcept {
  Members m;
  for (const auto& [key, value] : object.members()) {
    switch (key.size()) {
      case 4:
        if (key == "text") {
          m.text = value.index();
          continue;
        }
        break;
      case 5:
        if (key == "color") {
          m.color = value.index();
          continue;
        }
        if (key == "extra") {
          m.extra = value.index();
          continue;
        }
        break;
      case 9:
        if (key == "translate") {
          m.translate = value.index();
          continue;
        }
        break;
      default: break;
    }
    if (const auto flag = flag_named(key)) {
      // A later member replaces an earlier one whatever its kind; only a boolean has an effect.
      m.set.set(*flag, value.is_bool());
      m.on.set(*flag, value.is_bool() && value.boolean());
    }
  }
  return m;
}

void extract_object(const json::Value& object, const RunStyle& inherited, std::vector<Span>& out) {
  const Members m = collect(object);
  const json::Document& doc = object.document();
  RunStyle style = inherited;
  if (m.color != 0) {
    const json::Value color(&doc, m.color);
    // A "#" value is read only as hex, anything else only as a name; a miss keeps the parent's.
    if (color.is_string()) {
      if (const auto own = TextColor::parse(color.string())) style.color = own;
    }
  }
  // Bit i of a Style is row i of FLAGS: the flags given here replace the parent's.
  style.flags.bits = static_cast<std::uint8_t>((style.flags.bits & ~m.set.bits) | m.on.bits);
  if (m.text != 0) {
    const json::Value text(&doc, m.text);
    if (text.is_string()) push_text_with_inheritance(text.string(), style, out);
  }
  if (m.translate != 0) {
    const json::Value key(&doc, m.translate);
    if (key.is_string()) push_span(key.string(), style, out);
  }
  if (m.extra != 0) {
    const json::Value extra(&doc, m.extra);
    if (extra.is_array()) {
      for (const json::Value child : extra.elements()) extract_spans(child, style, out);
    }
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
