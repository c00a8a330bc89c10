#pragma once
// What the MiniMessage reader's parts share: the tree under construction, what a tag does, and
// the colour changes (gradient, rainbow, transition, pride) applied to a closed tag's subtree.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "component/arena.hpp"
#include "component/component.hpp"

namespace lorekin::minimessage_detail {

// The reading's nodes are made in its arena and changed in place until the whole string is
// read: the reading holds the only references to them, so a node shared as const is still its
// to change (its colour set by a gradient, its children compacted).
struct Node : Component {
  Node() noexcept {}  // NOLINT: not = default, which would zero the whole node first
};

inline Component& edit(const ComponentPtr& p) noexcept {
  return const_cast<Component&>(*p);  // NOLINT: made non-const by the reading
}

class Nodes {
 public:
  explicit Nodes(component_detail::NodeArena* arena) noexcept : arena_(arena) {}
  // An empty text, its style empty.
  ComponentPtr make() const {
    return std::allocate_shared<Node>(component_detail::ArenaAllocator<Node>(arena_));
  }

 private:
  component_detail::NodeArena* arena_;
};

inline bool is_text(const Component& c) noexcept {
  return std::holds_alternative<TextContent>(c.content);
}
// Precondition: is_text(c).
inline std::string& text_of(Component& c) noexcept {
  return std::get_if<TextContent>(&c.content)->text;
}
inline const std::string& text_of(const Component& c) noexcept {
  return std::get_if<TextContent>(&c.content)->text;
}

struct ColorChange {
  enum class Kind : std::uint8_t { Gradient, Rainbow, Transition };
  Kind kind = Kind::Gradient;
  std::vector<Rgb> colors;  // gradient and transition
  double phase = 0;         // gradient and transition, -1 to 1
  bool reversed = false;    // rainbow
  int rainbow_phase = 0;    // rainbow, in tenths of the hue circle
};

// What an opening tag does to what follows it, until it closes.
struct TagEffect {
  enum class Kind : std::uint8_t { Style, Insert, Reset, Change };
  explicit TagEffect(Component& n) noexcept : node(n) {}
  Kind kind = Kind::Style;
  // The tag's node, an empty text as made: Style states its members in the node's style,
  // Insert puts its content there.
  Component& node;
  bool wraps = true;   // whether what follows is its child (a newline takes none)
  ColorChange change;  // Change
};

// Reads a quoted argument as MiniMessage (hover texts, translation arguments, separators);
// null when the reading failed, the reader keeping why.
class NestedReader {
 public:
  virtual ComponentPtr read_nested(std::string_view text) = 0;

 protected:
  ~NestedReader() = default;
};

enum class TagStatus : std::uint8_t {
  Ok,
  Unknown,       // no standard tag of this name: the tag is text
  BadArguments,  // a standard tag that cannot take these arguments: text, or strict's refusal
  Failed,        // a nested reading failed
};

// `name` lower-cased, `args` with their quotes removed and their escapes resolved; `out` as
// constructed. `out.node` is changed only when the tag is Ok: otherwise the reader makes
// another tag's node of it.
TagStatus resolve_tag(std::string_view name, std::span<const std::string> args,
                      NestedReader& nested, TagEffect& out);
bool is_standard_tag(std::string_view name) noexcept;

// Colours the subtree under `root` (the change's own tag) code point by code point, making the
// runs a text splits into with `nodes`.
void apply_change(Component& root, const ColorChange& change, const Nodes& nodes);

// A computed colour: the named colour when one has these channels, else the RGB colour.
TextColor computed_color(Rgb rgb) noexcept;

}  // namespace lorekin::minimessage_detail
