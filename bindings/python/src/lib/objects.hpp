#pragma once
// Objects of the module's classes: a Python header, a borrow flag and one owned core value;
// the builder's exclusive borrow, and Held, which takes an argument or receiver.

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <atomic>
#include <new>
#include <type_traits>
#include <utility>

#include "convert.hpp"  // raise_cannot_convert
#include "errors.hpp"   // guarded

namespace lorekin::py {

// A borrow flag: the mutable object (SpanBuilder) is changed only by a call that holds it
// exclusively. Atomic, so that two threads cannot both take it without the interpreter lock
// either. The other classes' values never change once made, and a call reads them without a
// borrow: a write to the object on every call, which every other thread's calls then had to
// fetch back, would pin nothing that can move.

struct BorrowFlag {
  std::atomic<int> state{0};  // 0 free, -1 exclusively borrowed
};

class ExclusiveBorrow {
 public:
  explicit ExclusiveBorrow(BorrowFlag& flag) noexcept {
    int expected = 0;
    if (!flag.state.compare_exchange_strong(expected, -1, std::memory_order_acquire,
                                            std::memory_order_relaxed)) {
      PyErr_SetString(PyExc_RuntimeError, "Already borrowed");
    } else {
      flag_ = &flag;
    }
  }
  ExclusiveBorrow(const ExclusiveBorrow&) = delete;
  ExclusiveBorrow& operator=(const ExclusiveBorrow&) = delete;
  ~ExclusiveBorrow() {
    if (flag_ != nullptr) flag_->state.store(0, std::memory_order_release);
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

// An object of ours, one of the classes whose values never change, held for one call: the
// caller's reference keeps it alive, including while the interpreter lock is released. Every
// function takes its arguments and receivers of our classes through one, in the order of its
// parameters.
template <typename T>
class Held {
 public:
  Held() = default;
  Held(const Held&) = delete;
  Held& operator=(const Held&) = delete;

  // An argument: an instance of exactly `type` (our classes are final), else TypeError
  // "argument '{param}': ... cannot be converted to '{type}'".
  bool take(PyObject* obj, PyTypeObject* type, const char* param) {
    if (Py_TYPE(obj) != type) {
      raise_cannot_convert(param, obj, type->tp_name);
      return false;
    }
    return take_self(obj);
  }
  // A receiver, whose type the method table already vouches for.
  bool take_self(PyObject* self) noexcept {
    object_ = as<T>(self);
    return true;
  }

  bool held() const noexcept { return object_ != nullptr; }
  const T& value() const noexcept { return object_->value; }

 private:
  const Object<T>* object_ = nullptr;
};
// Holds self's value for one call; f(value) runs under `guarded`.
template <typename T, typename F>
PyObject* read_value(PyObject* self, F&& f) noexcept {
  Held<T> held;
  if (!held.take_self(self)) return nullptr;
  return guarded(state_of(self), [&]() -> PyObject* { return f(held.value()); });
}

}  // namespace lorekin::py
