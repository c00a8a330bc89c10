#pragma once
// Every failure of a call as one Python exception, decided in one place: the table in
// errors.cpp maps each ErrorCode of the core to an exception type and message, `guarded`
// maps what the core throws (InternalError by its code, std::bad_alloc as MemoryError), and
// InternalFailure, the exception for failures the core does not report as values, is made here.

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <exception>
#include <new>
#include <optional>
#include <utility>

#include "base/base.hpp"
#include "module_state.hpp"

namespace lorekin::py {

// Raises the exception the table gives for `error` and returns nullptr. `subject` is what the
// message names where it names something: the argument refused (scale, halign, valign,
// compress_level) or the number a message shows (the icon's bytes, max_pixels). A row whose
// message needs one gets message(code) without it.
PyObject* raise_error(ModuleState* st, const Error& error, PyObject* subject = nullptr);

// Writes a short report to the process's standard error and raises InternalFailure with
// `message` (a generic text when it is null or empty).
void raise_internal_failure(ModuleState* st, const char* message);

// Raises what a C++ exception caught in a core call stands for: an InternalError by its code
// through the table (its what() as InternalFailure's message), std::bad_alloc as MemoryError,
// anything else as InternalFailure. Call it only inside a catch block.
void raise_current_exception(ModuleState* st) noexcept;

// Runs a core call; a C++ exception escaping it abandons the call (raise_current_exception).
template <typename F>
PyObject* guarded(ModuleState* st, F&& f) noexcept {
  try {
    return f();
  } catch (...) {
    raise_current_exception(st);
  }
  return nullptr;
}

// make() without the interpreter lock when `release` (else with it), then finish(its result)
// with the lock; an exception from make is carried across and raised as `guarded` raises it.
// Whatever make reads must be kept alive and unchanged for the call (references to immutable
// values). Not noexcept, and the lock is taken back outside the try: taking it back may unwind
// the thread while the interpreter finalizes, which no noexcept frame or catch-all may stop
// (lock_gate.hpp).
template <typename Make, typename Finish>
PyObject* released(ModuleState* st, bool release, Make&& make, Finish&& finish) {
  if (!release) return guarded(st, [&] { return finish(make()); });
  std::optional<decltype(make())> made;
  std::exception_ptr failure;
  PyThreadState* thread = st->lock_gate.release();
  try {
    made.emplace(make());
  } catch (...) {
    failure = std::current_exception();
  }
  st->lock_gate.restore(thread);
  return guarded(st, [&]() -> PyObject* {
    if (failure) std::rethrow_exception(failure);
    return finish(std::move(*made));
  });
}

}  // namespace lorekin::py
