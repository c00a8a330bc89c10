// Component trees: any bytes either read into a tree or give the JSON reader's own error, and
// read_component shows what the tree resolves to; a strict reading succeeds only where it reads
// what the lenient one does; what the latest version writes reads back to the same tree (the legacy
// item tag aside, which that version cannot hold) with the same hash, and writing it again gives
// the same text; what an older version writes reads back, and writes again, as it was.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "component/component.hpp"

namespace {

using namespace lorekin;

void check(bool ok) {
  if (!ok) std::abort();
}

bool holds_tag(const Component& c);

bool holds_tag(const ComponentPtr& c) {
  return c && holds_tag(*c);
}

// Whether the tree holds a legacy item tag anywhere, which from 1.20.5 on is not written.
bool holds_tag(const Component& c) {
  if (const auto& h = c.style.hover_event; h && (h->tag || holds_tag(h->text))) return true;
  if (const auto* t = std::get_if<TranslatableContent>(&c.content)) {
    for (const Argument& a : t->args) {
      if (const auto* p = std::get_if<ComponentPtr>(&a); p && holds_tag(*p)) return true;
    }
  }
  if (const auto* s = std::get_if<SelectorContent>(&c.content); s && holds_tag(s->separator)) {
    return true;
  }
  if (const auto* n = std::get_if<NbtContent>(&c.content); n && holds_tag(n->separator)) {
    return true;
  }
  if (const auto* o = std::get_if<ObjectContent>(&c.content); o && holds_tag(o->fallback)) {
    return true;
  }
  for (const ComponentPtr& child : c.children) {
    if (holds_tag(child)) return true;
  }
  return false;
}

// Writing for `version` and reading back gives a tree that writes the same text again.
void check_stable(const Component& tree, GameVersion version) {
  const std::string once = to_json(tree, version);
  const auto back = component_from_json(once);
  // Older versions' forms nest deeper (hover contents, fallbacks under their style), so their
  // text may exceed the reader's depth; the latest's never nests deeper than what was read.
  if (!back.ok()) {
    check(version < versions::LATEST && back.error().code == ErrorCode::RecursionLimitExceeded);
    return;
  }
  check(to_json(back.value(), version) == once);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const auto tree = component_from_json(input);
  ReadProblem problem;
  const auto strict = component_from_json(input, ReadOptions{true}, &problem);
  if (!tree.ok()) {
    check(tree.error().code != ErrorCode::BadComponent);
    check(!strict.ok() && strict.error() == tree.error());
    return 0;
  }
  if (strict.ok()) {
    check(strict.value() == tree.value());
  } else {
    check(strict.error().code == ErrorCode::BadComponent);
    check(problem.path.starts_with('$') && !problem.what.empty());
  }

  const Component& t = tree.value();
  // read_component walks the JSON without a tree: it shows what the tree shows, with or without
  // names (patterns of every kind, fillable or not, for a few keys).
  const auto read = read_component(input);
  check(read.ok() && read.value() == resolve(t));
  const ComponentNames names{[](std::string_view key) -> std::optional<std::string_view> {
                               if (key == "a") return "%s and %2$s%%";
                               if (key == "b") return "%1$s%1$s\u00a7c%s";
                               if (key == "c") return "%d %s";
                               return std::nullopt;
                             },
                             [](std::string_view key) -> std::optional<std::string_view> {
                               if (key == "k") return "K";
                               return std::nullopt;
                             }};
  const auto named = read_component(input, names);
  check(named.ok() && named.value() == resolve(t, names));
  const std::string latest = to_json(t);
  const auto back = component_from_json(latest);
  check(back.ok());
  if (!holds_tag(t)) {
    check(back.value() == t);
    check(hash_value(back.value()) == hash_value(t));
  }
  check(to_json(back.value()) == latest);
  for (const GameVersion v : {GameVersion{1, 8, 0}, GameVersion{1, 16, 5}, GameVersion{1, 20, 4},
                              GameVersion{1, 21, 4}, GameVersion{1, 21, 8}}) {
    check_stable(t, v);
  }
  return 0;
}
