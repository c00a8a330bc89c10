// The module's entry point. One module object per process: a second initialisation in the same
// interpreter returns it again, and other interpreters are refused, since the classes and their
// objects are not made to be shared between interpreters.

#ifndef _WIN32
#include <pthread.h>
#endif

#include <cstdint>

#include "binding.hpp"
#include "registration.hpp"

namespace lorekin::py {
namespace {

int module_traverse(PyObject* module, visitproc visit, void* arg) {
  return traverse_state(state_of_module(module), visit, arg);
}

int module_clear(PyObject* module) {
  clear_state(state_of_module(module));
  return 0;
}

void module_free(void* module) {
  clear_state(state_of_module(static_cast<PyObject*>(module)));
}

PyModuleDef module_def = {
    PyModuleDef_HEAD_INIT,
    "lorekin",
    "",
    sizeof(ModuleState),
    nullptr,  // functions are added one by one, after the classes, in __all__ order
    nullptr,
    module_traverse,
    module_clear,
    module_free,
};

// The process's one-time state: the module object (a strong reference, kept until the process
// ends) and the interpreter it belongs to. Both are set only by a complete initialisation.
PyObject* the_module = nullptr;
std::int64_t the_interpreter = -1;

#ifndef _WIN32
// fork() copies only the thread that calls it, so the gate's owner and the waiters it counts
// may be threads the child does not have, as are the batch threads: the child starts with a
// free gate and no batch threads. (The core's own locks have handlers of their own, in
// src/system/system.cpp.)
void reset_in_child() {
  if (the_module == nullptr) return;
  ModuleState* st = state_of_module(the_module);
  st->lock_gate.reset_in_child();
  st->batch_threads.reset_in_child();
}
#endif

PyObject* create_module() {
  PyObject* module = PyModule_Create(&module_def);
  if (module == nullptr) return nullptr;
  new (state_of_module(module)) ModuleState{};
  if (register_rich_text(module) < 0 || register_span_builder(module) < 0 ||
      register_value_classes(module) < 0 || register_text_functions(module) < 0 ||
      register_rendering(module) < 0 || register_compositions(module) < 0 ||
      register_image_io(module) < 0 || register_components(module) < 0 ||
      register_batch(module) < 0 || register_web(module) < 0 || register_pickling(module) < 0 ||
      // The build passes the package's version (CMakeLists.txt keeps it equal to pyproject's).
      PyModule_AddStringConstant(module, "__version__", LOREKIN_VERSION) < 0) {
    Py_DECREF(module);  // nothing is kept: the next import starts again
    return nullptr;
  }
  return module;
}

}  // namespace
}  // namespace lorekin::py

PyMODINIT_FUNC PyInit_lorekin() {
  using namespace lorekin::py;
  const std::int64_t interpreter = PyInterpreterState_GetID(PyInterpreterState_Get());
  if (interpreter < 0) return nullptr;
  if (the_module != nullptr) {
    if (interpreter != the_interpreter) {
      PyErr_SetString(PyExc_ImportError,
                      "sub-interpreters are not supported: lorekin is already loaded in "
                      "another interpreter of this process");
      return nullptr;
    }
    return Py_NewRef(the_module);
  }
  PyObject* module = create_module();
  if (module == nullptr) return nullptr;
  the_module = Py_NewRef(module);
  the_interpreter = interpreter;
#ifndef _WIN32
  pthread_atfork(nullptr, nullptr, reset_in_child);  // fails only out of memory: no reset
#endif
  return module;
}
