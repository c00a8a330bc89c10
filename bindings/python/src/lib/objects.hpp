#pragma once
// Objects of the module's classes: a Python header, a borrow flag and one owned core value;
// the borrows that pin a value for a call, and Held, which takes an argument or receiver.

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <new>
#include <optional>
#include <type_traits>
#include <utility>

#include "convert.hpp"  // raise_cannot_convert
#include "errors.hpp"   // guarded

namespace lorekin::py {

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

template <typename T>
void dealloc(PyObject* self) {
  PyTypeObject* type = Py_TYPE(self);
  as<T>(self)->value.~T();
  type->tp_free(self);
  Py_DECREF(type);  // instances of heap types own a reference to their type
}

// An object of ours held for one call: its value shared-borrowed until the Held goes, so that
// it stays as it is, even while the interpreter lock is released. Every function takes its
// arguments and receivers of our classes through one, in the order of its parameters.
template <typename T>
class Held {
 public:
  Held() = default;
  Held(const Held&) = delete;
  Held& operator=(const Held&) = delete;

  // An argument: an instance of exactly `type` (our classes are final), else TypeError
  // "argument '{param}': ... cannot be converted to '{type}'"; then the borrow (SharedBorrow's
  // RuntimeError when it cannot be had).
  bool take(PyObject* obj, PyTypeObject* type, const char* param) {
    if (Py_TYPE(obj) != type) {
      raise_cannot_convert(param, obj, type->tp_name);
      return false;
    }
    return take_self(obj);
  }
  // A receiver, whose type the method table already vouches for: only the borrow.
  bool take_self(PyObject* self) {
    Object<T>* o = as<T>(self);
    if (!borrow_.emplace(o->borrow)) return false;
    object_ = o;
    return true;
  }

  bool held() const noexcept { return object_ != nullptr; }
  const T& value() const noexcept { return object_->value; }

 private:
  Object<T>* object_ = nullptr;
  std::optional<SharedBorrow> borrow_;
};
// Holds self's value for one call; f(value) runs under `guarded`.
template <typename T, typename F>
PyObject* read_value(PyObject* self, F&& f) noexcept {
  Held<T> held;
  if (!held.take_self(self)) return nullptr;
  return guarded(state_of(self), [&]() -> PyObject* { return f(held.value()); });
}

}  // namespace lorekin::py
