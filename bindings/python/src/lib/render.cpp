// The rendering API's registration, RenderResult, and the module functions render and
// render_family.

#include <cstdlib>
#include <exception>
#include <new>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "binding.hpp"
#include "image/image.hpp"
#include "layout/layout.hpp"
#include "registration.hpp"
#include "rendering.hpp"
#include "system/system.hpp"
#include "text/text.hpp"

namespace lorekin::py {

PyObject* to_result(ModuleState* st, ImageResult&& made) {
  if (const ImageError* error = std::get_if<ImageError>(&made)) {
    switch (*error) {
      case ImageError::OutOfMemory: return PyErr_NoMemory();
      case ImageError::BadScale:
        PyErr_Format(PyExc_ValueError, "scale must be between 1 and %u", MAX_SCALE);
        return nullptr;
      default: raise_internal_failure(st, std::string(describe(*error)).c_str()); return nullptr;
    }
  }
  return wrap(st->render_result_type, PyImage(std::get<Image>(std::move(made))));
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

constexpr Signature TO_PNG{"RenderResult", "to_png", {"compress_level"}, 1};
constexpr Signature SAVE{"RenderResult", "save", {"path"}};

// An int (or index object) in 0 to 9; ValueError for any other int.
bool to_level(PyObject* obj, int& out) {
  PyObject* index = PyNumber_Index(obj);
  if (index == nullptr) {
    if (PyErr_ExceptionMatches(PyExc_TypeError)) {
      PyErr_Clear();
      raise_cannot_convert("compress_level", obj, "int");
    }
    return false;
  }
  int overflow = 0;
  const long long v = PyLong_AsLongLongAndOverflow(index, &overflow);
  if (overflow != 0 || v < 0 || v > 9) {
    PyErr_Format(PyExc_ValueError, "compress_level must be between 0 and 9, not %S", index);
    Py_DECREF(index);
    return false;
  }
  Py_DECREF(index);
  out = static_cast<int>(v);
  return true;
}

// The PNG file of `self`'s image as bytes. Compresses without the interpreter lock: the pixels
// never change, and the reference taken here keeps them alive meanwhile.
PyObject* encode(PyObject* self, int level) {
  auto* o = as<PyImage>(self);
  SharedBorrow borrow(o->borrow);
  if (!borrow) return nullptr;
  const Image& img = o->value.image;
  PngResult result = PngError::ZlibFailed;
  bool out_of_memory = false;
  Py_INCREF(self);
  LockGate& gate = state_of(self)->lock_gate;
  PyThreadState* thread = gate.release();
  try {
    result = encode_png({img.pixels.get(), img.size}, img.width, img.height, level);
  } catch (const std::bad_alloc&) {
    out_of_memory = true;
  }
  gate.restore(thread);
  Py_DECREF(self);
  if (out_of_memory) return PyErr_NoMemory();
  if (const auto* png = std::get_if<std::vector<std::uint8_t>>(&result)) {
    return PyBytes_FromStringAndSize(reinterpret_cast<const char*>(png->data()),
                                     static_cast<Py_ssize_t>(png->size()));
  }
  switch (std::get<PngError>(result)) {
    case PngError::EmptyImage:
      // A PNG states both sizes as at least 1; a file no reader opens helps nobody.
      PyErr_Format(PyExc_ValueError,
                   "cannot write a %u x %u image as PNG: PNG needs at least one pixel", img.width,
                   img.height);
      break;
    case PngError::TooLarge:
      PyErr_Format(PyExc_ValueError,
                   "cannot write a %u x %u image as PNG: width and height are at most %u",
                   img.width, img.height, PNG_MAX_DIMENSION);
      break;
    default: raise_internal_failure(state_of(self), "PNG encoding failed"); break;
  }
  return nullptr;
}

PyObject* to_png(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  if (nargs > 0) {
    PyErr_SetString(PyExc_TypeError, "RenderResult.to_png() takes no positional arguments");
    return nullptr;
  }
  PyObject* argv[1];
  if (!bind(TO_PNG, args, nargs, kwnames, argv)) return nullptr;
  int level = 6;
  if (argv[0] != nullptr && !to_level(argv[0], level)) return nullptr;
  return encode(self, level);
}

// Writes through the interpreter's own open(), so that paths and failures (OSError with the
// operating system's message and the file name) are exactly open()'s. The image is encoded
// first: a failed encoding leaves any existing file as it was.
PyObject* save(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  PyObject* argv[1];
  if (!bind(SAVE, args, nargs, kwnames, argv)) return nullptr;
  PyObject* path = PyOS_FSPath(argv[0]);  // str, bytes or os.PathLike; never a descriptor
  if (path == nullptr) return nullptr;
  PyObject* png = encode(self, 6);
  PyObject* io = png != nullptr ? PyImport_ImportModule("io") : nullptr;
  PyObject* file = io != nullptr ? PyObject_CallMethod(io, "open", "Os", path, "wb") : nullptr;
  PyObject* written = file != nullptr ? PyObject_CallMethod(file, "write", "O", png) : nullptr;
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
  Py_XDECREF(png);
  Py_DECREF(path);
  if (written == nullptr) return nullptr;
  Py_DECREF(written);
  Py_RETURN_NONE;
}

PyMethodDef result_methods[] = {
    {"data", data, METH_NOARGS, "data($self)\n--\n\n"},
    {"to_bytes", data, METH_NOARGS, "to_bytes($self)\n--\n\n"},
    {"to_png", LOREKIN_FASTCALL(to_png), METH_FASTCALL | METH_KEYWORDS,
     "to_png($self, /, *, compress_level=6)\n--\n\n"},
    {"save", LOREKIN_FASTCALL(save), METH_FASTCALL | METH_KEYWORDS, "save($self, /, path)\n--\n\n"},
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

// ---------------------------------------------------------------------------------------------
// render and render_family

// Texts of at least this many bytes are laid out and drawn with the interpreter lock released,
// so that other threads run meanwhile. Measured (eight threads against one, x86-64): giving
// the lock up and taking it back costs one thread alone about 70 ns, but with eight threads
// calling, each call's turn at the lock (hand-over, argument binding, the result object) takes
// about 2 us, about what a one-character text into a small image costs to draw: releasing
// made such calls a third slower, while from four bytes on (a 32 x 16 image) eight threads
// drew 2.5 times as many as with the lock held, at a cost of under 2% to one thread.
// Everything the core reads while the lock is released is pinned for the call: the font
// system, text and options by their shared borrows (the texts and options never change, and a
// font system is only read, its faces and cache being safe to share), a str argument by the
// caller's reference to it.
constexpr std::size_t RELEASE_LOCK_BYTES = 4;

// Runs `make` (which returns an ImageResult) without the interpreter lock when `release`; a C++
// exception is carried back across and reported as any other internal failure.
template <typename F>
PyObject* make_result(ModuleState* st, bool release, F&& make) {
  if (!release) return guarded(st, [&] { return to_result(st, make()); });
  ImageResult made = ImageError::OutOfMemory;
  std::exception_ptr failure;
  PyThreadState* thread = st->lock_gate.release();
  try {
    made = make();
  } catch (...) {
    failure = std::current_exception();
  }
  st->lock_gate.restore(thread);
  return guarded(st, [&]() -> PyObject* {
    if (failure) std::rethrow_exception(failure);
    return to_result(st, std::move(made));
  });
}

// Whether the text has at least `bytes` bytes; reads no more spans than it takes to tell, so a
// long text whose lines mostly fall below the image is not walked here in full.
bool has_bytes(const Lorekin& text, std::size_t bytes) noexcept {
  std::size_t total = 0;
  for (const Span& span : text.spans) {
    total += span.text.size();
    if (total >= bytes) return true;
  }
  return false;
}

constexpr Signature RENDER{
    nullptr, "render", {"font_system", "text", "width", "height", "options"}};
constexpr Signature RENDER_FAMILY{
    nullptr, "render_family", {"font_system", "text", "width", "height", "size", "family"}};

PyObject* render(PyObject* module, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  PyObject* argv[5];
  if (!bind(RENDER, args, nargs, kwnames, argv)) return nullptr;
  ModuleState* st = state_of_module(module);
  auto* fonts = to_instance<FontSystem>(argv[0], st->font_system_type, "font_system");
  if (fonts == nullptr) return nullptr;
  SharedBorrow fonts_borrow(fonts->borrow);
  if (!fonts_borrow) return nullptr;
  auto* text = to_instance<Lorekin>(argv[1], st->lorekin_type, "text");
  if (text == nullptr) return nullptr;
  SharedBorrow text_borrow(text->borrow);
  if (!text_borrow) return nullptr;
  std::uint32_t width = 0, height = 0;
  if (!to_u32(argv[2], "width", width) || !to_u32(argv[3], "height", height)) return nullptr;
  auto* options = to_instance<LayoutOptions>(argv[4], st->layout_options_type, "options");
  if (options == nullptr) return nullptr;
  SharedBorrow options_borrow(options->borrow);
  if (!options_borrow) return nullptr;

  const bool release = has_bytes(text->value, RELEASE_LOCK_BYTES);
  // The objects' first cache line holds the reference count and borrow flag, which every
  // other thread's call writes; the core reads the font system and options all through the
  // drawing, so it reads copies of its own.
  const FontSystem own_fonts = fonts->value.handle();
  const LayoutOptions own_options = options->value;
  return make_result(st, release, [&] {
    return render_image(own_fonts, text->value, own_options, width, height);
  });
}

PyObject* render_family(PyObject* module, PyObject* const* args, Py_ssize_t nargs,
                        PyObject* kwnames) {
  PyObject* argv[6];
  if (!bind(RENDER_FAMILY, args, nargs, kwnames, argv)) return nullptr;
  ModuleState* st = state_of_module(module);
  auto* fonts = to_instance<FontSystem>(argv[0], st->font_system_type, "font_system");
  if (fonts == nullptr) return nullptr;
  SharedBorrow fonts_borrow(fonts->borrow);
  if (!fonts_borrow) return nullptr;
  std::string_view text;
  if (!to_utf8(argv[1], "text", text)) return nullptr;
  std::uint32_t width = 0, height = 0;
  if (!to_u32(argv[2], "width", width) || !to_u32(argv[3], "height", height)) return nullptr;
  float size = 0.0f;
  if (!to_float(argv[4], "size", size)) return nullptr;
  auto* family = to_instance<FontFamily>(argv[5], st->font_family_type, "family");
  if (family == nullptr) return nullptr;
  SharedBorrow family_borrow(family->borrow);
  if (!family_borrow) return nullptr;

  const FontSystem own_fonts = fonts->value.handle();  // as in render
  return make_result(st, text.size() >= RELEASE_LOCK_BYTES, [&] {
    return render_family_image(own_fonts, family->value, text, size, width, height);
  });
}

PyMethodDef functions[] = {
    {"render", LOREKIN_FASTCALL(render), METH_FASTCALL | METH_KEYWORDS,
     "render(font_system, text, width, height, options)\n--\n\n"},
    {"render_family", LOREKIN_FASTCALL(render_family), METH_FASTCALL | METH_KEYWORDS,
     "render_family(font_system, text, width, height, size, family)\n--\n\n"},
    {nullptr, nullptr, 0, nullptr},
};

}  // namespace

int register_render_result(PyObject* module) {
  if (add_type(module, &result_spec, state_of_module(module)->render_result_type) < 0) return -1;
  return add_functions(module, functions);
}

// Entries 9 to 14 of the module, in order.
int register_rendering(PyObject* module) {
  if (register_font_family(module) < 0 || register_font_system(module) < 0 ||
      register_layout_options(module) < 0 || register_render_result(module) < 0) {
    return -1;
  }
  return 0;
}

}  // namespace lorekin::py
