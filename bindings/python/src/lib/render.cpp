// The module functions render and render_family, and the rendering API's registration.

#include <cstddef>
#include <string_view>
#include <utility>

#include "binding.hpp"
#include "image/image.hpp"
#include "layout/layout.hpp"
#include "registration.hpp"
#include "rendering.hpp"
#include "system/system.hpp"
#include "text/text.hpp"

namespace lorekin::py {
namespace {

// Texts of at least this many bytes are laid out and drawn with the interpreter lock released,
// so that other threads run meanwhile. Measured (eight threads against one, x86-64): giving
// the lock up and taking it back costs one thread alone about 70 ns, but with eight threads
// calling, each call's turn at the lock (hand-over, argument binding, the result object) takes
// about 2 us, about what a one-character text into a small image costs to draw: releasing
// made such calls a third slower, while from four bytes on (a 32 x 16 image) eight threads
// drew 2.5 times as many as with the lock held, at a cost of under 2% to one thread.
// Everything the core reads while the lock is released is kept alive for the call by the
// caller's references to the arguments, and never changes: texts and options are immutable, a
// font system is only read (its faces and cache being safe to share), and a str's UTF-8 form
// stays as it was made.
constexpr std::size_t RELEASE_LOCK_BYTES = 4;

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
  Held<FontSystem> fonts;
  Held<Lorekin> text;
  Held<LayoutOptions> options;
  std::uint32_t width = 0, height = 0;
  if (!fonts.take(argv[0], st->font_system_type, "font_system") ||
      !text.take(argv[1], st->lorekin_type, "text") || !to_u32(argv[2], "width", width) ||
      !to_u32(argv[3], "height", height) ||
      !options.take(argv[4], st->layout_options_type, "options")) {
    return nullptr;
  }

  const bool release = has_bytes(text.value(), RELEASE_LOCK_BYTES);
  // The objects' first cache line holds the reference count, which every other thread's call
  // writes (the interpreter takes a reference to each argument it passes); the core reads the
  // font system and options all through the drawing, so it reads copies of its own.
  const FontSystem own_fonts = fonts.value().handle();
  const LayoutOptions own_options = options.value();
  return released(
      st, release,
      [&] { return render_image(own_fonts, text.value(), own_options, width, height); },
      [&](ImageResult&& made) { return to_result(st, std::move(made)); });
}

PyObject* render_family(PyObject* module, PyObject* const* args, Py_ssize_t nargs,
                        PyObject* kwnames) {
  PyObject* argv[6];
  if (!bind(RENDER_FAMILY, args, nargs, kwnames, argv)) return nullptr;
  ModuleState* st = state_of_module(module);
  Held<FontSystem> fonts;
  std::string_view text;
  std::uint32_t width = 0, height = 0;
  float size = 0.0f;
  Held<FontFamily> family;
  if (!fonts.take(argv[0], st->font_system_type, "font_system") ||
      !to_utf8(argv[1], "text", text) || !to_u32(argv[2], "width", width) ||
      !to_u32(argv[3], "height", height) || !to_float(argv[4], "size", size) ||
      !family.take(argv[5], st->font_family_type, "family")) {
    return nullptr;
  }

  const FontSystem own_fonts = fonts.value().handle();  // as in render
  return released(
      st, text.size() >= RELEASE_LOCK_BYTES,
      [&] { return render_family_image(own_fonts, family.value(), text, size, width, height); },
      [&](ImageResult&& made) { return to_result(st, std::move(made)); });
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
  if (add_render_result_type(module) < 0) return -1;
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
