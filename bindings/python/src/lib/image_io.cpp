// The module functions read_png, encode_animation and save_animation: argument conversion
// around src/image's decoder and animation writers, which decide every error.

#include <memory>
#include <string_view>

#include "binding.hpp"
#include "image/image.hpp"
#include "registration.hpp"
#include "rendering.hpp"
#include "stub_docs.hpp"

namespace lorekin::py {

PyObject* raise_read_error(ModuleState* st, const Error& error) {
  PyObject* subject = nullptr;
  if (error.code == ErrorCode::BadPng) {
    subject = str_from_utf8(png_problem(error.library_error));
  } else if (error.code == ErrorCode::BadBase64) {
    subject = PyLong_FromSize_t(error.offset);
  } else {
    return raise_error(st, error);
  }
  if (subject == nullptr) return nullptr;
  raise_error(st, error, subject);
  Py_DECREF(subject);
  return nullptr;
}

namespace {

constexpr Signature READ_PNG{nullptr, "read_png", {"data"}};
constexpr Signature ENCODE_ANIMATION{
    nullptr, "encode_animation", {"frames", "delay_ms", "loop", "format"}, 3, 3};
constexpr Signature SAVE_ANIMATION{
    nullptr, "save_animation", {"path", "frames", "delay_ms", "loop"}, 2, 2};

PyObject* read_png(PyObject* module, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  PyObject* argv[1];
  if (!bind(READ_PNG, args, nargs, kwnames, argv)) return nullptr;
  ModuleState* st = state_of_module(module);
  if (!PyObject_CheckBuffer(argv[0])) {
    raise_cannot_convert("data", argv[0], "bytes");
    return nullptr;
  }
  Py_buffer view{};
  if (PyObject_GetBuffer(argv[0], &view, PyBUF_C_CONTIGUOUS) < 0) return nullptr;
  // The view pins the bytes (a bytearray cannot resize while it is held) for the decoding,
  // which runs without the interpreter lock.
  const std::span<const std::uint8_t> data{static_cast<const std::uint8_t*>(view.buf),
                                           static_cast<std::size_t>(view.len)};
  PyObject* result = released(
      st, true, [&] { return lorekin::read_png(data); },
      [&](ImageResult&& made) -> PyObject* {
        if (!made.ok()) return raise_read_error(st, made.error());
        return to_result(st, std::move(made));
      });
  PyBuffer_Release(&view);
  return result;
}

// The arguments both animation functions share: the frames, held for the call, and the timing.
struct Frames {
  PyObject* items = nullptr;  // a tuple of the frames given
  std::unique_ptr<Held<PyImage>[]> held;
  std::vector<RgbaView> views;
  AnimationTiming timing;

  Frames() = default;
  Frames(const Frames&) = delete;
  Frames& operator=(const Frames&) = delete;
  ~Frames() {
    held.reset();  // the borrows go before the references that keep their objects
    Py_XDECREF(items);
  }

  // Any iterable of RenderResult, read once into a tuple, so that the frames stay as they
  // were given while the lock is released; delay_ms and loop as ints for the core to check.
  bool take(ModuleState* st, PyObject* frames, PyObject* delay_ms, PyObject* loop) {
    items = PySequence_Tuple(frames);
    if (items == nullptr) {
      if (PyErr_ExceptionMatches(PyExc_TypeError)) {
        PyErr_Clear();
        raise_cannot_convert("frames", frames, "Iterable[RenderResult]");
      }
      return false;
    }
    const Py_ssize_t n = PyTuple_GET_SIZE(items);
    held.reset(new Held<PyImage>[static_cast<std::size_t>(n)]);
    views.reserve(static_cast<std::size_t>(n));
    for (Py_ssize_t i = 0; i < n; ++i) {
      PyObject* item = PyTuple_GET_ITEM(items, i);
      if (Py_TYPE(item) != st->render_result_type) {
        PyErr_Format(PyExc_TypeError, "argument 'frames': item %zd is '%s', not a RenderResult", i,
                     Py_TYPE(item)->tp_name);
        return false;
      }
      if (!held[static_cast<std::size_t>(i)].take_self(item)) return false;
      const Image& image = held[static_cast<std::size_t>(i)].value().image;
      views.push_back({image.bytes(), image.width, image.height});
    }
    return (delay_ms == nullptr || to_i64_clamped(delay_ms, "delay_ms", timing.delay_ms)) &&
           (loop == nullptr || to_i64_clamped(loop, "loop", timing.loop));
  }
};

// The file of the animation, or the core's error with what its message shows.
PyObject* encode(ModuleState* st, const Frames& frames, AnimationFormat format, PyObject* delay_ms,
                 PyObject* loop) {
  return released(
      st, true, [&] { return encode_animation(frames.views, format, frames.timing); },
      [&](PngResult&& made) -> PyObject* {
        if (made.ok()) return bytes_or_error(st, std::move(made));
        const Error& error = made.error();
        PyObject* subject = nullptr;
        switch (error.code) {
          case ErrorCode::BadDelay: subject = Py_NewRef(delay_ms); break;
          case ErrorCode::BadLoop: subject = Py_NewRef(loop); break;
          case ErrorCode::TooManyFrames: subject = PyLong_FromSize_t(frames.views.size()); break;
          case ErrorCode::FrameSizeMismatch: subject = PyLong_FromSize_t(error.offset); break;
          default: return raise_error(st, error);
        }
        if (subject == nullptr) return nullptr;
        raise_error(st, error, subject);
        Py_DECREF(subject);
        return nullptr;
      });
}

// The given int, or the default that the text signature shows (the core's own).
PyObject* or_default(PyObject* given, PyObject*& made, long value) {
  if (given != nullptr) return given;
  made = PyLong_FromLong(value);
  return made;
}

PyObject* encode_animation(PyObject* module, PyObject* const* args, Py_ssize_t nargs,
                           PyObject* kwnames) {
  PyObject* argv[4];
  if (!bind(ENCODE_ANIMATION, args, nargs, kwnames, argv)) return nullptr;
  ModuleState* st = state_of_module(module);
  Frames frames;
  if (!frames.take(st, argv[0], argv[1], argv[2])) return nullptr;
  AnimationFormat format = AnimationFormat::Png;
  if (argv[3] != nullptr) {
    std::string_view name;
    if (!to_utf8(argv[3], "format", name)) return nullptr;
    const Result<AnimationFormat> named = animation_format_from_name(name);
    if (!named.ok()) return raise_error(st, named.error(), argv[3]);
    format = named.value();
  }
  PyObject *delay_made = nullptr, *loop_made = nullptr;
  PyObject* delay = or_default(argv[1], delay_made, 50);
  PyObject* loop = or_default(argv[2], loop_made, 0);
  PyObject* result =
      delay != nullptr && loop != nullptr ? encode(st, frames, format, delay, loop) : nullptr;
  Py_XDECREF(delay_made);
  Py_XDECREF(loop_made);
  return result;
}

PyObject* save_animation(PyObject* module, PyObject* const* args, Py_ssize_t nargs,
                         PyObject* kwnames) {
  PyObject* argv[4];
  if (!bind(SAVE_ANIMATION, args, nargs, kwnames, argv)) return nullptr;
  ModuleState* st = state_of_module(module);
  PyObject* path = PyOS_FSPath(argv[0]);  // str, bytes or os.PathLike; never a descriptor
  if (path == nullptr) return nullptr;
  // The format from the name's ending; a bytes path is read as the file system decodes it.
  PyObject* name =
      PyBytes_Check(path) ? PyUnicode_DecodeFSDefault(PyBytes_AS_STRING(path)) : Py_NewRef(path);
  std::string_view text;
  Result<AnimationFormat> format = ErrorCode::BadAnimationPath;
  if (name != nullptr) {
    // Undecodable names (lone surrogates) have no ending of ours: the core says so.
    Py_ssize_t size = 0;
    const char* utf8 = PyUnicode_AsUTF8AndSize(name, &size);
    if (utf8 == nullptr) PyErr_Clear();
    text = utf8 != nullptr ? std::string_view(utf8, static_cast<std::size_t>(size)) : "";
    format = animation_format_from_path(text);
  }
  PyObject* result = nullptr;
  Frames frames;
  if (name == nullptr) {
    // the decoding's error stands
  } else if (!format.ok()) {
    raise_error(st, format.error(), path);
  } else if (frames.take(st, argv[1], argv[2], argv[3])) {
    PyObject *delay_made = nullptr, *loop_made = nullptr;
    PyObject* delay = or_default(argv[2], delay_made, 50);
    PyObject* loop = or_default(argv[3], loop_made, 0);
    PyObject* file = delay != nullptr && loop != nullptr
                         ? encode(st, frames, format.value(), delay, loop)
                         : nullptr;
    // Encoded first: a failed encoding leaves any existing file as it was.
    if (file != nullptr && write_file(path, file) == 0) result = Py_NewRef(Py_None);
    Py_XDECREF(file);
    Py_XDECREF(delay_made);
    Py_XDECREF(loop_made);
  }
  Py_XDECREF(name);
  Py_DECREF(path);
  return result;
}

PyMethodDef functions[] = {
    {"read_png", LOREKIN_FASTCALL(read_png), METH_FASTCALL | METH_KEYWORDS,
     "read_png(data)\n--\n\n" LOREKIN_DOC_read_png},
    {"encode_animation", LOREKIN_FASTCALL(encode_animation), METH_FASTCALL | METH_KEYWORDS,
     "encode_animation(frames, *, delay_ms=50, loop=0, "
     "format='png')\n--\n\n" LOREKIN_DOC_encode_animation},
    {"save_animation", LOREKIN_FASTCALL(save_animation), METH_FASTCALL | METH_KEYWORDS,
     "save_animation(path, frames, *, delay_ms=50, loop=0)\n--\n\n" LOREKIN_DOC_save_animation},
    {nullptr, nullptr, 0, nullptr},
};

}  // namespace

int register_image_io(PyObject* module) {
  return add_functions(module, functions);
}

}  // namespace lorekin::py
