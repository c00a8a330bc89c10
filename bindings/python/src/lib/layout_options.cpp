// LayoutOptions: an immutable record; each with_* method returns a copy with one value replaced.

#include "binding.hpp"
#include "layout/layout.hpp"
#include "rendering.hpp"
#include "stub_docs.hpp"

namespace lorekin::py {
namespace {

constexpr Signature NEW{"LayoutOptions", "__new__", {"size"}};
constexpr Signature WITH_ALIGN{"LayoutOptions", "with_align", {"align"}};
constexpr Signature WITH_SHADOW{"LayoutOptions", "with_shadow", {"shadow"}};
constexpr Signature WITH_MAX_WIDTH{"LayoutOptions", "with_max_width", {"width"}};
constexpr Signature WITH_LINE_SPACING{"LayoutOptions", "with_line_spacing", {"spacing"}};
constexpr Signature WITH_DECORATIONS{"LayoutOptions", "with_decorations", {"on"}};
constexpr Signature WITH_OBFUSCATION{"LayoutOptions", "with_obfuscation", {"seed"}};
constexpr Signature GAME{"LayoutOptions", "game", {"scale", "line_height"}, 2, 1};

PyObject* new_options(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
  PyObject* argv[1];
  if (!bind_tuple(NEW, args, kwargs, argv)) return nullptr;
  float size = 0.0f;
  if (!to_float(argv[0], "size", size)) return nullptr;
  LayoutOptions options = LayoutOptions::for_size(size);
  return guarded(state_of_type(type), [&] { return wrap(type, std::move(options)); });
}

// Binds one argument, converts it with `convert`, and returns a copy of the receiver changed
// by `apply`.
template <typename Convert, typename Apply>
PyObject* with_one(const Signature& sig, PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                   PyObject* kwnames, Convert&& convert, Apply&& apply) {
  PyObject* argv[1];
  if (!bind(sig, args, nargs, kwnames, argv)) return nullptr;
  Held<LayoutOptions> options;
  if (!options.take_self(self)) return nullptr;
  auto value = convert(argv[0], sig.params[0]);
  if (!value) return nullptr;
  return guarded(state_of(self), [&] {
    LayoutOptions copy = options.value();
    apply(copy, std::move(*value));
    return wrap(Py_TYPE(self), std::move(copy));
  });
}

std::optional<TextAlign> convert_align(PyObject* obj, const char* param) {
  std::string_view s;
  if (!to_utf8(obj, param, s)) return std::nullopt;
  return align_from_name(s).value_or(TextAlign::Left);  // LayoutOptions: any other name is left
}
std::optional<float> convert_float(PyObject* obj, const char* param) {
  float f = 0.0f;
  if (!to_float(obj, param, f)) return std::nullopt;
  return f;
}
std::optional<bool> convert_bool(PyObject* obj, const char* param) {
  bool b = false;
  if (!to_bool(obj, param, b)) return std::nullopt;
  return b;
}
// None for no seed, or a seed (to_seed).
std::optional<std::optional<std::uint64_t>> convert_seed(PyObject* obj, const char* param) {
  if (obj == Py_None) return std::optional<std::uint64_t>{};
  std::uint64_t v = 0;
  if (!to_seed(obj, param, v)) return std::nullopt;
  return std::optional<std::uint64_t>{v};
}

PyObject* with_align(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kw) {
  return with_one(WITH_ALIGN, self, args, nargs, kw, convert_align,
                  [](LayoutOptions& o, TextAlign v) { o.align = v; });
}
PyObject* with_shadow(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kw) {
  return with_one(WITH_SHADOW, self, args, nargs, kw, convert_bool,
                  [](LayoutOptions& o, bool v) { o.shadow = v; });
}
PyObject* with_max_width(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kw) {
  return with_one(WITH_MAX_WIDTH, self, args, nargs, kw, convert_float,
                  [](LayoutOptions& o, float v) { o.max_width = v; });
}
PyObject* with_line_spacing(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kw) {
  return with_one(WITH_LINE_SPACING, self, args, nargs, kw, convert_float,
                  [](LayoutOptions& o, float v) { o.line_spacing = v; });
}

PyObject* with_decorations(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kw) {
  return with_one(WITH_DECORATIONS, self, args, nargs, kw, convert_bool,
                  [](LayoutOptions& o, bool v) { o.decorations = v; });
}
PyObject* with_obfuscation(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kw) {
  return with_one(WITH_OBFUSCATION, self, args, nargs, kw, convert_seed,
                  [](LayoutOptions& o, std::optional<std::uint64_t> v) { o.obfuscation_seed = v; });
}

// LayoutOptions.game(scale=1, *, line_height=9): a static method, bound to the type.
PyObject* game(PyObject* type, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  PyObject* argv[2];
  if (!bind(GAME, args, nargs, kwnames, argv)) return nullptr;
  float scale = 1.0f, line_height = 9.0f;
  if (argv[0] != nullptr && !to_float(argv[0], "scale", scale)) return nullptr;
  if (argv[1] != nullptr && !to_float(argv[1], "line_height", line_height)) return nullptr;
  auto* const options_type = reinterpret_cast<PyTypeObject*>(type);
  return guarded(state_of_type(options_type),
                 [&] { return wrap(options_type, LayoutOptions::game(scale, line_height)); });
}

PyMethodDef static_methods[] = {
    {"game", LOREKIN_FASTCALL(game), METH_FASTCALL | METH_KEYWORDS,
     "game(scale=1, *, line_height=9)\n--\n\n" LOREKIN_DOC_LayoutOptions_game},
    {nullptr, nullptr, 0, nullptr},
};

PyMethodDef methods[] = {
    {"with_align", LOREKIN_FASTCALL(with_align), METH_FASTCALL | METH_KEYWORDS,
     "with_align($self, align)\n--\n\n"},
    {"with_shadow", LOREKIN_FASTCALL(with_shadow), METH_FASTCALL | METH_KEYWORDS,
     "with_shadow($self, shadow)\n--\n\n"},
    {"with_max_width", LOREKIN_FASTCALL(with_max_width), METH_FASTCALL | METH_KEYWORDS,
     "with_max_width($self, width)\n--\n\n"},
    {"with_line_spacing", LOREKIN_FASTCALL(with_line_spacing), METH_FASTCALL | METH_KEYWORDS,
     "with_line_spacing($self, spacing)\n--\n\n"},
    {"with_decorations", LOREKIN_FASTCALL(with_decorations), METH_FASTCALL | METH_KEYWORDS,
     "with_decorations($self, on)\n--\n\n" LOREKIN_DOC_LayoutOptions_with_decorations},
    {"with_obfuscation", LOREKIN_FASTCALL(with_obfuscation), METH_FASTCALL | METH_KEYWORDS,
     "with_obfuscation($self, seed)\n--\n\n" LOREKIN_DOC_LayoutOptions_with_obfuscation},
    {nullptr, nullptr, 0, nullptr},
};

PyType_Slot slots[] = {
    {Py_tp_new, reinterpret_cast<void*>(new_options)},
    {Py_tp_dealloc, reinterpret_cast<void*>(dealloc<LayoutOptions>)},
    {Py_tp_methods, methods},
    {Py_tp_doc, const_cast<char*>("LayoutOptions(size)\n--\n\n")},
    {0, nullptr},
};

PyType_Spec type_spec = {"builtins.LayoutOptions", sizeof(Object<LayoutOptions>), 0, TYPE_FLAGS,
                         slots};

}  // namespace

int register_layout_options(PyObject* module) {
  ModuleState* st = state_of_module(module);
  if (add_type(module, &type_spec, st->layout_options_type) < 0) return -1;
  return add_static_methods(st->layout_options_type, static_methods);
}

}  // namespace lorekin::py
