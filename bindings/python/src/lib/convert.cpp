#include "convert.hpp"

#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>

namespace lorekin::py {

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

bool to_optional_u32(PyObject* obj, const char* param, std::optional<std::uint32_t>& out) {
  if (obj == nullptr || obj == Py_None) return true;
  std::uint32_t v = 0;
  if (!to_u32(obj, param, v)) return false;
  out = v;
  return true;
}

bool to_i64_clamped(PyObject* obj, const char* param, std::int64_t& out) {
  PyObject* index = PyNumber_Index(obj);
  long long v = 0;
  int overflow = 0;
  if (index != nullptr) {
    v = PyLong_AsLongLongAndOverflow(index, &overflow);
    Py_DECREF(index);
  }
  if (index == nullptr || (v == -1 && PyErr_Occurred())) {
    if (!PyErr_ExceptionMatches(PyExc_OverflowError)) {
      rewrap_type_error(param);
      return false;
    }
    PyErr_Clear();  // out of every range: as far out as the end
    overflow = 1;
  }
  out = overflow > 0 ? INT64_MAX : overflow < 0 ? INT64_MIN : static_cast<std::int64_t>(v);
  return true;
}

bool to_u64(PyObject* obj, const char* param, std::uint64_t& out) {
  PyObject* index = PyNumber_Index(obj);
  if (index == nullptr) {
    rewrap_type_error(param);
    return false;
  }
  const unsigned long long v = PyLong_AsUnsignedLongLong(index);
  Py_DECREF(index);
  if (v == static_cast<unsigned long long>(-1) && PyErr_Occurred()) {
    if (PyErr_ExceptionMatches(PyExc_OverflowError)) {
      PyErr_SetString(PyExc_OverflowError, "out of range integral type conversion attempted");
    } else {
      rewrap_type_error(param);
    }
    return false;
  }
  out = v;
  return true;
}

bool to_seed(PyObject* obj, const char* param, std::uint64_t& out) {
  if (!PyLong_Check(obj)) {
    raise_cannot_convert(param, obj, "int");
    return false;
  }
  const unsigned long long v = PyLong_AsUnsignedLongLongMask(obj);
  if (v == static_cast<unsigned long long>(-1) && PyErr_Occurred()) return false;
  out = static_cast<std::uint64_t>(v);
  return true;
}

bool to_u8(PyObject* obj, const char* param, std::uint8_t& out) {
  std::uint32_t wide = 0;
  if (!to_u32(obj, param, wide)) return false;
  if (wide > 255) {
    PyErr_SetString(PyExc_OverflowError, "out of range integral type conversion attempted");
    return false;
  }
  out = static_cast<std::uint8_t>(wide);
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

PyObject* str_from_ascii(std::string_view s) {
  PyObject* str = PyUnicode_New(static_cast<Py_ssize_t>(s.size()), 127);
  if (str == nullptr) return nullptr;
  std::memcpy(PyUnicode_DATA(str), s.data(), s.size());
  return str;
}

}  // namespace lorekin::py
