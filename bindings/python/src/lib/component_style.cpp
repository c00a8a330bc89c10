// The pieces of Component's binding that are not methods: wrapping nodes, component and style
// arguments, versions, and the reprs, which read as the Python that makes the value.

#include <algorithm>
#include <array>
#include <climits>
#include <cstdio>
#include <unordered_map>
#include <variant>

#include "component_binding.hpp"
#include "json_values.hpp"

namespace lorekin::py {

// The hash starts at -1 to mean not yet computed; CPython reserves -1 for errors, so no real hash
// can equal it. `depth` is taken on trust and not measured here: a caller that leaves it out gets
// MAX_READ_DEPTH, the bound for a tree that came from a reader, so code that builds deeper trees
// must pass its own.
PyObject* wrap_component(ModuleState* st, ComponentPtr node, std::uint32_t depth) {
  return wrap(st->component_type, ComponentHandle{std::move(node), -1, depth});
}
PyObject* wrap_component(ModuleState* st, Component&& c, std::uint32_t depth) {
  return wrap_component(st, std::make_shared<const Component>(std::move(c)), depth);
}

// The type test is exact, so an instance of a subclass would be refused. `depth` is only ever
// raised, which lets a caller pass one counter through many arguments and end with the deepest of
// them.
bool take_component(ModuleState* st, PyObject* obj, const char* param, ComponentPtr& out,
                    bool text_too, std::uint32_t* depth) {
  if (Py_TYPE(obj) == st->component_type) {
    out = as<ComponentHandle>(obj)->value.node;
    if (depth != nullptr) *depth = std::max(*depth, as<ComponentHandle>(obj)->value.depth);
    return true;
  }
  if (text_too && PyUnicode_Check(obj)) {
    std::string_view text;
    if (!to_utf8(obj, param, text)) return false;
    // A str becomes a fresh, unstyled node with no parts, hence the depth of 1 below.
    Component c;
    c.content = TextContent{std::string(text)};
    out = std::make_shared<const Component>(std::move(c));
    if (depth != nullptr) *depth = std::max<std::uint32_t>(*depth, 1);
    return true;
  }
  raise_cannot_convert(param, obj, text_too ? "Component | str" : "Component");
  return false;
}

// Children are appended one at a time, so after a failure `out` and `depth` still hold those taken
// before the bad item; a caller must drop them when this returns false.
bool take_children(ModuleState* st, PyObject* obj, std::vector<ComponentPtr>& out,
                   std::uint32_t& depth) {
  if (PyUnicode_Check(obj)) {  // a str is iterable, but as its characters: surely a mistake
    raise_cannot_convert("children", obj, "Iterable[Component | str]");
    return false;
  }
  PyObject* seq = PySequence_Fast(obj, "");
  if (seq == nullptr) {
    // Only a TypeError is reworded to name the argument. Anything else, such as an exception
    // raised by a generator while it is being read, passes through as it is.
    if (!PyErr_ExceptionMatches(PyExc_TypeError)) return false;
    PyErr_Clear();
    raise_cannot_convert("children", obj, "Iterable[Component | str]");
    return false;
  }
  const Py_ssize_t n = PySequence_Fast_GET_SIZE(seq);
  out.reserve(out.size() + static_cast<std::size_t>(n));
  bool ok = true;
  for (Py_ssize_t i = 0; i < n && ok; ++i) {
    ComponentPtr child;
    // `seq` owns the items and this loop merely borrows them, so `seq` is released after the loop
    // on both outcomes rather than by an early return.
    ok = take_component(st, PySequence_Fast_GET_ITEM(seq, i), "children", child, true, &depth);
    if (ok) out.push_back(std::move(child));
  }
  Py_DECREF(seq);
  return ok;
}

namespace {

// The depth of each node with parts under it is remembered, so that a tree sharing a subtree at
// every level is walked once per distinct node rather than once per place.
using DepthMemo = std::unordered_map<const Component*, std::uint32_t>;

// Returns the depth of `c`, or `limit` if the tree goes deeper, so recursion is bounded by `limit`
// too. With limit 3 and a chain of five nodes, the third node is visited with limit 1, does not
// descend and returns 1; the second returns 2 and the first 3.
std::uint32_t depth_below(const Component& c, std::uint32_t limit, DepthMemo& memo) {
  if (limit == 0) return 0;
  // A remembered depth is the full one and may exceed the room left here, so it is cut to `limit`
  // to give what a fresh walk would have given.
  if (const auto it = memo.find(&c); it != memo.end()) return std::min(it->second, limit);
  std::uint32_t below = 0;
  bool parts = false;
  const auto down = [&](const ComponentPtr& p) {
    if (!p) return;
    parts = true;
    // Once one part has filled the room left, the others cannot raise the result and are not
    // walked. The test also keeps the recursive call from being made with a limit of 0.
    if (below < limit - 1) below = std::max(below, depth_below(*p, limit - 1, memo));
  };
  for_each_part(c, down);
  // Counted up to `limit` only: a node cut short is not remembered, since a later visit may
  // have more room.
  if (parts && below < limit - 1) memo.emplace(&c, below + 1);
  return below + 1;
}

}  // namespace

// The memo is keyed by node address and lives for this call only, while the caller's tree keeps
// the nodes alive; kept longer, an address could be reused by another node.
std::uint32_t tree_depth(const Component& c, std::uint32_t limit) {
  DepthMemo memo;
  return depth_below(c, limit, memo);
}

bool check_size(const Component& c) {
  if (within_expanded_size(c)) return true;
  PyErr_Format(PyExc_ValueError,
               "component too large: it writes out to more than %zu nodes and text bytes, each "
               "shared part counted where it stands",
               MAX_EXPANDED_SIZE);
  return false;
}

// `depth` is that of the parts, and the new node adds one level, so the comparison is strict:
// parts 511 deep give a node of 512, which is allowed, while parts 512 deep are refused.
bool check_depth(std::uint32_t depth) {
  if (depth < MAX_BUILT_DEPTH) return true;
  PyErr_Format(PyExc_ValueError, "components nest at most %u levels deep",
               static_cast<unsigned>(MAX_BUILT_DEPTH));
  return false;
}

// A str that does not parse and a sequence of the wrong length or contents both fall through to
// the ValueError at the end; only another type leaves early with a TypeError.
bool to_uuid(PyObject* obj, const char* param, std::string& out) {
  if (PyUnicode_Check(obj)) {
    std::string_view text;
    if (!to_utf8(obj, param, text)) return false;
    if (auto normal = normal_uuid(text)) {
      out = std::move(*normal);
      return true;
    }
  } else if (PyTuple_Check(obj) || PyList_Check(obj)) {
    // The four-int form the game also writes: signed 32-bit ints, most significant first.
    std::array<std::uint32_t, 4> words{};
    bool ok = PySequence_Fast_GET_SIZE(obj) == 4;
    for (Py_ssize_t i = 0; ok && i < 4; ++i) {
      PyObject* item = PySequence_Fast_GET_ITEM(obj, i);
      int overflow = 0;
      // bool is a subclass of int in Python, so it is excluded by name. An int too large for long
      // long sets `overflow` instead of raising, so no exception is pending when the ValueError is
      // made.
      const long long v = PyLong_Check(item) && !PyBool_Check(item)
                              ? PyLong_AsLongLongAndOverflow(item, &overflow)
                              : 0;
      ok = PyLong_Check(item) && !PyBool_Check(item) && overflow == 0 && v >= INT32_MIN &&
           v <= INT32_MAX;
      // The cast keeps the bit pattern: -1 becomes 0xFFFFFFFF, the word it stands for in the
      // signed form.
      if (ok) words[static_cast<std::size_t>(i)] = static_cast<std::uint32_t>(v);
    }
    if (ok) {
      out = uuid_text(words);
      return true;
    }
  } else {
    raise_cannot_convert(param, obj, "str | tuple[int, int, int, int]");
    return false;
  }
  PyErr_Format(PyExc_ValueError,
               "%s must be a UUID such as '069a79f4-44e9-4726-a5be-fca90e38aaf5' or four "
               "32-bit ints, not %R",
               param, obj);
  return false;
}

namespace {

// None clears the member, which differs from False: an unset flag is left out of the repr, while
// False is written.
bool optional_flag(PyObject* obj, const char* param, std::optional<bool>& out) {
  if (obj == Py_None) {
    out.reset();
    return true;
  }
  bool b = false;
  if (!to_bool(obj, param, b)) return false;
  out = b;
  return true;
}

bool color_arg(ModuleState* st, PyObject* obj, std::optional<TextColor>& out) {
  if (obj == Py_None) {
    out.reset();
    return true;
  }
  if (Py_TYPE(obj) == st->color_type) {
    out = as<TextColor>(obj)->value;
    return true;
  }
  if (!PyUnicode_Check(obj)) {
    raise_cannot_convert("color", obj, "Color | str");
    return false;
  }
  std::string_view text;
  if (!to_utf8(obj, "color", text)) return false;
  const std::optional<TextColor> parsed = TextColor::parse(text);
  if (!parsed) {
    PyErr_Format(PyExc_ValueError, "color must be a colour name or '#rrggbb', not %R", obj);
    return false;
  }
  out = *parsed;
  return true;
}

// (r, g, b, a) of 0..255, or an int of the game's packed ARGB form.
bool shadow_arg(PyObject* obj, std::optional<Rgba>& out) {
  if (obj == Py_None) {
    out.reset();
    return true;
  }
  if (PyLong_Check(obj) && !PyBool_Check(obj)) {
    std::uint32_t argb = 0;
    if (!to_u32(obj, "shadow_color", argb)) return false;
    // Alpha sits in the top byte, but Rgba takes it last. 0x80FF0000 gives r 255, g 0, b 0, a 128;
    // each cast keeps the low 8 bits after the shift.
    out = Rgba{static_cast<std::uint8_t>(argb >> 16), static_cast<std::uint8_t>(argb >> 8),
               static_cast<std::uint8_t>(argb), static_cast<std::uint8_t>(argb >> 24)};
    return true;
  }
  if (!PyTuple_Check(obj) && !PyList_Check(obj)) {
    raise_cannot_convert("shadow_color", obj, "tuple[int, int, int, int]");
    return false;
  }
  if (PySequence_Fast_GET_SIZE(obj) != 4) {
    PyErr_SetString(PyExc_ValueError, "shadow_color must be (r, g, b, a)");
    return false;
  }
  std::uint8_t channels[4];
  for (Py_ssize_t i = 0; i < 4; ++i) {
    PyObject* channel = PySequence_Fast_GET_ITEM(obj, i);
    if (!PyLong_Check(channel) || PyBool_Check(channel)) {
      raise_cannot_convert("shadow_color", channel, "int");
      return false;
    }
    const long v = PyLong_AsLong(channel);
    // An int too large for a long returns -1 with OverflowError set. Clearing it lets the range
    // test below report it as the same ValueError as any other channel outside 0 to 255.
    if (v == -1 && PyErr_Occurred()) PyErr_Clear();
    if (v < 0 || v > 255) {
      PyErr_SetString(PyExc_ValueError, "shadow_color channels are between 0 and 255");
      return false;
    }
    channels[i] = static_cast<std::uint8_t>(v);
  }
  out = Rgba{channels[0], channels[1], channels[2], channels[3]};
  return true;
}

bool optional_text(PyObject* obj, const char* param, std::optional<std::string>& out) {
  if (obj == Py_None) {
    out.reset();
    return true;
  }
  std::string_view text;
  if (!to_utf8(obj, param, text)) return false;
  out = std::string(text);
  return true;
}

// Serves both event types: `type` must be the Python type whose objects hold an `E`, since the
// value is read as one as soon as the exact type matches.
template <typename E>
bool event_arg(PyTypeObject* type, PyObject* obj, const char* param, Boxed<E>& out) {
  if (obj == Py_None) {
    out.reset();
    return true;
  }
  if (Py_TYPE(obj) != type) {
    raise_cannot_convert(param, obj, type->tp_name);
    return false;
  }
  out = as<E>(obj)->value;
  return true;
}

}  // namespace

// Members are set in keyword order and stop at the first error, so a failed call can leave `style`
// partly changed; callers should work on a style they can throw away.
bool apply_style(ModuleState* st, PyObject* const* given, ComponentStyle& style,
                 std::uint32_t& depth) {
  // The position alone picks the member, so this chain must follow STYLE_NAMES. With five flags, 0
  // and 1 are the colours, 2 to 6 the flags, 7 the font, 8 the insertion, 9 the click event and 10
  // the hover event.
  for (std::size_t i = 0; i < STYLE_COUNT; ++i) {
    PyObject* obj = given[i];
    if (obj == nullptr) continue;
    const char* name = STYLE_NAMES[i];
    bool ok = true;
    if (i == 0) {
      ok = color_arg(st, obj, style.color);
    } else if (i == 1) {
      ok = shadow_arg(obj, style.shadow_color);
    } else if (i < 2 + FLAG_COUNT) {
      std::optional<bool> flag;
      ok = optional_flag(obj, name, flag);
      // The two colours come first, so keyword 3, "italic", reads FLAGS[1]; the order of FLAGS has
      // to match that of the flag keywords.
      if (ok) style.set_flag(FLAGS[i - 2].flag, flag);
    } else if (i == 2 + FLAG_COUNT) {
      ok = optional_text(obj, name, style.font);
    } else if (i == 3 + FLAG_COUNT) {
      ok = optional_text(obj, name, style.insertion);
    } else if (i == 4 + FLAG_COUNT) {
      ok = event_arg(st->click_event_type, obj, name, style.click_event);
      style.click_source.reset();  // what was read no longer describes the event
    } else {
      ok = event_arg(st->hover_event_type, obj, name, style.hover_event);
      style.hover_source.reset();
      // The event object carries no depth bound as a Component object does, so its text is
      // measured here. The count stops at MAX_BUILT_DEPTH, which is already enough for check_depth
      // to refuse it.
      if (ok && style.hover_event && style.hover_event->text) {
        depth = std::max(depth, tree_depth(*style.hover_event->text));
      }
    }
    if (!ok) return false;
  }
  return true;
}

// Only nullptr counts as absent; None goes on to the str conversion like any other object.
bool to_version(PyObject* obj, GameVersion& out) {
  if (obj == nullptr) {
    out = versions::LATEST;
    return true;
  }
  std::string_view text;
  if (!to_utf8(obj, "version", text)) return false;
  const std::optional<GameVersion> v = GameVersion::parse(text);
  if (!v) {
    PyErr_Format(PyExc_ValueError, "version must be a game version such as '1.21.5', not %R", obj);
    return false;
  }
  out = *v;
  return true;
}

// --- reprs -----------------------------------------------------------------------------------

bool append_object_repr(std::string& out, PyObject* value) {
  PyObject* shown = value != nullptr ? PyObject_Repr(value) : nullptr;
  Py_XDECREF(value);
  if (shown == nullptr) return false;
  std::string_view text;
  const bool ok = to_utf8(shown, "repr", text);
  // `text` is only a view, so it is copied into `out` before `shown` is released.
  if (ok) out += text;
  Py_DECREF(shown);
  return ok;
}

// Going through Python's own repr gets the quotes and escapes right: a text holding an apostrophe
// comes out in double quotes.
bool append_str_repr(std::string& out, std::string_view text) {
  return append_object_repr(out, str_from_utf8(text));
}

namespace {

// The arguments of a call in a repr, ", " between them.
class Call {
 public:
  Call(std::string& out, const char* callee) : out_(out) {
    out_ += callee;
    out_ += '(';
  }
  std::string& next() {
    if (!first_) out_ += ", ";
    first_ = false;
    return out_;
  }
  std::string& keyword(const char* name) {
    next() += name;
    out_ += '=';
    return out_;
  }
  void end() { out_ += ')'; }

 private:
  std::string& out_;
  bool first_ = true;
};

bool text(Call& call, const std::string& value) {
  return append_str_repr(call.next(), value);
}
// An absent value writes nothing and counts as success; the short circuit keeps keyword() from
// leaving a bare "name=" behind.
bool keyword_text(Call& call, const char* name, const std::optional<std::string>& value) {
  return !value || append_str_repr(call.keyword(name), *value);
}
void keyword_flag(Call& call, const char* name, std::optional<bool> value) {
  if (value) call.keyword(name) += *value ? "True" : "False";
}
bool keyword_component(Call& call, const char* name, const ComponentPtr& value) {
  return !value || append_component_repr(call.keyword(name), *value);
}

// The pointer in a component argument is dereferenced unchecked, so it must not be null.
bool append_argument(std::string& out, const Argument& arg) {
  if (const auto* c = std::get_if<ComponentPtr>(&arg)) return append_component_repr(out, **c);
  if (const auto* s = std::get_if<std::string>(&arg)) return append_str_repr(out, *s);
  if (const auto* i = std::get_if<std::int64_t>(&arg)) {
    out += std::to_string(*i);
    return true;
  }
  if (const auto* d = std::get_if<double>(&arg)) {
    // Python's float repr keeps the type visible: 1.0 is written "1.0", where "1" would read back
    // as an int.
    return append_object_repr(out, PyFloat_FromDouble(*d));
  }
  out += std::get<bool>(arg) ? "True" : "False";
  return true;
}

// A tuple's repr: "()", "(a,)", "(a, b)".
template <typename T, typename F>
bool append_tuple(std::string& out, const std::vector<T>& items, F&& each) {
  out += '(';
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out += ", ";
    if (!each(out, items[i])) return false;
  }
  // Without the comma, ('a') would be a plain str in Python, not a tuple.
  if (items.size() == 1) out += ',';
  out += ')';
  return true;
}

// Positional arguments are written before keywords, as Python requires. The cast relies on
// Component::Kind listing its values in the order of the variant's alternatives; reordering one
// alone would send content to the wrong case.
bool append_content(Call& call, std::string& out, const Content& content) {
  switch (static_cast<Component::Kind>(content.index())) {
    case Component::Kind::Text: return text(call, std::get<TextContent>(content).text);
    case Component::Kind::Translatable: {
      const auto& t = std::get<TranslatableContent>(content);
      if (!text(call, t.key)) return false;
      // The arguments form a single tuple in second place, as in Component.translatable('key',
      // ('a', 1), fallback='b'), and are left out when empty.
      if (!t.args.empty() && !append_tuple(call.next(), t.args, append_argument)) return false;
      return keyword_text(call, "fallback", t.fallback);
    }
    case Component::Kind::Keybind: return text(call, std::get<KeybindContent>(content).key);
    case Component::Kind::Score: {
      const auto& s = std::get<ScoreContent>(content);
      return text(call, s.name) && text(call, s.objective) && keyword_text(call, "value", s.value);
    }
    case Component::Kind::Selector: {
      const auto& s = std::get<SelectorContent>(content);
      return text(call, s.pattern) && keyword_component(call, "separator", s.separator);
    }
    case Component::Kind::Nbt: {
      const auto& n = std::get<NbtContent>(content);
      const char* source = n.source == NbtContent::Source::Block    ? "block"
                           : n.source == NbtContent::Source::Entity ? "entity"
                                                                    : "storage";
      // The kind of source becomes the keyword's name and the target its value, as in
      // storage='a:b'.
      if (!text(call, n.path) || !append_str_repr(call.keyword(source), n.target)) return false;
      keyword_flag(call, "interpret", n.interpret);
      keyword_flag(call, "plain", n.plain);
      return keyword_component(call, "separator", n.separator);
    }
    case Component::Kind::Object: {
      const auto& o = std::get<ObjectContent>(content);
      if (o.kind == ObjectContent::Kind::Atlas) {
        if (!text(call, o.sprite) || !keyword_text(call, "atlas", o.atlas)) return false;
      } else {
        // The name is the one positional argument and may be absent; Call then writes the next
        // keyword first, with no comma before it.
        if (o.player_name && !text(call, *o.player_name)) return false;
        if (!keyword_text(call, "id", o.player_id) ||
            !keyword_text(call, "texture", o.player_texture)) {
          return false;
        }
        keyword_flag(call, "hat", o.hat);
      }
      return keyword_component(call, "fallback", o.fallback);
    }
  }
  (void)out;
  return true;
}

// Object content is the one kind with two constructors, so it leaves the switch and is told apart
// by its own kind; the std::get below is reached for that kind alone.
const char* constructor_of(const Component& c) {
  switch (c.kind()) {
    case Component::Kind::Text: return "Component.text";
    case Component::Kind::Translatable: return "Component.translatable";
    case Component::Kind::Keybind: return "Component.keybind";
    case Component::Kind::Score: return "Component.score";
    case Component::Kind::Selector: return "Component.selector";
    case Component::Kind::Nbt: return "Component.nbt";
    case Component::Kind::Object: break;
  }
  return std::get<ObjectContent>(c.content).kind == ObjectContent::Kind::Atlas ? "Component.sprite"
                                                                               : "Component.player";
}

}  // namespace

bool append_component_repr(std::string& out, const Component& c) {
  // The repr recurses through children, arguments, separators and hover texts, so Python's
  // recursion limit guards the stack and raises RecursionError. From here on there is no early
  // return: failures travel in `ok`, so that Py_LeaveRecursiveCall always balances this call.
  if (Py_EnterRecursiveCall(" in Component.__repr__") != 0) return false;
  Call call(out, constructor_of(c));
  bool ok = append_content(call, out, c.content);
  const ComponentStyle& s = c.style;
  if (ok && s.color) {
    std::string& o = call.keyword("color");
    o += '\'';
    if (s.color->is_named()) {
      o += s.color->named().name();
    } else {
      const auto digits = hex_digits(s.color->rgb());
      o += '#';
      o.append(digits.data(), digits.size());
    }
    o += '\'';
  }
  if (ok && s.shadow_color) {
    // The longest value, "(255, 255, 255, 255)", takes 20 characters and a terminator, so 24 bytes
    // hold it and `n` is the full length.
    char buffer[24];
    const int n =
        std::snprintf(buffer, sizeof buffer, "(%d, %d, %d, %d)", int{s.shadow_color->r},
                      int{s.shadow_color->g}, int{s.shadow_color->b}, int{s.shadow_color->a});
    call.keyword("shadow_color").append(buffer, static_cast<std::size_t>(n));
  }
  for (const FlagInfo& f : FLAGS) {
    // The name is used as a C string, so the names in FLAGS must end in a null character.
    if (ok) keyword_flag(call, f.name.data(), s.flag(f.flag));
  }
  ok = ok && keyword_text(call, "font", s.font) && keyword_text(call, "insertion", s.insertion);
  if (ok && s.click_event) ok = append_click_repr(call.keyword("click_event"), *s.click_event);
  if (ok && s.hover_event) ok = append_hover_repr(call.keyword("hover_event"), *s.hover_event);
  if (ok && !c.children.empty()) {
    ok = append_tuple(
        call.keyword("children"), c.children,
        [](std::string& o, const ComponentPtr& child) { return append_component_repr(o, *child); });
  }
  // The bracket is written even after a failure, when `out` holds a partial repr that the caller
  // has to discard.
  call.end();
  Py_LeaveRecursiveCall();
  return ok;
}

}  // namespace lorekin::py
