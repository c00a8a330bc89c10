#pragma once
// Module state (the type objects, the lazily made InternalFailure, the lock gate, the batch
// threads), reaching it
// from a module, type or object, and the steps that create and publish types and functions.

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include "image/image.hpp"  // BatchThreads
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

// The names (translation keys, key mappings) looked up lately, as str objects whose hash is
// made: looking a name met before up in a mapping makes and hashes no new str. A slot holds the
// last ASCII name of up to MAX_NAME bytes that fell to it. Module-wide and guarded by the
// interpreter lock; without one (free-threaded builds) lookups make their key each time.
struct NameStrings {
  static constexpr std::size_t SLOTS = 256;
  static constexpr std::size_t MAX_NAME = 64;
  PyObject* slots[SLOTS] = {};
};

// The type objects (created once, owned here) and the lazily made exception.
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
  // Filled by the component registration.
  PyTypeObject* component_type = nullptr;
  PyTypeObject* click_event_type = nullptr;
  PyTypeObject* hover_event_type = nullptr;
  PyTypeObject* content_field_type = nullptr;
  // Created on the first internal failure; never a module attribute.
  PyObject* internal_failure = nullptr;
  // Every call that gives the interpreter lock up takes it back through this.
  LockGate lock_gate;
  // render_many's threads, kept between calls.
  BatchThreads batch_threads;
  NameStrings name_strings;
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

// Creates a type from `type_spec` for `module`. `type_spec->name` is "builtins.<Name>": the class
// reports "builtins" as its module and its bare name everywhere, like the interpreter's own
// classes. Returns a new reference.
PyTypeObject* make_type(PyObject* module, PyType_Spec* type_spec);

// make_type, then keeps the type in `slot` (module state) and publishes it under its name.
int add_type(PyObject* module, PyType_Spec* type_spec, PyTypeObject*& slot);

// Adds static methods whose `self` is the type itself (the interpreter gives static methods in
// tp_methods no `self`, and they need their class). `defs` ends with a zeroed entry and must
// outlive the type.
int add_static_methods(PyTypeObject* type, PyMethodDef* defs);

// tp_new of the classes that only the module makes: "No constructor defined for {}".
PyObject* no_constructor(PyTypeObject* type, PyObject* args, PyObject* kwargs);

}  // namespace lorekin::py
