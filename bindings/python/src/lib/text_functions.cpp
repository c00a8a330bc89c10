// strip_codes, count_visible_chars and named_colors.
//
// The two string walks work on the interpreter's own string storage (one code point per
// fixed-width unit) rather than on UTF-8: converting to UTF-8 and back would cost more than
// the walk itself.

#include <cstdint>
#include <cstring>

#include "binding.hpp"
#include "color/color.hpp"
#include "registration.hpp"
#include "text/text.hpp"

namespace lorekin::py {
namespace {

constexpr Signature STRIP_CODES{nullptr, "strip_codes", {"text"}};
constexpr Signature COUNT_VISIBLE_CHARS{nullptr, "count_visible_chars", {"text"}};

// Written as a branch-free OR over whole units so that the compiler vectorises it.
template <typename Unit>
bool has_surrogate(const Unit* units, std::size_t n) noexcept {
  Unit hits = 0;
  for (std::size_t i = 0; i < n; ++i) {
    hits |= static_cast<Unit>((units[i] & 0xF800u) == 0xD800u);
  }
  return hits != 0;
}

// The string's units, or false with UnicodeEncodeError set when it holds a lone surrogate
// (which UTF-8 cannot hold; the interpreter's own encoder raises the error).
struct Units {
  int kind;
  const void* data;
  std::size_t length;
};

bool units_of(PyObject* obj, const char* param, Units& out) {
  if (!PyUnicode_Check(obj)) {
    raise_cannot_convert(param, obj, "str");
    return false;
  }
#if PY_VERSION_HEX < 0x030C0000
  if (PyUnicode_READY(obj) < 0) return false;
#endif
  out = {static_cast<int>(PyUnicode_KIND(obj)), PyUnicode_DATA(obj),
         static_cast<std::size_t>(PyUnicode_GET_LENGTH(obj))};
  bool surrogate = false;
  if (out.kind == PyUnicode_2BYTE_KIND) {
    surrogate = has_surrogate(static_cast<const Py_UCS2*>(out.data), out.length);
  } else if (out.kind == PyUnicode_4BYTE_KIND) {
    surrogate = has_surrogate(static_cast<const Py_UCS4*>(out.data), out.length);
  }
  if (surrogate) {
    Py_ssize_t size = 0;
    if (PyUnicode_AsUTF8AndSize(obj, &size) == nullptr) return false;
  }
  return true;
}

// Stops at the first sign: coded text has one near its start.
template <typename Unit>
bool has_sign(const Unit* units, std::size_t n) noexcept {
  return SectionSignUnits<Unit>::find({units, n}, 0) != n;
}

template <typename Unit>
PyObject* strip_units(PyObject* str, const Units& text) {
  const auto* in = static_cast<const Unit*>(text.data);
  if (!has_sign(in, text.length)) {
    // Nothing to strip: a copy in the input's own (already narrowest) storage.
    PyObject* copy =
        PyUnicode_New(static_cast<Py_ssize_t>(text.length), PyUnicode_MAX_CHAR_VALUE(str));
    if (copy != nullptr) std::memcpy(PyUnicode_DATA(copy), in, text.length * sizeof(Unit));
    return copy;
  }
  // The result is shorter than the input. Small texts are stripped on the stack; the
  // interpreter then picks the narrowest storage for what is left.
  constexpr std::size_t STACK_UNITS = 4096 / sizeof(Unit);
  Unit stack[STACK_UNITS];
  Unit* out = stack;
  if (text.length > STACK_UNITS) {
    out = static_cast<Unit*>(PyMem_Malloc(text.length * sizeof(Unit)));
    if (out == nullptr) return PyErr_NoMemory();
  }
  const std::size_t n = strip_codes_units(in, text.length, out);
  // Only the n units just written are read; the compiler cannot see that through the call.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
  PyObject* result = PyUnicode_FromKindAndData(text.kind, out, static_cast<Py_ssize_t>(n));
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
  if (out != stack) PyMem_Free(out);
  return result;
}

PyObject* strip_codes(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  PyObject* argv[1];
  if (!bind(STRIP_CODES, args, nargs, kwnames, argv)) return nullptr;
  Units text{};
  if (!units_of(argv[0], "text", text)) return nullptr;
  switch (text.kind) {
    case PyUnicode_1BYTE_KIND: return strip_units<Py_UCS1>(argv[0], text);
    case PyUnicode_2BYTE_KIND: return strip_units<Py_UCS2>(argv[0], text);
    default: return strip_units<Py_UCS4>(argv[0], text);
  }
}

PyObject* count_visible_chars(PyObject*, PyObject* const* args, Py_ssize_t nargs,
                              PyObject* kwnames) {
  PyObject* argv[1];
  if (!bind(COUNT_VISIBLE_CHARS, args, nargs, kwnames, argv)) return nullptr;
  Units text{};
  if (!units_of(argv[0], "text", text)) return nullptr;
  std::size_t n = 0;
  switch (text.kind) {
    case PyUnicode_1BYTE_KIND:
      n = count_visible_units(static_cast<const Py_UCS1*>(text.data), text.length);
      break;
    case PyUnicode_2BYTE_KIND:
      n = count_visible_units(static_cast<const Py_UCS2*>(text.data), text.length);
      break;
    default: n = count_visible_units(static_cast<const Py_UCS4*>(text.data), text.length); break;
  }
  return PyLong_FromSize_t(n);
}

PyObject* named_color_entry(NamedColor color) {
  const std::string_view name = color.name();
  const char code = color.code();
  const Rgb rgb = color.rgb();
  return Py_BuildValue("(s#s#(iii))", name.data(), static_cast<Py_ssize_t>(name.size()), &code,
                       Py_ssize_t{1}, int{rgb.r}, int{rgb.g}, int{rgb.b});
}

PyObject* named_colors(PyObject*, PyObject*) {
  PyObject* list = PyList_New(NamedColor::COUNT);
  if (list == nullptr) return nullptr;
  for (int n = 0; n < NamedColor::COUNT; ++n) {
    PyObject* entry = named_color_entry(*NamedColor::from_number(n));
    if (entry == nullptr) {
      Py_DECREF(list);
      return nullptr;
    }
    PyList_SET_ITEM(list, n, entry);
  }
  return list;
}

PyMethodDef functions[] = {
    {"strip_codes", LOREKIN_FASTCALL(strip_codes), METH_FASTCALL | METH_KEYWORDS,
     "strip_codes(text)\n--\n\n"},
    {"count_visible_chars", LOREKIN_FASTCALL(count_visible_chars), METH_FASTCALL | METH_KEYWORDS,
     "count_visible_chars(text)\n--\n\n"},
    {"named_colors", named_colors, METH_NOARGS, "named_colors()\n--\n\n"},
    {nullptr, nullptr, 0, nullptr},
};

}  // namespace

int register_text_functions(PyObject* module) {
  return add_functions(module, functions);
}

}  // namespace lorekin::py
