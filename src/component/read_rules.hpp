#pragma once
// What the two readers of component JSON share: the tree reader (json_read.cpp, from_json and
// from_object) and read_component's walk (read_component.cpp), which shows the JSON without a
// tree. Each rule that decides what a value is as a component is here once.

#include <optional>
#include <string_view>
#include <utility>

#include "component/component.hpp"
#include "json/component_parts.hpp"
#include "json/reader.hpp"

namespace lorekin::component_detail {

using json::ComponentMembers;
using json::Kind;
using json::Member;
using json::Value;

// A primitive's text as a text component holds it: a string as it is, a number as written, a
// boolean as true or false.
[[gnu::always_inline]] inline std::optional<std::string_view> primitive_text(
    const Value& v) noexcept {
  switch (v.kind()) {
    case Kind::String: return v.string();
    case Kind::Number: return v.number_text();
    case Kind::Bool: return v.boolean() ? std::string_view("true") : std::string_view("false");
    default: return std::nullopt;
  }
}

// Where an object's content comes from: the first present member, in this order, whose value
// has the content's shape (Member::Object standing for the object contents, which "type":
// "object" or any of object, sprite and player gives). `wrong(member, value)` hears of each
// present member of the wrong shape passed over on the way, and returns false to stop there
// (a strict reading), which gives nullopt, as an object with no content does. Both readers,
// the tree's and read_component's, decide by this.
template <typename Wrong>
[[gnu::always_inline]] inline std::optional<Member> content_from(const ComponentMembers& m,
                                                                 Wrong&& wrong) {
  for (const Member text : {Member::Text, Member::EmptyKey}) {
    if (const auto t = m.get(text)) {
      if (primitive_text(*t)) return text;
      if (!wrong(text, *t)) return std::nullopt;
    }
  }
  constexpr std::pair<Member, Kind> SHAPED[] = {
      {Member::Translate, Kind::String}, {Member::Score, Kind::Object},
      {Member::Selector, Kind::String},  {Member::Keybind, Kind::String},
      {Member::Nbt, Kind::String},       {Member::Type, Kind::String}};
  for (const auto& [member, kind] : SHAPED) {
    const auto v = m.get(member);
    if (!v) continue;
    if (v->kind() != kind) {
      if (!wrong(member, *v)) return std::nullopt;
    } else if (member != Member::Type) {
      return member;
    }
  }
  if (m.string(Member::Type) == "object" || m.get(Member::Object) || m.get(Member::Sprite) ||
      m.get(Member::Player)) {
    return Member::Object;
  }
  return std::nullopt;  // an empty text
}

// Whether object contents name a kind of object there is none of; such an object shows
// nothing, not even its fallback.
inline bool unknown_object_kind(const ComponentMembers& m) noexcept {
  const auto kind = m.string(Member::Object);
  return kind && *kind != "player" && *kind != "atlas";
}

// A score's value as older servers sent it along, when it is a primitive.
inline std::optional<std::string_view> score_value(const Value& score) noexcept {
  const auto value = score.find("value");
  return value ? primitive_text(*value) : std::nullopt;
}

// The thread's own value tree, kept between readings so that a reading allocates no node table;
// `busy` while a reading uses it.
struct ScratchDocument {
  json::Document doc;
  bool busy = false;
};
ScratchDocument& thread_scratch() noexcept;

// Reads JSON text into the thread's value tree and hands `f` the root; an error is the
// reader's. A reading inside another on the same thread (a name lookup that reads components)
// takes a tree of its own; a tree grown past a large input gives its memory back.
template <typename F>
auto with_document(std::string_view json, F&& f) -> decltype(f(std::declval<json::Value>())) {
  ScratchDocument& scratch = thread_scratch();
  if (scratch.busy) {
    const Result<json::Document> doc = json::read(json);
    if (!doc.ok()) return doc.error();
    return f(doc.value().root());
  }
  scratch.busy = true;
  struct Done {
    ScratchDocument& s;
    ~Done() {
      s.busy = false;
      if (s.doc.capacity_bytes() > (std::size_t{1} << 20)) s.doc = json::Document();
    }
  } done{scratch};
  if (const auto error = json::read_into(json, scratch.doc)) return *error;
  return f(scratch.doc.root());
}

}  // namespace lorekin::component_detail
