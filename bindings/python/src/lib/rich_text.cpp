// Lorekin: the rich text. Objects never change after they are made; every method reads the
// value and makes new objects from copies of it.

#include <optional>
#include <string>
#include <variant>

#include "binding.hpp"
#include "json/json.hpp"
#include "registration.hpp"
#include "text/text.hpp"
#include "text/utf8.hpp"

namespace lorekin::py {
namespace {

constexpr Signature NEW{"Lorekin", "__new__", {}};
constexpr Signature PARSE{"Lorekin", "parse", {"text"}};
constexpr Signature PARSE_JSON{"Lorekin", "parse_json", {"json"}};
constexpr Signature CONCAT{"Lorekin", "concat", {"other"}};
constexpr Signature SPAN{"Lorekin", "span", {"text"}};

PyObject* new_lorekin(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
  PyObject* unused[1];
  if (!bind_tuple(NEW, args, kwargs, unused)) return nullptr;
  return wrap(type, Lorekin{});
}

// Static methods: `type` is the class itself.
PyObject* parse(PyObject* type, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  PyObject* argv[1];
  if (!bind(PARSE, args, nargs, kwnames, argv)) return nullptr;
  std::string_view text;
  if (!to_utf8(argv[0], "text", text)) return nullptr;
  auto* cls = reinterpret_cast<PyTypeObject*>(type);
  return guarded(state_of_type(cls), [&] { return wrap(cls, Lorekin::parse(text)); });
}

PyObject* parse_json(PyObject* type, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  PyObject* argv[1];
  if (!bind(PARSE_JSON, args, nargs, kwnames, argv)) return nullptr;
  std::string_view json;
  if (!to_utf8(argv[0], "json", json)) return nullptr;
  auto* cls = reinterpret_cast<PyTypeObject*>(type);
  return guarded(state_of_type(cls), [&]() -> PyObject* {
    ComponentResult result = try_parse_json_component(json);
    if (const auto* error = std::get_if<json::Error>(&result)) {
      const std::string shown = "invalid JSON: " + std::string(json::description(error->code)) +
                                " at line " + std::to_string(error->line) + " column " +
                                std::to_string(error->column);
      PyErr_SetString(PyExc_ValueError, shown.c_str());
      return nullptr;
    }
    return wrap(cls, std::get<Lorekin>(std::move(result)));
  });
}

PyObject* plain_text(PyObject* self, PyObject*) {
  return read_value<Lorekin>(self, [](const Lorekin& t) { return str_from_utf8(t.plain_text()); });
}

PyObject* to_legacy(PyObject* self, PyObject*) {
  return read_value<Lorekin>(self, [](const Lorekin& t) { return str_from_utf8(t.to_legacy()); });
}

PyObject* to_json_method(PyObject* self, PyObject*) {
  return read_value<Lorekin>(self, [](const Lorekin& t) { return str_from_utf8(to_json(t)); });
}

PyObject* spans(PyObject* self, PyObject*) {
  return read_value<Lorekin>(self, [self](const Lorekin& t) -> PyObject* {
    PyTypeObject* span_type = state_of(self)->span_type;
    PyObject* list = PyList_New(static_cast<Py_ssize_t>(t.spans.size()));
    if (list == nullptr) return nullptr;
    Py_ssize_t i = 0;
    for (const Span& span : t.spans) {
      PyObject* item = wrap(span_type, Span(span));
      if (item == nullptr) {
        Py_DECREF(list);
        return nullptr;
      }
      PyList_SET_ITEM(list, i++, item);
    }
    return list;
  });
}

PyObject* is_empty(PyObject* self, PyObject*) {
  return read_value<Lorekin>(self, [](const Lorekin& t) { return py_bool(t.is_empty()); });
}

PyObject* concat(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  PyObject* argv[1];
  if (!bind(CONCAT, args, nargs, kwnames, argv)) return nullptr;
  auto* receiver = as<Lorekin>(self);
  SharedBorrow borrow(receiver->borrow);
  if (!borrow) return nullptr;
  auto* other = to_instance<Lorekin>(argv[0], Py_TYPE(self), "other");
  if (other == nullptr) return nullptr;
  SharedBorrow other_borrow(other->borrow);  // a.concat(a) holds two shared borrows: fine
  if (!other_borrow) return nullptr;
  return guarded(state_of(self), [&] {
    return wrap(Py_TYPE(self), Lorekin(receiver->value).concat(Lorekin(other->value)));
  });
}

PyObject* span(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  PyObject* argv[1];
  if (!bind(SPAN, args, nargs, kwnames, argv)) return nullptr;
  auto* receiver = as<Lorekin>(self);
  SharedBorrow borrow(receiver->borrow);
  if (!borrow) return nullptr;
  std::string_view text;
  if (!to_utf8(argv[0], "text", text)) return nullptr;
  ModuleState* st = state_of(self);
  return guarded(st, [&] {
    return wrap(
        st->span_builder_type,
        std::optional<SpanBuilder>(std::in_place, receiver->value.spans, std::string(text)));
  });
}

PyObject* str_slot(PyObject* self) {
  return plain_text(self, nullptr);
}

PyObject* repr_slot(PyObject* self) {
  return read_value<Lorekin>(self, [](const Lorekin& t) {
    std::string r = "Lorekin('";
    r += t.plain_text();
    r += "')";
    return str_from_utf8(r);
  });
}

// Code points of the plain text, counted span by span without joining them.
Py_ssize_t length_slot(PyObject* self) {
  auto* o = as<Lorekin>(self);
  SharedBorrow borrow(o->borrow);
  if (!borrow) return -1;
  std::size_t n = 0;
  for (const Span& s : o->value.spans) n += utf8::count(s.text);
  return static_cast<Py_ssize_t>(n);
}

PyMethodDef static_methods[] = {
    {"parse", LOREKIN_FASTCALL(parse), METH_FASTCALL | METH_KEYWORDS, "parse(text)\n--\n\n"},
    {"parse_json", LOREKIN_FASTCALL(parse_json), METH_FASTCALL | METH_KEYWORDS,
     "parse_json(json)\n--\n\n"},
    {nullptr, nullptr, 0, nullptr},
};

PyMethodDef methods[] = {
    {"plain_text", plain_text, METH_NOARGS, "plain_text($self)\n--\n\n"},
    {"to_legacy", to_legacy, METH_NOARGS, "to_legacy($self)\n--\n\n"},
    {"to_json", to_json_method, METH_NOARGS, "to_json($self)\n--\n\n"},
    {"spans", spans, METH_NOARGS, "spans($self)\n--\n\n"},
    {"is_empty", is_empty, METH_NOARGS, "is_empty($self)\n--\n\n"},
    {"concat", LOREKIN_FASTCALL(concat), METH_FASTCALL | METH_KEYWORDS,
     "concat($self, other)\n--\n\n"},
    {"span", LOREKIN_FASTCALL(span), METH_FASTCALL | METH_KEYWORDS, "span($self, text)\n--\n\n"},
    {nullptr, nullptr, 0, nullptr},
};

PyType_Slot slots[] = {
    {Py_tp_new, reinterpret_cast<void*>(new_lorekin)},
    {Py_tp_dealloc, reinterpret_cast<void*>(dealloc<Lorekin>)},
    {Py_tp_str, reinterpret_cast<void*>(str_slot)},
    {Py_tp_repr, reinterpret_cast<void*>(repr_slot)},
    {Py_sq_length, reinterpret_cast<void*>(length_slot)},
    {Py_tp_methods, methods},
    {Py_tp_doc, const_cast<char*>("Lorekin()\n--\n\n")},
    {0, nullptr},
};

PyType_Spec spec = {"builtins.Lorekin", sizeof(Object<Lorekin>), 0, TYPE_FLAGS, slots};

}  // namespace

int register_rich_text(PyObject* module) {
  ModuleState* st = state_of_module(module);
  if (add_type(module, &spec, st->lorekin_type) < 0) return -1;
  return add_static_methods(st->lorekin_type, static_methods);
}

}  // namespace lorekin::py
