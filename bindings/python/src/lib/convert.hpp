#pragma once
// Conversions between Python objects and the core's values: arguments in, results out.

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "module_state.hpp"  // Py_NewRef on 3.9

namespace lorekin::py {

// Arguments. On failure each raises and returns false; a TypeError is reported as
// "argument '{param}': {message}", any other exception passes through unchanged.

// Raises TypeError "argument '{param}': '{type qualname}' object cannot be converted to
// '{expected}'".
void raise_cannot_convert(const char* param, PyObject* obj, const char* expected);

// A str (or subclass) as UTF-8. The view points into the string's own cached UTF-8 form and
// lives as long as `obj`. Lone surrogates raise the interpreter's UnicodeEncodeError.
inline bool to_utf8(PyObject* obj, const char* param, std::string_view& out) {
  if (!PyUnicode_Check(obj)) {
    raise_cannot_convert(param, obj, "str");
    return false;
  }
  Py_ssize_t size = 0;
  const char* data = PyUnicode_AsUTF8AndSize(obj, &size);
  if (data == nullptr) return false;
  out = std::string_view(data, static_cast<std::size_t>(size));
  return true;
}

// Any object the interpreter's float conversion accepts, rounded to the nearest 32-bit float
// (beyond its range: an infinity).
bool to_float(PyObject* obj, const char* param, float& out);
// An int or index object in 0 ..= 4294967295. Out of range but within i64: OverflowError
// "out of range integral type conversion attempted"; beyond i64: the interpreter's own.
bool to_u32(PyObject* obj, const char* param, std::uint32_t& out);
// None or not given (absent: `out` left as it is), or as to_u32.
bool to_optional_u32(PyObject* obj, const char* param, std::optional<std::uint32_t>& out);
// An int or index object, any value: one beyond the range of i64 (or whose conversion raises
// OverflowError) becomes the nearer end, which is as far outside any range the core accepts.
// For arguments whose range the core checks. TypeError as to_u32's.
bool to_i64_clamped(PyObject* obj, const char* param, std::int64_t& out);
// An int or index object in 0 ..= 2**64 - 1; else OverflowError "out of range integral type
// conversion attempted". TypeError as to_u32's.
bool to_u64(PyObject* obj, const char* param, std::uint64_t& out);
// An int (not merely an index object), any value, taken modulo 2**64: a seed, so that negative
// seeds and hashes work as they do for other seeded generators.
bool to_seed(PyObject* obj, const char* param, std::uint64_t& out);
// An int or index object in 0 ..= 255, with to_u32's errors.
bool to_u8(PyObject* obj, const char* param, std::uint8_t& out);
// Exactly True or False, or a numpy boolean scalar; nothing else (not even 0 and 1).
bool to_bool(PyObject* obj, const char* param, bool& out);

// Results.

// A new str from UTF-8 produced by the core (always valid).
inline PyObject* str_from_utf8(std::string_view s) {
  return PyUnicode_DecodeUTF8(s.data(), static_cast<Py_ssize_t>(s.size()), nullptr);
}
// A new str from text known to be ASCII: no decoding, one copy.
PyObject* str_from_ascii(std::string_view s);

inline PyObject* py_bool(bool b) {
  return Py_NewRef(b ? Py_True : Py_False);
}

}  // namespace lorekin::py
