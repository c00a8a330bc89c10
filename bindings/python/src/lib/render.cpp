// The rendering API's registration: the single place where the rendering classes and
// functions join the module, after the text classes and functions.

#include "registration.hpp"

namespace lorekin::py {

int register_rendering(PyObject*) {
  return 0;
}

}  // namespace lorekin::py
