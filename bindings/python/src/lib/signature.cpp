#include "signature.hpp"

#include <cstring>
#include <string>

namespace lorekin::py {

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
  // The names a call passes are the interpreter's compact ASCII str as a rule: their bytes are
  // compared in place, a length first, with no call per parameter. Other str (a subclass's,
  // say) take the interpreter's comparison.
  if (PyUnicode_IS_COMPACT_ASCII(keyword)) {
    const Py_ssize_t n = PyUnicode_GET_LENGTH(keyword);
    const auto* data = static_cast<const char*>(PyUnicode_DATA(keyword));
    for (Py_ssize_t i = 0; i < sig.count; ++i) {
      const auto k = static_cast<std::size_t>(i);
      if (sig.lengths[k] == n &&
          std::memcmp(data, sig.params[k], static_cast<std::size_t>(n)) == 0) {
        return i;
      }
    }
    return -1;
  }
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
bool missing_arguments(const Signature& sig, PyObject* const* out) {
  std::array<const char*, Signature::MAX_PARAMS> missing{};
  std::size_t n = 0;
  for (Py_ssize_t i = 0; i < sig.required; ++i) {
    if (out[i] == nullptr) missing[n++] = sig.params[static_cast<std::size_t>(i)];
  }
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

bool check_required(const Signature& sig, PyObject* const* out) {
  for (Py_ssize_t i = 0; i < sig.required; ++i) {
    if (out[i] == nullptr) return missing_arguments(sig, out);
  }
  return true;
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

}  // namespace lorekin::py
