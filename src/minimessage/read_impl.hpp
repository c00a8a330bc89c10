#pragma once
// What the MiniMessage reader's parts share: the tree under construction, what a tag does, and
// the colour changes (gradient, rainbow, transition, pride) applied to a closed tag's subtree.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "component/component.hpp"

namespace lorekin::minimessage_detail {

// A component while it is read: mutable, its children held by value, compacted and frozen into
// a Component once the whole string is read. Most are texts, which keep their text inline so
// that a draft moves cheaply; other contents are boxed.
struct Draft {
  std::string text;      // a text's content (empty for a wrapper)
  Boxed<Content> other;  // any other content; empty for a text
  ComponentStyle style;
  std::vector<Draft> children;

  // Moves are declared noexcept so that the vectors holding drafts move them as they grow
  // rather than copy whole subtrees. The boxes a reading makes own their values, and moving an
  // owned box only hands over its pointer.
  Draft() = default;
  Draft(const Draft&) = default;
  Draft(Draft&&) noexcept = default;
  Draft& operator=(const Draft&) = default;
  Draft& operator=(Draft&&) noexcept = default;
  ~Draft() = default;

  bool is_text() const noexcept { return !other; }
};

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
  Kind kind = Kind::Style;
  ComponentStyle style;  // Style: the members it states
  Draft insert;          // Insert: the component it puts in the text
  bool wraps = true;     // whether what follows is its child (a newline takes none)
  ColorChange change;    // Change
};

// Reads a quoted argument as MiniMessage (hover texts, translation arguments, separators);
// nullopt when the reading failed, the reader keeping why.
class NestedReader {
 public:
  virtual std::optional<Component> read_nested(std::string_view text) = 0;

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
// constructed.
TagStatus resolve_tag(std::string_view name, std::span<const std::string> args,
                      NestedReader& nested, TagEffect& out);
bool is_standard_tag(std::string_view name) noexcept;

// Colours the subtree under `root` (the change's own tag) code point by code point.
void apply_change(Draft& root, const ColorChange& change);

// A computed colour: the named colour when one has these channels, else the RGB colour.
TextColor computed_color(Rgb rgb) noexcept;

}  // namespace lorekin::minimessage_detail
