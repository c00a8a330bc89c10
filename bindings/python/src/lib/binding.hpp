#pragma once
// What every function of the module needs, written once: module state, argument binding with
// the interpreter's own wording, argument conversions, borrow flags, object layout and the
// InternalFailure exception.
//
// Conventions of every entry point: return nullptr (or -1) only with a Python exception set;
// references named "borrowed" are not owned; nothing here calls back into Python code while an
// object's value is being worked on.

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <new>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "lock_gate.hpp"

// The few interfaces newer than the oldest interpreter the package supports (3.9).
#if PY_VERSION_HEX < 0x030A0000
#define Py_TPFLAGS_IMMUTABLETYPE 0
inline PyObject* Py_NewRef(PyObject* obj) {
  Py_INCREF(obj);
  return obj;
}
inline int PyModule_AddObjectRef(PyObject* module, const char* name, PyObject* value) {
  Py_INCREF(value);
  const int status = PyModule_AddObject(module, name, value);  // steals only on success
  if (status < 0) Py_DECREF(value);
  return status;
}
#endif

namespace lorekin::py {

// ---------------------------------------------------------------------------------------------
// Module state: the type objects (created once, owned here) and the lazily made exception.

struct ModuleState {
  PyTypeObject* lorekin_type = nullptr;
  PyTypeObject* span_builder_type = nullptr;
  PyTypeObject* span_type = nullptr;
  PyTypeObject* color_type = nullptr;
  PyTypeObject* style_type = nullptr;
  // Filled by the rendering registration.
  PyTypeObject* font_family_type = nullptr;
  PyTypeObject* font_system_type = nullptr;
  PyTypeObject* layout_options_type = nullptr;
  PyTypeObject* render_result_type = nullptr;
  // Created on the first internal failure; never a module attribute.
  PyObject* internal_failure = nullptr;
  // Every call that gives the interpreter lock up takes it back through this.
  LockGate lock_gate;
};

inline ModuleState* state_of_module(PyObject* module) {
  return static_cast<ModuleState*>(PyModule_GetState(module));
}
// Every type of the module is made with PyType_FromModuleAndSpec and is final, so the type of
// any of our objects leads straight to the module.
inline ModuleState* state_of_type(PyTypeObject* type) {
  return state_of_module(PyType_GetModule(type));
}
inline ModuleState* state_of(PyObject* self) {
  return state_of_type(Py_TYPE(self));
}

// Visits / clears every reference the state holds (module m_traverse / m_clear).
int traverse_state(ModuleState* st, visitproc visit, void* arg);
void clear_state(ModuleState* st);

// Sets `name` on the module and appends it to the module's __all__ (created by the first
// call). Steals nothing: `value` stays owned by the caller.
int add_public(PyObject* module, const char* name, PyObject* value);

// Makes a module function of each entry of `defs` (ended by a zeroed entry, outliving the
// module) and publishes it with add_public, in order.
int add_functions(PyObject* module, PyMethodDef* defs);

// Flags of every class: final (no Py_TPFLAGS_BASETYPE), attributes fixed like a built-in's.
inline constexpr unsigned int TYPE_FLAGS = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_IMMUTABLETYPE;

// Creates a type from `spec` for `module`. `spec->name` is "builtins.<Name>": the class
// reports "builtins" as its module and its bare name everywhere, like the interpreter's own
// classes. Returns a new reference.
PyTypeObject* make_type(PyObject* module, PyType_Spec* spec);

// make_type, then keeps the type in `slot` (module state) and publishes it under its name.
int add_type(PyObject* module, PyType_Spec* spec, PyTypeObject*& slot);

// Adds static methods whose `self` is the type itself (the interpreter gives static methods in
// tp_methods no `self`, and they need their class). `defs` ends with a zeroed entry and must
// outlive the type.
int add_static_methods(PyTypeObject* type, PyMethodDef* defs);

// tp_new of the classes that only the module makes: "No constructor defined for {}".
PyObject* no_constructor(PyTypeObject* type, PyObject* args, PyObject* kwargs);

// ---------------------------------------------------------------------------------------------
// Argument binding. Parameters are positional-or-keyword, except the last `keyword_only`,
// which are optional and given only by keyword (those after `*` in the text signature).

struct Signature {
  static constexpr std::size_t MAX_PARAMS = 10;

  const char* owner;  // class name, or nullptr for a module function
  const char* name;
  std::array<const char*, MAX_PARAMS> params{};
  Py_ssize_t count = 0;
  Py_ssize_t required = 0;    // the first `required` parameters have no default
  Py_ssize_t positional = 0;  // the first `positional` parameters may be given by position

  constexpr Signature(const char* owner_, const char* name_,
                      std::initializer_list<const char*> names, Py_ssize_t optional = 0,
                      Py_ssize_t keyword_only = 0)
      : owner(owner_), name(name_) {
    for (const char* n : names) params[static_cast<std::size_t>(count++)] = n;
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

// ---------------------------------------------------------------------------------------------
// Argument conversions. On failure each raises and returns false; a TypeError is reported as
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
// An int or index object in 0 ..= 255, with to_u32's errors.
bool to_u8(PyObject* obj, const char* param, std::uint8_t& out);
// Exactly True or False, or a numpy boolean scalar; nothing else (not even 0 and 1).
bool to_bool(PyObject* obj, const char* param, bool& out);

// ---------------------------------------------------------------------------------------------
// Borrow flags, only ever changed under the interpreter lock. They pin an object for a whole
// call, including the part of render and render_family that runs with the lock released:
// a shared borrow taken before the release is given back only after the lock is taken again.

struct BorrowFlag {
  Py_ssize_t state = 0;  // 0 free, n > 0 shared n times, -1 exclusive
};

class SharedBorrow {
 public:
  explicit SharedBorrow(BorrowFlag& flag) noexcept {
    if (flag.state < 0) {
      PyErr_SetString(PyExc_RuntimeError, "Already mutably borrowed");
    } else {
      ++flag.state;
      flag_ = &flag;
    }
  }
  SharedBorrow(const SharedBorrow&) = delete;
  SharedBorrow& operator=(const SharedBorrow&) = delete;
  ~SharedBorrow() {
    if (flag_ != nullptr) --flag_->state;
  }
  explicit operator bool() const noexcept { return flag_ != nullptr; }

 private:
  BorrowFlag* flag_ = nullptr;
};

class ExclusiveBorrow {
 public:
  explicit ExclusiveBorrow(BorrowFlag& flag) noexcept {
    if (flag.state != 0) {
      PyErr_SetString(PyExc_RuntimeError, "Already borrowed");
    } else {
      flag.state = -1;
      flag_ = &flag;
    }
  }
  ExclusiveBorrow(const ExclusiveBorrow&) = delete;
  ExclusiveBorrow& operator=(const ExclusiveBorrow&) = delete;
  ~ExclusiveBorrow() {
    if (flag_ != nullptr) flag_->state = 0;
  }
  explicit operator bool() const noexcept { return flag_ != nullptr; }

 private:
  BorrowFlag* flag_ = nullptr;
};

// ---------------------------------------------------------------------------------------------
// Internal failures.

// Writes a short report to the process's standard error and raises InternalFailure with
// `message` (a generic text when it is null or empty).
void raise_internal_failure(ModuleState* st, const char* message);

// Runs a core call; a C++ exception escaping it (the core's internal error, an allocation
// failure) abandons the call as InternalFailure.
template <typename F>
PyObject* guarded(ModuleState* st, F&& f) noexcept {
  try {
    return f();
  } catch (const std::bad_alloc&) {
    raise_internal_failure(st, "memory allocation failed");
  } catch (const std::exception& e) {
    raise_internal_failure(st, e.what());
  } catch (...) {
    raise_internal_failure(st, nullptr);
  }
  return nullptr;
}

// ---------------------------------------------------------------------------------------------
// Objects: a Python header, a borrow flag and one owned core value.

template <typename T>
struct Object {
  PyObject ob_base;  // what PyObject_HEAD declares, written out so formatters keep it apart
  BorrowFlag borrow;
  T value;
};

template <typename T>
Object<T>* as(PyObject* self) noexcept {
  return reinterpret_cast<Object<T>*>(self);
}

// Moves `value` into a new instance of `type` (which must be a type of Object<T>).
template <typename T>
PyObject* wrap(PyTypeObject* type, T&& value) noexcept {
  using V = std::remove_cvref_t<T>;
  PyObject* obj = type->tp_alloc(type, 0);
  if (obj == nullptr) return nullptr;
  auto* o = as<V>(obj);
  new (&o->borrow) BorrowFlag{};
  new (&o->value) V(std::forward<T>(value));
  return obj;
}

// Shared borrow of self's value for one call; f(value) runs under `guarded`.
template <typename T, typename F>
PyObject* read_value(PyObject* self, F&& f) noexcept {
  auto* o = as<T>(self);
  SharedBorrow borrow(o->borrow);
  if (!borrow) return nullptr;
  return guarded(state_of(self), [&]() -> PyObject* { return f(std::as_const(o->value)); });
}

template <typename T>
void dealloc(PyObject* self) {
  PyTypeObject* type = Py_TYPE(self);
  as<T>(self)->value.~T();
  type->tp_free(self);
  Py_DECREF(type);  // instances of heap types own a reference to their type
}

// An instance of exactly `type` (our classes are final), shared-borrowed by the caller.
template <typename T>
Object<T>* to_instance(PyObject* obj, PyTypeObject* type, const char* param) {
  if (Py_TYPE(obj) != type) {
    raise_cannot_convert(param, obj, type->tp_name);
    return nullptr;
  }
  return as<T>(obj);
}

// ---------------------------------------------------------------------------------------------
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

// Casts for method tables.
#define LOREKIN_FASTCALL(f) reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(f))
