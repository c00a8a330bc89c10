#pragma once
// Argument binding with the interpreter's own wording: a function's parameters, and the
// TypeErrors for a call that does not fit them.

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <array>
#include <cstddef>
#include <initializer_list>
#include <string>

namespace lorekin::py {

// Parameters are positional-or-keyword, except the last `keyword_only`,
// which are optional and given only by keyword (those after `*` in the text signature).

struct Signature {
  static constexpr std::size_t MAX_PARAMS = 20;

  const char* owner;  // class name, or nullptr for a module function
  const char* name;
  std::array<const char*, MAX_PARAMS> params{};
  std::array<Py_ssize_t, MAX_PARAMS> lengths{};  // of each name, for keyword matching
  Py_ssize_t count = 0;
  Py_ssize_t required = 0;    // the first `required` parameters have no default
  Py_ssize_t positional = 0;  // the first `positional` parameters may be given by position

  constexpr Signature(const char* owner_, const char* name_,
                      std::initializer_list<const char*> names, Py_ssize_t optional = 0,
                      Py_ssize_t keyword_only = 0)
      : owner(owner_), name(name_) {
    for (const char* n : names) {
      lengths[static_cast<std::size_t>(count)] =
          static_cast<Py_ssize_t>(std::char_traits<char>::length(n));
      params[static_cast<std::size_t>(count++)] = n;
    }
    required = count - optional;
    positional = count - keyword_only;
  }
};

// Binds a METH_FASTCALL | METH_KEYWORDS call: out[i] receives a borrowed reference for
// parameter i, or nullptr for an optional parameter not given. Raises TypeError with the
// interpreter's messages (count, unexpected / repeated keyword, missing arguments).
bool bind_slow(const Signature& sig, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames,
               PyObject** out);
inline bool bind(const Signature& sig, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames,
                 PyObject** out) {
  if (kwnames == nullptr && nargs == sig.count && sig.positional == sig.count) {
    for (Py_ssize_t i = 0; i < nargs; ++i) out[i] = args[i];
    return true;
  }
  return bind_slow(sig, args, nargs, kwnames, out);
}
// The same for tp_new's (args tuple, kwargs dict or nullptr).
bool bind_tuple(const Signature& sig, PyObject* args, PyObject* kwargs, PyObject** out);

}  // namespace lorekin::py
