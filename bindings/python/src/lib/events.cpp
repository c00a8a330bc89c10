// ClickEvent and HoverEvent: small immutable values a component's style holds. Their payloads
// that are JSON in the game (a custom event's payload, an inline dialog, an item's data
// components) are Python values here, kept as compact JSON in the core.

#include <cstring>
#include <functional>

#include "component_binding.hpp"
#include "json_values.hpp"
#include "registration.hpp"
#include "stub_docs.hpp"

namespace lorekin::py {
namespace {

constexpr Signature CLICK_NEW{"ClickEvent", "__new__", {"action", "value", "payload"}, 1};
constexpr Signature SHOW_TEXT{"HoverEvent", "show_text", {"text"}};
constexpr Signature SHOW_ITEM{"HoverEvent", "show_item", {"id", "count", "components", "tag"}, 3};
constexpr Signature SHOW_ENTITY{"HoverEvent", "show_entity", {"id", "uuid", "name"}, 1};

std::size_t mix(std::size_t seed, std::size_t h) noexcept {
  return seed ^ (h + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2));
}
std::size_t hash_text(std::string_view s) noexcept {
  return std::hash<std::string_view>{}(s);
}

Py_hash_t as_py_hash(std::size_t h) noexcept {
  const auto v = static_cast<Py_hash_t>(h);
  return v == -1 ? -2 : v;  // -1 is the interpreter's error value
}

// Values that are JSON in the game: the decoded value, or the text itself when it is not JSON
// (an item's legacy SNBT tag).
PyObject* json_or_text(std::string_view text) {
  const Result<json::Document> doc = json::read(text);
  if (!doc.ok()) return str_from_utf8(text);
  return python_from_json(doc.value().root());
}

// --- ClickEvent ------------------------------------------------------------------------------

PyObject* click_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
  PyObject* argv[3];
  if (!bind_tuple(CLICK_NEW, args, kwargs, argv)) return nullptr;
  std::string_view name;
  if (!to_utf8(argv[0], "action", name)) return nullptr;
  const std::optional<ClickEvent::Action> action = click_action(name);
  if (!action) {
    PyErr_Format(PyExc_ValueError,
                 "action must be 'open_url', 'open_file', 'run_command', 'suggest_command', "
                 "'change_page', 'copy_to_clipboard', 'show_dialog' or 'custom', not %R",
                 argv[0]);
    return nullptr;
  }
  ClickEvent event;
  event.action = *action;
  PyObject* value = argv[1];
  if (*action == ClickEvent::Action::ChangePage) {
    if (!PyLong_Check(value) || PyBool_Check(value)) {
      raise_cannot_convert("value", value, "int");
      return nullptr;
    }
    const long long page = PyLong_AsLongLong(value);
    if (page == -1 && PyErr_Occurred()) PyErr_Clear();
    if (page < 0 || page > INT32_MAX) {
      PyErr_SetString(PyExc_ValueError, "a page is between 0 and 2147483647");
      return nullptr;
    }
    event.value = std::to_string(page);
  } else if (*action == ClickEvent::Action::ShowDialog && PyDict_Check(value)) {
    if (!compact_json(value, "value", event.value)) return nullptr;  // an inline dialog
  } else {
    std::string_view text;
    if (!to_utf8(value, "value", text)) return nullptr;
    event.value = text;
  }
  if (argv[2] != nullptr && argv[2] != Py_None) {
    if (*action != ClickEvent::Action::Custom) {
      PyErr_SetString(PyExc_ValueError, "only a 'custom' click event has a payload");
      return nullptr;
    }
    std::string payload;
    if (!compact_json(argv[2], "payload", payload)) return nullptr;
    event.payload = std::move(payload);
  }
  return guarded(state_of_type(type), [&] { return wrap(type, std::move(event)); });
}

const ClickEvent& click_of(PyObject* self) noexcept {
  return as<ClickEvent>(self)->value;
}

PyObject* click_action_get(PyObject* self, void*) {
  return str_from_ascii(action_name(click_of(self).action));
}
PyObject* click_value_get(PyObject* self, void*) {
  const ClickEvent& e = click_of(self);
  if (e.action == ClickEvent::Action::ChangePage) {
    return PyLong_FromString(e.value.empty() ? "0" : e.value.c_str(), nullptr, 10);
  }
  if (e.action == ClickEvent::Action::ShowDialog && !e.value.empty() && e.value[0] == '{') {
    return json_or_text(e.value);
  }
  return str_from_utf8(e.value);
}
PyObject* click_payload_get(PyObject* self, void*) {
  const ClickEvent& e = click_of(self);
  return e.payload ? python_from_json_text(*e.payload) : Py_NewRef(Py_None);
}

PyObject* click_repr_slot(PyObject* self) {
  return guarded(state_of(self), [&]() -> PyObject* {
    std::string r;
    if (!append_click_repr(r, click_of(self))) return nullptr;
    return str_from_utf8(r);
  });
}

Py_hash_t click_hash_slot(PyObject* self) {
  return as_py_hash(hash_click(click_of(self)));
}

PyObject* click_richcompare(PyObject* a, PyObject* b, int op) {
  if (Py_TYPE(a) != Py_TYPE(b) || (op != Py_EQ && op != Py_NE)) Py_RETURN_NOTIMPLEMENTED;
  const bool equal = click_of(a) == click_of(b);
  return py_bool(op == Py_EQ ? equal : !equal);
}

PyObject* click_reduce(PyObject* self, PyObject*) {
  PyObject* value = click_value_get(self, nullptr);
  PyObject* payload = value != nullptr ? click_payload_get(self, nullptr) : nullptr;
  PyObject* action = payload != nullptr ? click_action_get(self, nullptr) : nullptr;
  PyObject* r = action != nullptr
                    ? Py_BuildValue("(O(OOO))", reinterpret_cast<PyObject*>(Py_TYPE(self)), action,
                                    value, payload)
                    : nullptr;
  Py_XDECREF(value);
  Py_XDECREF(payload);
  Py_XDECREF(action);
  return r;
}

PyObject* same_object(PyObject* self, PyObject*) {
  return Py_NewRef(self);  // immutable: a copy is the object itself
}

PyGetSetDef click_getset[] = {
    {"action", click_action_get, nullptr, LOREKIN_DOC_ClickEvent_action, nullptr},
    {"value", click_value_get, nullptr, LOREKIN_DOC_ClickEvent_value, nullptr},
    {"payload", click_payload_get, nullptr, LOREKIN_DOC_ClickEvent_payload, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

PyMethodDef click_methods[] = {
    {"__reduce__", click_reduce, METH_NOARGS, nullptr},
    {"__copy__", same_object, METH_NOARGS, nullptr},
    {"__deepcopy__", same_object, METH_O, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

PyType_Slot click_slots[] = {
    {Py_tp_new, reinterpret_cast<void*>(click_new)},
    {Py_tp_dealloc, reinterpret_cast<void*>(dealloc<ClickEvent>)},
    {Py_tp_repr, reinterpret_cast<void*>(click_repr_slot)},
    {Py_tp_hash, reinterpret_cast<void*>(click_hash_slot)},
    {Py_tp_richcompare, reinterpret_cast<void*>(click_richcompare)},
    {Py_tp_getset, click_getset},
    {Py_tp_methods, click_methods},
    {Py_tp_doc,
     const_cast<char*>("ClickEvent(action, value, payload=None)\n--\n\n" LOREKIN_DOC_ClickEvent)},
    {0, nullptr},
};

// Named in "lorekin" rather than "builtins" (as the first classes are), so that pickle finds
// the class by its name.
PyType_Spec click_type_spec = {"lorekin.ClickEvent", sizeof(Object<ClickEvent>), 0, TYPE_FLAGS,
                               click_slots};

// --- HoverEvent ------------------------------------------------------------------------------

const HoverEvent& hover_of(PyObject* self) noexcept {
  return as<HoverEvent>(self)->value;
}

PyObject* show_text(PyObject* type, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  PyObject* argv[1];
  if (!bind(SHOW_TEXT, args, nargs, kwnames, argv)) return nullptr;
  auto* cls = reinterpret_cast<PyTypeObject*>(type);
  ModuleState* st = state_of_type(cls);
  HoverEvent event;
  event.action = HoverEvent::Action::ShowText;
  if (!take_component(st, argv[0], "text", event.text, true)) return nullptr;
  return guarded(st, [&] { return wrap(cls, std::move(event)); });
}

PyObject* show_item(PyObject* type, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  PyObject* argv[4];
  if (!bind(SHOW_ITEM, args, nargs, kwnames, argv)) return nullptr;
  HoverEvent event;
  event.action = HoverEvent::Action::ShowItem;
  std::string_view id;
  if (!to_utf8(argv[0], "id", id)) return nullptr;
  event.id = id;
  if (argv[1] != nullptr) {
    std::int64_t count = 0;
    if (!to_i64_clamped(argv[1], "count", count)) return nullptr;
    if (count < 1 || count > INT32_MAX) {
      PyErr_SetString(PyExc_ValueError, "count must be between 1 and 2147483647");
      return nullptr;
    }
    event.count = static_cast<std::int32_t>(count);
  }
  if (argv[2] != nullptr && argv[2] != Py_None) {
    if (!PyDict_Check(argv[2])) {
      raise_cannot_convert("components", argv[2], "dict");
      return nullptr;
    }
    std::string components;
    if (!compact_json(argv[2], "components", components)) return nullptr;
    event.components = std::move(components);
  }
  if (argv[3] != nullptr && argv[3] != Py_None) {
    std::string_view tag;
    if (!to_utf8(argv[3], "tag", tag)) return nullptr;
    event.tag = std::string(tag);
  }
  auto* cls = reinterpret_cast<PyTypeObject*>(type);
  return guarded(state_of_type(cls), [&] { return wrap(cls, std::move(event)); });
}

PyObject* show_entity(PyObject* type, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  PyObject* argv[3];
  if (!bind(SHOW_ENTITY, args, nargs, kwnames, argv)) return nullptr;
  auto* cls = reinterpret_cast<PyTypeObject*>(type);
  ModuleState* st = state_of_type(cls);
  HoverEvent event;
  event.action = HoverEvent::Action::ShowEntity;
  std::string_view id;
  if (!to_utf8(argv[0], "id", id) || !to_uuid(argv[1], "uuid", event.uuid)) return nullptr;
  event.id = id;
  if (argv[2] != nullptr && argv[2] != Py_None &&
      !take_component(st, argv[2], "name", event.text, true)) {
    return nullptr;
  }
  return guarded(st, [&] { return wrap(cls, std::move(event)); });
}

PyObject* hover_action_get(PyObject* self, void*) {
  return str_from_ascii(action_name(hover_of(self).action));
}
template <HoverEvent::Action A>
PyObject* hover_component_get(PyObject* self, void*) {
  const HoverEvent& e = hover_of(self);
  if (e.action != A || !e.text) return Py_NewRef(Py_None);
  return wrap_component(state_of(self), e.text);
}
PyObject* hover_id_get(PyObject* self, void*) {
  const HoverEvent& e = hover_of(self);
  if (e.action == HoverEvent::Action::ShowText) return Py_NewRef(Py_None);
  return str_from_utf8(e.id);
}
PyObject* hover_count_get(PyObject* self, void*) {
  const HoverEvent& e = hover_of(self);
  if (e.action != HoverEvent::Action::ShowItem) return Py_NewRef(Py_None);
  return PyLong_FromLong(e.count);
}
PyObject* hover_components_get(PyObject* self, void*) {
  const HoverEvent& e = hover_of(self);
  if (e.action != HoverEvent::Action::ShowItem || !e.components) return Py_NewRef(Py_None);
  return python_from_json_text(*e.components);
}
PyObject* hover_tag_get(PyObject* self, void*) {
  const HoverEvent& e = hover_of(self);
  if (e.action != HoverEvent::Action::ShowItem || !e.tag) return Py_NewRef(Py_None);
  return str_from_utf8(*e.tag);
}
PyObject* hover_uuid_get(PyObject* self, void*) {
  const HoverEvent& e = hover_of(self);
  if (e.action != HoverEvent::Action::ShowEntity) return Py_NewRef(Py_None);
  return str_from_utf8(e.uuid);
}

PyObject* hover_repr_slot(PyObject* self) {
  if (const HoverEvent& e = hover_of(self); e.text && !check_size(*e.text)) return nullptr;
  return guarded(state_of(self), [&]() -> PyObject* {
    std::string r;
    if (!append_hover_repr(r, hover_of(self))) return nullptr;
    return str_from_utf8(r);
  });
}

Py_hash_t hover_hash_slot(PyObject* self) {
  return as_py_hash(hash_hover(hover_of(self)));
}

PyObject* hover_richcompare(PyObject* a, PyObject* b, int op) {
  if (Py_TYPE(a) != Py_TYPE(b) || (op != Py_EQ && op != Py_NE)) Py_RETURN_NOTIMPLEMENTED;
  const bool equal = hover_of(a) == hover_of(b);
  return py_bool(op == Py_EQ ? equal : !equal);
}

// (HoverEvent.show_item, (id, count, components)) and the like.
PyObject* hover_reduce(PyObject* self, PyObject*) {
  const HoverEvent& e = hover_of(self);
  PyObject* type = reinterpret_cast<PyObject*>(Py_TYPE(self));
  switch (e.action) {
    case HoverEvent::Action::ShowText: {
      PyObject* text = hover_component_get<HoverEvent::Action::ShowText>(self, nullptr);
      if (text == nullptr) return nullptr;
      PyObject* r = Py_BuildValue("(N(N))", PyObject_GetAttrString(type, "show_text"), text);
      return r;
    }
    case HoverEvent::Action::ShowItem: {
      PyObject* components = hover_components_get(self, nullptr);
      PyObject* tag = components != nullptr ? hover_tag_get(self, nullptr) : nullptr;
      if (tag == nullptr) {
        Py_XDECREF(components);
        return nullptr;
      }
      return Py_BuildValue("(N(s#iNN))", PyObject_GetAttrString(type, "show_item"), e.id.data(),
                           static_cast<Py_ssize_t>(e.id.size()), int{e.count}, components, tag);
    }
    case HoverEvent::Action::ShowEntity: {
      PyObject* name = hover_component_get<HoverEvent::Action::ShowEntity>(self, nullptr);
      if (name == nullptr) return nullptr;
      return Py_BuildValue("(N(s#s#N))", PyObject_GetAttrString(type, "show_entity"), e.id.data(),
                           static_cast<Py_ssize_t>(e.id.size()), e.uuid.data(),
                           static_cast<Py_ssize_t>(e.uuid.size()), name);
    }
  }
  Py_RETURN_NONE;
}

PyGetSetDef hover_getset[] = {
    {"action", hover_action_get, nullptr, LOREKIN_DOC_HoverEvent_action, nullptr},
    {"text", hover_component_get<HoverEvent::Action::ShowText>, nullptr,
     LOREKIN_DOC_HoverEvent_text, nullptr},
    {"id", hover_id_get, nullptr, LOREKIN_DOC_HoverEvent_id, nullptr},
    {"count", hover_count_get, nullptr, LOREKIN_DOC_HoverEvent_count, nullptr},
    {"components", hover_components_get, nullptr, LOREKIN_DOC_HoverEvent_components, nullptr},
    {"tag", hover_tag_get, nullptr, LOREKIN_DOC_HoverEvent_tag, nullptr},
    {"uuid", hover_uuid_get, nullptr, LOREKIN_DOC_HoverEvent_uuid, nullptr},
    {"name", hover_component_get<HoverEvent::Action::ShowEntity>, nullptr,
     LOREKIN_DOC_HoverEvent_name, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

PyMethodDef hover_static_methods[] = {
    {"show_text", LOREKIN_FASTCALL(show_text), METH_FASTCALL | METH_KEYWORDS,
     "show_text(text)\n--\n\n" LOREKIN_DOC_HoverEvent_show_text},
    {"show_item", LOREKIN_FASTCALL(show_item), METH_FASTCALL | METH_KEYWORDS,
     "show_item(id, count=1, components=None, tag=None)\n--\n\n" LOREKIN_DOC_HoverEvent_show_item},
    {"show_entity", LOREKIN_FASTCALL(show_entity), METH_FASTCALL | METH_KEYWORDS,
     "show_entity(id, uuid, name=None)\n--\n\n" LOREKIN_DOC_HoverEvent_show_entity},
    {nullptr, nullptr, 0, nullptr},
};

PyMethodDef hover_methods[] = {
    {"__reduce__", hover_reduce, METH_NOARGS, nullptr},
    {"__copy__", same_object, METH_NOARGS, nullptr},
    {"__deepcopy__", same_object, METH_O, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

PyType_Slot hover_slots[] = {
    {Py_tp_new, reinterpret_cast<void*>(no_constructor)},
    {Py_tp_dealloc, reinterpret_cast<void*>(dealloc<HoverEvent>)},
    {Py_tp_repr, reinterpret_cast<void*>(hover_repr_slot)},
    {Py_tp_hash, reinterpret_cast<void*>(hover_hash_slot)},
    {Py_tp_richcompare, reinterpret_cast<void*>(hover_richcompare)},
    {Py_tp_getset, hover_getset},
    {Py_tp_methods, hover_methods},
    {Py_tp_doc, const_cast<char*>(LOREKIN_DOC_HoverEvent)},
    {0, nullptr},
};

PyType_Spec hover_type_spec = {"lorekin.HoverEvent", sizeof(Object<HoverEvent>), 0, TYPE_FLAGS,
                               hover_slots};

}  // namespace

std::size_t hash_click(const ClickEvent& e) noexcept {
  std::size_t h = mix(static_cast<std::size_t>(e.action), hash_text(e.value));
  return e.payload ? mix(h, hash_text(*e.payload)) : h;
}

std::size_t hash_hover(const HoverEvent& e) noexcept {
  std::size_t h = mix(static_cast<std::size_t>(e.action), hash_text(e.id));
  h = mix(h, static_cast<std::size_t>(e.count));
  h = mix(h, e.components ? hash_text(*e.components) : 1);
  h = mix(h, e.tag ? hash_text(*e.tag) : 3);
  h = mix(h, hash_text(e.uuid));
  return mix(h, e.text ? hash_value(*e.text) : 2);
}

PyObject* wrap_click_event(ModuleState* st, const ClickEvent& event) {
  return wrap(st->click_event_type, ClickEvent(event));
}
PyObject* wrap_hover_event(ModuleState* st, const HoverEvent& event) {
  return wrap(st->hover_event_type, HoverEvent(event));
}

bool append_click_repr(std::string& out, const ClickEvent& e) {
  out += "ClickEvent('";
  out += action_name(e.action);
  out += "', ";
  if (e.action == ClickEvent::Action::ChangePage) {
    out += e.value;
  } else if (e.action == ClickEvent::Action::ShowDialog && !e.value.empty() && e.value[0] == '{') {
    if (!append_object_repr(out, json_or_text(e.value))) return false;
  } else if (!append_str_repr(out, e.value)) {
    return false;
  }
  if (e.payload) {
    out += ", payload=";
    if (!append_object_repr(out, python_from_json_text(*e.payload))) return false;
  }
  out += ')';
  return true;
}

bool append_hover_repr(std::string& out, const HoverEvent& e) {
  switch (e.action) {
    case HoverEvent::Action::ShowText:
      out += "HoverEvent.show_text(";
      if (e.text && !append_component_repr(out, *e.text)) return false;
      break;
    case HoverEvent::Action::ShowItem:
      out += "HoverEvent.show_item(";
      if (!append_str_repr(out, e.id)) return false;
      if (e.count != 1) out += ", count=" + std::to_string(e.count);
      if (e.components) {
        out += ", components=";
        if (!append_object_repr(out, python_from_json_text(*e.components))) return false;
      }
      if (e.tag) {
        out += ", tag=";
        if (!append_str_repr(out, *e.tag)) return false;
      }
      break;
    case HoverEvent::Action::ShowEntity:
      out += "HoverEvent.show_entity(";
      if (!append_str_repr(out, e.id)) return false;
      out += ", ";
      if (!append_str_repr(out, e.uuid)) return false;
      if (e.text) {
        out += ", name=";
        if (!append_component_repr(out, *e.text)) return false;
      }
      break;
  }
  out += ')';
  return true;
}

int register_events(PyObject* module) {
  ModuleState* st = state_of_module(module);
  if (add_type(module, &click_type_spec, st->click_event_type) < 0) return -1;
  if (add_type(module, &hover_type_spec, st->hover_event_type) < 0) return -1;
  return add_static_methods(st->hover_event_type, hover_static_methods);
}

}  // namespace lorekin::py
