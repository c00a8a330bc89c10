// RenderResult: an image the module made, its buffer protocol, and its PNG and WebP output
// (to_png, save, to_webp); to_result, which every drawing function returns through, and
// the writing of encoded files.

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <vector>

#include "binding.hpp"
#include "image/image.hpp"
#include "rendering.hpp"
#include "stub_docs.hpp"

namespace lorekin::py {

PyObject* to_result(ModuleState* st, ImageResult&& made) {
  if (!made.ok()) return raise_error(st, made.error());
  return wrap(st->render_result_type, PyImage(std::move(made).value()));
}

PyObject* bytes_or_error(ModuleState* st, PngResult&& made, PyObject* subject) {
  if (!made.ok()) return raise_error(st, made.error(), subject);
  const std::vector<std::uint8_t>& bytes = made.value();
  return PyBytes_FromStringAndSize(reinterpret_cast<const char*>(bytes.data()),
                                   static_cast<Py_ssize_t>(bytes.size()));
}

// Through the interpreter's own open(), so that paths and failures (OSError with the
// operating system's message and the file name) are exactly open()'s.
int write_file(PyObject* path, PyObject* data) {
  PyObject* io = PyImport_ImportModule("io");
  PyObject* file = io != nullptr ? PyObject_CallMethod(io, "open", "Os", path, "wb") : nullptr;
  PyObject* written = file != nullptr ? PyObject_CallMethod(file, "write", "O", data) : nullptr;
  if (file != nullptr) {
    // Closed whatever the write did; a write error wins over a close error.
#if PY_VERSION_HEX >= 0x030C0000
    PyObject* error = written == nullptr ? PyErr_GetRaisedException() : nullptr;
#else
    PyObject *type = nullptr, *error = nullptr, *traceback = nullptr;
    if (written == nullptr) PyErr_Fetch(&type, &error, &traceback);
#endif
    PyObject* closed = PyObject_CallMethod(file, "close", nullptr);
    if (written == nullptr) {
      if (closed == nullptr) PyErr_Clear();
#if PY_VERSION_HEX >= 0x030C0000
      PyErr_SetRaisedException(error);
#else
      PyErr_Restore(type, error, traceback);
#endif
    } else if (closed == nullptr) {
      Py_CLEAR(written);
    }
    Py_XDECREF(closed);
  }
  Py_XDECREF(file);
  Py_XDECREF(io);
  if (written == nullptr) return -1;
  Py_DECREF(written);
  return 0;
}

namespace {

// ---------------------------------------------------------------------------------------------
// RenderResult: what the buffer protocol hands out about its image.

PyObject* data(PyObject* self, PyObject*) {
  return read_value<PyImage>(self, [](const PyImage& img) {
    return PyBytes_FromStringAndSize(reinterpret_cast<const char*>(img.image.pixels.get()),
                                     static_cast<Py_ssize_t>(img.image.size));
  });
}

PyObject* get_width(PyObject* self, void*) {
  return read_value<PyImage>(
      self, [](const PyImage& img) { return PyLong_FromUnsignedLong(img.image.width); });
}

PyObject* get_height(PyObject* self, void*) {
  return read_value<PyImage>(
      self, [](const PyImage& img) { return PyLong_FromUnsignedLong(img.image.height); });
}

// Read-only, unsigned bytes, shape height x width x 4: numpy.asarray and Pillow's frombuffer
// see the pixels without a copy. The image never changes, so views need no further guard.
int get_buffer(PyObject* self, Py_buffer* view, int flags) {
  if ((flags & PyBUF_WRITABLE) == PyBUF_WRITABLE) {
    PyErr_SetString(PyExc_BufferError, "RenderResult is read-only");
    view->obj = nullptr;
    return -1;
  }
  PyImage& img = as<PyImage>(self)->value;
  const std::size_t size = img.image.size;
  std::uint8_t* const pixels = img.image.pixels.get();
  // Rows of pixels of channels: Fortran order only when at most one axis is longer than 1,
  // and the channel axis is 4 long unless the image is empty.
  if ((flags & PyBUF_F_CONTIGUOUS) == PyBUF_F_CONTIGUOUS && size > 0) {
    PyErr_SetString(PyExc_BufferError, "RenderResult is not Fortran contiguous");
    view->obj = nullptr;
    return -1;
  }
  static char empty = 0;
  view->buf = pixels ? static_cast<void*>(pixels) : static_cast<void*>(&empty);
  view->obj = Py_NewRef(self);
  view->len = static_cast<Py_ssize_t>(size);
  view->readonly = 1;
  view->itemsize = 1;
  view->format = (flags & PyBUF_FORMAT) ? const_cast<char*>("B") : nullptr;
  view->ndim = 3;
  view->shape = (flags & PyBUF_ND) == PyBUF_ND ? img.shape : nullptr;
  view->strides = (flags & PyBUF_STRIDES) == PyBUF_STRIDES ? img.strides : nullptr;
  view->suboffsets = nullptr;
  view->internal = nullptr;
  if (view->shape == nullptr) view->ndim = 1;  // a plain byte view was asked for
  return 0;
}

// ---------------------------------------------------------------------------------------------
// RenderResult.to_png and RenderResult.save

constexpr Signature TO_PNG{"RenderResult", "to_png", {"compress_level", "palette"}, 2};
constexpr Signature SAVE{"RenderResult", "save", {"path"}};

// An int (or index object) as a compression level for the core to check: the index object
// (a new reference, which the core's error names), and its value clamped to int's range.
PyObject* to_level(PyObject* obj, int& out) {
  PyObject* index = PyNumber_Index(obj);
  if (index == nullptr) {
    if (PyErr_ExceptionMatches(PyExc_TypeError)) {
      PyErr_Clear();
      raise_cannot_convert("compress_level", obj, "int");
    }
    return nullptr;
  }
  int overflow = 0;
  const long long v = PyLong_AsLongLongAndOverflow(index, &overflow);
  const long long wide = overflow > 0 ? LLONG_MAX : overflow < 0 ? LLONG_MIN : v;
  out = static_cast<int>(std::clamp<long long>(wide, INT_MIN, INT_MAX));
  return index;
}

// The PNG file of `self`'s image as bytes, or the core's error (naming `level_given`, when
// given, for a refused level). Compresses without the interpreter lock: the pixels never
// change, and the reference taken here keeps them alive meanwhile.
PyObject* encode(PyObject* self, const PngOptions& options, PyObject* level_given) {
  Held<PyImage> held;
  if (!held.take_self(self)) return nullptr;
  const Image& img = held.value().image;
  ModuleState* st = state_of(self);
  Py_INCREF(self);
  PyObject* png = released(
      st, true,
      [&] {
        return encode_png({img.pixels.get(), img.size}, img.width, img.height, options);
      },
      [&](PngResult&& made) { return bytes_or_error(st, std::move(made), level_given); });
  Py_DECREF(self);
  return png;
}

PyObject* to_png(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  if (nargs > 0) {
    PyErr_SetString(PyExc_TypeError, "RenderResult.to_png() takes no positional arguments");
    return nullptr;
  }
  PyObject* argv[2];
  if (!bind(TO_PNG, args, nargs, kwnames, argv)) return nullptr;
  PngOptions options;
  PyObject* level_given = nullptr;
  if (argv[0] != nullptr && (level_given = to_level(argv[0], options.compress_level)) == nullptr) {
    return nullptr;
  }
  if (argv[1] != nullptr && !to_bool(argv[1], "palette", options.palette)) {
    Py_XDECREF(level_given);
    return nullptr;
  }
  PyObject* png = encode(self, options, level_given);
  Py_XDECREF(level_given);
  return png;
}

// Encodes self's image as a still WebP (lossless), without the interpreter lock as encode.
PyObject* to_webp(PyObject* self, PyObject*) {
  Held<PyImage> held;
  if (!held.take_self(self)) return nullptr;
  const Image& img = held.value().image;
  ModuleState* st = state_of(self);
  Py_INCREF(self);
  PyObject* webp = released(
      st, true,
      [&] {
        return encode_webp({{img.pixels.get(), img.size}, img.width, img.height});
      },
      [&](PngResult&& made) { return bytes_or_error(st, std::move(made)); });
  Py_DECREF(self);
  return webp;
}

// The PNG file, written as write_file writes it.
PyObject* save(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  PyObject* argv[1];
  if (!bind(SAVE, args, nargs, kwnames, argv)) return nullptr;
  PyObject* path = PyOS_FSPath(argv[0]);  // str, bytes or os.PathLike; never a descriptor
  if (path == nullptr) return nullptr;
  PyObject* png = encode(self, PngOptions{}, nullptr);
  const int written = png != nullptr ? write_file(path, png) : -1;
  Py_XDECREF(png);
  Py_DECREF(path);
  if (written < 0) return nullptr;
  Py_RETURN_NONE;
}

PyMethodDef result_methods[] = {
    {"data", data, METH_NOARGS, "data($self)\n--\n\n"},
    {"to_bytes", data, METH_NOARGS, "to_bytes($self)\n--\n\n"},
    {"to_png", LOREKIN_FASTCALL(to_png), METH_FASTCALL | METH_KEYWORDS,
     "to_png($self, /, *, compress_level=6, "
     "palette=False)\n--\n\n" LOREKIN_DOC_RenderResult_to_png},
    {"save", LOREKIN_FASTCALL(save), METH_FASTCALL | METH_KEYWORDS,
     "save($self, /, path)\n--\n\n" LOREKIN_DOC_RenderResult_save},
    {"to_webp", to_webp, METH_NOARGS, "to_webp($self)\n--\n\n" LOREKIN_DOC_RenderResult_to_webp},
    {nullptr, nullptr, 0, nullptr},
};

PyGetSetDef result_getset[] = {
    {"width", get_width, nullptr, nullptr, nullptr},
    {"height", get_height, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// Results come from the C allocator, not the interpreter's: the interpreter's small-object
// pools are one set for all threads, so with several threads drawing, every result taken
// from them or given back touched memory another processor had just written, inside each
// call's turn at the interpreter lock. The C allocator serves each thread from its own
// caches. (Free-threaded builds keep the interpreter's allocator, which is per thread there.)
#ifndef Py_GIL_DISABLED
PyObject* alloc_result(PyTypeObject* type, Py_ssize_t) {
  void* const memory = std::calloc(1, static_cast<std::size_t>(type->tp_basicsize));
  if (memory == nullptr) return PyErr_NoMemory();
  return PyObject_Init(static_cast<PyObject*>(memory), type);
}

void free_result(void* self) {
  std::free(self);
}
#endif

PyType_Slot result_slots[] = {
#ifndef Py_GIL_DISABLED
    {Py_tp_alloc, reinterpret_cast<void*>(alloc_result)},
    {Py_tp_free, reinterpret_cast<void*>(free_result)},
#endif
    {Py_tp_new, reinterpret_cast<void*>(no_constructor)},
    {Py_tp_dealloc, reinterpret_cast<void*>(dealloc<PyImage>)},
    {Py_tp_methods, result_methods},
    {Py_tp_getset, result_getset},
    {Py_bf_getbuffer, reinterpret_cast<void*>(get_buffer)},
    {Py_tp_doc, const_cast<char*>("")},
    {0, nullptr},
};

PyType_Spec result_spec = {"builtins.RenderResult", sizeof(Object<PyImage>), 0, TYPE_FLAGS,
                           result_slots};

}  // namespace

int add_render_result_type(PyObject* module) {
  return add_type(module, &result_spec, state_of_module(module)->render_result_type);
}

}  // namespace lorekin::py
