#pragma once
// The rendering API's class groups, registered in this order by register_rendering.

#include <optional>
#include <string>

#include "binding.hpp"

namespace lorekin::py {

// What Python's LayoutOptions holds: the alignment is kept as the caller's string and only
// interpreted when a render converts the options.
struct PyLayoutOptions {
  float size = 0.0f;
  std::string align = "left";
  bool shadow = false;
  std::optional<float> max_width;
  float line_spacing = -1.0f;  // lines one pixel closer than the size
};

int register_font_family(PyObject* module);     // FontFamily
int register_font_system(PyObject* module);     // FontSystem
int register_layout_options(PyObject* module);  // LayoutOptions
int register_render_result(PyObject* module);   // RenderResult, render, render_family

}  // namespace lorekin::py
