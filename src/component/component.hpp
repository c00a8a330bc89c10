#pragma once
// The component tree: Minecraft text as the game holds it, every content kind, every style
// member (an explicit false included) and every event payload, so that text converts without
// loss. `Lorekin` (spans) is what a tree resolves to for drawing; the readers of every format
// produce trees and the writers take a tree and the game version that will read it.
//
// A tree is an immutable value. Children, arguments, separators and hover texts are shared
// (ComponentPtr), so a change makes a new node and shares the rest: `append` on a long list of
// children copies pointers, not subtrees. Equality and hashing are by value, all the way down.
//
// Equality, hashing, writing and destruction recurse over the tree, as reading does; a tree
// read from JSON nests as deep as its JSON (json::MAX_DEPTH at most), so whoever builds trees
// otherwise bounds their depth alike. A tree that shares one subtree in many places is written
// out in full at each, so callers that take trees from elsewhere bound that first
// (within_expanded_size); equality and hashing visit each distinct node once.

#include <array>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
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
inline constexpr GameVersion RGB_AND_FONT{1, 16, 0};     // "#rrggbb" colours, font, hover contents
inline constexpr GameVersion ITEM_COMPONENTS{1, 20, 5};  // show_item "components", not "tag"
inline constexpr GameVersion SHADOW_COLOR{1, 21, 4};     // shadow_color
inline constexpr GameVersion SNAKE_CASE_EVENTS{1, 21, 5};  // click_event / hover_event, new fields
inline constexpr GameVersion DIALOGS{1, 21, 6};            // show_dialog and custom click actions
inline constexpr GameVersion OBJECT_CONTENTS{1, 21, 9};    // "object" contents (sprites, heads)
inline constexpr GameVersion LATEST{26, 1, 0};
}  // namespace versions

// --- boxes -------------------------------------------------------------------------------------

// An optional value kept behind a pointer: std::optional's interface for the members most
// components lack (events, their sources), in the room of one pointer rather than of the value,
// so that a node stays small. Copies copy the value; a moved-from box is empty.
//
// A reader may place the value in memory the box does not own (emplace_at: its nodes' arena,
// which outlives each node and so each box in one); such a value is destroyed in place, and a
// box moved out of it takes the value into memory of its own, so that it may outlive the lender.
template <typename T>
class Boxed {
  static_assert(alignof(T) >= 2, "the pointer's low bit marks a value in lent memory");

 public:
  Boxed() noexcept = default;
  Boxed(std::nullopt_t) noexcept {}                   // NOLINT: as optional
  Boxed(T value) : bits_(owned(std::move(value))) {}  // NOLINT: as optional
  Boxed(std::optional<T> value) {                     // NOLINT: as optional
    if (value) bits_ = owned(std::move(*value));
  }
  Boxed(const Boxed& o) : bits_(o ? owned(*o) : 0) {}
  Boxed(Boxed&& o) : bits_(o.take()) {}
  Boxed& operator=(const Boxed& o) {
    if (this != &o) {
      const std::uintptr_t copy = o ? owned(*o) : 0;
      reset();
      bits_ = copy;
    }
    return *this;
  }
  Boxed& operator=(Boxed&& o) {
    if (this != &o) {
      const std::uintptr_t moved = o.take();
      reset();
      bits_ = moved;
    }
    return *this;
  }
  ~Boxed() { reset(); }

  template <typename... Args>
  T& emplace(Args&&... args) {
    const std::uintptr_t made = owned(std::forward<Args>(args)...);
    reset();
    bits_ = made;
    return *get();
  }
  // Makes the value in `memory` (sizeof(T) bytes aligned for T), which must stay valid while
  // this box holds the value.
  template <typename... Args>
  T& emplace_at(void* memory, Args&&... args) {
    T* const p = ::new (memory) T(std::forward<Args>(args)...);
    reset();
    bits_ = reinterpret_cast<std::uintptr_t>(p) | LENT;
    return *p;
  }
  void reset() noexcept {
    if (bits_ == 0) return;
    T* const p = get();
    if ((bits_ & LENT) != 0) {
      p->~T();
    } else {
      delete p;
    }
    bits_ = 0;
  }

  bool has_value() const noexcept { return bits_ != 0; }
  explicit operator bool() const noexcept { return bits_ != 0; }
  // Precondition for these: has_value().
  T& operator*() noexcept { return *get(); }
  const T& operator*() const noexcept { return *get(); }
  T* operator->() noexcept { return get(); }
  const T* operator->() const noexcept { return get(); }
  const T& value() const noexcept { return *get(); }
  T value_or(T fallback) const { return bits_ != 0 ? *get() : std::move(fallback); }

  friend bool operator==(const Boxed& a, const Boxed& b) noexcept {
    if (!a || !b) return !a && !b;
    return *a == *b;
  }
  friend bool operator==(const Boxed& a, std::nullopt_t) noexcept { return !a; }

 private:
  static constexpr std::uintptr_t LENT = 1;

  template <typename... Args>
  static std::uintptr_t owned(Args&&... args) {
    return reinterpret_cast<std::uintptr_t>(new T(std::forward<Args>(args)...));
  }
  T* get() const noexcept { return reinterpret_cast<T*>(bits_ & ~LENT); }
  // The value's pointer for a box taking it over, leaving this one empty.
  std::uintptr_t take() {
    if ((bits_ & LENT) == 0) return std::exchange(bits_, 0);
    const std::uintptr_t moved = owned(std::move(*get()));
    reset();
    return moved;
  }

  std::uintptr_t bits_ = 0;  // the value's address, LENT set when this box does not own it
};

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
  // show_item: the item id ("minecraft:diamond"), its count (1 when absent), its data
  // components as compact JSON (an object) from 1.20.5 on, and before that its "tag" as SNBT
  // text; each when given. The two are kept apart: a version writes the one it reads.
  // show_entity: `id` is the entity type ("minecraft:pig") and `uuid` the entity's UUID in its
  // lower-case hyphenated form (read from a string, with or without hyphens, or the four-int
  // array form; a string that is no UUID is kept as written).
  std::string id;
  std::int32_t count = 1;
  std::optional<std::string> components;
  std::optional<std::string> tag;
  std::string uuid;

  friend bool operator==(const HoverEvent& a, const HoverEvent& b) noexcept;
};

// The one form a tree keeps a UUID in (show_entity's, a player object's id): lower-case and
// hyphenated, "xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx". normal_uuid reads what UUID.fromString
// reads (five hyphenated groups of at most 8, 4, 4, 4 and 12 hex digits, either case) or 32
// digits; nullopt for anything else. uuid_text writes the four-int form (most significant first).
std::optional<std::string> normal_uuid(std::string_view text);
std::string uuid_text(const std::array<std::uint32_t, 4>& words);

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
  // Provenance, not value: for a tree read from JSON, entry i is argument i's number as it was
  // written ("2.50", "1e3") when that argument is a number, else empty; the whole list is empty
  // when no argument was a number or the tree was built otherwise. Resolving shows these digits
  // as read_component did; ==, hash_value and to_json ignore them. Whoever changes `args`
  // clears it.
  std::vector<std::string> arg_texts;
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
//
// click_source and hover_source are provenance, not value: for a tree read from JSON, the event
// member's value as compact JSON exactly as read (any object, including events of an action this
// tree has no type for, which leave click_event / hover_event empty). Resolving hands them on as
// Span.click_event / hover_event, so read_component keeps its results; a style built otherwise
// has none, and resolving then writes the typed event. ==, hash_value, empty() and to_json
// ignore them; whoever changes an event clears its source.
struct ComponentStyle {
  std::optional<TextColor> color;
  std::optional<Rgba> shadow_color;
  Style flags_given;  // the flags the component states
  Style flags_on;     // of those, the ones stated true (a subset of flags_given)
  std::optional<std::string> font;
  std::optional<std::string> insertion;
  Boxed<ClickEvent> click_event;
  Boxed<HoverEvent> hover_event;
  Boxed<std::string> click_source;
  Boxed<std::string> hover_source;

  std::optional<bool> flag(Flag f) const noexcept {
    if (!flags_given.has(f)) return std::nullopt;
    return flags_on.has(f);
  }
  void set_flag(Flag f, std::optional<bool> value) noexcept {
    flags_given.set(f, value.has_value());
    flags_on.set(f, value.value_or(false));
  }
  // Whether no member is given (the sources aside).
  bool empty() const noexcept;
  friend bool operator==(const ComponentStyle& a, const ComponentStyle& b) noexcept;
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

// Calls f(const ComponentPtr&) on each part directly under `c`, null ones included: its
// children, its hover text, its component arguments, and its kind's separator or fallback.
// What walks a tree by its shape alone (its depth, say) needs no more than this.
template <typename F>
void for_each_part(const Component& c, F&& f) {
  for (const ComponentPtr& child : c.children) f(child);
  if (c.style.hover_event) f(c.style.hover_event->text);
  if (const auto* t = std::get_if<TranslatableContent>(&c.content)) {
    for (const Argument& a : t->args) {
      if (const auto* p = std::get_if<ComponentPtr>(&a)) f(*p);
    }
  } else if (const auto* sel = std::get_if<SelectorContent>(&c.content)) {
    f(sel->separator);
  } else if (const auto* n = std::get_if<NbtContent>(&c.content)) {
    f(n->separator);
  } else if (const auto* o = std::get_if<ObjectContent>(&c.content)) {
    f(o->fallback);
  }
}

// A tree shares its parts (ComponentPtr), so a small tree can stand for a vast one: each of
// `c = c.with_children((c, c))` doubles what it writes out. Whatever writes a tree out in full
// (resolve, plain_text, to_json, to_legacy) takes time and memory in proportion to that, so
// callers that take trees from elsewhere refuse one over MAX_EXPANDED_SIZE first. The size is one
// per node where it stands plus the bytes of its own strings (eight per primitive argument):
// 2^26, 64 MiB of text and more, is far beyond any text a game sends (a chat packet holds at most
// 256 KiB) and still written in well under a second.
inline constexpr std::size_t MAX_EXPANDED_SIZE = std::size_t{1} << 26;
// Whether `c`, each shared part counted at every place it stands, is at most `limit`; stops
// counting past it, so the check costs at most the limit's worth of steps.
bool within_expanded_size(const Component& c, std::size_t limit = MAX_EXPANDED_SIZE) noexcept;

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
//  - A string, number or boolean is a text of its JSON text (a number as written); an array is
//    its first element with the others appended to that element's children; null, [] and an
//    object without content are an empty text (strict: null and [] are refused).
//  - The content is read_component's: the first present, of the right kind, of text (or its
//    second spelling "", the marker of mixed lists), translate, score, selector, keybind, nbt;
//    then an object's (sprite, player, "object", or "type": "object"). "type" decides nothing,
//    as in read_component (strict: it must name the content found); so `{"": {...}}` with an
//    object inside is no text.
//  - Events: both spellings of the member and both sets of fields (url, path, command, page,
//    value, dialog, id and payload; value or contents; show_item and show_entity inline, in
//    contents, or as pre-1.16 SNBT text) give the same values; UUIDs become lower-case
//    hyphenated. An event of an unknown action, or without what its action needs, is no typed
//    event; its source is kept all the same (ComponentStyle).
//  - Lenient: any other member of the wrong kind is passed over; strict: the first one is the
//    problem. A later duplicate replaces an earlier member.
// Nesting follows the JSON's, which the reader bounds (json::MAX_DEPTH), and a pre-1.16 entity
// name's JSON inside SNBT is read at most two documents deep, so the stack stays bounded. A tree's
// nodes share blocks of memory with the other nodes of the same reading: a node kept alive keeps
// those blocks.
Result<Component> component_from_json(std::string_view json, ReadOptions options = {},
                                      ReadProblem* problem = nullptr);
// The same from a value already read (a decoded status response's "description").
Result<Component> component_from_value(const json::Value& value, ReadOptions options = {},
                                       ReadProblem* problem = nullptr);
// The same two with the root shared like the other nodes, in the reading's blocks: for callers
// that keep a tree behind a pointer, which the forms above would copy the root into.
Result<ComponentPtr> shared_component_from_json(std::string_view json, ReadOptions options = {},
                                                ReadProblem* problem = nullptr);
Result<ComponentPtr> shared_component_from_value(const json::Value& value, ReadOptions options = {},
                                                 ReadProblem* problem = nullptr);

// Legacy text (read_legacy's rules for the dialect) as a tree: one text child per run, each
// stating its colour and set flags, under an empty text root. The texts are read_legacy's: a
// section sign that the dialect leaves in the text (a final lone one, or any with another code
// character) stays there and acts as the game makes it act once the tree is resolved or sent:
// a code, and a final lone sign dropped.
Component component_from_legacy(std::string_view text, LegacyDialect dialect);

// --- writing -----------------------------------------------------------------------------------

// JSON text for the game version that will read it, in the shortest form that reads back to the
// same tree: a plain string for a component of text alone, a component with children as an
// array (its own members first, then its children: no "extra" at all), no "type" member.
//
// Style: exactly the members the tree states are written. A member equal to what the component
// inherits is still stated, because a tree's value is what it states (`"bold": true` under a
// bold parent stays a stated flag, which stays bold when the parent changes); dropping it would
// read back as a different tree. Trees whose members restate their parents' come from callers
// that state everything; to_component states only what changes, so its trees carry no
// redundant style in the first place.
//
// What the version cannot hold is written as the version can or left out: before 1.16 an RGB
// colour as the nearest named one, no font, hover texts as "value" and items and entities as
// SNBT; before 1.20.5 item components are left out (the legacy tag from 1.20.5 on); before
// 1.21.4 no shadow_color; before 1.21.5 clickEvent / hoverEvent with value / contents, from it
// click_event / hover_event with their own fields; before 1.21.6 no show_dialog or custom
// click; before 1.21.9 an object as its fallback (or an empty text) under its style. The sources
// (provenance) are never written.
//
// Arguments that are components of text alone are written as objects ({"text":"a"}) so that they
// do not read back as string arguments; a double argument always has a "." or an exponent.
// Trees nest at most as deep as the reader reads back (json::MAX_DEPTH JSON levels); deeper
// trees are written all the same.
std::string to_json(const Component& c, GameVersion version = versions::LATEST);

// JSON text that reads back (component_from_json) to the whole tree, to keep a tree rather than
// send it (pickle): the latest version's, with an item's legacy tag written beside its
// components, which the reader reads back and today's game passes over.
std::string to_json_whole(const Component& c);

// An event as the version writes the member's value (an object), for callers that need one
// event alone (resolving a tree built without sources writes its events with these, for LATEST).
// Empty when the version cannot hold the event.
std::string to_json(const ClickEvent& event, GameVersion version = versions::LATEST);
std::string to_json(const HoverEvent& event, GameVersion version = versions::LATEST);

// Legacy text of what the tree shows without names (resolve), in the dialect: write_legacy's
// text and its refusals (ErrorCode::CodeInLegacyText, Error::span a span of the resolved text).
Result<std::string> to_legacy(const Component& c, LegacyDialect dialect);

// --- resolving ---------------------------------------------------------------------------------

// Looks up one name while a tree is resolved; nullopt when the name is unknown. The text
// returned must stay valid until resolve (or read_component) returns.
using NameLookup = std::function<std::optional<std::string_view>(std::string_view)>;

// What resolving takes from outside the tree. An empty lookup knows no names.
struct ComponentNames {
  NameLookup translation;  // translation key -> pattern
  NameLookup keybind;      // key mapping name ("key.jump") -> what the key shows
};

// Arguments repeated through nested translations are copied at most this many bytes (a span's
// size and its text's) in all; a pattern whose filling would go beyond shows as written.
inline constexpr std::size_t MAX_ARGUMENT_BYTES = std::size_t{1} << 22;

// The spans the game shows for the tree: translations filled from `names` (else the fallback,
// else the key) with the arguments, keybinds looked up, scores and selectors as text, nbt as
// nothing, objects as their fallback, section-sign codes in literal text acting, style
// inherited from parent to child. read_component is component_from_json then resolve.
Lorekin resolve(const Component& c, const ComponentNames& names = {});
// resolve's plain text.
std::string plain_text(const Component& c, const ComponentNames& names = {});

// A tree of text components that resolves to the same spans, empty spans left out: the tree
// write_component's JSON reads as (the span itself for one span, else an empty text with a
// child per span, each stating its colour, set flags, font, shadow colour, insertion and events).
// A span whose text holds a section sign is refused as write_component refuses it
// (ErrorCode::SectionSignInComponent, Error::span and Error::offset saying where): the game
// applies codes in literal text and JSON has no escape for the sign, so no tree shows it.
Result<Component> to_component(const Lorekin& text);

// Reads one JSON text component as the game shows it: component_from_json (lenient), then
// resolve. Its errors are the JSON reader's syntax errors; members of the wrong kind are passed
// over.
//  - A string is a text component; a number or boolean one holding its JSON text. An array is
//    its first element with the others as that element's children (they inherit its style).
//  - One content per object, the first present of text (or the empty key), translate, score,
//    selector, keybind, nbt, object; then the children of "extra".
//  - translate: the looked-up pattern, else "fallback", else the key, with %s, %N$s and %%
//    filled from "with" (read under the component's style). A pattern that cannot be filled
//    (an argument beyond "with", a stray %, another format) shows as written.
//  - Section-sign codes in literal text act as in the game: a colour sets the colour and clears
//    the flags, a format code sets its flag, §r returns to the component's own style; unknown
//    codes and a final lone sign are dropped.
//  - Style: color, the flags, font, shadow_color (ARGB int or [r, g, b, a] of 0..1),
//    insertion, clickEvent / click_event, hoverEvent / hover_event (objects, kept as the
//    compact JSON read), each inherited from parent to child.
// Empty texts give no span.
ComponentResult read_component(std::string_view json, const ComponentNames& names = {});

}  // namespace lorekin
