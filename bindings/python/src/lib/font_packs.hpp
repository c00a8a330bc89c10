#pragma once
// FontSystem's resource-pack methods (font_packs.cpp), which font_classes.cpp adds to the
// class.

#include "binding.hpp"

namespace lorekin::py {

// FontSystem.from_resource_pack and from_resource_packs.
extern PyMethodDef font_pack_static_methods[];
// FontSystem.fonts().
PyObject* font_system_fonts(PyObject* self, PyObject*);

}  // namespace lorekin::py
