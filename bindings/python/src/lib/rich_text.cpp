// Lorekin: the rich text. Objects never change after they are made; every method reads the
// value and makes new objects from copies of it.

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "binding.hpp"
#include "component/component.hpp"
#include "component_binding.hpp"
#include "format/format.hpp"
#include "json/json.hpp"
#include "registration.hpp"
#include "stub_docs.hpp"
#include "text/text.hpp"
#include "text/utf8.hpp"
#include "text_arguments.hpp"
#include "web/web.hpp"

namespace lorekin::py {
namespace {

constexpr Signature NEW{"Lorekin", "__new__", {}};
constexpr Signature PARSE{"Lorekin", "parse", {"text"}};
constexpr Signature PARSE_JSON{"Lorekin", "parse_json", {"json"}};
constexpr Signature CONCAT{"Lorekin", "concat", {"other"}};
constexpr Signature SPAN{"Lorekin", "span", {"text"}};
constexpr Signature READ_COMPONENT{
    "Lorekin", "read_component", {"json", "translations", "keybinds"}, 2, 2};
constexpr Signature READ_LEGACY{"Lorekin", "read_legacy", {"text", "code_char", "hex"}, 2, 2};
constexpr Signature WRITE_LEGACY{"Lorekin", "write_legacy", {"code_char", "hex"}, 2, 2};
constexpr Signature TO_ANSI{"Lorekin", "to_ansi", {"colors"}, 1, 1};
constexpr Signature TO_HTML{"Lorekin", "to_html", {"links", "titles"}, 2, 2};

// The text a JSON reader made, or the ValueError both readers give for malformed input.
PyObject* text_or_invalid_json(PyTypeObject* cls, ComponentResult&& result) {
  if (!result.ok()) return raise_error(state_of_type(cls), result.error());
  return wrap(cls, std::move(result).value());
}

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
    return text_or_invalid_json(cls, try_parse_json_component(json));
  });
}

PyObject* read_component_method(PyObject* type, PyObject* const* args, Py_ssize_t nargs,
                                PyObject* kwnames) {
  PyObject* argv[3];
  if (!bind(READ_COMPONENT, args, nargs, kwnames, argv)) return nullptr;
  std::string_view json;
  if (!to_utf8(argv[0], "json", json)) return nullptr;
  if (!check_mapping(argv[1], "translations") || !check_mapping(argv[2], "keybinds")) {
    return nullptr;
  }
  auto* cls = reinterpret_cast<PyTypeObject*>(type);
  return guarded(state_of_type(cls), [&]() -> PyObject* {
    std::optional<MappingLookup> translations, keybinds;
    ComponentNames names;
    if (argv[1] != nullptr && argv[1] != Py_None) {
      translations.emplace(argv[1], "translations", &state_of_type(cls)->name_strings);
      names.translation = [&](std::string_view key) { return translations->find(key); };
    }
    if (argv[2] != nullptr && argv[2] != Py_None) {
      keybinds.emplace(argv[2], "keybinds", &state_of_type(cls)->name_strings);
      names.keybind = [&](std::string_view key) { return keybinds->find(key); };
    }
    ComponentResult result = read_component(json, names);
    if ((translations && translations->failed()) || (keybinds && keybinds->failed())) {
      return nullptr;
    }
    return text_or_invalid_json(cls, std::move(result));
  });
}

PyObject* read_legacy_method(PyObject* type, PyObject* const* args, Py_ssize_t nargs,
                             PyObject* kwnames) {
  PyObject* argv[3];
  if (!bind(READ_LEGACY, args, nargs, kwnames, argv)) return nullptr;
  std::string_view text;
  if (!to_utf8(argv[0], "text", text)) return nullptr;
  LegacyDialect dialect;
  if (!to_dialect(argv[1], argv[2], dialect)) return nullptr;
  auto* cls = reinterpret_cast<PyTypeObject*>(type);
  return guarded(state_of_type(cls), [&] { return wrap(cls, read_legacy(text, dialect)); });
}

PyObject* write_legacy_method(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                              PyObject* kwnames) {
  PyObject* argv[2];
  if (!bind(WRITE_LEGACY, args, nargs, kwnames, argv)) return nullptr;
  LegacyDialect dialect;
  if (!to_dialect(argv[0], argv[1], dialect)) return nullptr;
  return read_value<Lorekin>(self, [&](const Lorekin& t) {
    return written_or_refused(self, t, write_legacy(t, dialect));
  });
}

PyObject* write_component_method(PyObject* self, PyObject*) {
  return read_value<Lorekin>(
      self, [&](const Lorekin& t) { return written_or_refused(self, t, write_component(t)); });
}

PyObject* to_html_method(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                         PyObject* kwnames) {
  PyObject* argv[2];
  if (!bind(TO_HTML, args, nargs, kwnames, argv)) return nullptr;
  HtmlOptions options;
  if (argv[0] != nullptr && !to_bool(argv[0], "links", options.links)) return nullptr;
  if (argv[1] != nullptr && !to_bool(argv[1], "titles", options.titles)) return nullptr;
  return read_value<Lorekin>(self,
                             [&](const Lorekin& t) { return str_from_utf8(to_html(t, options)); });
}

PyObject* to_ansi_method(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                         PyObject* kwnames) {
  PyObject* argv[1];
  if (!bind(TO_ANSI, args, nargs, kwnames, argv)) return nullptr;
  AnsiColors colors = AnsiColors::TrueColor;
  if (argv[0] != nullptr) {
    std::string_view name;
    if (!to_utf8(argv[0], "colors", name)) return nullptr;
    const Result<AnsiColors> named = ansi_colors_from_name(name);
    if (!named.ok()) return raise_error(state_of(self), named.error());
    colors = named.value();
  }
  return read_value<Lorekin>(self,
                             [&](const Lorekin& t) { return str_from_utf8(to_ansi(t, colors)); });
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

// The spans as a tree, or write_component's refusal of a span holding a section sign.
PyObject* to_component_method(PyObject* self, PyObject*) {
  return read_value<Lorekin>(self, [self](const Lorekin& t) -> PyObject* {
    Result<Component> tree = to_component(t);
    if (!tree.ok()) return written_or_refused(self, t, tree.error());
    return wrap_component(state_of(self), std::move(tree).value(), 2);
  });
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
  Held<Lorekin> receiver;
  Held<Lorekin> other;  // a.concat(a) holds the one object twice: fine
  if (!receiver.take_self(self) || !other.take(argv[0], Py_TYPE(self), "other")) return nullptr;
  return guarded(state_of(self), [&] {
    return wrap(Py_TYPE(self), Lorekin(receiver.value()).concat(Lorekin(other.value())));
  });
}

PyObject* span(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  PyObject* argv[1];
  if (!bind(SPAN, args, nargs, kwnames, argv)) return nullptr;
  Held<Lorekin> receiver;
  std::string_view text;
  if (!receiver.take_self(self) || !to_utf8(argv[0], "text", text)) return nullptr;
  ModuleState* st = state_of(self);
  return guarded(st, [&] {
    return wrap(
        st->span_builder_type,
        std::optional<SpanBuilder>(std::in_place, receiver.value().spans, std::string(text)));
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
  Held<Lorekin> text;
  if (!text.take_self(self)) return -1;
  std::size_t n = 0;
  for (const Span& s : text.value().spans) n += utf8::count(s.text);
  return static_cast<Py_ssize_t>(n);
}

PyMethodDef static_methods[] = {
    {"parse", LOREKIN_FASTCALL(parse), METH_FASTCALL | METH_KEYWORDS, "parse(text)\n--\n\n"},
    {"parse_json", LOREKIN_FASTCALL(parse_json), METH_FASTCALL | METH_KEYWORDS,
     "parse_json(json)\n--\n\n"},
    {"read_component", LOREKIN_FASTCALL(read_component_method), METH_FASTCALL | METH_KEYWORDS,
     "read_component(json, *, translations=None, "
     "keybinds=None)\n--\n\n" LOREKIN_DOC_Lorekin_read_component},
    {"read_legacy", LOREKIN_FASTCALL(read_legacy_method), METH_FASTCALL | METH_KEYWORDS,
     "read_legacy(text, *, code_char='\\xa7', hex=True)\n--\n\n" LOREKIN_DOC_Lorekin_read_legacy},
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
    {"write_component", write_component_method, METH_NOARGS,
     "write_component($self)\n--\n\n" LOREKIN_DOC_Lorekin_write_component},
    {"write_legacy", LOREKIN_FASTCALL(write_legacy_method), METH_FASTCALL | METH_KEYWORDS,
     "write_legacy($self, *, code_char='\\xa7', "
     "hex=True)\n--\n\n" LOREKIN_DOC_Lorekin_write_legacy},
    {"to_html", LOREKIN_FASTCALL(to_html_method), METH_FASTCALL | METH_KEYWORDS,
     "to_html($self, *, links=False, titles=False)\n--\n\n" LOREKIN_DOC_Lorekin_to_html},
    {"to_ansi", LOREKIN_FASTCALL(to_ansi_method), METH_FASTCALL | METH_KEYWORDS,
     "to_ansi($self, *, colors='truecolor')\n--\n\n" LOREKIN_DOC_Lorekin_to_ansi},
    {"to_component", to_component_method, METH_NOARGS,
     "to_component($self)\n--\n\n" LOREKIN_DOC_Lorekin_to_component},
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

PyType_Spec type_spec = {"builtins.Lorekin", sizeof(Object<Lorekin>), 0, TYPE_FLAGS, slots};

}  // namespace

int register_rich_text(PyObject* module) {
  ModuleState* st = state_of_module(module);
  if (add_type(module, &type_spec, st->lorekin_type) < 0) return -1;
  return add_static_methods(st->lorekin_type, static_methods);
}

}  // namespace lorekin::py
