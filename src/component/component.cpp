// The component tree's small functions: versions, action names, equality and hashing.

#include "component/component.hpp"

#include <charconv>
#include <functional>
#include <type_traits>

namespace lorekin {

// --- game versions -----------------------------------------------------------------------------

std::optional<GameVersion> GameVersion::parse(std::string_view text) noexcept {
  std::uint32_t parts[3] = {};
  std::size_t count = 0;
  const char* at = text.data();
  const char* const end = text.data() + text.size();
  for (;;) {
    if (count == 3 || at == end || *at < '0' || *at > '9') return std::nullopt;
    const auto [next, ec] = std::from_chars(at, end, parts[count]);
    if (ec != std::errc()) return std::nullopt;
    ++count;
    at = next;
    if (at == end) break;
    if (*at != '.') return std::nullopt;
    ++at;
  }
  if (count < 2) return std::nullopt;
  return GameVersion{parts[0], parts[1], parts[2]};
}

std::string GameVersion::to_string() const {
  std::string out = std::to_string(major) + '.' + std::to_string(minor);
  if (patch != 0) out += '.' + std::to_string(patch);
  return out;
}

// --- action names ------------------------------------------------------------------------------

namespace {

constexpr std::string_view CLICK_NAMES[] = {
    "open_url",    "open_file",         "run_command", "suggest_command",
    "change_page", "copy_to_clipboard", "show_dialog", "custom",
};
constexpr std::string_view HOVER_NAMES[] = {"show_text", "show_item", "show_entity"};
constexpr std::string_view KIND_NAMES[] = {"text",     "translatable", "keybind", "score",
                                           "selector", "nbt",          "object"};
static_assert(std::size(CLICK_NAMES) == static_cast<std::size_t>(ClickEvent::Action::Custom) + 1);
static_assert(std::size(KIND_NAMES) == std::variant_size_v<Content>);

}  // namespace

std::string_view action_name(ClickEvent::Action action) noexcept {
  return CLICK_NAMES[static_cast<std::size_t>(action)];
}

std::optional<ClickEvent::Action> click_action(std::string_view name) noexcept {
  for (std::size_t i = 0; i < std::size(CLICK_NAMES); ++i) {
    if (CLICK_NAMES[i] == name) return static_cast<ClickEvent::Action>(i);
  }
  return std::nullopt;
}

std::string_view action_name(HoverEvent::Action action) noexcept {
  return HOVER_NAMES[static_cast<std::size_t>(action)];
}

std::optional<HoverEvent::Action> hover_action(std::string_view name) noexcept {
  for (std::size_t i = 0; i < std::size(HOVER_NAMES); ++i) {
    if (HOVER_NAMES[i] == name) return static_cast<HoverEvent::Action>(i);
  }
  return std::nullopt;
}

std::string_view kind_name(Component::Kind kind) noexcept {
  return KIND_NAMES[static_cast<std::size_t>(kind)];
}

// --- UUIDs -------------------------------------------------------------------------------------

std::string uuid_text(const std::array<std::uint32_t, 4>& words) {
  std::string out(36, '-');
  // Each word's eight digits, skipping the hyphens at 8, 13, 18 and 23.
  constexpr std::size_t WORD_AT[4][2] = {{0, 4}, {9, 14}, {19, 24}, {28, 32}};
  for (std::size_t i = 0; i < 4; ++i) {
    for (std::size_t half = 0; half < 2; ++half) {
      const std::uint32_t bits = words[i] >> (half == 0 ? 16u : 0u);
      char* const at = out.data() + WORD_AT[i][half];
      for (std::size_t k = 0; k < 4; ++k) at[k] = hex_digit(bits >> (12 - 4 * k));
    }
  }
  return out;
}

std::optional<std::string> normal_uuid(std::string_view s) {
  std::uint64_t groups[5] = {};
  constexpr std::size_t WIDTHS[5] = {8, 4, 4, 4, 12};
  if (s.size() == 32) {
    std::size_t at = 0;
    for (std::size_t g = 0; g < 5; ++g) {
      for (std::size_t k = 0; k < WIDTHS[g]; ++k) {
        const int d = hex_digit_value(static_cast<unsigned char>(s[at++]));
        if (d < 0) return std::nullopt;
        groups[g] = groups[g] << 4 | static_cast<std::uint64_t>(d);
      }
    }
  } else {
    std::size_t g = 0, digits = 0;
    for (const char ch : s) {
      if (ch == '-') {
        if (digits == 0 || ++g == 5) return std::nullopt;
        digits = 0;
        continue;
      }
      const int d = hex_digit_value(static_cast<unsigned char>(ch));
      if (d < 0 || ++digits > WIDTHS[g]) return std::nullopt;
      groups[g] = groups[g] << 4 | static_cast<std::uint64_t>(d);
    }
    if (g != 4 || digits == 0) return std::nullopt;
  }
  return uuid_text({
      static_cast<std::uint32_t>(groups[0]),
      static_cast<std::uint32_t>(groups[1] << 16 | groups[2]),
      static_cast<std::uint32_t>(groups[3] << 16 | groups[4] >> 32),
      static_cast<std::uint32_t>(groups[4]),
  });
}

// --- size --------------------------------------------------------------------------------------

namespace {

std::size_t size_of(const std::optional<std::string>& s) noexcept {
  return s ? s->size() : 0;
}

// Counts down `budget` by what `c` writes out; false once it is spent. Recursion is bounded by
// the tree's depth, as every walk's is.
bool spend(const Component& c, std::size_t& budget) noexcept {
  const auto take = [&](std::size_t n) {
    if (n >= budget) return false;
    budget -= n;
    return true;
  };
  const auto down = [&](const ComponentPtr& p) { return !p || spend(*p, budget); };
  const ComponentStyle& s = c.style;
  std::size_t own = 1 + size_of(s.font) + size_of(s.insertion);
  if (s.click_event) own += s.click_event->value.size() + size_of(s.click_event->payload);
  if (const auto& e = s.hover_event) {
    own += e->id.size() + e->uuid.size() + size_of(e->components) + size_of(e->tag);
    if (!take(own) || !down(e->text)) return false;
    own = 0;
  }
  const bool ok = std::visit(
      [&](const auto& k) {
        using T = std::decay_t<decltype(k)>;
        if constexpr (std::is_same_v<T, TextContent>) {
          return take(own + k.text.size());
        } else if constexpr (std::is_same_v<T, TranslatableContent>) {
          if (!take(own + k.key.size() + size_of(k.fallback))) return false;
          for (const Argument& a : k.args) {
            const auto* p = std::get_if<ComponentPtr>(&a);
            if (p ? !down(*p) : !take(8)) return false;
          }
          return true;
        } else if constexpr (std::is_same_v<T, KeybindContent>) {
          return take(own + k.key.size());
        } else if constexpr (std::is_same_v<T, ScoreContent>) {
          return take(own + k.name.size() + k.objective.size() + size_of(k.value));
        } else if constexpr (std::is_same_v<T, SelectorContent>) {
          return take(own + k.pattern.size()) && down(k.separator);
        } else if constexpr (std::is_same_v<T, NbtContent>) {
          return take(own + k.path.size() + k.target.size()) && down(k.separator);
        } else {
          static_assert(std::is_same_v<T, ObjectContent>);
          return take(own + k.sprite.size() + size_of(k.atlas) + size_of(k.player_name) +
                      size_of(k.player_id) + size_of(k.player_texture)) &&
                 down(k.fallback);
        }
      },
      c.content);
  if (!ok) return false;
  for (const ComponentPtr& child : c.children) {
    if (!down(child)) return false;
  }
  return true;
}

}  // namespace

bool within_expanded_size(const Component& c, std::size_t limit) noexcept {
  std::size_t budget = limit + 1;
  return spend(c, budget);
}

// --- equality ----------------------------------------------------------------------------------

namespace {

// One comparison of two trees. Shared subtrees compare by pointer first (a tree and its edited
// copy share most nodes), and pairs of distinct nodes found equal are remembered in a small
// direct-mapped table, so that two trees each sharing a subtree at every level (built alike but
// apart) compare in steps of their distinct nodes rather than of everything they write out. A
// pair the table has lost is compared again: slower, never wrong.
class Equal {
 public:
  bool ptrs(const ComponentPtr& a, const ComponentPtr& b) noexcept {
    if (a == b) return true;
    return a && b && nodes(*a, *b);
  }

  bool nodes(const Component& a, const Component& b) noexcept {
    if (&a == &b) return true;
    Pair& slot = pairs_[slot_of(&a, &b)];
    if (slot.a == &a && slot.b == &b) return true;
    if (!content(a.content, b.content) || !style(a.style, b.style) ||
        a.children.size() != b.children.size()) {
      return false;
    }
    for (std::size_t i = 0; i < a.children.size(); ++i) {
      if (!ptrs(a.children[i], b.children[i])) return false;
    }
    pairs_[slot_of(&a, &b)] = Pair{&a, &b};
    return true;
  }

  bool hover(const HoverEvent& a, const HoverEvent& b) noexcept {
    return a.action == b.action && a.id == b.id && a.count == b.count &&
           a.components == b.components && a.tag == b.tag && a.uuid == b.uuid &&
           ptrs(a.text, b.text);
  }

  bool style(const ComponentStyle& a, const ComponentStyle& b) noexcept {
    if (!(a.color == b.color && a.shadow_color == b.shadow_color &&
          a.flags_given == b.flags_given && a.flags_on == b.flags_on && a.font == b.font &&
          a.insertion == b.insertion && a.click_event == b.click_event)) {
      return false;
    }
    if (!a.hover_event || !b.hover_event)
      return a.hover_event.has_value() == b.hover_event.has_value();
    return hover(*a.hover_event, *b.hover_event);
  }

  bool content(const Content& a, const Content& b) noexcept {
    if (a.index() != b.index()) return false;
    return std::visit(
        [&](const auto& x) { return kind(x, std::get<std::decay_t<decltype(x)>>(b)); }, a);
  }

  template <typename T>
  bool kind(const T& a, const T& b) noexcept {
    return a == b;  // the kinds with no components inside
  }
  bool kind(const TranslatableContent& a, const TranslatableContent& b) noexcept {
    return translatable(a, b);
  }
  bool kind(const SelectorContent& a, const SelectorContent& b) noexcept {
    return a.pattern == b.pattern && ptrs(a.separator, b.separator);
  }
  bool kind(const NbtContent& a, const NbtContent& b) noexcept {
    return a.path == b.path && a.source == b.source && a.target == b.target &&
           a.interpret == b.interpret && a.plain == b.plain && ptrs(a.separator, b.separator);
  }
  bool kind(const ObjectContent& a, const ObjectContent& b) noexcept {
    return a.kind == b.kind && a.atlas == b.atlas && a.sprite == b.sprite &&
           a.player_name == b.player_name && a.player_id == b.player_id &&
           a.player_texture == b.player_texture && a.hat == b.hat && ptrs(a.fallback, b.fallback);
  }

  bool translatable(const TranslatableContent& a, const TranslatableContent& b) noexcept {
    if (a.key != b.key || a.fallback != b.fallback || a.args.size() != b.args.size()) return false;
    for (std::size_t i = 0; i < a.args.size(); ++i) {
      const Argument& x = a.args[i];
      const Argument& y = b.args[i];
      if (x.index() != y.index()) return false;
      if (const auto* p = std::get_if<ComponentPtr>(&x)) {
        if (!ptrs(*p, std::get<ComponentPtr>(y))) return false;
      } else if (!(x == y)) {  // a double compares as doubles do (NaN differs from itself)
        return false;
      }
    }
    return true;
  }

 private:
  struct Pair {
    const Component* a = nullptr;
    const Component* b = nullptr;
  };
  static constexpr std::size_t SLOTS = 32;
  static std::size_t slot_of(const Component* a, const Component* b) noexcept {
    const auto x = reinterpret_cast<std::uintptr_t>(a) ^ reinterpret_cast<std::uintptr_t>(b) * 31;
    return (x >> 4) % SLOTS;
  }
  Pair pairs_[SLOTS];
};

}  // namespace

bool operator==(const HoverEvent& a, const HoverEvent& b) noexcept {
  return Equal().hover(a, b);
}

bool operator==(const TranslatableContent& a, const TranslatableContent& b) noexcept {
  return Equal().translatable(a, b);
}

bool operator==(const SelectorContent& a, const SelectorContent& b) noexcept {
  return Equal().kind(a, b);
}

bool operator==(const NbtContent& a, const NbtContent& b) noexcept {
  return Equal().kind(a, b);
}

bool operator==(const ObjectContent& a, const ObjectContent& b) noexcept {
  return Equal().kind(a, b);
}

bool operator==(const ComponentStyle& a, const ComponentStyle& b) noexcept {
  return Equal().style(a, b);
}

bool ComponentStyle::empty() const noexcept {
  return !color && !shadow_color && flags_given.bits == 0 && !font && !insertion && !click_event &&
         !hover_event;
}

bool operator==(const Component& a, const Component& b) noexcept {
  return Equal().nodes(a, b);
}

// --- hashing -----------------------------------------------------------------------------------

namespace {

// The hashes of the nodes one hash_value call has met lately, by address, so that a subtree
// shared in many places is hashed once rather than at every place. A slot lost to another node
// is hashed again: slower, never different.
struct HashMemo {
  struct Slot {
    const Component* node = nullptr;
    std::size_t hash = 0;
  };
  static constexpr std::size_t SLOTS = 32;
  Slot slots[SLOTS];
  static std::size_t slot_of(const Component* c) noexcept {
    return (reinterpret_cast<std::uintptr_t>(c) >> 4) % SLOTS;
  }
};

std::size_t hash_node(const Component& c, HashMemo& memo) noexcept;

// boost's combine with the 64-bit golden ratio: order-sensitive and cheap.
class Hasher {
 public:
  explicit Hasher(HashMemo& memo) noexcept : memo_(memo) {}
  void add(std::size_t v) noexcept {
    h_ ^= v + std::size_t{0x9e3779b97f4a7c15ULL} + (h_ << 6) + (h_ >> 2);
  }
  void add(std::string_view s) noexcept { add(std::hash<std::string_view>{}(s)); }
  template <typename T>
  void add(const std::optional<T>& o) noexcept {
    add(o.has_value());
    if (o) add(*o);
  }
  void add(bool b) noexcept { add(std::size_t{b}); }
  void add(const ComponentPtr& c) noexcept {
    if (!c) return add(std::size_t{0x51ed});
    const HashMemo::Slot& slot = memo_.slots[HashMemo::slot_of(c.get())];
    if (slot.node == c.get()) return add(slot.hash);
    const std::size_t h = hash_node(*c, memo_);
    memo_.slots[HashMemo::slot_of(c.get())] = {c.get(), h};
    add(h);
  }
  void add(const Rgba& c) noexcept {
    add(std::size_t{c.r} | std::size_t{c.g} << 8 | std::size_t{c.b} << 16 | std::size_t{c.a} << 24);
  }
  void add(const TextColor& c) noexcept {
    if (c.is_named()) {
      add(static_cast<std::size_t>(c.named().number()));
    } else {
      const Rgb rgb = c.rgb();
      add(std::size_t{1} << 32 | std::size_t{rgb.r} << 16 | std::size_t{rgb.g} << 8 | rgb.b);
    }
  }
  void add(const std::string& s) noexcept { add(std::string_view(s)); }
  std::size_t value() const noexcept { return h_; }

 private:
  HashMemo& memo_;
  std::size_t h_ = 0;
};

void add_content(Hasher& h, const Content& content) noexcept {
  h.add(content.index());
  std::visit(
      [&h](const auto& c) noexcept {
        using T = std::decay_t<decltype(c)>;
        if constexpr (std::is_same_v<T, TextContent>) {
          h.add(c.text);
        } else if constexpr (std::is_same_v<T, TranslatableContent>) {
          h.add(c.key);
          h.add(c.fallback);
          for (const Argument& a : c.args) {
            h.add(a.index());
            std::visit(
                [&h](const auto& v) noexcept {
                  using V = std::decay_t<decltype(v)>;
                  if constexpr (std::is_same_v<V, double>) {
                    // Equal doubles hash alike: 0.0 and -0.0 compare equal.
                    h.add(v == 0.0 ? std::size_t{0} : std::hash<double>{}(v));
                  } else if constexpr (std::is_same_v<V, std::int64_t>) {
                    h.add(static_cast<std::size_t>(v));
                  } else {
                    h.add(v);
                  }
                },
                a);
          }
        } else if constexpr (std::is_same_v<T, KeybindContent>) {
          h.add(c.key);
        } else if constexpr (std::is_same_v<T, ScoreContent>) {
          h.add(c.name);
          h.add(c.objective);
          h.add(c.value);
        } else if constexpr (std::is_same_v<T, SelectorContent>) {
          h.add(c.pattern);
          h.add(c.separator);
        } else if constexpr (std::is_same_v<T, NbtContent>) {
          h.add(c.path);
          h.add(static_cast<std::size_t>(c.source));
          h.add(c.target);
          h.add(c.interpret);
          h.add(c.plain);
          h.add(c.separator);
        } else {
          static_assert(std::is_same_v<T, ObjectContent>);
          h.add(static_cast<std::size_t>(c.kind));
          h.add(c.atlas);
          h.add(c.sprite);
          h.add(c.player_name);
          h.add(c.player_id);
          h.add(c.player_texture);
          h.add(c.hat);
          h.add(c.fallback);
        }
      },
      content);
}

void add_style(Hasher& h, const ComponentStyle& s) noexcept {
  h.add(s.color);
  h.add(s.shadow_color);
  h.add(std::size_t{s.flags_given.bits} << 8 | s.flags_on.bits);
  h.add(s.font);
  h.add(s.insertion);
  h.add(s.click_event.has_value());
  if (s.click_event) {
    h.add(static_cast<std::size_t>(s.click_event->action));
    h.add(s.click_event->value);
    h.add(s.click_event->payload);
  }
  h.add(s.hover_event.has_value());
  if (const auto& e = s.hover_event) {
    h.add(static_cast<std::size_t>(e->action));
    h.add(e->text);
    h.add(e->id);
    h.add(static_cast<std::size_t>(static_cast<std::uint32_t>(e->count)));
    h.add(e->components);
    h.add(e->tag);
    h.add(e->uuid);
  }
}

std::size_t hash_node(const Component& c, HashMemo& memo) noexcept {
  Hasher h(memo);
  add_content(h, c.content);
  if (!c.style.empty()) add_style(h, c.style);
  h.add(c.children.size());
  for (const ComponentPtr& child : c.children) h.add(child);
  return h.value();
}

}  // namespace

std::size_t hash_value(const Component& c) noexcept {
  HashMemo memo;
  return hash_node(c, memo);
}

}  // namespace lorekin
