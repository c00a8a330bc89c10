// Component: the component tree as an immutable Python value. An object holds one shared node;
// reading a tree wraps its root alone, and children, arguments and hover texts are wrapped when
// they are read, sharing the nodes. Methods that change something make a new node over the
// same shared parts.

#include <algorithm>
#include <variant>

#include "component_binding.hpp"
#include "json_values.hpp"
#include "registration.hpp"
#include "stub_docs.hpp"
#include "text_arguments.hpp"

namespace lorekin::py {
namespace {

// Every constructor takes its content, then children and the style keywords, all of them after
// the content's first (or first two) parameters keyword-only.
constexpr Signature TEXT{"Component",
                         "text",
                         {"text", "children", LOREKIN_STYLE_PARAMS},
                         1 + STYLE_COUNT,
                         1 + STYLE_COUNT};
constexpr Signature TRANSLATABLE{"Component",
                                 "translatable",
                                 {"key", "args", "fallback", "children", LOREKIN_STYLE_PARAMS},
                                 3 + STYLE_COUNT,
                                 2 + STYLE_COUNT};
constexpr Signature KEYBIND{"Component",
                            "keybind",
                            {"key", "children", LOREKIN_STYLE_PARAMS},
                            1 + STYLE_COUNT,
                            1 + STYLE_COUNT};
constexpr Signature SCORE{"Component",
                          "score",
                          {"name", "objective", "value", "children", LOREKIN_STYLE_PARAMS},
                          2 + STYLE_COUNT,
                          2 + STYLE_COUNT};
constexpr Signature SELECTOR{"Component",
                             "selector",
                             {"pattern", "separator", "children", LOREKIN_STYLE_PARAMS},
                             2 + STYLE_COUNT,
                             2 + STYLE_COUNT};
constexpr Signature NBT{"Component",
                        "nbt",
                        {"path", "block", "entity", "storage", "interpret", "plain", "separator",
                         "children", LOREKIN_STYLE_PARAMS},
                        7 + STYLE_COUNT,
                        7 + STYLE_COUNT};
constexpr Signature SPRITE{"Component",
                           "sprite",
                           {"sprite", "atlas", "fallback", "children", LOREKIN_STYLE_PARAMS},
                           3 + STYLE_COUNT,
                           3 + STYLE_COUNT};
constexpr Signature PLAYER{
    "Component",
    "player",
    {"name", "id", "texture", "hat", "fallback", "children", LOREKIN_STYLE_PARAMS},
    6 + STYLE_COUNT,
    5 + STYLE_COUNT};
constexpr Signature WITH_STYLE{
    "Component", "with_style", {LOREKIN_STYLE_PARAMS}, STYLE_COUNT, STYLE_COUNT};
constexpr Signature WITH_CHILDREN{"Component", "with_children", {"children"}};
constexpr Signature APPEND{"Component", "append", {"child"}};
constexpr Signature FROM_JSON{"Component", "from_json", {"json", "strict"}, 1, 1};
constexpr Signature FROM_OBJECT{"Component", "from_object", {"value", "strict"}, 1, 1};
constexpr Signature FROM_LEGACY{"Component", "from_legacy", {"text", "code_char", "hex"}, 2, 2};
constexpr Signature TO_JSON{"Component", "to_json", {"version"}, 1, 1};
constexpr Signature TO_OBJECT{"Component", "to_object", {"version"}, 1, 1};
constexpr Signature TO_LEGACY{"Component", "to_legacy", {"code_char", "hex"}, 2, 2};
constexpr Signature PLAIN_TEXT{"Component", "plain_text", {"translations", "keybinds"}, 2, 2};
constexpr Signature RESOLVE{"Component", "resolve", {"translations", "keybinds"}, 2, 2};

// One with_<member> per style keyword, in STYLE_NAMES' order.
constexpr Signature WITH_MEMBER[STYLE_COUNT] = {
    {"Component", "with_color", {"color"}},
    {"Component", "with_shadow_color", {"shadow_color"}},
    {"Component", "with_bold", {"bold"}},
    {"Component", "with_italic", {"italic"}},
    {"Component", "with_underlined", {"underlined"}},
    {"Component", "with_strikethrough", {"strikethrough"}},
    {"Component", "with_obfuscated", {"obfuscated"}},
    {"Component", "with_font", {"font"}},
    {"Component", "with_insertion", {"insertion"}},
    {"Component", "with_click_event", {"click_event"}},
    {"Component", "with_hover_event", {"hover_event"}},
};

const ComponentHandle& handle_of(PyObject* self) noexcept {
  return as<ComponentHandle>(self)->value;
}

PyObject* optional_str(const std::optional<std::string>& text) {
  return text ? str_from_utf8(*text) : Py_NewRef(Py_None);
}
PyObject* optional_bool(std::optional<bool> value) {
  return value ? py_bool(*value) : Py_NewRef(Py_None);
}

bool optional_uuid_arg(PyObject* obj, const char* param, std::optional<std::string>& out) {
  if (obj == nullptr || obj == Py_None) return true;
  return to_uuid(obj, param, out.emplace());
}

bool optional_text_arg(PyObject* obj, const char* param, std::optional<std::string>& out) {
  if (obj == nullptr || obj == Py_None) return true;
  std::string_view text;
  if (!to_utf8(obj, param, text)) return false;
  out = std::string(text);
  return true;
}
bool optional_bool_arg(PyObject* obj, const char* param, std::optional<bool>& out) {
  if (obj == nullptr || obj == Py_None) return true;
  bool b = false;
  if (!to_bool(obj, param, b)) return false;
  out = b;
  return true;
}
bool optional_component_arg(ModuleState* st, PyObject* obj, const char* param, ComponentPtr& out,
                            std::uint32_t& depth) {
  if (obj == nullptr || obj == Py_None) return true;
  return take_component(st, obj, param, out, true, &depth);
}

// The common tail of every constructor: children, the style, the depth check, the object.
PyObject* finish(PyTypeObject* cls, Content&& content, PyObject* const* tail, std::uint32_t depth) {
  ModuleState* st = state_of_type(cls);
  Component c;
  c.content = std::move(content);
  if (tail[0] != nullptr && !take_children(st, tail[0], c.children, depth)) return nullptr;
  if (!apply_style(st, tail + 1, c.style, depth) || !check_depth(depth)) return nullptr;
  return guarded(st, [&] { return wrap_component(st, std::move(c), depth + 1); });
}

PyTypeObject* as_type(PyObject* type) noexcept {
  return reinterpret_cast<PyTypeObject*>(type);
}

// --- constructors (static methods: `type` is the class) --------------------------------------

PyObject* make_text(PyObject* type, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  PyObject* argv[2 + STYLE_COUNT];
  if (!bind(TEXT, args, nargs, kwnames, argv)) return nullptr;
  std::string_view text;
  if (!to_utf8(argv[0], "text", text)) return nullptr;
  return finish(as_type(type), TextContent{std::string(text)}, argv + 1, 0);
}

bool take_arguments(ModuleState* st, PyObject* obj, std::vector<Argument>& out,
                    std::uint32_t& depth) {
  if (PyUnicode_Check(obj)) {
    raise_cannot_convert("args", obj, "Iterable[Component | str | int | float | bool]");
    return false;
  }
  PyObject* seq = PySequence_Fast(obj, "");
  if (seq == nullptr) {
    if (!PyErr_ExceptionMatches(PyExc_TypeError)) return false;
    PyErr_Clear();
    raise_cannot_convert("args", obj, "Iterable[Component | str | int | float | bool]");
    return false;
  }
  const Py_ssize_t n = PySequence_Fast_GET_SIZE(seq);
  bool ok = true;
  for (Py_ssize_t i = 0; i < n && ok; ++i) {
    PyObject* item = PySequence_Fast_GET_ITEM(seq, i);
    if (PyUnicode_Check(item)) {
      std::string_view text;
      ok = to_utf8(item, "args", text);
      if (ok) out.emplace_back(std::string(text));
    } else if (PyBool_Check(item)) {
      out.emplace_back(item == Py_True);
    } else if (PyLong_Check(item)) {
      int overflow = 0;
      const long long v = PyLong_AsLongLongAndOverflow(item, &overflow);
      if (overflow != 0) {
        PyErr_SetString(PyExc_ValueError, "an int argument is within the range of 64 bits");
        ok = false;
      } else {
        ok = !(v == -1 && PyErr_Occurred());
        if (ok) out.emplace_back(static_cast<std::int64_t>(v));
      }
    } else if (PyFloat_Check(item)) {
      out.emplace_back(PyFloat_AS_DOUBLE(item));
    } else {
      ComponentPtr c;
      ok = take_component(st, item, "args", c, false, &depth);
      if (!ok) {
        PyErr_Clear();
        raise_cannot_convert("args", item, "Component | str | int | float | bool");
      } else {
        out.emplace_back(std::move(c));
      }
    }
  }
  Py_DECREF(seq);
  return ok;
}

PyObject* make_translatable(PyObject* type, PyObject* const* args, Py_ssize_t nargs,
                            PyObject* kwnames) {
  PyObject* argv[4 + STYLE_COUNT];
  if (!bind(TRANSLATABLE, args, nargs, kwnames, argv)) return nullptr;
  ModuleState* st = state_of_type(as_type(type));
  TranslatableContent t;
  std::uint32_t depth = 0;
  std::string_view key;
  if (!to_utf8(argv[0], "key", key)) return nullptr;
  t.key = key;
  if (argv[1] != nullptr && !take_arguments(st, argv[1], t.args, depth)) return nullptr;
  if (!optional_text_arg(argv[2], "fallback", t.fallback)) return nullptr;
  return finish(as_type(type), std::move(t), argv + 3, depth);
}

PyObject* make_keybind(PyObject* type, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  PyObject* argv[2 + STYLE_COUNT];
  if (!bind(KEYBIND, args, nargs, kwnames, argv)) return nullptr;
  std::string_view key;
  if (!to_utf8(argv[0], "key", key)) return nullptr;
  return finish(as_type(type), KeybindContent{std::string(key)}, argv + 1, 0);
}

PyObject* make_score(PyObject* type, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  PyObject* argv[4 + STYLE_COUNT];
  if (!bind(SCORE, args, nargs, kwnames, argv)) return nullptr;
  ScoreContent s;
  std::string_view name, objective;
  if (!to_utf8(argv[0], "name", name) || !to_utf8(argv[1], "objective", objective) ||
      !optional_text_arg(argv[2], "value", s.value)) {
    return nullptr;
  }
  s.name = name;
  s.objective = objective;
  return finish(as_type(type), std::move(s), argv + 3, 0);
}

PyObject* make_selector(PyObject* type, PyObject* const* args, Py_ssize_t nargs,
                        PyObject* kwnames) {
  PyObject* argv[3 + STYLE_COUNT];
  if (!bind(SELECTOR, args, nargs, kwnames, argv)) return nullptr;
  SelectorContent s;
  std::uint32_t depth = 0;
  std::string_view pattern;
  if (!to_utf8(argv[0], "pattern", pattern) ||
      !optional_component_arg(state_of_type(as_type(type)), argv[1], "separator", s.separator,
                              depth)) {
    return nullptr;
  }
  s.pattern = pattern;
  return finish(as_type(type), std::move(s), argv + 2, depth);
}

PyObject* make_nbt(PyObject* type, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  PyObject* argv[8 + STYLE_COUNT];
  if (!bind(NBT, args, nargs, kwnames, argv)) return nullptr;
  NbtContent n;
  std::uint32_t depth = 0;
  std::string_view path;
  if (!to_utf8(argv[0], "path", path)) return nullptr;
  n.path = path;
  int sources = 0;
  constexpr NbtContent::Source SOURCES[] = {NbtContent::Source::Block, NbtContent::Source::Entity,
                                            NbtContent::Source::Storage};
  constexpr const char* NAMES[] = {"block", "entity", "storage"};
  for (int i = 0; i < 3; ++i) {
    PyObject* target = argv[1 + i];
    if (target == nullptr || target == Py_None) continue;
    std::string_view text;
    if (!to_utf8(target, NAMES[i], text)) return nullptr;
    n.source = SOURCES[i];
    n.target = text;
    ++sources;
  }
  if (sources != 1) {
    PyErr_SetString(PyExc_ValueError,
                    "an nbt component reads from one of block, entity and storage");
    return nullptr;
  }
  if (!optional_bool_arg(argv[4], "interpret", n.interpret) ||
      !optional_bool_arg(argv[5], "plain", n.plain) ||
      !optional_component_arg(state_of_type(as_type(type)), argv[6], "separator", n.separator,
                              depth)) {
    return nullptr;
  }
  return finish(as_type(type), std::move(n), argv + 7, depth);
}

PyObject* make_sprite(PyObject* type, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  PyObject* argv[4 + STYLE_COUNT];
  if (!bind(SPRITE, args, nargs, kwnames, argv)) return nullptr;
  ObjectContent o;
  o.kind = ObjectContent::Kind::Atlas;
  std::uint32_t depth = 0;
  std::string_view sprite;
  if (!to_utf8(argv[0], "sprite", sprite) || !optional_text_arg(argv[1], "atlas", o.atlas) ||
      !optional_component_arg(state_of_type(as_type(type)), argv[2], "fallback", o.fallback,
                              depth)) {
    return nullptr;
  }
  o.sprite = sprite;
  return finish(as_type(type), std::move(o), argv + 3, depth);
}

PyObject* make_player(PyObject* type, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  PyObject* argv[6 + STYLE_COUNT];
  if (!bind(PLAYER, args, nargs, kwnames, argv)) return nullptr;
  ObjectContent o;
  o.kind = ObjectContent::Kind::Player;
  std::uint32_t depth = 0;
  if (!optional_text_arg(argv[0], "name", o.player_name) ||
      !optional_uuid_arg(argv[1], "id", o.player_id) ||
      !optional_text_arg(argv[2], "texture", o.player_texture) ||
      !optional_bool_arg(argv[3], "hat", o.hat) ||
      !optional_component_arg(state_of_type(as_type(type)), argv[4], "fallback", o.fallback,
                              depth)) {
    return nullptr;
  }
  if (!o.player_name && !o.player_id && !o.player_texture) {
    PyErr_SetString(PyExc_ValueError, "a player is given by name, id or texture");
    return nullptr;
  }
  return finish(as_type(type), std::move(o), argv + 5, depth);
}

// --- reading ---------------------------------------------------------------------------------

bool strict_arg(PyObject* obj, ReadOptions& options) {
  return obj == nullptr || to_bool(obj, "strict", options.strict);
}

// The tree, or the reader's error: a syntax error as parse_json raises it, a strict reading's
// shape error as ValueError with its place and reason.
PyObject* tree_or_error(ModuleState* st, Result<ComponentPtr>&& result,
                        const ReadProblem& problem) {
  if (result.ok()) return wrap_component(st, std::move(result).value());
  if (!problem.path.empty()) {
    PyErr_SetString(PyExc_ValueError, problem.to_string().c_str());
    return nullptr;
  }
  return raise_error(st, result.error());
}

PyObject* from_json(PyObject* type, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  PyObject* argv[2];
  if (!bind(FROM_JSON, args, nargs, kwnames, argv)) return nullptr;
  std::string_view json;
  ReadOptions options;
  if (!to_utf8(argv[0], "json", json) || !strict_arg(argv[1], options)) return nullptr;
  ModuleState* st = state_of_type(as_type(type));
  return guarded(st, [&] {
    ReadProblem problem;
    return tree_or_error(st, shared_component_from_json(json, options, &problem), problem);
  });
}

PyObject* from_object(PyObject* type, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  PyObject* argv[2];
  if (!bind(FROM_OBJECT, args, nargs, kwnames, argv)) return nullptr;
  ReadOptions options;
  if (!strict_arg(argv[1], options)) return nullptr;
  ModuleState* st = state_of_type(as_type(type));
  return guarded(st, [&]() -> PyObject* {
    json::Builder builder;
    if (!build_json(argv[0], "value", builder)) return nullptr;
    ReadProblem problem;
    return tree_or_error(
        st, shared_component_from_value(builder.document().root(), options, &problem), problem);
  });
}

PyObject* from_legacy(PyObject* type, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  PyObject* argv[3];
  if (!bind(FROM_LEGACY, args, nargs, kwnames, argv)) return nullptr;
  std::string_view text;
  LegacyDialect dialect;
  if (!to_utf8(argv[0], "text", text) || !to_dialect(argv[1], argv[2], dialect)) return nullptr;
  ModuleState* st = state_of_type(as_type(type));
  return guarded(st, [&] { return wrap_component(st, component_from_legacy(text, dialect), 2); });
}

// --- writing ---------------------------------------------------------------------------------

PyObject* to_json_method(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                         PyObject* kwnames) {
  PyObject* argv[1];
  GameVersion version;
  if (!bind(TO_JSON, args, nargs, kwnames, argv) || !to_version(argv[0], version)) return nullptr;
  if (!check_size(component_of(self))) return nullptr;
  return guarded(state_of(self),
                 [&] { return str_from_utf8(to_json(component_of(self), version)); });
}

PyObject* to_object_method(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                           PyObject* kwnames) {
  PyObject* argv[1];
  GameVersion version;
  if (!bind(TO_OBJECT, args, nargs, kwnames, argv) || !to_version(argv[0], version)) {
    return nullptr;
  }
  if (!check_size(component_of(self))) return nullptr;
  return guarded(state_of(self),
                 [&] { return python_from_json_text(to_json(component_of(self), version)); });
}

PyObject* to_legacy_method(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                           PyObject* kwnames) {
  PyObject* argv[2];
  LegacyDialect dialect;
  if (!bind(TO_LEGACY, args, nargs, kwnames, argv) || !to_dialect(argv[0], argv[1], dialect)) {
    return nullptr;
  }
  if (!check_size(component_of(self))) return nullptr;
  // to_legacy's own steps, so that a refusal can name the span of the resolved text.
  return guarded(state_of(self), [&] {
    const Lorekin text = resolve(component_of(self));
    return written_or_refused(self, text, write_legacy(text, dialect));
  });
}

PyObject* finish_made(PyObject*, std::string&& text) {
  return str_from_utf8(text);
}
PyObject* finish_made(PyObject* self, Lorekin&& text) {
  return wrap(state_of(self)->lorekin_type, std::move(text));
}

// plain_text and resolve: the names looked up in the mappings given.
template <typename F>
PyObject* with_names(PyObject* self, const Signature& sig, PyObject* const* args, Py_ssize_t nargs,
                     PyObject* kwnames, F&& f) {
  PyObject* argv[2];
  if (!bind(sig, args, nargs, kwnames, argv)) return nullptr;
  if (!check_mapping(argv[0], "translations") || !check_mapping(argv[1], "keybinds")) {
    return nullptr;
  }
  if (!check_size(component_of(self))) return nullptr;
  return guarded(state_of(self), [&]() -> PyObject* {
    NameLookups lookups(argv[0], argv[1], &state_of(self)->name_strings);
    auto made = f(component_of(self), lookups.names());
    if (lookups.failed()) return nullptr;
    return finish_made(self, std::move(made));
  });
}

PyObject* plain_text_method(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                            PyObject* kwnames) {
  return with_names(
      self, PLAIN_TEXT, args, nargs, kwnames,
      [](const Component& c, const ComponentNames& names) { return plain_text(c, names); });
}

PyObject* resolve_method(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                         PyObject* kwnames) {
  return with_names(
      self, RESOLVE, args, nargs, kwnames,
      [](const Component& c, const ComponentNames& names) { return resolve(c, names); });
}

// --- new components from this one ------------------------------------------------------------

// A copy of the node (sharing its parts) changed by `change`, then wrapped.
template <typename F>
PyObject* changed(PyObject* self, F&& change) {
  ModuleState* st = state_of(self);
  return guarded(st, [&]() -> PyObject* {
    Component c = component_of(self);
    std::uint32_t depth = handle_of(self).depth - 1;
    if (!change(c, depth) || !check_depth(depth)) return nullptr;
    return wrap_component(st, std::move(c), depth + 1);
  });
}

PyObject* with_style(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  PyObject* argv[STYLE_COUNT];
  if (!bind(WITH_STYLE, args, nargs, kwnames, argv)) return nullptr;
  return changed(self, [&](Component& c, std::uint32_t& depth) {
    return apply_style(state_of(self), argv, c.style, depth);
  });
}

template <std::size_t I>
PyObject* with_member(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  PyObject* given[STYLE_COUNT] = {};
  if (!bind(WITH_MEMBER[I], args, nargs, kwnames, given + I)) return nullptr;
  return changed(self, [&](Component& c, std::uint32_t& depth) {
    return apply_style(state_of(self), given, c.style, depth);
  });
}

PyObject* with_children(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                        PyObject* kwnames) {
  PyObject* argv[1];
  if (!bind(WITH_CHILDREN, args, nargs, kwnames, argv)) return nullptr;
  return changed(self, [&](Component& c, std::uint32_t& depth) {
    c.children.clear();  // the old children go: the depth is that of what stays, and the new
    depth = tree_depth(c) - 1;
    return take_children(state_of(self), argv[0], c.children, depth);
  });
}

PyObject* append(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  PyObject* argv[1];
  if (!bind(APPEND, args, nargs, kwnames, argv)) return nullptr;
  return changed(self, [&](Component& c, std::uint32_t& depth) {
    ComponentPtr child;
    if (!take_component(state_of(self), argv[0], "child", child, true, &depth)) return false;
    c.children.push_back(std::move(child));
    return true;
  });
}

// --- properties ------------------------------------------------------------------------------

template <typename C>
const C* content_of(PyObject* self) noexcept {
  return std::get_if<C>(&component_of(self).content);
}

PyObject* wrap_part(PyObject* self, const ComponentPtr& part) {
  if (!part) return Py_NewRef(Py_None);
  return wrap_component(state_of(self), part,
                        std::max<std::uint32_t>(handle_of(self).depth, 2) - 1);
}

PyObject* kind_get(PyObject* self, void*) {
  return str_from_ascii(kind_name(component_of(self).kind()));
}
PyObject* text_get(PyObject* self, void*) {
  const auto* t = content_of<TextContent>(self);
  return t ? str_from_utf8(t->text) : Py_NewRef(Py_None);
}
PyObject* key_get(PyObject* self, void*) {
  const auto* t = content_of<TranslatableContent>(self);
  return t ? str_from_utf8(t->key) : Py_NewRef(Py_None);
}
PyObject* args_get(PyObject* self, void*) {
  const auto* t = content_of<TranslatableContent>(self);
  PyObject* tuple = PyTuple_New(t ? static_cast<Py_ssize_t>(t->args.size()) : 0);
  if (tuple == nullptr || !t) return tuple;
  Py_ssize_t i = 0;
  for (const Argument& a : t->args) {
    PyObject* item = nullptr;
    if (const auto* c = std::get_if<ComponentPtr>(&a))
      item = wrap_part(self, *c);
    else if (const auto* s = std::get_if<std::string>(&a))
      item = str_from_utf8(*s);
    else if (const auto* n = std::get_if<std::int64_t>(&a))
      item = PyLong_FromLongLong(*n);
    else if (const auto* d = std::get_if<double>(&a))
      item = PyFloat_FromDouble(*d);
    else
      item = py_bool(std::get<bool>(a));
    if (item == nullptr) {
      Py_DECREF(tuple);
      return nullptr;
    }
    PyTuple_SET_ITEM(tuple, i++, item);
  }
  return tuple;
}
PyObject* fallback_get(PyObject* self, void*) {
  if (const auto* t = content_of<TranslatableContent>(self)) return optional_str(t->fallback);
  if (const auto* o = content_of<ObjectContent>(self)) return wrap_part(self, o->fallback);
  return Py_NewRef(Py_None);
}
PyObject* keybind_get(PyObject* self, void*) {
  const auto* k = content_of<KeybindContent>(self);
  return k ? str_from_utf8(k->key) : Py_NewRef(Py_None);
}
PyObject* name_get(PyObject* self, void*) {
  const auto* s = content_of<ScoreContent>(self);
  return s ? str_from_utf8(s->name) : Py_NewRef(Py_None);
}
PyObject* objective_get(PyObject* self, void*) {
  const auto* s = content_of<ScoreContent>(self);
  return s ? str_from_utf8(s->objective) : Py_NewRef(Py_None);
}
PyObject* value_get(PyObject* self, void*) {
  const auto* s = content_of<ScoreContent>(self);
  return s ? optional_str(s->value) : Py_NewRef(Py_None);
}
PyObject* pattern_get(PyObject* self, void*) {
  const auto* s = content_of<SelectorContent>(self);
  return s ? str_from_utf8(s->pattern) : Py_NewRef(Py_None);
}
PyObject* separator_get(PyObject* self, void*) {
  if (const auto* s = content_of<SelectorContent>(self)) return wrap_part(self, s->separator);
  if (const auto* n = content_of<NbtContent>(self)) return wrap_part(self, n->separator);
  return Py_NewRef(Py_None);
}
PyObject* nbt_get(PyObject* self, void*) {
  const auto* n = content_of<NbtContent>(self);
  return n ? str_from_utf8(n->path) : Py_NewRef(Py_None);
}
PyObject* source_get(PyObject* self, void*) {
  const auto* n = content_of<NbtContent>(self);
  if (!n) return Py_NewRef(Py_None);
  return str_from_ascii(n->source == NbtContent::Source::Block    ? "block"
                        : n->source == NbtContent::Source::Entity ? "entity"
                                                                  : "storage");
}
PyObject* target_get(PyObject* self, void*) {
  const auto* n = content_of<NbtContent>(self);
  return n ? str_from_utf8(n->target) : Py_NewRef(Py_None);
}
PyObject* interpret_get(PyObject* self, void*) {
  const auto* n = content_of<NbtContent>(self);
  return n ? optional_bool(n->interpret) : Py_NewRef(Py_None);
}
PyObject* plain_get(PyObject* self, void*) {
  const auto* n = content_of<NbtContent>(self);
  return n ? optional_bool(n->plain) : Py_NewRef(Py_None);
}
PyObject* object_get(PyObject* self, void*) {
  const auto* o = content_of<ObjectContent>(self);
  if (!o) return Py_NewRef(Py_None);
  return str_from_ascii(o->kind == ObjectContent::Kind::Atlas ? "atlas" : "player");
}
PyObject* atlas_get(PyObject* self, void*) {
  const auto* o = content_of<ObjectContent>(self);
  return o ? optional_str(o->atlas) : Py_NewRef(Py_None);
}
PyObject* sprite_get(PyObject* self, void*) {
  const auto* o = content_of<ObjectContent>(self);
  return o && o->kind == ObjectContent::Kind::Atlas ? str_from_utf8(o->sprite) : Py_NewRef(Py_None);
}
template <std::optional<std::string> ObjectContent::*FIELD>
PyObject* player_get(PyObject* self, void*) {
  const auto* o = content_of<ObjectContent>(self);
  return o ? optional_str(o->*FIELD) : Py_NewRef(Py_None);
}
PyObject* hat_get(PyObject* self, void*) {
  const auto* o = content_of<ObjectContent>(self);
  return o ? optional_bool(o->hat) : Py_NewRef(Py_None);
}

PyObject* color_get(PyObject* self, void*) {
  const std::optional<TextColor>& color = component_of(self).style.color;
  return color ? wrap(state_of(self)->color_type, TextColor(*color)) : Py_NewRef(Py_None);
}
PyObject* shadow_color_get(PyObject* self, void*) {
  const std::optional<Rgba>& c = component_of(self).style.shadow_color;
  if (!c) return Py_NewRef(Py_None);
  return Py_BuildValue("(iiii)", int{c->r}, int{c->g}, int{c->b}, int{c->a});
}
template <Flag F>
PyObject* flag_get(PyObject* self, void*) {
  return optional_bool(component_of(self).style.flag(F));
}
PyObject* font_get(PyObject* self, void*) {
  return optional_str(component_of(self).style.font);
}
PyObject* insertion_get(PyObject* self, void*) {
  return optional_str(component_of(self).style.insertion);
}
PyObject* click_event_get(PyObject* self, void*) {
  const auto& e = component_of(self).style.click_event;
  return e ? wrap_click_event(state_of(self), *e) : Py_NewRef(Py_None);
}
PyObject* hover_event_get(PyObject* self, void*) {
  const auto& e = component_of(self).style.hover_event;
  return e ? wrap_hover_event(state_of(self), *e) : Py_NewRef(Py_None);
}
PyObject* children_get(PyObject* self, void*) {
  const std::vector<ComponentPtr>& children = component_of(self).children;
  PyObject* tuple = PyTuple_New(static_cast<Py_ssize_t>(children.size()));
  if (tuple == nullptr) return nullptr;
  for (std::size_t i = 0; i < children.size(); ++i) {
    PyObject* child = wrap_part(self, children[i]);
    if (child == nullptr) {
      Py_DECREF(tuple);
      return nullptr;
    }
    PyTuple_SET_ITEM(tuple, static_cast<Py_ssize_t>(i), child);
  }
  return tuple;
}

// --- the object protocol ---------------------------------------------------------------------

PyObject* repr_slot(PyObject* self) {
  if (!check_size(component_of(self))) return nullptr;
  return guarded(state_of(self), [&]() -> PyObject* {
    std::string r;
    if (!append_component_repr(r, component_of(self))) return nullptr;
    return str_from_utf8(r);
  });
}

Py_hash_t hash_slot(PyObject* self) {
  ComponentHandle& h = as<ComponentHandle>(self)->value;
  if (h.hash == -1) {
    const auto v = static_cast<Py_hash_t>(hash_value(*h.node));
    h.hash = v == -1 ? -2 : v;
  }
  return h.hash;
}

PyObject* richcompare(PyObject* a, PyObject* b, int op) {
  if (Py_TYPE(a) != Py_TYPE(b) || (op != Py_EQ && op != Py_NE)) Py_RETURN_NOTIMPLEMENTED;
  const ComponentHandle& x = handle_of(a);
  const ComponentHandle& y = handle_of(b);
  const bool equal = x.node == y.node ||
                     ((x.hash == -1 || y.hash == -1 || x.hash == y.hash) && *x.node == *y.node);
  return py_bool(op == Py_EQ ? equal : !equal);
}

// (Component.from_json, (to_json_whole's JSON,)), which holds every member, an item's legacy
// tag beside its components too. A tree nested deeper than JSON text holds is refused here
// rather than when it is loaded.
PyObject* reduce(PyObject* self, PyObject*) {
  if (!check_size(component_of(self))) return nullptr;
  PyObject* json = guarded(state_of(self), [&]() -> PyObject* {
    const std::string text = to_json_whole(component_of(self));
    if (!json::read(text).ok()) {
      PyErr_Format(PyExc_ValueError,
                   "cannot pickle a component nested deeper than JSON holds (%d levels)",
                   static_cast<int>(json::MAX_DEPTH));
      return nullptr;
    }
    return str_from_utf8(text);
  });
  if (json == nullptr) return nullptr;
  PyObject* reader =
      PyObject_GetAttrString(reinterpret_cast<PyObject*>(Py_TYPE(self)), "from_json");
  if (reader == nullptr) {
    Py_DECREF(json);
    return nullptr;
  }
  return Py_BuildValue("(N(N))", reader, json);
}

PyObject* same_object(PyObject* self, PyObject*) {
  return Py_NewRef(self);  // immutable: a copy is the object itself
}

PyGetSetDef getset[] = {
    {"kind", kind_get, nullptr, LOREKIN_DOC_Component_kind, nullptr},
    {"key", key_get, nullptr, LOREKIN_DOC_Component_key, nullptr},
    {"args", args_get, nullptr, LOREKIN_DOC_Component_args, nullptr},
    {"fallback", fallback_get, nullptr, LOREKIN_DOC_Component_fallback, nullptr},
    {"name", name_get, nullptr, LOREKIN_DOC_Component_name, nullptr},
    {"objective", objective_get, nullptr, LOREKIN_DOC_Component_objective, nullptr},
    {"value", value_get, nullptr, LOREKIN_DOC_Component_value, nullptr},
    {"pattern", pattern_get, nullptr, LOREKIN_DOC_Component_pattern, nullptr},
    {"separator", separator_get, nullptr, LOREKIN_DOC_Component_separator, nullptr},
    {"source", source_get, nullptr, LOREKIN_DOC_Component_source, nullptr},
    {"target", target_get, nullptr, LOREKIN_DOC_Component_target, nullptr},
    {"interpret", interpret_get, nullptr, LOREKIN_DOC_Component_interpret, nullptr},
    {"plain", plain_get, nullptr, LOREKIN_DOC_Component_plain, nullptr},
    {"object", object_get, nullptr, LOREKIN_DOC_Component_object, nullptr},
    {"atlas", atlas_get, nullptr, LOREKIN_DOC_Component_atlas, nullptr},
    {"player_name", player_get<&ObjectContent::player_name>, nullptr,
     LOREKIN_DOC_Component_player_name, nullptr},
    {"player_id", player_get<&ObjectContent::player_id>, nullptr, LOREKIN_DOC_Component_player_id,
     nullptr},
    {"player_texture", player_get<&ObjectContent::player_texture>, nullptr,
     LOREKIN_DOC_Component_player_texture, nullptr},
    {"hat", hat_get, nullptr, LOREKIN_DOC_Component_hat, nullptr},
    {"color", color_get, nullptr, LOREKIN_DOC_Component_color, nullptr},
    {"shadow_color", shadow_color_get, nullptr, LOREKIN_DOC_Component_shadow_color, nullptr},
    {"bold", flag_get<Flag::Bold>, nullptr, LOREKIN_DOC_Component_bold, nullptr},
    {"italic", flag_get<Flag::Italic>, nullptr, LOREKIN_DOC_Component_italic, nullptr},
    {"underlined", flag_get<Flag::Underlined>, nullptr, LOREKIN_DOC_Component_underlined, nullptr},
    {"strikethrough", flag_get<Flag::Strikethrough>, nullptr, LOREKIN_DOC_Component_strikethrough,
     nullptr},
    {"obfuscated", flag_get<Flag::Obfuscated>, nullptr, LOREKIN_DOC_Component_obfuscated, nullptr},
    {"font", font_get, nullptr, LOREKIN_DOC_Component_font, nullptr},
    {"insertion", insertion_get, nullptr, LOREKIN_DOC_Component_insertion, nullptr},
    {"click_event", click_event_get, nullptr, LOREKIN_DOC_Component_click_event, nullptr},
    {"hover_event", hover_event_get, nullptr, LOREKIN_DOC_Component_hover_event, nullptr},
    {"children", children_get, nullptr, LOREKIN_DOC_Component_children, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

#define FAST(f) LOREKIN_FASTCALL(f), METH_FASTCALL | METH_KEYWORDS
#define STYLE_KW "*, children=(), " LOREKIN_STYLE_SIGNATURE

// The constructors named as a content field (Component.text and c.text): the class holds a
// ContentField for each, giving the constructor on the class and the field on a component.
PyMethodDef field_constructors[] = {
    {"text", FAST(make_text),
     "text(text, " STYLE_KW ")\n--\n\n" LOREKIN_DOC__TextConstructor___call__},
    {"keybind", FAST(make_keybind),
     "keybind(key, " STYLE_KW ")\n--\n\n" LOREKIN_DOC__KeybindConstructor___call__},
    {"nbt", FAST(make_nbt),
     "nbt(path, *, block=None, entity=None, storage=None, interpret=None, plain=None, "
     "separator=None, children=(), " LOREKIN_STYLE_SIGNATURE
     ")\n--\n\n" LOREKIN_DOC__NbtConstructor___call__},
    {"sprite", FAST(make_sprite),
     "sprite(sprite, *, atlas=None, fallback=None, children=(), " LOREKIN_STYLE_SIGNATURE
     ")\n--\n\n" LOREKIN_DOC__SpriteConstructor___call__},
    {nullptr, nullptr, 0, nullptr},
};
constexpr getter FIELD_GETTERS[] = {text_get, keybind_get, nbt_get, sprite_get};

PyMethodDef static_methods[] = {
    {"translatable", FAST(make_translatable),
     "translatable(key, args=(), *, fallback=None, children=(), " LOREKIN_STYLE_SIGNATURE
     ")\n--\n\n" LOREKIN_DOC_Component_translatable},
    {"score", FAST(make_score),
     "score(name, objective, *, value=None, children=(), " LOREKIN_STYLE_SIGNATURE
     ")\n--\n\n" LOREKIN_DOC_Component_score},
    {"selector", FAST(make_selector),
     "selector(pattern, *, separator=None, children=(), " LOREKIN_STYLE_SIGNATURE
     ")\n--\n\n" LOREKIN_DOC_Component_selector},
    {"player", FAST(make_player),
     "player(name=None, *, id=None, texture=None, hat=None, fallback=None, "
     "children=(), " LOREKIN_STYLE_SIGNATURE ")\n--\n\n" LOREKIN_DOC_Component_player},
    {"from_json", FAST(from_json),
     "from_json(json, *, strict=False)\n--\n\n" LOREKIN_DOC_Component_from_json},
    {"from_object", FAST(from_object),
     "from_object(value, *, strict=False)\n--\n\n" LOREKIN_DOC_Component_from_object},
    {"from_legacy", FAST(from_legacy),
     "from_legacy(text, *, code_char='\\xa7', hex=True)\n--\n\n" LOREKIN_DOC_Component_from_legacy},
    {"from_minimessage", FAST(from_minimessage),
     "from_minimessage(text, *, strict=False)\n--\n\n" LOREKIN_DOC_Component_from_minimessage},
    {nullptr, nullptr, 0, nullptr},
};

#define WITH(i, name)                                                                \
  {                                                                                  \
    "with_" #name, FAST(with_member<i>),                                             \
        "with_" #name "($self, " #name ")\n--\n\n" LOREKIN_DOC_Component_with_##name \
  }

PyMethodDef methods[] = {
    {"to_json", FAST(to_json_method),
     "to_json($self, *, version='26.1')\n--\n\n" LOREKIN_DOC_Component_to_json},
    {"to_object", FAST(to_object_method),
     "to_object($self, *, version='26.1')\n--\n\n" LOREKIN_DOC_Component_to_object},
    {"to_legacy", FAST(to_legacy_method),
     "to_legacy($self, *, code_char='\\xa7', hex=True)\n--\n\n" LOREKIN_DOC_Component_to_legacy},
    {"to_minimessage", FAST(to_minimessage_method),
     "to_minimessage($self, *, strict=False)\n--\n\n" LOREKIN_DOC_Component_to_minimessage},
    {"plain_text", FAST(plain_text_method),
     "plain_text($self, *, translations=None, "
     "keybinds=None)\n--\n\n" LOREKIN_DOC_Component_plain_text},
    {"resolve", FAST(resolve_method),
     "resolve($self, *, translations=None, keybinds=None)\n--\n\n" LOREKIN_DOC_Component_resolve},
    {"with_children", FAST(with_children),
     "with_children($self, children)\n--\n\n" LOREKIN_DOC_Component_with_children},
    {"append", FAST(append), "append($self, child)\n--\n\n" LOREKIN_DOC_Component_append},
    {"with_style", FAST(with_style),
     "with_style($self, *, " LOREKIN_STYLE_SIGNATURE ")\n--\n\n" LOREKIN_DOC_Component_with_style},
    WITH(0, color),
    WITH(1, shadow_color),
    WITH(2, bold),
    WITH(3, italic),
    WITH(4, underlined),
    WITH(5, strikethrough),
    WITH(6, obfuscated),
    WITH(7, font),
    WITH(8, insertion),
    WITH(9, click_event),
    WITH(10, hover_event),
    {"__reduce__", reduce, METH_NOARGS, nullptr},
    {"__copy__", same_object, METH_NOARGS, nullptr},
    {"__deepcopy__", same_object, METH_O, nullptr},
    {nullptr, nullptr, 0, nullptr},
};
#undef WITH

// --- ContentField: a constructor on the class, a field on a component ------------------------

struct ContentField {
  PyObject* constructor;  // owned
  getter get;
};

void field_dealloc(PyObject* self) {
  Py_XDECREF(as<ContentField>(self)->value.constructor);
  dealloc<ContentField>(self);
}

PyObject* field_get(PyObject* self, PyObject* obj, PyObject*) {
  const ContentField& f = as<ContentField>(self)->value;
  if (obj == nullptr || obj == Py_None) return Py_NewRef(f.constructor);
  return f.get(obj, nullptr);
}

PyType_Slot field_slots[] = {
    {Py_tp_new, reinterpret_cast<void*>(no_constructor)},
    {Py_tp_dealloc, reinterpret_cast<void*>(field_dealloc)},
    {Py_tp_descr_get, reinterpret_cast<void*>(field_get)},
    {Py_tp_doc, const_cast<char*>("")},
    {0, nullptr},
};

// Not a module attribute: only Component's class dict holds its four objects, which live as
// long as the class (a cycle through the constructors' __self__, freed with the interpreter).
PyType_Spec field_type_spec = {"lorekin.ContentField", sizeof(Object<ContentField>), 0, TYPE_FLAGS,
                               field_slots};

int add_content_fields(ModuleState* st, PyObject* module) {
  PyTypeObject* field_type = make_type(module, &field_type_spec);
  if (field_type == nullptr) return -1;
  Py_XSETREF(st->content_field_type, field_type);
  auto* type = reinterpret_cast<PyObject*>(st->component_type);
  for (std::size_t i = 0; field_constructors[i].ml_name != nullptr; ++i) {
    PyObject* constructor = PyCFunction_NewEx(&field_constructors[i], type, nullptr);
    if (constructor == nullptr) return -1;
    PyObject* field = wrap(field_type, ContentField{constructor, FIELD_GETTERS[i]});
    if (field == nullptr) {
      Py_DECREF(constructor);
      return -1;
    }
    const int set =
        PyDict_SetItemString(st->component_type->tp_dict, field_constructors[i].ml_name, field);
    Py_DECREF(field);
    if (set < 0) return -1;
  }
  PyType_Modified(st->component_type);
  return 0;
}

PyType_Slot slots[] = {
    {Py_tp_new, reinterpret_cast<void*>(no_constructor)},
    {Py_tp_dealloc, reinterpret_cast<void*>(dealloc<ComponentHandle>)},
    {Py_tp_repr, reinterpret_cast<void*>(repr_slot)},
    {Py_tp_hash, reinterpret_cast<void*>(hash_slot)},
    {Py_tp_richcompare, reinterpret_cast<void*>(richcompare)},
    {Py_tp_getset, getset},
    {Py_tp_methods, methods},
    {Py_tp_doc, const_cast<char*>(LOREKIN_DOC_Component)},
    {0, nullptr},
};

// Named in "lorekin" rather than "builtins" (as the first classes are), so that pickle finds
// the class by its name.
PyType_Spec type_spec = {"lorekin.Component", sizeof(Object<ComponentHandle>), 0, TYPE_FLAGS,
                         slots};

#undef STYLE_KW
#undef FAST

}  // namespace

int register_components(PyObject* module) {
  ModuleState* st = state_of_module(module);
  if (add_type(module, &type_spec, st->component_type) < 0 ||
      add_static_methods(st->component_type, static_methods) < 0 ||
      add_content_fields(st, module) < 0 || register_events(module) < 0) {
    return -1;
  }
  const std::string latest = versions::LATEST.to_string();
  PyObject* value = str_from_ascii(latest);
  if (value == nullptr) return -1;
  const int added = add_public(module, "LATEST", value);
  Py_DECREF(value);
  return added;
}

}  // namespace lorekin::py
