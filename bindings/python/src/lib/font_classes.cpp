// FontFamily (an enumeration of three shared instances) and FontSystem (one edition of the
// built-in faces, loaded lazily by the core).

#include <cmath>
#include <new>
#include <string_view>
#include <utility>
#include <vector>

#include "binding.hpp"
#include "font_packs.hpp"
#include "layout/layout.hpp"
#include "rendering.hpp"
#include "stub_docs.hpp"
#include "system/system.hpp"
#include "text/text.hpp"
#include "text_arguments.hpp"

namespace lorekin::py {
namespace {

// ---------------------------------------------------------------------------------------------
// FontFamily

constexpr const char* FAMILY_REPRS[] = {"FontFamily.Minecraft", "FontFamily.Enchanting",
                                        "FontFamily.Illager"};
constexpr const char* FAMILY_NAMES[] = {"Minecraft", "Enchanting", "Illager"};

PyObject* family_repr(PyObject* self) {
  return read_value<FontFamily>(
      self, [](FontFamily f) { return PyUnicode_FromString(FAMILY_REPRS[static_cast<int>(f)]); });
}

PyObject* family_int(PyObject* self) {
  return read_value<FontFamily>(self,
                                [](FontFamily f) { return PyLong_FromLong(static_cast<long>(f)); });
}

// == and != against another FontFamily or anything usable as an index; everything else, and
// every ordering, is left to the interpreter.
PyObject* family_richcompare(PyObject* self, PyObject* other, int op) {
  if (op != Py_EQ && op != Py_NE) Py_RETURN_NOTIMPLEMENTED;
  Held<FontFamily> family;
  if (!family.take_self(self)) return nullptr;
  const long value = static_cast<long>(family.value());
  if (Py_TYPE(other) == Py_TYPE(self)) {
    Held<FontFamily> other_family;
    if (!other_family.take_self(other)) return nullptr;
    const bool equal = value == static_cast<long>(other_family.value());
    return py_bool(op == Py_EQ ? equal : !equal);
  }
  if (!PyIndex_Check(other)) Py_RETURN_NOTIMPLEMENTED;
  PyObject* index = PyNumber_Index(other);
  if (index == nullptr) return nullptr;
  PyObject* mine = PyLong_FromLong(value);
  PyObject* result = mine != nullptr ? PyObject_RichCompare(mine, index, op) : nullptr;
  Py_XDECREF(mine);
  Py_DECREF(index);
  return result;
}

PyType_Slot family_slots[] = {
    {Py_tp_new, reinterpret_cast<void*>(no_constructor)},
    {Py_tp_dealloc, reinterpret_cast<void*>(dealloc<FontFamily>)},
    {Py_tp_repr, reinterpret_cast<void*>(family_repr)},
    {Py_tp_str, reinterpret_cast<void*>(family_repr)},
    {Py_tp_richcompare, reinterpret_cast<void*>(family_richcompare)},
    {Py_tp_hash, reinterpret_cast<void*>(PyObject_HashNotImplemented)},
    {Py_nb_int, reinterpret_cast<void*>(family_int)},
    {Py_tp_doc, const_cast<char*>("")},
    {0, nullptr},
};

PyType_Spec family_spec = {"builtins.FontFamily", sizeof(Object<FontFamily>), 0, TYPE_FLAGS,
                           family_slots};

// ---------------------------------------------------------------------------------------------
// FontSystem

constexpr Signature MEASURE{"FontSystem", "measure", {"text", "size"}};
constexpr Signature MEASURE_FAMILY{"FontSystem", "measure_family", {"text", "size", "family"}};
constexpr Signature LAYOUT_SIZE{"FontSystem", "layout_size", {"text", "options"}};
constexpr Signature WIDTH{"FontSystem", "width", {"text"}};
constexpr Signature FIT{"FontSystem", "fit", {"text", "width"}};

// The core FontSystem is neither copyable nor movable (its slots are filled in place), so the
// object is built around it directly.
PyObject* new_font_system(PyTypeObject* type, FontEdition edition) {
  PyObject* obj = type->tp_alloc(type, 0);
  if (obj == nullptr) return nullptr;
  auto* o = as<FontSystem>(obj);
  new (&o->borrow) BorrowFlag{};
  new (&o->value) FontSystem(edition);
  return obj;
}

PyObject* legacy(PyObject* type, PyObject*) {
  return new_font_system(reinterpret_cast<PyTypeObject*>(type), FontEdition::Legacy);
}

PyObject* modern(PyObject* type, PyObject*) {
  return new_font_system(reinterpret_cast<PyTypeObject*>(type), FontEdition::Modern);
}

PyObject* measure(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  PyObject* argv[2];
  if (!bind(MEASURE, args, nargs, kwnames, argv)) return nullptr;
  Held<FontSystem> fonts;
  std::string_view text;
  float size = 0.0f;
  if (!fonts.take_self(self) || !to_utf8(argv[0], "text", text) ||
      !to_float(argv[1], "size", size)) {
    return nullptr;
  }
  return guarded(state_of(self), [&] {
    return PyFloat_FromDouble(static_cast<double>(fonts.value().measure_text(text, size)));
  });
}

PyObject* measure_family(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                         PyObject* kwnames) {
  PyObject* argv[3];
  if (!bind(MEASURE_FAMILY, args, nargs, kwnames, argv)) return nullptr;
  Held<FontSystem> fonts;
  std::string_view text;
  float size = 0.0f;
  Held<FontFamily> family;
  if (!fonts.take_self(self) || !to_utf8(argv[0], "text", text) ||
      !to_float(argv[1], "size", size) ||
      !family.take(argv[2], state_of(self)->font_family_type, "family")) {
    return nullptr;
  }
  return guarded(state_of(self), [&] {
    const float width = fonts.value().measure_text_family(text, family.value(), size);
    return PyFloat_FromDouble(static_cast<double>(width));
  });
}

PyObject* layout_size(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  PyObject* argv[2];
  if (!bind(LAYOUT_SIZE, args, nargs, kwnames, argv)) return nullptr;
  ModuleState* st = state_of(self);
  Held<FontSystem> fonts;
  Held<Lorekin> text;
  Held<LayoutOptions> options;
  if (!fonts.take_self(self) || !text.take(argv[0], st->lorekin_type, "text") ||
      !options.take(argv[1], st->layout_options_type, "options")) {
    return nullptr;
  }
  return guarded(st, [&] {
    const BlockSize size = LayoutEngine(fonts.value()).size_of(text.value(), options.value());
    return Py_BuildValue("(kk)", static_cast<unsigned long>(size.width),
                         static_cast<unsigned long>(size.height));
  });
}

PyObject* width(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  PyObject* argv[1];
  if (!bind(WIDTH, args, nargs, kwnames, argv)) return nullptr;
  ModuleState* st = state_of(self);
  Held<FontSystem> fonts;
  Held<Lorekin> held;
  Lorekin parsed;
  const Lorekin* text = nullptr;
  if (!fonts.take_self(self)) return nullptr;
  return guarded(st, [&]() -> PyObject* {
    if (!to_text(st, argv[0], "text", "Lorekin or str", held, parsed, text)) return nullptr;
    // Whole design pixels: a 50-unit glyph's half pixel rounds up, so the width holds it.
    const double w = std::ceil(static_cast<double>(game_width(fonts.value(), *text)));
    return PyLong_FromDouble(w);
  });
}

PyObject* fit(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  PyObject* argv[2];
  if (!bind(FIT, args, nargs, kwnames, argv)) return nullptr;
  ModuleState* st = state_of(self);
  Held<FontSystem> fonts;
  Held<Lorekin> held;
  Lorekin parsed;
  const Lorekin* text = nullptr;
  float room = 0.0f;
  if (!fonts.take_self(self)) return nullptr;
  return guarded(st, [&]() -> PyObject* {
    if (!to_text(st, argv[0], "text", "Lorekin or str", held, parsed, text) ||
        !to_float(argv[1], "width", room)) {
      return nullptr;
    }
    std::vector<Lorekin> lines = fit_lines(fonts.value(), *text, room);
    PyObject* list = PyList_New(static_cast<Py_ssize_t>(lines.size()));
    if (list == nullptr) return nullptr;
    for (std::size_t i = 0; i < lines.size(); ++i) {
      PyObject* line = wrap(st->lorekin_type, std::move(lines[i]));
      if (line == nullptr) {
        Py_DECREF(list);
        return nullptr;
      }
      PyList_SET_ITEM(list, static_cast<Py_ssize_t>(i), line);
    }
    return list;
  });
}

PyObject* ascent_ratio(PyObject* self, PyObject*) {
  return read_value<FontSystem>(self, [](const FontSystem& fs) {
    return PyFloat_FromDouble(static_cast<double>(fs.ascent_ratio(FontStyle::Regular)));
  });
}

PyMethodDef system_static_methods[] = {
    {"legacy", legacy, METH_NOARGS, "legacy()\n--\n\n"},
    {"modern", modern, METH_NOARGS, "modern()\n--\n\n"},
    {nullptr, nullptr, 0, nullptr},
};

PyMethodDef system_methods[] = {
    {"measure", LOREKIN_FASTCALL(measure), METH_FASTCALL | METH_KEYWORDS,
     "measure($self, text, size)\n--\n\n"},
    {"measure_family", LOREKIN_FASTCALL(measure_family), METH_FASTCALL | METH_KEYWORDS,
     "measure_family($self, text, size, family)\n--\n\n"},
    {"ascent_ratio", ascent_ratio, METH_NOARGS, "ascent_ratio($self)\n--\n\n"},
    {"layout_size", LOREKIN_FASTCALL(layout_size), METH_FASTCALL | METH_KEYWORDS,
     "layout_size($self, text, options)\n--\n\n" LOREKIN_DOC_FontSystem_layout_size},
    {"width", LOREKIN_FASTCALL(width), METH_FASTCALL | METH_KEYWORDS,
     "width($self, text)\n--\n\n" LOREKIN_DOC_FontSystem_width},
    {"fit", LOREKIN_FASTCALL(fit), METH_FASTCALL | METH_KEYWORDS,
     "fit($self, text, width)\n--\n\n" LOREKIN_DOC_FontSystem_fit},
    {"fonts", font_system_fonts, METH_NOARGS, "fonts($self)\n--\n\n" LOREKIN_DOC_FontSystem_fonts},
    {nullptr, nullptr, 0, nullptr},
};

PyType_Slot system_slots[] = {
    {Py_tp_new, reinterpret_cast<void*>(no_constructor)},
    {Py_tp_dealloc, reinterpret_cast<void*>(dealloc<FontSystem>)},
    {Py_tp_methods, system_methods},
    {Py_tp_doc, const_cast<char*>("")},
    {0, nullptr},
};

PyType_Spec system_spec = {"builtins.FontSystem", sizeof(Object<FontSystem>), 0, TYPE_FLAGS,
                           system_slots};

}  // namespace

int register_font_family(PyObject* module) {
  ModuleState* st = state_of_module(module);
  if (add_type(module, &family_spec, st->font_family_type) < 0) return -1;
  // The three members are made once, with the type; every access returns the same object.
  PyTypeObject* type = st->font_family_type;
  for (int v = 0; v < 3; ++v) {
    PyObject* member = wrap(type, static_cast<FontFamily>(v));
    if (member == nullptr) return -1;
    const int set = PyDict_SetItemString(type->tp_dict, FAMILY_NAMES[v], member);
    Py_DECREF(member);
    if (set < 0) return -1;
  }
  PyType_Modified(type);
  return 0;
}

int register_font_system(PyObject* module) {
  ModuleState* st = state_of_module(module);
  if (add_type(module, &system_spec, st->font_system_type) < 0) return -1;
  if (add_static_methods(st->font_system_type, system_static_methods) < 0) return -1;
  return add_static_methods(st->font_system_type, font_pack_static_methods);
}

}  // namespace lorekin::py
