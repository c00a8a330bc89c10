// Pickling and copying of the module's values: __reduce__, __copy__ and __deepcopy__ for each
// class that holds a value, and the private module function _unpickle that rebuilds one.
//
// The classes are published by the module under names the interpreter records as builtins',
// where pickle cannot find them, so a value pickles as a call of lorekin._unpickle with its
// class's name and its state in plain Python values (str, int, float, bool, bytes, None and
// tuples of them), which any pickle protocol writes. A font system pickles as its edition: a
// recipe, never its faces or cache. Every value never changes once made, so a copy, shallow
// or deep, is the value itself.

#include <cstring>
#include <optional>
#include <string_view>
#include <utility>

#include "binding.hpp"
#include "image/image.hpp"
#include "layout/layout.hpp"
#include "pack/pack.hpp"
#include "registration.hpp"
#include "rendering.hpp"
#include "system/system.hpp"
#include "text/text.hpp"

namespace lorekin::py {
namespace {

// ---------------------------------------------------------------------------------------------
// States: a value as plain Python values, and back. A state read back is checked as far as it
// takes to build a valid value; anything else is ValueError "invalid state for <class>".

PyObject* optional_str(const std::optional<std::string>& text) {
  return text ? str_from_utf8(*text) : Py_NewRef(Py_None);
}

// A named colour as its name, an RGB colour as 0xRRGGBB.
PyObject* color_state(const TextColor& color) {
  if (color.is_named()) return str_from_ascii(color.named().name());
  const Rgb rgb = color.rgb();
  return PyLong_FromUnsignedLong(static_cast<unsigned long>(rgb.r) << 16 |
                                 static_cast<unsigned long>(rgb.g) << 8 | rgb.b);
}

// (text, colour or None, flag bits, font, shadow colour (r, g, b, a), insertion, click event,
// hover event), each extra None when absent.
PyObject* span_state(const Span& span) {
  const RunExtras& extra = span.style.extra();
  PyObject* color = span.style.color ? color_state(*span.style.color) : Py_NewRef(Py_None);
  PyObject* shadow =
      extra.shadow_color
          ? Py_BuildValue("(iiii)", int{extra.shadow_color->r}, int{extra.shadow_color->g},
                          int{extra.shadow_color->b}, int{extra.shadow_color->a})
          : Py_NewRef(Py_None);
  PyObject* text = str_from_utf8(span.text);
  PyObject* font = optional_str(extra.font);
  PyObject* insertion = optional_str(extra.insertion);
  PyObject* click = optional_str(extra.click_event);
  PyObject* hover = optional_str(extra.hover_event);
  PyObject* state = nullptr;
  if (color && shadow && text && font && insertion && click && hover) {
    state = Py_BuildValue("(OOiOOOOO)", text, color, int{span.style.flags.bits}, font, shadow,
                          insertion, click, hover);
  }
  for (PyObject* part : {color, shadow, text, font, insertion, click, hover}) Py_XDECREF(part);
  return state;
}

PyObject* lorekin_state(const Lorekin& text) {
  PyObject* state = PyTuple_New(static_cast<Py_ssize_t>(text.spans.size()));
  if (state == nullptr) return nullptr;
  for (std::size_t i = 0; i < text.spans.size(); ++i) {
    PyObject* span = span_state(text.spans[i]);
    if (span == nullptr) {
      Py_DECREF(state);
      return nullptr;
    }
    PyTuple_SET_ITEM(state, static_cast<Py_ssize_t>(i), span);
  }
  return state;
}

// (size, align 0 left / 1 center / 2 right, shadow, max width or None, line spacing,
// decorations, obfuscation seed or None).
PyObject* options_state(const LayoutOptions& o) {
  PyObject* max_width = o.max_width ? PyFloat_FromDouble(double{*o.max_width}) : Py_NewRef(Py_None);
  PyObject* seed =
      o.obfuscation_seed ? PyLong_FromUnsignedLongLong(*o.obfuscation_seed) : Py_NewRef(Py_None);
  PyObject* state = nullptr;
  if (max_width != nullptr && seed != nullptr) {
    state = Py_BuildValue("(diNOdNO)", double{o.size}, static_cast<int>(o.align), py_bool(o.shadow),
                          max_width, double{o.line_spacing}, py_bool(o.decorations), seed);
  }
  Py_XDECREF(max_width);
  Py_XDECREF(seed);
  return state;
}

// (width, height, the pixels as bytes).
PyObject* image_state(const Image& image) {
  // An image without pixels has none to point at; y# would make None of a null pointer.
  const char* pixels = image.pixels ? reinterpret_cast<const char*>(image.pixels.get()) : "";
  return Py_BuildValue("(kky#)", static_cast<unsigned long>(image.width),
                       static_cast<unsigned long>(image.height), pixels,
                       static_cast<Py_ssize_t>(image.size));
}

bool invalid(const char* kind) {
  if (!PyErr_Occurred() || PyErr_ExceptionMatches(PyExc_TypeError) ||
      PyErr_ExceptionMatches(PyExc_OverflowError)) {
    PyErr_Clear();
    PyErr_Format(PyExc_ValueError, "invalid state for %s", kind);
  }
  return false;
}

// Reads item i of a tuple of `count` items.
PyObject* item(PyObject* tuple, Py_ssize_t i) {
  return PyTuple_GET_ITEM(tuple, i);
}
bool is_tuple_of(PyObject* obj, Py_ssize_t count) {
  return PyTuple_CheckExact(obj) && PyTuple_GET_SIZE(obj) == count;
}

bool read_str(PyObject* obj, std::string& out) {
  if (!PyUnicode_CheckExact(obj)) return false;
  Py_ssize_t size = 0;
  const char* data = PyUnicode_AsUTF8AndSize(obj, &size);
  if (data == nullptr) return false;
  out.assign(data, static_cast<std::size_t>(size));
  return true;
}
bool read_optional_str(PyObject* obj, std::optional<std::string>& out) {
  if (obj == Py_None) return true;
  return read_str(obj, out.emplace());
}
bool read_long(PyObject* obj, long long low, long long high, long long& out) {
  if (!PyLong_CheckExact(obj)) return false;
  out = PyLong_AsLongLong(obj);
  if (out == -1 && PyErr_Occurred()) return false;
  return out >= low && out <= high;
}
bool read_bool(PyObject* obj, bool& out) {
  if (obj != Py_True && obj != Py_False) return false;
  out = obj == Py_True;
  return true;
}
bool read_float(PyObject* obj, float& out) {
  if (!PyFloat_CheckExact(obj)) return false;
  out = static_cast<float>(PyFloat_AS_DOUBLE(obj));  // written from a float: exact
  return true;
}

bool read_color(PyObject* obj, TextColor& out) {
  if (PyUnicode_CheckExact(obj)) {
    std::string name;
    if (!read_str(obj, name)) return false;
    const std::optional<NamedColor> named = NamedColor::from_name(name);
    if (!named || named->name() != name) return false;
    out = *named;
    return true;
  }
  long long rgb = 0;
  if (!read_long(obj, 0, 0xFFFFFF, rgb)) return false;
  out = Rgb{static_cast<std::uint8_t>(rgb >> 16), static_cast<std::uint8_t>(rgb >> 8 & 0xFF),
            static_cast<std::uint8_t>(rgb & 0xFF)};
  return true;
}

bool read_style(PyObject* obj, Style& out) {
  long long bits = 0;
  if (!read_long(obj, 0, (1 << FLAG_COUNT) - 1, bits)) return false;
  out.bits = static_cast<std::uint8_t>(bits);
  return true;
}

bool read_span(PyObject* obj, Span& out) {
  if (!is_tuple_of(obj, 8) || !read_str(item(obj, 0), out.text)) return false;
  std::optional<TextColor> color;
  if (item(obj, 1) != Py_None) {
    TextColor c = NamedColor(NamedColor::White);
    if (!read_color(item(obj, 1), c)) return false;
    color = c;
  }
  Style flags;
  if (!read_style(item(obj, 2), flags)) return false;
  RunExtras extras;
  if (!read_optional_str(item(obj, 3), extras.font)) return false;
  PyObject* shadow = item(obj, 4);
  if (shadow != Py_None) {
    if (!is_tuple_of(shadow, 4)) return false;
    long long c[4] = {};
    for (Py_ssize_t i = 0; i < 4; ++i) {
      if (!read_long(item(shadow, i), 0, 255, c[i])) return false;
    }
    extras.shadow_color = Rgba{static_cast<std::uint8_t>(c[0]), static_cast<std::uint8_t>(c[1]),
                               static_cast<std::uint8_t>(c[2]), static_cast<std::uint8_t>(c[3])};
  }
  if (!read_optional_str(item(obj, 5), extras.insertion) ||
      !read_optional_str(item(obj, 6), extras.click_event) ||
      !read_optional_str(item(obj, 7), extras.hover_event)) {
    return false;
  }
  out.style = RunStyle(color, flags);
  out.style.set_extras(std::move(extras));
  return true;
}

bool read_lorekin(PyObject* obj, Lorekin& out) {
  if (!PyTuple_CheckExact(obj)) return false;
  const Py_ssize_t count = PyTuple_GET_SIZE(obj);
  out.spans.resize(static_cast<std::size_t>(count));
  for (Py_ssize_t i = 0; i < count; ++i) {
    if (!read_span(item(obj, i), out.spans[static_cast<std::size_t>(i)])) return false;
  }
  return true;
}

bool read_options(PyObject* obj, LayoutOptions& out) {
  long long align = 0;
  if (!is_tuple_of(obj, 7) || !read_float(item(obj, 0), out.size) ||
      !read_long(item(obj, 1), 0, 2, align) || !read_bool(item(obj, 2), out.shadow) ||
      !read_float(item(obj, 4), out.line_spacing) || !read_bool(item(obj, 5), out.decorations)) {
    return false;
  }
  out.align = static_cast<TextAlign>(align);
  if (item(obj, 3) != Py_None) {
    float width = 0.0f;
    if (!read_float(item(obj, 3), width)) return false;
    out.max_width = width;
  }
  if (item(obj, 6) != Py_None) {
    if (!PyLong_CheckExact(item(obj, 6))) return false;
    const unsigned long long seed = PyLong_AsUnsignedLongLong(item(obj, 6));
    if (seed == static_cast<unsigned long long>(-1) && PyErr_Occurred()) return false;
    out.obfuscation_seed = seed;
  }
  return true;
}

// ---------------------------------------------------------------------------------------------
// The methods, one set shared by every class: each looks at its receiver's class.

// The class's name (also the first argument of _unpickle) and its state.
PyObject* state_of_value(ModuleState* st, PyObject* self, const char*& kind) {
  PyTypeObject* type = Py_TYPE(self);
  kind = type->tp_name;
  if (type == st->lorekin_type) return lorekin_state(as<Lorekin>(self)->value);
  if (type == st->span_type) return span_state(as<Span>(self)->value);
  if (type == st->color_type) return color_state(as<TextColor>(self)->value);
  if (type == st->style_type) return PyLong_FromLong(as<Style>(self)->value.bits);
  if (type == st->font_family_type) {
    return PyLong_FromLong(static_cast<long>(as<FontFamily>(self)->value));
  }
  if (type == st->font_system_type) {
    const FontSystem& fs = as<FontSystem>(self)->value;
    const bool legacy = fs.edition() == FontEdition::Legacy;
    if (fs.pack() == nullptr) return str_from_ascii(legacy ? "legacy" : "modern");
    // A system over packs pickles as its packs' paths, read again where it is unpickled.
    const PackFonts& pack = *fs.pack();
    PyObject* paths = PyList_New(0);
    if (paths == nullptr) return nullptr;
    for (const std::string& path : pack.paths()) {
      PyObject* one =
          PyUnicode_DecodeFSDefaultAndSize(path.data(), static_cast<Py_ssize_t>(path.size()));
      if (one == nullptr || PyList_Append(paths, one) < 0) {
        Py_XDECREF(one);
        Py_DECREF(paths);
        return nullptr;
      }
      Py_DECREF(one);
    }
    return Py_BuildValue("(sNOO)", legacy ? "legacy" : "modern", paths,
                         pack.options().uniform ? Py_True : Py_False,
                         pack.options().jp ? Py_True : Py_False);
  }
  if (type == st->layout_options_type) return options_state(as<LayoutOptions>(self)->value);
  if (type == st->render_result_type) return image_state(as<PyImage>(self)->value.image);
  PyErr_Format(PyExc_TypeError, "cannot pickle '%s' object", kind);
  return nullptr;
}

PyObject* reduce(PyObject* self, PyObject*) {
  ModuleState* st = state_of(self);
  return guarded(st, [&]() -> PyObject* {
    const char* kind = nullptr;
    PyObject* state = state_of_value(st, self, kind);
    if (state == nullptr) return nullptr;
    PyObject* unpickle = PyObject_GetAttrString(PyType_GetModule(Py_TYPE(self)), "_unpickle");
    PyObject* reduced =
        unpickle != nullptr ? Py_BuildValue("(O(sO))", unpickle, kind, state) : nullptr;
    Py_XDECREF(unpickle);
    Py_DECREF(state);
    return reduced;
  });
}

PyObject* copy(PyObject* self, PyObject*) {
  return Py_NewRef(self);
}

PyObject* deepcopy(PyObject* self, PyObject*) {
  return Py_NewRef(self);
}

PyMethodDef value_methods[] = {
    {"__reduce__", reduce, METH_NOARGS, "__reduce__($self)\n--\n\n"},
    {"__copy__", copy, METH_NOARGS, "__copy__($self)\n--\n\n"},
    {"__deepcopy__", deepcopy, METH_O, "__deepcopy__($self, memo, /)\n--\n\n"},
    {nullptr, nullptr, 0, nullptr},
};

// _unpickle(kind, state): the value of class `kind` that `state` describes.
PyObject* unpickle(PyObject* module, PyObject* const* args, Py_ssize_t nargs) {
  if (nargs != 2 || !PyUnicode_Check(args[0])) {
    PyErr_SetString(PyExc_TypeError, "_unpickle() takes a class name and a state");
    return nullptr;
  }
  ModuleState* st = state_of_module(module);
  std::string_view kind;
  if (!to_utf8(args[0], "kind", kind)) return nullptr;
  PyObject* state = args[1];
  return guarded(st, [&]() -> PyObject* {
    if (kind == "Lorekin") {
      Lorekin text;
      if (!read_lorekin(state, text)) return invalid("Lorekin"), nullptr;
      return wrap(st->lorekin_type, std::move(text));
    }
    if (kind == "Span") {
      Span span;
      if (!read_span(state, span)) return invalid("Span"), nullptr;
      return wrap(st->span_type, std::move(span));
    }
    if (kind == "Color") {
      TextColor color = NamedColor(NamedColor::White);
      if (!read_color(state, color)) return invalid("Color"), nullptr;
      return wrap(st->color_type, std::move(color));
    }
    if (kind == "Style") {
      Style style;
      if (!read_style(state, style)) return invalid("Style"), nullptr;
      return wrap(st->style_type, std::move(style));
    }
    if (kind == "FontFamily") {
      // The three members are shared: the same object comes back.
      static constexpr const char* NAMES[] = {"Minecraft", "Enchanting", "Illager"};
      long long v = 0;
      if (!read_long(state, 0, 2, v)) return invalid("FontFamily"), nullptr;
      return PyObject_GetAttrString(reinterpret_cast<PyObject*>(st->font_family_type), NAMES[v]);
    }
    if (kind == "FontSystem" && PyTuple_Check(state)) {
      const char* edition = nullptr;
      PyObject *paths = nullptr, *uniform = nullptr, *jp = nullptr;
      if (!PyArg_ParseTuple(state, "sOO!O!", &edition, &paths, &PyBool_Type, &uniform, &PyBool_Type,
                            &jp) ||
          (std::string_view(edition) != "legacy" && std::string_view(edition) != "modern")) {
        PyErr_Clear();
        return invalid("FontSystem"), nullptr;
      }
      PyObject* cls = reinterpret_cast<PyObject*>(st->font_system_type);
      PyObject* base = PyObject_CallMethod(cls, edition, nullptr);
      if (base == nullptr) return nullptr;
      PyObject* method = PyObject_GetAttrString(cls, "from_resource_packs");
      PyObject* call_args = method != nullptr ? PyTuple_Pack(1, paths) : nullptr;
      PyObject* call_kwargs = call_args != nullptr ? Py_BuildValue("{sOsOsO}", "base", base,
                                                                   "uniform", uniform, "jp", jp)
                                                   : nullptr;
      PyObject* made =
          call_kwargs != nullptr ? PyObject_Call(method, call_args, call_kwargs) : nullptr;
      Py_XDECREF(call_kwargs);
      Py_XDECREF(call_args);
      Py_XDECREF(method);
      Py_DECREF(base);
      return made;
    }
    if (kind == "FontSystem") {
      std::string edition;
      if (!read_str(state, edition) || (edition != "legacy" && edition != "modern")) {
        return invalid("FontSystem"), nullptr;
      }
      return PyObject_CallMethod(reinterpret_cast<PyObject*>(st->font_system_type), edition.c_str(),
                                 nullptr);
    }
    if (kind == "LayoutOptions") {
      LayoutOptions options;
      if (!read_options(state, options)) return invalid("LayoutOptions"), nullptr;
      return wrap(st->layout_options_type, std::move(options));
    }
    if (kind == "RenderResult") {
      long long width = 0, height = 0;
      if (!is_tuple_of(state, 3) || !read_long(item(state, 0), 0, UINT32_MAX, width) ||
          !read_long(item(state, 1), 0, UINT32_MAX, height) ||
          !PyBytes_CheckExact(item(state, 2)) ||
          static_cast<unsigned long long>(PyBytes_GET_SIZE(item(state, 2))) !=
              static_cast<unsigned long long>(width) * static_cast<unsigned long long>(height) *
                  4) {
        return invalid("RenderResult"), nullptr;
      }
      ImageResult made =
          make_image(static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height));
      if (made.ok() && made.value().size > 0) {
        std::memcpy(made.value().pixels.get(), PyBytes_AS_STRING(item(state, 2)),
                    made.value().size);
      }
      return to_result(st, std::move(made));
    }
    PyErr_Format(PyExc_ValueError, "_unpickle(): no class named %R", args[0]);
    return nullptr;
  });
}

PyMethodDef unpickle_def = {"_unpickle", LOREKIN_FASTCALL(unpickle), METH_FASTCALL,
                            "_unpickle(kind, state, /)\n--\n\n"};

int add_methods(PyTypeObject* type) {
  for (PyMethodDef* def = value_methods; def->ml_name != nullptr; ++def) {
    PyObject* method = PyDescr_NewMethod(type, def);
    if (method == nullptr) return -1;
    const int set = PyDict_SetItemString(type->tp_dict, def->ml_name, method);
    Py_DECREF(method);
    if (set < 0) return -1;
  }
  PyType_Modified(type);
  return 0;
}

}  // namespace

int register_pickling(PyObject* module) {
  ModuleState* st = state_of_module(module);
  for (PyTypeObject* type :
       {st->lorekin_type, st->span_type, st->color_type, st->style_type, st->font_family_type,
        st->font_system_type, st->layout_options_type, st->render_result_type}) {
    if (add_methods(type) < 0) return -1;
  }
  // Private: not in __all__, only for pickle to find.
  PyObject* module_name = PyModule_GetNameObject(module);
  if (module_name == nullptr) return -1;
  PyObject* function = PyCFunction_NewEx(&unpickle_def, module, module_name);
  Py_DECREF(module_name);
  if (function == nullptr) return -1;
  const int added = PyModule_AddObjectRef(module, "_unpickle", function);
  Py_DECREF(function);
  return added;
}

}  // namespace lorekin::py
