// The rendering API's registration, RenderResult, and the module functions render and
// render_family.

#include "render/render.hpp"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <span>

#include "binding.hpp"
#include "layout/layout.hpp"
#include "registration.hpp"
#include "rendering.hpp"
#include "system/system.hpp"
#include "text/text.hpp"
#include "text/utf8.hpp"

namespace lorekin::py {
namespace {

// ---------------------------------------------------------------------------------------------
// RenderResult: an RGBA image that owns its pixels.

struct FreeDeleter {
  void operator()(std::uint8_t* p) const noexcept { std::free(p); }
};

struct Image {
  std::unique_ptr<std::uint8_t, FreeDeleter> pixels;  // null when the image has no pixels
  std::size_t size = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  // Shape (rows, columns, channels) and strides for the buffer protocol; they must outlive
  // every exported view, so they live with the pixels.
  Py_ssize_t shape[3] = {0, 0, 4};
  Py_ssize_t strides[3] = {0, 4, 1};

  std::span<std::uint8_t> bytes() noexcept { return {pixels.get(), size}; }
};

// A zeroed (transparent black) image. calloc hands out zero pages lazily, so a large image
// costs only what is drawn on it. Raises and returns false when the size cannot be had.
bool make_image(ModuleState* st, std::uint32_t width, std::uint32_t height, Image& out) {
  // Both sides are below 2**32, so their product fits 64 bits; the four channels may not.
  const std::uint64_t pixel_count = std::uint64_t{width} * height;
  if (pixel_count > static_cast<std::uint64_t>(INT64_MAX) / 4) {
    raise_internal_failure(st, "capacity overflow");
    return false;
  }
  out.size = static_cast<std::size_t>(pixel_count * 4);
  out.width = width;
  out.height = height;
  out.shape[0] = static_cast<Py_ssize_t>(height);
  out.shape[1] = static_cast<Py_ssize_t>(width);
  out.strides[0] = static_cast<Py_ssize_t>(width) * 4;
  if (out.size == 0) return true;
  out.pixels.reset(static_cast<std::uint8_t*>(std::calloc(out.size, 1)));
  if (!out.pixels) {
    PyErr_NoMemory();
    return false;
  }
  return true;
}

PyObject* data(PyObject* self, PyObject*) {
  return read_value<Image>(self, [](const Image& img) {
    return PyBytes_FromStringAndSize(reinterpret_cast<const char*>(img.pixels.get()),
                                     static_cast<Py_ssize_t>(img.size));
  });
}

PyObject* get_width(PyObject* self, void*) {
  return read_value<Image>(self,
                           [](const Image& img) { return PyLong_FromUnsignedLong(img.width); });
}

PyObject* get_height(PyObject* self, void*) {
  return read_value<Image>(self,
                           [](const Image& img) { return PyLong_FromUnsignedLong(img.height); });
}

// Read-only, unsigned bytes, shape height x width x 4: numpy.asarray and Pillow's frombuffer
// see the pixels without a copy. The image never changes, so views need no further guard.
int get_buffer(PyObject* self, Py_buffer* view, int flags) {
  if ((flags & PyBUF_WRITABLE) == PyBUF_WRITABLE) {
    PyErr_SetString(PyExc_BufferError, "RenderResult is read-only");
    view->obj = nullptr;
    return -1;
  }
  Image& img = as<Image>(self)->value;
  // Rows of pixels of channels: Fortran order only when at most one axis is longer than 1,
  // and the channel axis is 4 long unless the image is empty.
  if ((flags & PyBUF_F_CONTIGUOUS) == PyBUF_F_CONTIGUOUS && img.size > 0) {
    PyErr_SetString(PyExc_BufferError, "RenderResult is not Fortran contiguous");
    view->obj = nullptr;
    return -1;
  }
  static char empty = 0;
  view->buf = img.pixels ? static_cast<void*>(img.pixels.get()) : static_cast<void*>(&empty);
  view->obj = Py_NewRef(self);
  view->len = static_cast<Py_ssize_t>(img.size);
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

PyMethodDef result_methods[] = {
    {"data", data, METH_NOARGS, "data($self)\n--\n\n"},
    {"to_bytes", data, METH_NOARGS, "to_bytes($self)\n--\n\n"},
    {nullptr, nullptr, 0, nullptr},
};

PyGetSetDef result_getset[] = {
    {"width", get_width, nullptr, nullptr, nullptr},
    {"height", get_height, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

PyType_Slot result_slots[] = {
    {Py_tp_new, reinterpret_cast<void*>(no_constructor)},
    {Py_tp_dealloc, reinterpret_cast<void*>(dealloc<Image>)},
    {Py_tp_methods, result_methods},
    {Py_tp_getset, result_getset},
    {Py_bf_getbuffer, reinterpret_cast<void*>(get_buffer)},
    {Py_tp_doc, const_cast<char*>("")},
    {0, nullptr},
};

PyType_Spec result_spec = {"builtins.RenderResult", sizeof(Object<Image>), 0, TYPE_FLAGS,
                           result_slots};

// ---------------------------------------------------------------------------------------------
// render and render_family

constexpr Signature RENDER{
    nullptr, "render", {"font_system", "text", "width", "height", "options"}};
constexpr Signature RENDER_FAMILY{
    nullptr, "render_family", {"font_system", "text", "width", "height", "size", "family"}};

LayoutOptions to_core(const PyLayoutOptions& o) {
  TextAlign align = TextAlign::Left;  // every other string, case-sensitively
  if (o.align == "right") {
    align = TextAlign::Right;
  } else if (o.align == "center") {
    align = TextAlign::Center;
  }
  return LayoutOptions{o.size, align, o.shadow, o.max_width, o.line_spacing};
}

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
  auto* options = to_instance<PyLayoutOptions>(argv[4], st->layout_options_type, "options");
  if (options == nullptr) return nullptr;
  SharedBorrow options_borrow(options->borrow);
  if (!options_borrow) return nullptr;

  Image image;
  if (!make_image(st, width, height, image)) return nullptr;
  return guarded(st, [&] {
    SoftwareRenderer renderer(fonts->value, image.bytes(), width, height);
    // The software renderer never fails, so the status carries nothing to report.
    TextRenderContext(fonts->value)
        .render(renderer, text->value, to_core(options->value), 0.0f, 0.0f);
    return wrap(st->render_result_type, std::move(image));
  });
}

constexpr bool is_control(char32_t c) noexcept {
  return c < 0x20 || (c >= 0x7F && c <= 0x9F);
}

// One line of plain text in one family's face: no layout, colour, shadow or blending; each
// covered pixel becomes white with the coverage as alpha, the later glyph winning.
void draw_family_line(const Face& face, std::string_view text, float size, Image& image) {
  const std::optional<LineMetrics>& lines = face.line_metrics();
  const float baseline = lines ? (size / face.units_per_em()) * lines->ascent : 0.8f * size;
  const std::int64_t w = image.width;
  const std::int64_t h = image.height;
  float pen = 0.0f;
  for (const char32_t ch : utf8::CodePoints(text)) {
    if (is_control(ch)) continue;
    const std::uint16_t glyph = face.lookup(ch).glyph;
    const GlyphMetrics m = face.glyph_metrics(glyph, size);
    if (m.width > 0 && m.height > 0) {
      const std::int64_t gx = saturating_trunc(static_cast<float>(m.xmin) + pen);
      const std::int64_t gy =
          saturating_trunc((baseline - static_cast<float>(m.ymin)) - static_cast<float>(m.height));
      // Only the visible part is rasterized; 64-bit so that nothing wraps into view.
      const std::int64_t left = std::max<std::int64_t>(0, -gx);
      const std::int64_t top = std::max<std::int64_t>(0, -gy);
      const std::int64_t right = std::min<std::int64_t>(m.width, w - gx);
      const std::int64_t bottom = std::min<std::int64_t>(m.height, h - gy);
      if (left < right && top < bottom) {
        const PixelWindow want{static_cast<std::uint32_t>(left), static_cast<std::uint32_t>(top),
                               static_cast<std::uint32_t>(right - left),
                               static_cast<std::uint32_t>(bottom - top)};
        const RasterizedWindow part = face.rasterize_window(glyph, size, want);
        for (std::uint32_t r = 0; r < part.window.height; ++r) {
          const std::int64_t py = gy + part.window.top + r;
          for (std::uint32_t c = 0; c < part.window.width; ++c) {
            const std::uint8_t k = part.coverage[std::size_t{r} * part.window.width + c];
            if (k == 0) continue;
            const std::int64_t px = gx + part.window.left + c;
            std::uint8_t* p = image.pixels.get() + static_cast<std::size_t>((py * w + px) * 4);
            p[0] = p[1] = p[2] = 255;
            p[3] = k;
          }
        }
      }
    }
    pen += ch == U' ' ? 0.4f * size : m.advance_width;
  }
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

  Image image;
  if (!make_image(st, width, height, image)) return nullptr;
  return guarded(st, [&] {
    const Face& face = fonts->value.font_for_family(family->value);
    if (image.size > 0) draw_family_line(face, text, size, image);
    return wrap(st->render_result_type, std::move(image));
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
