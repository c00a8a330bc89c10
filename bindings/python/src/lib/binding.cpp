#include "binding.hpp"

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

namespace lorekin::py {

// ---------------------------------------------------------------------------------------------
// Module state and registration

int traverse_state(ModuleState* st, visitproc visit, void* arg) {
  Py_VISIT(st->lorekin_type);
  Py_VISIT(st->span_builder_type);
  Py_VISIT(st->span_type);
  Py_VISIT(st->color_type);
  Py_VISIT(st->style_type);
  Py_VISIT(st->font_family_type);
  Py_VISIT(st->font_system_type);
  Py_VISIT(st->layout_options_type);
  Py_VISIT(st->render_result_type);
  Py_VISIT(st->internal_failure);
  return 0;
}

void clear_state(ModuleState* st) {
  Py_CLEAR(st->lorekin_type);
  Py_CLEAR(st->span_builder_type);
  Py_CLEAR(st->span_type);
  Py_CLEAR(st->color_type);
  Py_CLEAR(st->style_type);
  Py_CLEAR(st->font_family_type);
  Py_CLEAR(st->font_system_type);
  Py_CLEAR(st->layout_options_type);
  Py_CLEAR(st->render_result_type);
  Py_CLEAR(st->internal_failure);
}

int add_public(PyObject* module, const char* name, PyObject* value) {
  PyObject* dict = PyModule_GetDict(module);              // borrowed
  PyObject* all = PyDict_GetItemString(dict, "__all__");  // borrowed
  if (all == nullptr) {
    all = PyList_New(0);
    if (all == nullptr) return -1;
    const int set = PyDict_SetItemString(dict, "__all__", all);
    Py_DECREF(all);  // the dict holds it now
    if (set < 0) return -1;
  }
  if (PyModule_AddObjectRef(module, name, value) < 0) return -1;
  PyObject* entry = PyUnicode_InternFromString(name);
  if (entry == nullptr) return -1;
  const int appended = PyList_Append(all, entry);
  Py_DECREF(entry);
  return appended;
}

PyTypeObject* make_type(PyObject* module, PyType_Spec* spec) {
  // The specs are named "builtins.<Name>": from a dotted name the interpreter records
  // __module__ (a bare name would leave it unset and raise a DeprecationWarning). tp_name is
  // then pointed at the bare part of the same string, so that the interpreter's own messages
  // ("type 'Color' is not an acceptable base type") use the bare name.
  PyObject* type = PyType_FromModuleAndSpec(module, spec, nullptr);
  if (type == nullptr) return nullptr;
  auto* t = reinterpret_cast<PyTypeObject*>(type);
  if (const char* dot = std::strrchr(t->tp_name, '.')) t->tp_name = dot + 1;
#if PY_VERSION_HEX < 0x030A0000
  // 3.9 keeps only the part of the class doc after the text signature; restore the whole doc
  // (the type frees tp_doc with PyObject_Free) so that __text_signature__ is found.
  for (const PyType_Slot* slot = spec->slots; slot->slot != 0; ++slot) {
    if (slot->slot != Py_tp_doc || slot->pfunc == nullptr) continue;
    const auto* doc = static_cast<const char*>(slot->pfunc);
    const std::size_t size = std::strlen(doc) + 1;
    auto* copy = static_cast<char*>(PyObject_Malloc(size));
    if (copy == nullptr) {
      Py_DECREF(type);
      PyErr_NoMemory();
      return nullptr;
    }
    std::memcpy(copy, doc, size);
    PyObject_Free(const_cast<char*>(t->tp_doc));
    t->tp_doc = copy;
  }
#endif
  return t;
}

int add_functions(PyObject* module, PyMethodDef* defs) {
  PyObject* module_name = PyModule_GetNameObject(module);
  if (module_name == nullptr) return -1;
  int status = 0;
  for (PyMethodDef* def = defs; def->ml_name != nullptr && status == 0; ++def) {
    PyObject* function = PyCFunction_NewEx(def, module, module_name);
    status = function != nullptr ? add_public(module, def->ml_name, function) : -1;
    Py_XDECREF(function);
  }
  Py_DECREF(module_name);
  return status;
}

int add_type(PyObject* module, PyType_Spec* spec, PyTypeObject*& slot) {
  PyTypeObject* type = make_type(module, spec);
  if (type == nullptr) return -1;
  Py_XSETREF(slot, type);  // the state owns it
  return add_public(module, type->tp_name, reinterpret_cast<PyObject*>(type));
}

int add_static_methods(PyTypeObject* type, PyMethodDef* defs) {
  for (PyMethodDef* def = defs; def->ml_name != nullptr; ++def) {
    PyObject* function = PyCFunction_NewEx(def, reinterpret_cast<PyObject*>(type), nullptr);
    if (function == nullptr) return -1;
    PyObject* method = PyStaticMethod_New(function);
    Py_DECREF(function);
    if (method == nullptr) return -1;
    const int set = PyDict_SetItemString(type->tp_dict, def->ml_name, method);
    Py_DECREF(method);
    if (set < 0) return -1;
  }
  PyType_Modified(type);
  return 0;
}

PyObject* no_constructor(PyTypeObject* type, PyObject*, PyObject*) {
  PyErr_Format(PyExc_TypeError, "No constructor defined for %s", type->tp_name);
  return nullptr;
}

// ---------------------------------------------------------------------------------------------
// Argument binding

namespace {

std::string full_name(const Signature& sig) {
  std::string f;
  if (sig.owner != nullptr) {
    f += sig.owner;
    f += '.';
  }
  f += sig.name;
  f += "()";
  return f;
}

Py_ssize_t find_param(const Signature& sig, PyObject* keyword) {
  if (!PyUnicode_Check(keyword)) return -1;
  for (Py_ssize_t i = 0; i < sig.count; ++i) {
    if (PyUnicode_CompareWithASCIIString(keyword, sig.params[static_cast<std::size_t>(i)]) == 0) {
      return i;
    }
  }
  return -1;
}

bool too_many_positional(const Signature& sig, Py_ssize_t nargs) {
  const std::string f = full_name(sig);
  const char* verb = nargs == 1 ? "was" : "were";
  if (sig.required < sig.positional) {
    PyErr_Format(PyExc_TypeError, "%s takes from %zd to %zd positional arguments but %zd %s given",
                 f.c_str(), sig.required, sig.positional, nargs, verb);
  } else {
    PyErr_Format(PyExc_TypeError, "%s takes %zd positional arguments but %zd %s given", f.c_str(),
                 sig.positional, nargs, verb);
  }
  return false;
}

// One keyword argument; false with TypeError set when it does not fit.
bool bind_keyword(const Signature& sig, PyObject* keyword, PyObject* value, PyObject** out) {
  const Py_ssize_t i = find_param(sig, keyword);
  if (i < 0) {
    PyErr_Format(PyExc_TypeError, "%s got an unexpected keyword argument '%S'",
                 full_name(sig).c_str(), keyword);
    return false;
  }
  if (out[i] != nullptr) {
    PyErr_Format(PyExc_TypeError, "%s got multiple values for argument '%s'",
                 full_name(sig).c_str(), sig.params[static_cast<std::size_t>(i)]);
    return false;
  }
  out[i] = value;
  return true;
}

// 'a' / 'a' and 'b' / 'a', 'b', and 'c'
bool check_required(const Signature& sig, PyObject* const* out) {
  std::array<const char*, Signature::MAX_PARAMS> missing{};
  std::size_t n = 0;
  for (Py_ssize_t i = 0; i < sig.required; ++i) {
    if (out[i] == nullptr) missing[n++] = sig.params[static_cast<std::size_t>(i)];
  }
  if (n == 0) return true;
  std::string list;
  for (std::size_t k = 0; k < n; ++k) {
    if (k > 0) list += n > 2 ? ", " : " ";
    if (k > 0 && k + 1 == n) list += "and ";
    list += '\'';
    list += missing[k];
    list += '\'';
  }
  PyErr_Format(PyExc_TypeError, "%s missing %zd required positional %s: %s", full_name(sig).c_str(),
               static_cast<Py_ssize_t>(n), n == 1 ? "argument" : "arguments", list.c_str());
  return false;
}

}  // namespace

bool bind_slow(const Signature& sig, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames,
               PyObject** out) {
  if (nargs > sig.positional) return too_many_positional(sig, nargs);
  for (Py_ssize_t i = 0; i < sig.count; ++i) out[i] = i < nargs ? args[i] : nullptr;
  if (kwnames != nullptr) {
    const Py_ssize_t nkw = PyTuple_GET_SIZE(kwnames);
    for (Py_ssize_t k = 0; k < nkw; ++k) {
      // In the fast call convention the keyword values follow the positional ones.
      if (!bind_keyword(sig, PyTuple_GET_ITEM(kwnames, k), args[nargs + k], out)) return false;
    }
  }
  return check_required(sig, out);
}

bool bind_tuple(const Signature& sig, PyObject* args, PyObject* kwargs, PyObject** out) {
  const Py_ssize_t nargs = PyTuple_GET_SIZE(args);
  if (nargs > sig.positional) return too_many_positional(sig, nargs);
  for (Py_ssize_t i = 0; i < sig.count; ++i) {
    out[i] = i < nargs ? PyTuple_GET_ITEM(args, i) : nullptr;
  }
  if (kwargs != nullptr) {
    Py_ssize_t pos = 0;
    PyObject* keyword = nullptr;
    PyObject* value = nullptr;
    while (PyDict_Next(kwargs, &pos, &keyword, &value)) {  // in the order given
      if (!bind_keyword(sig, keyword, value, out)) return false;
    }
  }
  return check_required(sig, out);
}

// ---------------------------------------------------------------------------------------------
// Conversions

namespace {

// Replaces a pending TypeError by "argument '{param}': {its message}"; leaves any other
// exception as it is.
void rewrap_type_error(const char* param) {
  if (!PyErr_ExceptionMatches(PyExc_TypeError)) return;
#if PY_VERSION_HEX >= 0x030C0000
  PyObject* error = PyErr_GetRaisedException();
  PyObject* message = PyObject_Str(error);
  Py_DECREF(error);
#else
  PyObject* type = nullptr;
  PyObject* error = nullptr;
  PyObject* traceback = nullptr;
  PyErr_Fetch(&type, &error, &traceback);
  PyErr_NormalizeException(&type, &error, &traceback);
  PyObject* message = error != nullptr ? PyObject_Str(error) : PyUnicode_FromString("");
  Py_XDECREF(type);
  Py_XDECREF(error);
  Py_XDECREF(traceback);
#endif
  if (message == nullptr) return;  // str() failed: that failure is what the caller sees
  PyErr_Format(PyExc_TypeError, "argument '%s': %U", param, message);
  Py_DECREF(message);
}

PyObject* qualified_name(PyTypeObject* type) {
#if PY_VERSION_HEX >= 0x030B0000
  return PyType_GetQualName(type);
#else
  return PyObject_GetAttrString(reinterpret_cast<PyObject*>(type), "__qualname__");
#endif
}

// Rounds to the nearest float; finite values beyond the float range become infinities (a plain
// cast of such a value is undefined).
float narrow(double d) noexcept {
  if (std::isfinite(d) && std::fabs(d) > static_cast<double>(FLT_MAX)) {
    // Half an ulp above FLT_MAX is the tie; FLT_MAX's last mantissa bit is odd, so the tie
    // rounds away to infinity.
    const double tie = static_cast<double>(FLT_MAX) + 0x1p103;
    const float magnitude = std::fabs(d) >= tie ? std::numeric_limits<float>::infinity() : FLT_MAX;
    return std::signbit(d) ? -magnitude : magnitude;
  }
  return static_cast<float>(d);
}

// A boolean scalar of numpy: its type is named "bool_" (numpy 1) or "bool" (numpy 2) in the
// module "numpy". Checked by name so that the module does not depend on numpy.
bool is_numpy_bool(PyObject* obj) {
  auto* type = reinterpret_cast<PyObject*>(Py_TYPE(obj));
  PyObject* module = PyObject_GetAttrString(type, "__module__");
  PyObject* name = module != nullptr ? PyObject_GetAttrString(type, "__name__") : nullptr;
  const bool match = module != nullptr && name != nullptr && PyUnicode_Check(module) &&
                     PyUnicode_Check(name) &&
                     PyUnicode_CompareWithASCIIString(module, "numpy") == 0 &&
                     (PyUnicode_CompareWithASCIIString(name, "bool_") == 0 ||
                      PyUnicode_CompareWithASCIIString(name, "bool") == 0);
  Py_XDECREF(module);
  Py_XDECREF(name);
  PyErr_Clear();  // a type without these attributes is simply not numpy's
  return match;
}

}  // namespace

void raise_cannot_convert(const char* param, PyObject* obj, const char* expected) {
  PyObject* qualname = qualified_name(Py_TYPE(obj));
  if (qualname == nullptr) return;
  PyErr_Format(PyExc_TypeError, "argument '%s': '%U' object cannot be converted to '%s'", param,
               qualname, expected);
  Py_DECREF(qualname);
}

bool to_float(PyObject* obj, const char* param, float& out) {
  double d = 0.0;
  if (PyFloat_CheckExact(obj)) {
    d = PyFloat_AS_DOUBLE(obj);
  } else {
    d = PyFloat_AsDouble(obj);
    if (d == -1.0 && PyErr_Occurred()) {
      rewrap_type_error(param);
      return false;
    }
  }
  out = narrow(d);
  return true;
}

bool to_u32(PyObject* obj, const char* param, std::uint32_t& out) {
  PyObject* index = PyNumber_Index(obj);
  if (index == nullptr) {
    rewrap_type_error(param);
    return false;
  }
  const long long v = PyLong_AsLongLong(index);  // beyond i64: the interpreter's OverflowError
  Py_DECREF(index);
  if (v == -1 && PyErr_Occurred()) {
    rewrap_type_error(param);
    return false;
  }
  if (v < 0 || v > static_cast<long long>(std::numeric_limits<std::uint32_t>::max())) {
    PyErr_SetString(PyExc_OverflowError, "out of range integral type conversion attempted");
    return false;
  }
  out = static_cast<std::uint32_t>(v);
  return true;
}

bool to_bool(PyObject* obj, const char* param, bool& out) {
  if (obj == Py_True || obj == Py_False) {
    out = obj == Py_True;
    return true;
  }
  if (is_numpy_bool(obj)) {
    const int truth = PyObject_IsTrue(obj);
    if (truth < 0) {
      rewrap_type_error(param);
      return false;
    }
    out = truth != 0;
    return true;
  }
  raise_cannot_convert(param, obj, "bool");
  return false;
}

// ---------------------------------------------------------------------------------------------
// Results and failures

PyObject* str_from_ascii(std::string_view s) {
  PyObject* str = PyUnicode_New(static_cast<Py_ssize_t>(s.size()), 127);
  if (str == nullptr) return nullptr;
  std::memcpy(PyUnicode_DATA(str), s.data(), s.size());
  return str;
}

void raise_internal_failure(ModuleState* st, const char* message) {
  const char* text = message != nullptr && *message != '\0' ? message : "internal failure";
  std::fprintf(stderr, "lorekin: internal failure: %s\n", text);
  std::fflush(stderr);
  if (st == nullptr) {
    PyErr_SetString(PyExc_SystemError, text);
    return;
  }
  if (st->internal_failure == nullptr) {
    // BaseException, not Exception: `except Exception` must not swallow a broken invariant.
    st->internal_failure = PyErr_NewExceptionWithDoc(
        "lorekin.InternalFailure",
        "A failure inside lorekin that the call could not report as a value.", PyExc_BaseException,
        nullptr);
    if (st->internal_failure == nullptr) return;  // that failure is raised instead
  }
  PyObject* value =
      PyUnicode_DecodeUTF8(text, static_cast<Py_ssize_t>(std::strlen(text)), "replace");
  if (value == nullptr) return;
  PyErr_SetObject(st->internal_failure, value);
  Py_DECREF(value);
}

}  // namespace lorekin::py
