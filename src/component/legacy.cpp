// Legacy text and trees: read_legacy's runs as text children, and a tree's resolved spans
// written with write_legacy, so that the dialects' rules stay where they are.

#include "component/component.hpp"

namespace lorekin {

Component component_from_legacy(std::string_view text, LegacyDialect dialect) {
  Lorekin runs = read_legacy(text, dialect);
  Component root;
  root.children.reserve(runs.spans.size());
  for (Span& run : runs.spans) {
    auto child = std::make_shared<Component>();
    child->content.emplace<TextContent>().text = std::move(run.text);
    child->style.color = run.style.color;
    // Under an empty root a flag not stated is off, so the set ones are all a run states.
    child->style.flags_given = run.style.flags;
    child->style.flags_on = run.style.flags;
    root.children.push_back(std::move(child));
  }
  return root;
}

Result<std::string> to_legacy(const Component& c, LegacyDialect dialect) {
  return write_legacy(resolve(c), dialect);
}

}  // namespace lorekin
