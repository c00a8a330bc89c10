// JSON text of every game version -> a component tree. One pass over the reader's value tree:
// the members of each object are collected once (json::collect_members, shared with the span
// readers), then each node is built where it stays (children are made in place behind their
// pointers, never moved there).
//
// read_component (read_component.cpp) decides by the same rules (component/read_rules.hpp).
// Lenient reading follows read_component: the first present content of text (or ""),
// translate, score, selector, keybind, nbt decides, then an object's fields; members of the
// wrong kind are passed over; a later duplicate replaces an earlier one. Strict reading stops at
// the first member of the wrong shape and says where, as a JSON path.

#include <charconv>
#include <cmath>

#include "component/arena.hpp"
#include "component/component.hpp"
#include "component/read_rules.hpp"
#include "component/snbt.hpp"
#include "json/component_parts.hpp"
#include "json/json.hpp"
#include "json/reader.hpp"

namespace lorekin {
namespace {

using namespace component_detail;

// A 32-bit integer written as an integral number ("3", "3.0", "3e0").
std::optional<std::int32_t> int32_of(const Value& v) noexcept {
  if (!v.is_number()) return std::nullopt;
  const double d = v.number();
  if (!(d >= -2147483648.0 && d <= 2147483647.0) || d != std::floor(d)) return std::nullopt;
  return static_cast<std::int32_t>(d);
}

// A component made with a user-provided constructor: make_shared value-initializes, which for
// the aggregate Component would first zero its several hundred bytes; this default-initializes
// (each member as its initializer says) and no more.
struct Node : Component {
  Node() noexcept {}  // NOLINT: not = default, which would bring the zeroing back
};

// One step of the path from the root to the value being read.
struct Step {
  std::string_view key;  // a member's key, when `index` is NO_INDEX
  std::size_t index = NO_INDEX;
  static constexpr std::size_t NO_INDEX = static_cast<std::size_t>(-1);
};

bool is_identifier(std::string_view key) noexcept {
  if (key.empty() || (key[0] >= '0' && key[0] <= '9')) return false;
  for (const char c : key) {
    const bool ok =
        (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    if (!ok) return false;
  }
  return true;
}

// A value as a message shows it: its compact JSON, cut after 60 bytes.
std::string shown(const Value& v) {
  std::string text = json::compact(v);
  if (text.size() > 60) {
    text.resize(57);
    text += "...";
  }
  return text;
}

class TreeReader {
 public:
  // `expected_bytes`: a guess at the nodes' memory, for the arena's first block.
  TreeReader(ReadOptions options, ReadProblem* problem, std::size_t expected_bytes = 0,
             int documents = 0, component_detail::NodeArena* arena = nullptr)
      : strict_(options.strict), problem_(problem), documents_(documents), arena_(arena) {
    if (arena_ == nullptr) {
      arena_ = component_detail::NodeArena::make(expected_bytes);
      owner_ = true;
    }
  }
  // The reader that made the arena settles its count and drops its own reference; a nested
  // document's reader borrows the arena of the reader that made it.
  ~TreeReader() {
    if (!owner_) return;
    arena_->settle();
    arena_->release();
  }
  TreeReader(const TreeReader&) = delete;
  TreeReader& operator=(const TreeReader&) = delete;

  bool failed() const noexcept { return failed_; }

  // The content becomes a text. A fresh node's already is an empty one, whose string takes a
  // new one built from the view: cheaper than assigning the view to it.
  static void set_text(Component& out, std::string_view text) {
    auto* const t = std::get_if<TextContent>(&out.content);
    (t != nullptr ? *t : out.content.emplace<TextContent>()).text = std::string(text);
  }

  // `out` becomes the component `v` is.
  void fill(Component& out, const Value& v) {
    switch (v.kind()) {
      case Kind::String:
      case Kind::Number:
      case Kind::Bool: set_text(out, *primitive_text(v)); return;
      case Kind::Array: {
        auto it = v.elements().begin();
        const auto end = v.elements().end();
        if (!(it != end)) {
          reject(v, "is no component (an empty list)");
          return;
        }
        {
          const Enter at(*this, 0);
          fill(out, *it);
        }
        std::size_t i = 1;
        out.children.reserve(out.children.size() + v.size() - 1);
        for (++it; it != end && !failed_; ++it, ++i) {
          const Enter at(*this, i);
          out.children.push_back(pointer(*it));
        }
        return;
      }
      case Kind::Object: object(out, v); return;
      case Kind::Null: reject(v, "is no component"); return;
    }
  }

  ComponentPtr pointer(const Value& v) {
    auto node = std::allocate_shared<Node>(component_detail::ArenaAllocator<Node>(arena_));
    fill(*node, v);
    return node;
  }

  // The message of a strict reading's first problem, at the current path plus `last`.
  void reject(const Value& v, std::string_view what) {
    if (!strict_ || failed_) return;
    failed_ = true;
    if (problem_ == nullptr) return;
    problem_->path = path_text();
    problem_->what = shown(v);
    problem_->what += ' ';
    problem_->what += what;
  }

 private:
  // Pushes a step of the path for the scope (strict readings only: lenient ones never tell).
  class Enter {
   public:
    Enter(TreeReader& r, std::size_t index) : r_(r) { push(Step{{}, index}); }
    Enter(TreeReader& r, std::string_view key) : r_(r) { push(Step{key}); }
    ~Enter() {
      if (r_.strict_) r_.path_.pop_back();
    }
    Enter(const Enter&) = delete;
    Enter& operator=(const Enter&) = delete;

   private:
    void push(Step s) {
      if (r_.strict_) r_.path_.push_back(s);
    }
    TreeReader& r_;
  };

  std::string path_text() const {
    std::string out = "$";
    for (const Step& s : path_) {
      if (s.index != Step::NO_INDEX) {
        out += '[';
        out += std::to_string(s.index);
        out += ']';
      } else if (is_identifier(s.key)) {
        out += '.';
        out += s.key;
      } else {
        out += '[';
        append_json_string(out, s.key);
        out += ']';
      }
    }
    return out;
  }

  // A member's key as the object spells it (clickEvent or click_event): the last of the keys
  // whose value is the member's. Only strict readings tell paths, so only they look.
  static std::string_view key_of(const Value& object, const Value& member) noexcept {
    std::string_view key;
    for (const auto& [k, v] : object.members()) {
      if (v.index() == member.index()) key = k;
    }
    return key;
  }

  void object(Component& out, const Value& v) {
    const ComponentMembers m = json::collect_members(v);
    if (strict_) check_flags(v, m);
    content(out, v, m);
    if (strict_ && !failed_) check_type(out, m);
    if (failed_) return;
    style(out.style, v, m);
    if (failed_) return;
    if (const auto extra = m.get(Member::Extra)) {
      const Enter at(*this, "extra");
      if (!extra->is_array()) {
        reject(*extra, "is not a list of components");
        return;
      }
      out.children.reserve(extra->size());
      std::size_t i = 0;
      for (const Value child : extra->elements()) {
        const Enter element(*this, i++);
        out.children.push_back(pointer(child));
        if (failed_) return;
      }
    }
  }

  // A flag whose last occurrence is no boolean (an earlier one is replaced, as in reading).
  void check_flags(const Value& v, const ComponentMembers& m) {
    std::size_t last[FLAG_COUNT] = {};  // 0, the root's index, is no member's value
    for (const auto& [key, value] : v.members()) {
      if (const auto f = json::members_detail::flag_named(key)) {
        last[static_cast<std::size_t>(*f)] = value.index();
      }
    }
    for (const FlagInfo& f : FLAGS) {
      const std::size_t at = last[static_cast<std::size_t>(f.flag)];
      if (at == 0 || m.flags_given.has(f.flag)) continue;
      const Enter step(*this, f.name);
      return reject(Value(&v.document(), at), "is not a boolean");
    }
  }

  // A string member, or nullopt; a present member of another kind is a strict problem.
  std::optional<std::string_view> string_member(const ComponentMembers& m, Member which,
                                                std::string_view key) {
    const auto v = m.get(which);
    if (!v) return std::nullopt;
    if (v->is_string()) return v->string();
    const Enter at(*this, key);
    reject(*v, "is not a string");
    return std::nullopt;
  }
  std::optional<bool> bool_member(const ComponentMembers& m, Member which, std::string_view key) {
    const auto v = m.get(which);
    if (!v) return std::nullopt;
    if (v->is_bool()) return v->boolean();
    const Enter at(*this, key);
    reject(*v, "is not a boolean");
    return std::nullopt;
  }
  // The same for a member found by name in an object that is no component (an event, a score).
  std::optional<std::string_view> string_field(const Value& object, std::string_view key) {
    const auto v = object.find(key);
    if (!v) return std::nullopt;
    if (v->is_string()) return v->string();
    const Enter at(*this, key);
    reject(*v, "is not a string");
    return std::nullopt;
  }

  ComponentPtr component_member(const ComponentMembers& m, Member which, std::string_view key) {
    const auto v = m.get(which);
    if (!v) return nullptr;
    const Enter at(*this, key);
    return pointer(*v);
  }

  void content(Component& out, const Value& v, const ComponentMembers& m) {
    const auto from = content_from(m, [&](Member which, const Value& value) {
      const Enter at(*this, content_key(which));
      reject(value, which == Member::Text || which == Member::EmptyKey
                        ? "is not a string, number or boolean"
                    : which == Member::Score ? "is not a score (an object with name and objective)"
                                             : "is not a string");
      return !failed_;
    });
    if (!from) return;  // no content: an empty text, which the default content already is
    if (*from == Member::Object) return read_object(out.content.emplace<ObjectContent>(), v, m);
    const Value given = *m.get(*from);
    switch (*from) {
      case Member::Text:
      case Member::EmptyKey: return set_text(out, *primitive_text(given));
      case Member::Translate:
        return translatable(out.content.emplace<TranslatableContent>(), given.string(), m);
      case Member::Score: {
        const Enter at(*this, "score");
        return read_score(out.content.emplace<ScoreContent>(), given);
      }
      case Member::Selector: {
        auto& c = out.content.emplace<SelectorContent>();
        c.pattern = std::string(given.string());
        c.separator = component_member(m, Member::Separator, "separator");
        return;
      }
      case Member::Keybind:
        out.content.emplace<KeybindContent>().key = std::string(given.string());
        return;
      default: return read_nbt(out.content.emplace<NbtContent>(), given.string(), v, m);
    }
  }

  static std::string_view content_key(Member m) noexcept {
    switch (m) {
      case Member::Text: return "text";
      case Member::EmptyKey: return "";
      case Member::Translate: return "translate";
      case Member::Score: return "score";
      case Member::Selector: return "selector";
      case Member::Keybind: return "keybind";
      case Member::Nbt: return "nbt";
      default: return "type";
    }
  }

  // Strict readings only: "type", when given, names the content the object has. Lenient ones
  // pass over it, as read_component does: the members decide.
  void check_type(const Component& out, const ComponentMembers& m) {
    const auto type = m.get(Member::Type);
    if (!type || !type->is_string()) return;  // a non-string type was refused already
    const Enter at(*this, "type");
    for (std::size_t k = 0; k < std::variant_size_v<Content>; ++k) {
      if (type->string() != kind_name(static_cast<Component::Kind>(k))) continue;
      if (k != out.content.index()) reject(*type, "names another content than the object has");
      return;
    }
    reject(*type, "is not a content type");
  }

  void translatable(TranslatableContent& c, std::string_view key, const ComponentMembers& m) {
    c.key = std::string(key);
    if (const auto fallback = string_member(m, Member::Fallback, "fallback")) {
      c.fallback.emplace(*fallback);
    }
    const auto with = m.get(Member::With);
    if (!with || failed_) return;
    const Enter at(*this, "with");
    if (!with->is_array()) return reject(*with, "is not a list of arguments");
    c.args.reserve(with->size());
    std::size_t i = 0;
    for (const Value a : with->elements()) {
      const Enter element(*this, i);
      switch (a.kind()) {
        case Kind::String: c.args.emplace_back(std::string(a.string())); break;
        case Kind::Bool: c.args.emplace_back(a.boolean()); break;
        case Kind::Number: {
          const std::string_view digits = a.number_text();
          std::int64_t n = 0;
          const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
          if (ec == std::errc() && end == digits.data() + digits.size()) {
            c.args.emplace_back(n);
          } else {
            c.args.emplace_back(a.number());
          }
          c.arg_texts.resize(with->size());
          c.arg_texts[i].assign(digits);
          break;
        }
        case Kind::Null:
          // Kept as an empty text, so that the later arguments keep their places.
          reject(a, "is not an argument");
          c.args.emplace_back(std::make_shared<const Component>());
          break;
        case Kind::Array:
        case Kind::Object: c.args.emplace_back(pointer(a)); break;
      }
      if (failed_) return;
      ++i;
    }
  }

  void read_score(ScoreContent& c, const Value& score) {
    if (const auto name = string_field(score, "name")) c.name.assign(*name);
    if (const auto objective = string_field(score, "objective")) c.objective.assign(*objective);
    if (failed_) return;
    if (const auto value = score.find("value")) {
      if (const auto t = score_value(score)) {
        c.value.emplace(*t);
      } else {
        const Enter at(*this, "value");
        reject(*value, "is not a string, number or boolean");
      }
    }
    if (!score.find("name") || !score.find("objective")) {
      reject(score, "needs a name and an objective");
    }
  }

  void read_nbt(NbtContent& c, std::string_view path, const Value& v, const ComponentMembers& m) {
    c.path.assign(path);
    c.interpret = bool_member(m, Member::Interpret, "interpret");
    c.plain = bool_member(m, Member::Plain, "plain");
    if (failed_) return;
    // The source: the one "source" names, else the first present of block, entity, storage.
    using S = NbtContent::Source;
    constexpr std::pair<Member, std::string_view> SOURCES[] = {
        {Member::Block, "block"}, {Member::Entity, "entity"}, {Member::Storage, "storage"}};
    std::optional<std::size_t> chosen;
    if (const auto source = string_member(m, Member::Source, "source")) {
      for (std::size_t i = 0; i < 3; ++i) {
        if (*source == SOURCES[i].second) chosen = i;
      }
      if (!chosen) {
        const Enter at(*this, "source");
        reject(*m.get(Member::Source), "is not block, entity or storage");
      }
    }
    if (failed_) return;
    for (std::size_t i = 0; i < 3 && !chosen; ++i) {
      if (m.get(SOURCES[i].first)) chosen = i;
    }
    if (!chosen) return reject(v, "names no block, entity or storage to read nbt from");
    c.source = static_cast<S>(*chosen);
    if (const auto target = string_member(m, SOURCES[*chosen].first, SOURCES[*chosen].second)) {
      c.target.assign(*target);
    }
    if (failed_) return;
    c.separator = component_member(m, Member::Separator, "separator");
  }

  void read_object(ObjectContent& c, const Value& v, const ComponentMembers& m) {
    const auto kind = string_member(m, Member::Object, "object");
    if (failed_) return;
    const bool player = kind ? *kind == "player" : !m.get(Member::Sprite) && m.get(Member::Player);
    if (unknown_object_kind(m)) {
      const Enter at(*this, "object");
      return reject(*m.get(Member::Object), "is not atlas or player");
    }
    if (!player) {
      c.kind = ObjectContent::Kind::Atlas;
      if (const auto atlas = string_member(m, Member::Atlas, "atlas")) c.atlas.emplace(*atlas);
      if (const auto sprite = string_member(m, Member::Sprite, "sprite")) {
        c.sprite.assign(*sprite);
      } else if (!failed_) {
        reject(v, "needs a sprite");
      }
    } else {
      c.kind = ObjectContent::Kind::Player;
      c.hat = bool_member(m, Member::Hat, "hat");
      if (const auto p = m.get(Member::Player)) {
        const Enter at(*this, "player");
        read_player(c, *p);
      } else {
        reject(v, "needs a player");
      }
    }
    if (failed_) return;
    if (const auto fallback = m.get(Member::Fallback)) {
      const Enter at(*this, "fallback");
      c.fallback = pointer(*fallback);
    }
  }

  void read_player(ObjectContent& c, const Value& p) {
    if (p.is_string()) {
      c.player_name.emplace(p.string());
      return;
    }
    if (!p.is_object()) return reject(p, "is not a player (a name or an object)");
    if (const auto name = string_field(p, "name")) c.player_name.emplace(*name);
    if (const auto id = p.find("id")) {
      const Enter at(*this, "id");
      if (auto uuid = read_uuid(*id)) c.player_id = std::move(*uuid);
    }
    if (const auto texture = string_field(p, "texture")) c.player_texture.emplace(*texture);
    if (!failed_ && !c.player_name && !c.player_id && !c.player_texture) {
      reject(p, "needs a name, an id or a texture");
    }
  }

  // A UUID as a string (any hyphenation the game reads, or 32 digits) or four ints, as
  // "xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx"; a string that is none is kept as written.
  std::optional<std::string> read_uuid(const Value& v) {
    if (v.is_string()) {
      if (auto normal = normal_uuid(v.string())) return normal;
      reject(v, "is not a UUID");
      return std::string(v.string());
    }
    if (v.is_array() && v.size() == 4) {
      std::array<std::uint32_t, 4> words{};
      std::size_t i = 0;
      for (const Value w : v.elements()) {
        const auto n = int32_of(w);
        if (!n) break;
        words[i++] = static_cast<std::uint32_t>(*n);
      }
      if (i == 4) return uuid_text(words);
    }
    reject(v, "is not a UUID");
    return std::nullopt;
  }

  void style(ComponentStyle& s, const Value& v, const ComponentMembers& m) {
    s.flags_given = m.flags_given;
    s.flags_on = m.flags_on;
    if (const auto color = m.get(Member::Color)) {
      std::optional<TextColor> parsed;
      if (color->is_string()) parsed = TextColor::parse(color->string());
      if (parsed) {
        s.color = parsed;
      } else {
        const Enter at(*this, "color");
        reject(*color, "is not a colour");
      }
    }
    if (!m.has_extras() || failed_) return;
    if (const auto font = string_member(m, Member::Font, "font")) s.font.emplace(*font);
    if (const auto shadow = m.get(Member::ShadowColor)) {
      if (const auto rgba = json::read_shadow(*shadow)) {
        s.shadow_color = rgba;
      } else {
        const Enter at(*this, "shadow_color");
        reject(*shadow, "is not a shadow colour (an ARGB integer or four numbers)");
      }
    }
    if (const auto insertion = string_member(m, Member::Insertion, "insertion")) {
      s.insertion.emplace(*insertion);
    }
    if (failed_) return;
    if (const auto click = m.get(Member::ClickEvent)) {
      const Enter at(*this, strict_ ? key_of(v, *click) : std::string_view());
      if (click->is_object()) {
        lend(s.click_source, json::compact(*click));
        if (!read_click(*click, lend(s.click_event))) s.click_event.reset();
      } else {
        reject(*click, "is not a click event (an object)");
      }
    }
    if (failed_) return;
    if (const auto hover = m.get(Member::HoverEvent)) {
      const Enter at(*this, strict_ ? key_of(v, *hover) : std::string_view());
      if (hover->is_object()) {
        lend(s.hover_source, json::compact(*hover));
        if (!read_hover(*hover, lend(s.hover_event))) s.hover_event.reset();
      } else {
        reject(*hover, "is not a hover event (an object)");
      }
    }
  }

  // A box of a node's style filled in the reading's arena, which the node keeps alive: no
  // allocation of its own. The value is made there and filled in place.
  template <typename T, typename... Args>
  T& lend(Boxed<T>& box, Args&&... args) {
    return box.emplace_at(arena_->allocate(sizeof(T), alignof(T)), std::forward<Args>(args)...);
  }

  // Fills `out` (a default event) from the event object; false when it is no typed event.
  bool read_click(const Value& e, ClickEvent& out) {
    using A = ClickEvent::Action;
    const auto name = string_field(e, "action");
    if (!name) {
      if (!failed_) reject(e, "needs an action");
      return false;
    }
    const auto action = click_action(*name);
    if (!action) {
      const Enter at(*this, "action");
      reject(*e.find("action"), "is not a click action");
      return false;
    }
    out.action = *action;
    // The field of 1.21.5 on, else the "value" of the versions before.
    std::string_view field = "value";
    switch (*action) {
      case A::OpenUrl: field = "url"; break;
      case A::OpenFile: field = "path"; break;
      case A::RunCommand:
      case A::SuggestCommand: field = "command"; break;
      case A::ChangePage: field = "page"; break;
      case A::CopyToClipboard: break;
      case A::ShowDialog: field = "dialog"; break;
      case A::Custom: field = "id"; break;
    }
    auto value = e.find(field);
    std::string_view used = field;
    if (!value && field != "value" && *action != A::ShowDialog && *action != A::Custom) {
      value = e.find("value");
      used = "value";
    }
    if (!value) {
      reject(e, "needs a " + std::string(field));
      return false;
    }
    const Enter at(*this, used);
    if (*action == A::ChangePage) {
      // An int from 1.21.5 on, a string of digits before; either spelling in either member.
      std::optional<std::int32_t> page;
      if (const auto n = int32_of(*value)) {
        page = n;
      } else if (value->is_string()) {
        const std::string_view digits = value->string();
        std::int32_t parsed = 0;
        const auto [end, ec] =
            std::from_chars(digits.data(), digits.data() + digits.size(), parsed);
        if (ec == std::errc() && end == digits.data() + digits.size()) page = parsed;
      }
      if (!page) {
        reject(*value, "is not a page number");
        return false;
      }
      out.value = std::to_string(*page);
    } else if (*action == A::ShowDialog && value->is_object()) {
      out.value = json::compact(*value);  // an inline dialog
    } else if (*action == A::ShowDialog && value->is_string() && value->string().starts_with('{')) {
      // No dialog id starts so, and the value would read as an inline dialog.
      reject(*value, "is not a dialog id");
      return false;
    } else if (value->is_string()) {
      out.value = std::string(value->string());
    } else {
      reject(*value, "is not a string");
      return false;
    }
    if (*action == A::Custom) {
      if (const auto payload = e.find("payload")) out.payload = json::compact(*payload);
    }
    return true;
  }

  bool read_hover(const Value& e, HoverEvent& out) {
    using A = HoverEvent::Action;
    const auto name = string_field(e, "action");
    if (!name) {
      if (!failed_) reject(e, "needs an action");
      return false;
    }
    const auto action = hover_action(*name);
    if (!action) {
      const Enter at(*this, "action");
      reject(*e.find("action"), "is not a hover action");
      return false;
    }
    out.action = *action;
    const auto contents = e.find("contents");
    switch (*action) {
      case A::ShowText: {
        // "contents" (1.16 to 1.21.4), else "value" (before 1.16, and from 1.21.5 on).
        const auto text = contents ? contents : e.find("value");
        if (!text) {
          reject(e, "needs a text");
          return false;
        }
        const Enter at(*this, contents ? "contents" : "value");
        out.text = pointer(*text);
        break;
      }
      case A::ShowItem:
        if (contents) {
          const Enter at(*this, "contents");
          if (contents->is_string()) {
            out.id = std::string(contents->string());
          } else if (contents->is_object()) {
            if (!item_fields(out, *contents)) return false;
          } else {
            reject(*contents, "is not an item");
            return false;
          }
        } else if (e.find("id")) {
          if (!item_fields(out, e)) return false;
        } else if (const auto value = e.find("value")) {
          const Enter at(*this, "value");
          if (!legacy_item(out, *value)) return false;
        } else {
          reject(e, "needs an item");
          return false;
        }
        break;
      case A::ShowEntity:
        if (contents) {
          const Enter at(*this, "contents");
          if (!contents->is_object()) {
            reject(*contents, "is not an entity");
            return false;
          }
          // 1.16 to 1.21.4: "type" is the entity type, "id" its UUID.
          if (!entity_fields(out, *contents, "type", "id")) return false;
        } else if (e.find("uuid")) {
          if (!entity_fields(out, e, "id", "uuid")) return false;
        } else if (const auto value = e.find("value")) {
          const Enter at(*this, "value");
          if (!legacy_entity(out, *value)) return false;
        } else {
          reject(e, "needs an entity");
          return false;
        }
        break;
    }
    if (failed_) return false;
    return true;
  }

  bool item_fields(HoverEvent& out, const Value& item) {
    if (const auto id = string_field(item, "id")) {
      out.id = std::string(*id);
    } else {
      if (!failed_) reject(item, "needs an id");
      return false;
    }
    if (const auto count = item.find("count")) {
      const Enter at(*this, "count");
      if (const auto n = int32_of(*count)) {
        out.count = *n;
      } else {
        reject(*count, "is not a count");
      }
    }
    if (const auto components = item.find("components")) {
      const Enter at(*this, "components");
      if (components->is_object()) {
        out.components = json::compact(*components);
      } else {
        reject(*components, "is not an object of item components");
      }
    }
    if (const auto tag = string_field(item, "tag")) out.tag.emplace(*tag);
    return !failed_;
  }

  bool entity_fields(HoverEvent& out, const Value& entity, std::string_view type_key,
                     std::string_view uuid_key) {
    if (const auto type = string_field(entity, type_key)) {
      out.id = std::string(*type);
    } else {
      if (!failed_) reject(entity, "needs a " + std::string(type_key));
      return false;
    }
    if (const auto uuid = entity.find(uuid_key)) {
      const Enter at(*this, uuid_key);
      auto text = read_uuid(*uuid);
      if (!text) return false;
      out.uuid = std::move(*text);
    } else {
      reject(entity, "needs a " + std::string(uuid_key));
      return false;
    }
    if (const auto name = entity.find("name")) {
      const Enter at(*this, "name");
      out.text = pointer(*name);
    }
    return !failed_;
  }

  // Before 1.16 an item or entity is SNBT text, as a string or a text component's text.
  std::optional<std::string_view> legacy_snbt(const Value& value) {
    if (value.is_string()) return value.string();
    if (value.is_object()) {
      if (const auto text = value.find("text"); text && text->is_string()) return text->string();
    }
    reject(value, "is not SNBT text");
    return std::nullopt;
  }

  bool legacy_item(HoverEvent& out, const Value& value) {
    const auto text = legacy_snbt(value);
    if (!text) return false;
    const auto fields = snbt::top_level(*text);
    const snbt::Field* id = fields ? snbt::find(*fields, "id") : nullptr;
    if (id == nullptr) {
      reject(value, "is not an item as SNBT");
      return false;
    }
    out.id = id->value;
    if (const snbt::Field* count = snbt::find(*fields, "Count")) {
      if (const auto n = snbt::integer(*count)) out.count = *n;
    }
    if (const snbt::Field* tag = snbt::find(*fields, "tag")) out.tag = tag->value;
    return true;
  }

  bool legacy_entity(HoverEvent& out, const Value& value) {
    const auto text = legacy_snbt(value);
    if (!text) return false;
    const auto fields = snbt::top_level(*text);
    const snbt::Field* type = fields ? snbt::find(*fields, "type") : nullptr;
    const snbt::Field* id = fields ? snbt::find(*fields, "id") : nullptr;
    if (type == nullptr || id == nullptr) {
      reject(value, "is not an entity as SNBT");
      return false;
    }
    out.id = type->value;
    out.uuid = normal_uuid(id->value).value_or(id->value);
    if (const snbt::Field* name = snbt::find(*fields, "name")) {
      // The name is JSON text inside the SNBT text: a document of its own.
      out.text = nested_document(name->value);
      if (!out.text) {
        auto plain = std::make_shared<Node>();
        plain->content.emplace<TextContent>().text = name->value;
        out.text = std::move(plain);
      }
    }
    return true;
  }

  // A component read from JSON text inside a value; null when the text is no JSON or the
  // documents nest too deeply. Strictness carries over, the path does not.
  ComponentPtr nested_document(std::string_view text) {
    if (documents_ + 1 > snbt::MAX_NAME_DOCUMENTS) return nullptr;
    const Result<json::Document> doc = json::read(text);
    if (!doc.ok()) return nullptr;
    TreeReader inner(ReadOptions{strict_}, nullptr, 0, documents_ + 1, arena_);
    ComponentPtr node = inner.pointer(doc.value().root());
    if (inner.failed()) return nullptr;
    return node;
  }

  bool strict_;
  bool failed_ = false;
  ReadProblem* problem_;
  int documents_;
  component_detail::NodeArena* arena_;  // one reference, the owner's
  bool owner_ = false;
  std::vector<Step> path_;
};

// The root is made in the reading's arena like every other node: callers that keep the tree
// behind a pointer (the binding's objects) take it as it is, the others move its members out.
Result<ComponentPtr> read_value(const json::Value& value, ReadOptions options,
                                ReadProblem* problem) {
  // About one component for every three JSON values (a member's key, its value, the object).
  constexpr std::size_t NODE_BYTES = sizeof(Node) + 4 * sizeof(void*);  // with its control block
  TreeReader reader(options, problem, value.document().node_count() / 3 * NODE_BYTES);
  ComponentPtr root = reader.pointer(value);
  if (reader.failed()) return ErrorCode::BadComponent;
  return root;
}

// A root of the reading's own, which nothing else holds: its members move out.
Component take_root(ComponentPtr&& root) {
  return std::move(const_cast<Component&>(*root));  // NOLINT: made non-const by the reader
}

}  // namespace

component_detail::ScratchDocument& component_detail::thread_scratch() noexcept {
  thread_local ScratchDocument scratch;
  return scratch;
}

Result<ComponentPtr> shared_component_from_value(const json::Value& value, ReadOptions options,
                                                 ReadProblem* problem) {
  return read_value(value, options, problem);
}

Result<ComponentPtr> shared_component_from_json(std::string_view json, ReadOptions options,
                                                ReadProblem* problem) {
  return with_document(json, [&](const json::Value& root) {
    return shared_component_from_value(root, options, problem);
  });
}

Result<Component> component_from_value(const json::Value& value, ReadOptions options,
                                       ReadProblem* problem) {
  Result<ComponentPtr> root = shared_component_from_value(value, options, problem);
  if (!root.ok()) return root.error();
  return take_root(std::move(root).value());
}

Result<Component> component_from_json(std::string_view json, ReadOptions options,
                                      ReadProblem* problem) {
  Result<ComponentPtr> root = shared_component_from_json(json, options, problem);
  if (!root.ok()) return root.error();
  return take_root(std::move(root).value());
}

}  // namespace lorekin
