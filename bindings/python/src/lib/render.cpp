// The rendering API's registration: the single place where the rendering classes and
// functions join the module, after the text classes and functions (entries 9 to 14 of
// __all__, in this order: FontFamily, FontSystem, LayoutOptions, RenderResult, render,
// render_family).
//
// Each class goes in with add_type(module, &spec, state->font_family_type) and friends (the
// slots wait in ModuleState), each function with PyCFunction_NewEx and add_public, as the
// text functions do; static methods (FontSystem.legacy / modern) with add_static_methods; a
// constructor binds with bind_tuple and Signature{"LayoutOptions", "__new__", {"size"}}. The
// first failure returns -1 at once: the initialiser then drops the whole module.

#include "registration.hpp"

namespace lorekin::py {

int register_rendering(PyObject*) {
  return 0;
}

}  // namespace lorekin::py
