#pragma once
// The registration step of each class group. The module initialiser calls them in this order,
// which is the order of the module's __all__; each returns 0, or -1 with an exception set.

#include "binding.hpp"

namespace lorekin::py {

int register_rich_text(PyObject* module);       // Lorekin
int register_span_builder(PyObject* module);    // SpanBuilder
int register_value_classes(PyObject* module);   // Span, Color, Style
int register_text_functions(PyObject* module);  // strip_codes, count_visible_chars, named_colors
int register_rendering(PyObject* module);       // the rendering classes and functions
// After the fourteen names: render_text, render_tooltip, render_server_entry.
int register_compositions(PyObject* module);
// After those: read_png, encode_animation, save_animation.
int register_image_io(PyObject* module);
// Then the component tree: Component, ClickEvent, HoverEvent, LATEST.
int register_components(PyObject* module);
int register_batch(PyObject* module);  // render_many
int register_web(PyObject* module);    // html_document, stylesheet, web_font
// Not a published name but _unpickle: the value classes' pickling and copying.
int register_pickling(PyObject* module);

}  // namespace lorekin::py
