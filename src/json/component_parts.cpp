// Collecting a component object's members: the one key lookup both readers use.

#include "json/component_parts.hpp"

namespace lorekin::json {
namespace {

// Keys are told apart by their length first, so most members cost one or two comparisons.
std::optional<Member> member_named(std::string_view key) noexcept {
  using M = Member;
  switch (key.size()) {
    case 0: return M::EmptyKey;
    case 3:
      if (key == "nbt") return M::Nbt;
      break;
    case 4:
      if (key == "text") return M::Text;
      if (key == "with") return M::With;
      if (key == "font") return M::Font;
      break;
    case 5:
      if (key == "color") return M::Color;
      if (key == "extra") return M::Extra;
      if (key == "score") return M::Score;
      break;
    case 7:
      if (key == "keybind") return M::Keybind;
      break;
    case 8:
      if (key == "fallback") return M::Fallback;
      if (key == "selector") return M::Selector;
      break;
    case 9:
      if (key == "translate") return M::Translate;
      if (key == "insertion") return M::Insertion;
      break;
    case 10:
      if (key == "clickEvent") return M::ClickEvent;
      if (key == "hoverEvent") return M::HoverEvent;
      break;
    case 11:
      if (key == "click_event") return M::ClickEvent;
      if (key == "hover_event") return M::HoverEvent;
      break;
    case 12:
      if (key == "shadow_color") return M::ShadowColor;
      break;
    default: break;
  }
  return std::nullopt;
}

constexpr bool is_extra(Member m) noexcept {
  return m == Member::Font || m == Member::ShadowColor || m == Member::Insertion ||
         m == Member::ClickEvent || m == Member::HoverEvent;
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

}  // namespace

ComponentMembers collect_members(const Value& object) noexcept {
  ComponentMembers m;
  m.doc = &object.document();
  for (const auto& [key, value] : object.members()) {
    if (const auto member = member_named(key)) {
      m.at[static_cast<std::size_t>(*member)] = value.index();
      m.has_extras |= is_extra(*member);
    } else if (const auto flag = flag_named(key)) {
      // Only a boolean has an effect, but any kind replaces an earlier occurrence.
      m.flags_given.set(*flag, value.is_bool());
      m.flags_on.set(*flag, value.is_bool() && value.boolean());
    }
  }
  return m;
}

}  // namespace lorekin::json
