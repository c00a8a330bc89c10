#include "module_state.hpp"

#include <cstring>

namespace lorekin::py {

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
  Py_VISIT(st->component_type);
  Py_VISIT(st->click_event_type);
  Py_VISIT(st->hover_event_type);
  Py_VISIT(st->content_field_type);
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
  Py_CLEAR(st->component_type);
  Py_CLEAR(st->click_event_type);
  Py_CLEAR(st->hover_event_type);
  Py_CLEAR(st->content_field_type);
  Py_CLEAR(st->internal_failure);
  for (PyObject*& slot : st->name_strings.slots) Py_CLEAR(slot);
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

PyTypeObject* make_type(PyObject* module, PyType_Spec* type_spec) {
  // The specs are named "builtins.<Name>": from a dotted name the interpreter records
  // __module__ (a bare name would leave it unset and raise a DeprecationWarning). tp_name is
  // then pointed at the bare part of the same string, so that the interpreter's own messages
  // ("type 'Color' is not an acceptable base type") use the bare name.
  PyObject* type = PyType_FromModuleAndSpec(module, type_spec, nullptr);
  if (type == nullptr) return nullptr;
  auto* t = reinterpret_cast<PyTypeObject*>(type);
  if (const char* dot = std::strrchr(t->tp_name, '.')) t->tp_name = dot + 1;
#if PY_VERSION_HEX < 0x030A0000
  // 3.9 keeps only the part of the class doc after the text signature; restore the whole doc
  // (the type frees tp_doc with PyObject_Free) so that __text_signature__ is found.
  for (const PyType_Slot* slot = type_spec->slots; slot->slot != 0; ++slot) {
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

int add_type(PyObject* module, PyType_Spec* type_spec, PyTypeObject*& slot) {
  PyTypeObject* type = make_type(module, type_spec);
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

}  // namespace lorekin::py
