#pragma once
// The rendering API's class groups, registered in this order by register_rendering.

#include "binding.hpp"

namespace lorekin::py {

int register_font_family(PyObject* module);     // FontFamily
int register_font_system(PyObject* module);     // FontSystem
int register_layout_options(PyObject* module);  // LayoutOptions
int register_render_result(PyObject* module);   // RenderResult, render, render_family

}  // namespace lorekin::py
