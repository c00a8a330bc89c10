#pragma once
// The component tree: Minecraft text as the game holds it, every content kind, every style
// member (an explicit false included) and every event payload, so that text converts without
// loss. `Lorekin` (spans) is what a tree resolves to for drawing; the readers of every format
// produce trees and the writers take a tree and the game version that will read it.
//
// A tree is an immutable value. Children, arguments, separators and hover texts are shared
// (ComponentPtr), so a change makes a new node and shares the rest: `append` on a long list of
// children copies pointers, not subtrees. Equality and hashing are by value, all the way down.

#include <compare>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/base.hpp"
#include "color/color.hpp"
#include "json/json.hpp"
#include "text/text.hpp"

namespace lorekin {

struct Component;
using ComponentPtr = std::shared_ptr<const Component>;

// --- game versions -----------------------------------------------------------------------------

// A release of the game, compared numerically part by part: "1.8" < "1.16.5" < "1.21.4" <
// "1.21.10" < "26.1" (the year-based numbering that follows 1.21.x).
struct GameVersion {
  std::uint32_t major = 0;
  std::uint32_t minor = 0;
  std::uint32_t patch = 0;

  // "1.21", "1.21.4", "26.1": two or three dot-separated decimal parts; nullopt otherwise.
  static std::optional<GameVersion> parse(std::string_view text) noexcept;
  std::string to_string() const;  // "1.21.4"; a zero patch is left out ("1.16", "26.1")
  friend constexpr auto operator<=>(const GameVersion&, const GameVersion&) = default;
};

// The versions whose JSON differs; a writer asks `at_least(v, ...)` of these only.
namespace versions {
inline constexpr GameVersion RGB_AND_FONT{1, 16, 0};  // "#rrggbb" colours, font, hover contents
inline constexpr GameVersion SHADOW_COLOR{1, 21, 4};  // shadow_color
inline constexpr GameVersion SNAKE_CASE_EVENTS{1, 21, 5};  // click_event / hover_event, new fields
inline constexpr GameVersion OBJECT_CONTENTS{1, 21, 9};    // "object" contents (sprites, heads)
inline constexpr GameVersion LATEST{26, 1, 0};
}  // namespace versions

// --- events ------------------------------------------------------------------------------------

struct ClickEvent {
  enum class Action : std::uint8_t {
    OpenUrl,
    OpenFile,
    RunCommand,
    SuggestCommand,
    ChangePage,
    CopyToClipboard,
    ShowDialog,
    Custom,
  };
  Action action{};
  // The url, file path, command, page (decimal digits), text to copy, dialog (an id, or an
  // inline dialog as compact JSON) or custom id.
  std::string value;
  // Custom only: the payload as compact JSON (a string payload is a JSON string), when given.
  std::optional<std::string> payload;

  friend bool operator==(const ClickEvent&, const ClickEvent&) = default;
};

// The action's name as the game spells it ("open_url"); nullopt for an unknown name.
std::string_view action_name(ClickEvent::Action action) noexcept;
std::optional<ClickEvent::Action> click_action(std::string_view name) noexcept;

struct HoverEvent {
  enum class Action : std::uint8_t { ShowText, ShowItem, ShowEntity };
  Action action{};
  // show_text: the text; show_entity: the entity's name, when given.
  ComponentPtr text;
  // show_item: the item id ("minecraft:diamond"), its count (1 when absent) and its data
  // components as compact JSON (an object), or its legacy "tag" SNBT, when given.
  // show_entity: `id` is the entity type ("minecraft:pig") and `uuid` the entity's UUID in its
  // hyphenated form (read from a string or the four-int array form).
  std::string id;
  std::int32_t count = 1;
  std::optional<std::string> components;
  std::string uuid;

  friend bool operator==(const HoverEvent& a, const HoverEvent& b) noexcept;
};

std::string_view action_name(HoverEvent::Action action) noexcept;
std::optional<HoverEvent::Action> hover_action(std::string_view name) noexcept;

// --- contents ----------------------------------------------------------------------------------

// A translation argument: a component or one of the primitives the game allows.
using Argument = std::variant<ComponentPtr, std::string, std::int64_t, double, bool>;

struct TextContent {
  std::string text;  // section-sign codes kept as written; resolving applies them
  friend bool operator==(const TextContent&, const TextContent&) = default;
};
struct TranslatableContent {
  std::string key;
  std::vector<Argument> args;
  std::optional<std::string> fallback;
  friend bool operator==(const TranslatableContent& a, const TranslatableContent& b) noexcept;
};
struct KeybindContent {
  std::string key;  // "key.jump"
  friend bool operator==(const KeybindContent&, const KeybindContent&) = default;
};
struct ScoreContent {
  std::string name;  // a player name or a selector
  std::string objective;
  std::optional<std::string> value;  // the resolved value older servers sent along
  friend bool operator==(const ScoreContent&, const ScoreContent&) = default;
};
struct SelectorContent {
  std::string pattern;
  ComponentPtr separator;  // null: the game's default ", "
  friend bool operator==(const SelectorContent& a, const SelectorContent& b) noexcept;
};
struct NbtContent {
  enum class Source : std::uint8_t { Block, Entity, Storage };
  std::string path;
  Source source{};
  std::string target;  // the block position, the entity selector or the storage id
  std::optional<bool> interpret;
  std::optional<bool> plain;
  ComponentPtr separator;
  friend bool operator==(const NbtContent& a, const NbtContent& b) noexcept;
};
struct ObjectContent {
  enum class Kind : std::uint8_t { Atlas, Player };
  Kind kind{};
  // Atlas: the atlas (nullopt: the game's default) and the sprite.
  std::optional<std::string> atlas;
  std::string sprite;
  // Player: at least one of the name, the UUID (hyphenated) and the skin texture.
  std::optional<std::string> player_name;
  std::optional<std::string> player_id;
  std::optional<std::string> player_texture;
  std::optional<bool> hat;
  ComponentPtr fallback;  // what versions without objects show instead
  friend bool operator==(const ObjectContent& a, const ObjectContent& b) noexcept;
};

// The order of the alternatives is the order of Component::Kind.
using Content = std::variant<TextContent, TranslatableContent, KeybindContent, ScoreContent,
                             SelectorContent, NbtContent, ObjectContent>;

// --- style -------------------------------------------------------------------------------------

// A component's own style: each member absent (inherited from the parent) or given. A flag
// given as false differs from an absent one when the parent has it.
struct ComponentStyle {
  std::optional<TextColor> color;
  std::optional<Rgba> shadow_color;
  Style flags_given;  // the flags the component states
  Style flags_on;     // of those, the ones stated true (a subset of flags_given)
  std::optional<std::string> font;
  std::optional<std::string> insertion;
  std::optional<ClickEvent> click_event;
  std::optional<HoverEvent> hover_event;

  std::optional<bool> flag(Flag f) const noexcept {
    if (!flags_given.has(f)) return std::nullopt;
    return flags_on.has(f);
  }
  void set_flag(Flag f, std::optional<bool> value) noexcept {
    flags_given.set(f, value.has_value());
    flags_on.set(f, value.value_or(false));
  }
  bool empty() const noexcept;
  friend bool operator==(const ComponentStyle&, const ComponentStyle&) = default;
};

// --- the tree ----------------------------------------------------------------------------------

struct Component {
  enum class Kind : std::uint8_t {
    Text,
    Translatable,
    Keybind,
    Score,
    Selector,
    Nbt,
    Object,
  };
  Content content;
  ComponentStyle style;
  std::vector<ComponentPtr> children;

  Kind kind() const noexcept { return static_cast<Kind>(content.index()); }
  friend bool operator==(const Component& a, const Component& b) noexcept;
};

// "text", "translatable", "keybind", "score", "selector", "nbt", "object".
std::string_view kind_name(Component::Kind kind) noexcept;

// A hash consistent with ==, over the whole tree.
std::size_t hash_value(const Component& c) noexcept;

// --- reading -----------------------------------------------------------------------------------

struct ReadOptions {
  // Lenient (the default) passes over members of the wrong shape, as the game does; strict
  // refuses them with ErrorCode::BadComponent and says where in `problem`.
  bool strict = false;
};

// Where a strict reading failed and why, one line: `$.extra[2].color: "blurple" is not a colour`.
struct ReadProblem {
  std::string path;  // "$", "$.extra[2].color", "$.with[0]"
  std::string what;  // "\"blurple\" is not a colour"
  std::string to_string() const { return path + ": " + what; }
};

// JSON text of any game version. Syntax errors are the JSON reader's (offset, line, column);
// a strict reading's shape error is ErrorCode::BadComponent with `problem` filled when given.
Result<Component> component_from_json(std::string_view json, ReadOptions options = {},
                                      ReadProblem* problem = nullptr);
// The same from a value already read (a decoded status response's "description").
Result<Component> component_from_value(const json::Value& value, ReadOptions options = {},
                                       ReadProblem* problem = nullptr);

// Legacy text (read_legacy's rules for the dialect) as a tree: one text child per run, each
// with the style it states in full, under an empty text root.
Component component_from_legacy(std::string_view text, LegacyDialect dialect);

// --- writing -----------------------------------------------------------------------------------

// JSON text for the game version that will read it, in the shortest form that reads back: a
// plain string for a component of text alone, no empty "extra", no style member a child would
// inherit anyway. What the version cannot hold is written as the version can (an RGB colour as
// the nearest named one before 1.16, an object as its fallback before 1.21.9) or left out.
std::string to_json(const Component& c, GameVersion version = versions::LATEST);

// --- resolving ---------------------------------------------------------------------------------

// The spans the game shows for the tree: translations filled from `names` (else the fallback,
// else the key) with the arguments, keybinds looked up, scores and selectors as text, nbt as
// nothing, objects as their fallback, section-sign codes in literal text acting, style
// inherited from parent to child. read_component is component_from_json then resolve.
Lorekin resolve(const Component& c, const ComponentNames& names = {});
// resolve's plain text.
std::string plain_text(const Component& c, const ComponentNames& names = {});

// A tree of text components that resolves to the same spans.
Component to_component(const Lorekin& text);

}  // namespace lorekin
