// The module's entry point. One module object per process: a second initialisation in the same
// interpreter returns it again, and other interpreters are refused, since the classes and their
// objects are not made to be shared between interpreters.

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

PyObject* create_module() {
  PyObject* module = PyModule_Create(&module_def);
  if (module == nullptr) return nullptr;
  new (state_of_module(module)) ModuleState{};
  if (register_rich_text(module) < 0 || register_span_builder(module) < 0 ||
      register_value_classes(module) < 0 || register_text_functions(module) < 0 ||
      register_rendering(module) < 0 || register_compositions(module) < 0 ||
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
  return module;
}
