#pragma once
// The rendering API's class groups, registered in this order by register_rendering, and the
// image object they share.

#include <utility>

#include "binding.hpp"
#include "image/image.hpp"

namespace lorekin::py {

int register_font_family(PyObject* module);     // FontFamily
int register_font_system(PyObject* module);     // FontSystem
int register_layout_options(PyObject* module);  // LayoutOptions
int register_render_result(PyObject* module);   // RenderResult, render, render_family

// The value of a RenderResult: an owned image, and the shape (rows, columns, channels) and
// strides the buffer protocol hands out, which must outlive every exported view and so live
// with the pixels.
struct PyImage {
  Image image;
  Py_ssize_t shape[3] = {0, 0, 4};
  Py_ssize_t strides[3] = {0, 4, 1};

  explicit PyImage(Image&& made) noexcept : image(std::move(made)) {
    shape[0] = static_cast<Py_ssize_t>(image.height);
    shape[1] = static_cast<Py_ssize_t>(image.width);
    strides[0] = static_cast<Py_ssize_t>(image.width) * 4;
  }
  // The pixels go to this thread's next image of the same size (no buffer of them is
  // exported any more: an export holds a reference to the result).
  ~PyImage() { recycle(std::move(image)); }
  PyImage(PyImage&&) noexcept = default;
  PyImage& operator=(PyImage&&) = delete;
};

// The RenderResult of a made image, or the Python error for one that could not be made
// (render_result.cpp).
PyObject* to_result(ModuleState* st, ImageResult&& made);
// Creates RenderResult and publishes it (render_result.cpp).
int add_render_result_type(PyObject* module);
// An encoded file as bytes, or the core's error naming `subject` (render_result.cpp).
PyObject* bytes_or_error(ModuleState* st, PngResult&& made, PyObject* subject = nullptr);
// Writes `data` (bytes) to the file at `path` (a str or bytes path), replacing it; 0, or -1
// with open()'s or write()'s exception set (render_result.cpp).
int write_file(PyObject* path, PyObject* data);
// Raises a PNG decoding error with what its message shows (libspng's words, an offset),
// for the images of read_png and of a server entry's icon (image_io.cpp).
PyObject* raise_read_error(ModuleState* st, const Error& error);

}  // namespace lorekin::py
