// The module functions render_text, render_tooltip, render_server_entry and render_status:
// argument conversion around the compositions of src/image, which decide every error.

#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "binding.hpp"
#include "image/image.hpp"
#include "json/builder.hpp"
#include "json_values.hpp"
#include "layout/layout.hpp"
#include "registration.hpp"
#include "rendering.hpp"
#include "stub_docs.hpp"
#include "system/system.hpp"
#include "text/text.hpp"
#include "text_arguments.hpp"

namespace lorekin::py {
namespace {

constexpr Signature RENDER_TEXT{nullptr,
                                "render_text",
                                {"font_system", "text", "options", "width", "height", "padding",
                                 "background", "halign", "valign", "max_pixels", "seed", "frame"},
                                9,
                                9};
constexpr Signature RENDER_TOOLTIP{
    nullptr,
    "render_tooltip",
    {"font_system", "text", "scale", "background", "max_pixels", "seed", "frame"},
    5,
    5};
constexpr Signature RENDER_SERVER_ENTRY{nullptr,
                                        "render_server_entry",
                                        {"font_system", "name", "motd", "icon", "status", "scale",
                                         "background", "max_pixels", "ping", "seed", "frame"},
                                        8,
                                        8};

// The obfuscation seed of a picture: `seed` (an int, modulo 2**64; `fallback` when not given
// or None) moved on to frame `frame` (an int from 0) of its animation.
bool to_frame_seed(PyObject* seed_arg, PyObject* frame_arg, std::uint64_t fallback,
                   std::uint64_t& out) {
  std::uint64_t seed = fallback, frame = 0;
  if (seed_arg != nullptr && seed_arg != Py_None && !to_seed(seed_arg, "seed", seed)) return false;
  if (frame_arg != nullptr && !to_u64(frame_arg, "frame", frame)) return false;
  out = frame_seed(seed, frame);
  return true;
}

// The pixel limit of a composition: DEFAULT_MAX_PIXELS when not given, none for None.
bool to_max_pixels(PyObject* obj, std::uint64_t& out) {
  out = DEFAULT_MAX_PIXELS;
  if (obj == nullptr) return true;
  if (obj == Py_None) {
    out = UINT64_MAX;
    return true;
  }
  return to_u64(obj, "max_pixels", out);
}

// A composition's image as a RenderResult, or its error; a refused size names the limit.
PyObject* composed(ModuleState* st, ImageResult&& made, std::uint64_t limit) {
  if (made.ok() || made.error().code != ErrorCode::TooManyPixels) {
    return to_result(st, std::move(made));
  }
  PyObject* shown = PyLong_FromUnsignedLongLong(limit);
  if (shown == nullptr) return nullptr;
  raise_error(st, made.error(), shown);
  Py_DECREF(shown);
  return nullptr;
}

// Four ints 0 to 255, from the items of a tuple.
bool to_channels(PyObject* tuple, const char* param, Rgba& out) {
  if (PyTuple_GET_SIZE(tuple) != 4) {
    PyErr_Format(PyExc_ValueError, "argument '%s': expected 4 values (r, g, b, a), got %zd", param,
                 PyTuple_GET_SIZE(tuple));
    return false;
  }
  std::uint8_t channels[4];
  for (Py_ssize_t i = 0; i < 4; ++i) {
    std::uint32_t v = 0;
    if (!to_u32(PyTuple_GET_ITEM(tuple, i), param, v) || v > 255) {
      if (!PyErr_Occurred() || PyErr_ExceptionMatches(PyExc_OverflowError)) {
        PyErr_Clear();
        PyErr_Format(PyExc_ValueError, "argument '%s': channel values are 0 to 255", param);
      }
      return false;
    }
    channels[i] = static_cast<std::uint8_t>(v);
  }
  out = {channels[0], channels[1], channels[2], channels[3]};
  return true;
}

// A tuple or list of four ints 0 to 255. A list is read from a copy of its items: an item's
// __index__ may run Python code that empties or refills the list meanwhile.
bool to_rgba(PyObject* obj, const char* param, Rgba& out) {
  if (!PyTuple_Check(obj) && !PyList_Check(obj)) {
    raise_cannot_convert(param, obj, "tuple[int, int, int, int]");
    return false;
  }
  PyObject* const items = PyTuple_Check(obj) ? Py_NewRef(obj) : PyList_AsTuple(obj);
  if (items == nullptr) return false;
  const bool converted = to_channels(items, param, out);
  Py_DECREF(items);
  return converted;
}

// None or not given (absent), or as to_rgba.
bool to_optional_rgba(PyObject* obj, const char* param, std::optional<Rgba>& out) {
  if (obj == nullptr || obj == Py_None) return true;
  Rgba c{};
  if (!to_rgba(obj, param, c)) return false;
  out = c;
  return true;
}

// A str naming an alignment, read by the core's `parse`; its error names the str.
template <typename A>
bool to_alignment(ModuleState* st, PyObject* obj, const char* param,
                  Result<A> (*parse)(std::string_view), A& out) {
  std::string_view s;
  if (!to_utf8(obj, param, s)) return false;
  const Result<A> a = parse(s);
  if (!a.ok()) {
    raise_error(st, a.error(), obj);
    return false;
  }
  out = a.value();
  return true;
}

// A scale the core accepts; 2 when not given. Checked here, before the later arguments are
// converted, so that a bad scale is the error a call reports first.
bool to_scale(ModuleState* st, PyObject* obj, std::uint32_t& out) {
  out = 2;
  if (obj == nullptr) return true;
  std::int64_t given = 0;
  if (!to_i64_clamped(obj, "scale", given)) return false;
  const Result<std::uint32_t> scale = checked_scale(given);
  if (!scale.ok()) {
    raise_error(st, scale.error(), obj);
    return false;
  }
  out = scale.value();
  return true;
}

// The arguments every game picture takes, converted in this order: scale, background,
// max_pixels, then the seed (0 when not given) moved on to frame.
bool to_game_picture(ModuleState* st, PyObject* scale, PyObject* background, PyObject* max_pixels,
                     PyObject* seed, PyObject* frame, GamePicture& out) {
  std::uint32_t checked = 2;
  if (!to_scale(st, scale, checked) ||
      !to_optional_rgba(background, "background", out.background) ||
      !to_max_pixels(max_pixels, out.max_pixels) || !to_frame_seed(seed, frame, 0, out.seed)) {
    return false;
  }
  out.scale = checked;
  return true;
}

// The latency in milliseconds: None (or not given) for no bars; any int, a negative one for no
// connection.
bool to_ping(PyObject* obj, std::optional<std::int64_t>& out) {
  if (obj == nullptr || obj == Py_None) return true;
  std::int64_t ms = 0;
  if (!to_i64_clamped(obj, "ping", ms)) return false;
  out = ms;
  return true;
}

PyObject* render_text(PyObject* module, PyObject* const* args, Py_ssize_t nargs,
                      PyObject* kwnames) {
  PyObject* argv[12];
  if (!bind(RENDER_TEXT, args, nargs, kwnames, argv)) return nullptr;
  ModuleState* st = state_of_module(module);
  Held<FontSystem> fonts;
  Held<Lorekin> text;
  Held<LayoutOptions> options;
  if (!fonts.take(argv[0], st->font_system_type, "font_system") ||
      !text.take(argv[1], st->lorekin_type, "text") ||
      !options.take(argv[2], st->layout_options_type, "options")) {
    return nullptr;
  }
  Placement placement;
  if (!to_optional_u32(argv[3], "width", placement.width) ||
      !to_optional_u32(argv[4], "height", placement.height)) {
    return nullptr;
  }
  if (argv[5] != nullptr && !to_u32(argv[5], "padding", placement.padding)) return nullptr;
  if (!to_optional_rgba(argv[6], "background", placement.background)) return nullptr;
  if (argv[7] != nullptr &&
      !to_alignment(st, argv[7], "halign", &align_from_name, placement.halign)) {
    return nullptr;
  }
  if (argv[8] != nullptr &&
      !to_alignment(st, argv[8], "valign", &valign_from_name, placement.valign)) {
    return nullptr;
  }
  if (!to_max_pixels(argv[9], placement.max_pixels)) return nullptr;
  // Obfuscated runs are always replaced: from `seed`, else the options' own seed, else 0.
  LayoutOptions drawn = options.value();  // also the drawing's own copy, as in render
  std::uint64_t seed = 0;
  if (!to_frame_seed(argv[10], argv[11], drawn.obfuscation_seed.value_or(0), seed)) return nullptr;
  drawn.obfuscation_seed = seed;
  const FontSystem own_fonts = fonts.value().handle();  // as in render
  return released(
      st, true, [&] { return render_text_image(own_fonts, text.value(), drawn, placement); },
      [&](ImageResult&& made) { return composed(st, std::move(made), placement.max_pixels); });
}

PyObject* render_tooltip(PyObject* module, PyObject* const* args, Py_ssize_t nargs,
                         PyObject* kwnames) {
  PyObject* argv[7];
  if (!bind(RENDER_TOOLTIP, args, nargs, kwnames, argv)) return nullptr;
  ModuleState* st = state_of_module(module);
  Held<FontSystem> fonts;
  Held<Lorekin> text;
  if (!fonts.take(argv[0], st->font_system_type, "font_system") ||
      !text.take(argv[1], st->lorekin_type, "text")) {
    return nullptr;
  }
  GamePicture picture;
  if (!to_game_picture(st, argv[2], argv[3], argv[4], argv[5], argv[6], picture)) return nullptr;
  const FontSystem own_fonts = fonts.value().handle();  // as in render
  return released(
      st, true,
      [&] {
        return render_tooltip_image(own_fonts, text.value(), picture.scale, picture.background,
                                    picture.max_pixels, picture.seed);
      },
      [&](ImageResult&& made) { return composed(st, std::move(made), picture.max_pixels); });
}

PyObject* render_server_entry(PyObject* module, PyObject* const* args, Py_ssize_t nargs,
                              PyObject* kwnames) {
  PyObject* argv[11];
  if (!bind(RENDER_SERVER_ENTRY, args, nargs, kwnames, argv)) return nullptr;
  ModuleState* st = state_of_module(module);
  Held<FontSystem> fonts;
  Held<Lorekin> name;
  Held<Lorekin> motd;
  Held<Lorekin> status;
  Held<PyImage> icon_result;
  if (!fonts.take(argv[0], st->font_system_type, "font_system") ||
      !name.take(argv[1], st->lorekin_type, "name") ||
      !motd.take(argv[2], st->lorekin_type, "motd")) {
    return nullptr;
  }
  if (argv[4] != nullptr && argv[4] != Py_None &&
      !status.take(argv[4], st->lorekin_type, "status")) {
    return nullptr;
  }
  GamePicture picture;
  std::optional<std::int64_t> ping;
  if (!to_game_picture(st, argv[5], argv[6], argv[7], argv[9], argv[10], picture) ||
      !to_ping(argv[8], ping)) {
    return nullptr;
  }

  // The icon: a RenderResult of any size; a PNG file of any size, as bytes (by its
  // signature) or as a data URL str (a server's favicon); or 64 x 64 RGBA pixels in any
  // other bytes-like object. The drawing runs without the interpreter lock, while other
  // threads may write a writable buffer's bytes: such pixels are drawn from a copy (16 KiB),
  // read-only ones in place.
  std::optional<IconPixels> icon;
  std::optional<Image> decoded;
  std::vector<std::uint8_t> icon_copy;
  Py_buffer view{};
  bool have_view = false;
  PyObject* icon_arg = argv[3];
  if (icon_arg != nullptr && icon_arg != Py_None) {
    if (Py_TYPE(icon_arg) == st->render_result_type) {
      if (!icon_result.take(icon_arg, st->render_result_type, "icon")) return nullptr;
      const Image& img = icon_result.value().image;
      icon = IconPixels{img.bytes(), img.width, img.height};
    } else if (PyUnicode_Check(icon_arg)) {
      std::string_view url;
      if (!to_utf8(icon_arg, "icon", url)) return nullptr;
      ImageResult read = read_png_data_url(url);
      if (!read.ok()) return raise_read_error(st, read.error());
      decoded.emplace(std::move(read).value());
    } else {
      if (!PyObject_CheckBuffer(icon_arg)) {
        raise_cannot_convert("icon", icon_arg, "RenderResult, bytes or str");
        return nullptr;
      }
      if (PyObject_GetBuffer(icon_arg, &view, PyBUF_C_CONTIGUOUS) < 0) return nullptr;
      have_view = true;
      const std::span<const std::uint8_t> bytes{static_cast<const std::uint8_t*>(view.buf),
                                                static_cast<std::size_t>(view.len)};
      if (has_png_signature(bytes)) {
        ImageResult read = read_png(bytes);
        PyBuffer_Release(&view);
        have_view = false;
        if (!read.ok()) return raise_read_error(st, read.error());
        decoded.emplace(std::move(read).value());
      } else {
        const Result<IconPixels> pixels = icon_from_bytes(bytes);
        if (!pixels.ok()) {
          PyObject* got = PyLong_FromSsize_t(view.len);
          if (got != nullptr) raise_error(st, pixels.error(), got);
          Py_XDECREF(got);
          PyBuffer_Release(&view);
          return nullptr;
        }
        icon = pixels.value();
        if (!view.readonly) {
          PyObject* copied = guarded(st, [&]() -> PyObject* {
            icon_copy.assign(icon->rgba.begin(), icon->rgba.end());
            return Py_None;
          });
          if (copied == nullptr) {
            PyBuffer_Release(&view);
            return nullptr;
          }
          icon->rgba = icon_copy;
        }
      }
    }
    if (decoded) icon = IconPixels{decoded->bytes(), decoded->width, decoded->height};
  }
  const FontSystem own_fonts = fonts.value().handle();  // as in render
  const Lorekin* shown_status = status.held() ? &status.value() : nullptr;
  PyObject* result = released(
      st, true,
      [&] {
        return render_server_entry_image(own_fonts, name.value(), motd.value(), icon, shown_status,
                                         picture.scale, picture.background, picture.max_pixels,
                                         ping, picture.seed);
      },
      [&](ImageResult&& made) { return composed(st, std::move(made), picture.max_pixels); });
  if (have_view) PyBuffer_Release(&view);
  return result;
}

constexpr Signature RENDER_STATUS{
    nullptr,
    "render_status",
    {"font_system", "status", "name", "ping", "incompatible", "translations", "keybinds", "scale",
     "background", "max_pixels", "seed", "frame"},
    10,
    10};

// A status response as its server-list entry. The response is outside input: the core reads
// what the list shows of it, a part of the wrong shape showing as missing, so only JSON text
// that is no JSON at all (or a value JSON cannot hold) raises.
PyObject* render_status(PyObject* module, PyObject* const* args, Py_ssize_t nargs,
                        PyObject* kwnames) {
  PyObject* argv[12];
  if (!bind(RENDER_STATUS, args, nargs, kwnames, argv)) return nullptr;
  ModuleState* st = state_of_module(module);
  Held<FontSystem> fonts;
  if (!fonts.take(argv[0], st->font_system_type, "font_system")) return nullptr;
  StatusCard card;
  // The entry's name: a Lorekin, or a str read as legacy text (a server list's names are).
  Held<Lorekin> held_name;
  Lorekin parsed_name;
  if (argv[2] != nullptr && argv[2] != Py_None) {
    PyObject* named = guarded(st, [&]() -> PyObject* {
      return to_text(st, argv[2], "name", st->lorekin_type->tp_name, held_name, parsed_name,
                     card.name)
                 ? Py_None
                 : nullptr;
    });
    if (named == nullptr) return nullptr;
  }
  if (!to_game_picture(st, argv[7], argv[8], argv[9], argv[10], argv[11], card.picture) ||
      (argv[4] != nullptr && !to_bool(argv[4], "incompatible", card.incompatible)) ||
      !to_ping(argv[3], card.ping)) {
    return nullptr;
  }
  if (!check_mapping(argv[5], "translations") || !check_mapping(argv[6], "keybinds")) {
    return nullptr;
  }
  // Reading looks translations up in Python mappings, so it keeps the lock; drawing gives it up.
  PyObject* status_arg = argv[1];
  std::optional<ServerStatus> status;
  PyObject* read = guarded(st, [&]() -> PyObject* {
    const NameLookups lookups(argv[5], argv[6]);
    if (PyUnicode_Check(status_arg)) {
      std::string_view json;
      if (!to_utf8(status_arg, "status", json)) return nullptr;
      Result<ServerStatus> from_text = read_status(json, lookups.names());
      if (lookups.failed()) return nullptr;
      if (!from_text.ok()) return raise_error(st, from_text.error());
      status.emplace(std::move(from_text).value());
    } else {
      // The decoded response (json.loads's dict), read without a round trip through text.
      json::Builder builder;
      if (!build_json(status_arg, "status", builder)) return nullptr;
      status.emplace(read_status(builder.document().root(), lookups.names()));
      if (lookups.failed()) return nullptr;
    }
    return Py_NewRef(Py_None);
  });
  if (read == nullptr) return nullptr;
  Py_DECREF(read);
  const FontSystem own_fonts = fonts.value().handle();  // as in render
  return released(
      st, true, [&] { return render_status_image(own_fonts, *status, card); },
      [&](ImageResult&& made) { return composed(st, std::move(made), card.picture.max_pixels); });
}

PyMethodDef functions[] = {
    {"render_text", LOREKIN_FASTCALL(render_text), METH_FASTCALL | METH_KEYWORDS,
     "render_text(font_system, text, options, *, width=None, height=None, padding=0, "
     "background=None, halign='left', valign='top', "
     "max_pixels=67108864, seed=None, frame=0)\n--\n\n" LOREKIN_DOC_render_text},
    {"render_tooltip", LOREKIN_FASTCALL(render_tooltip), METH_FASTCALL | METH_KEYWORDS,
     "render_tooltip(font_system, text, *, scale=2, background=None, max_pixels=67108864, "
     "seed=0, frame=0)\n--\n\n" LOREKIN_DOC_render_tooltip},
    {"render_server_entry", LOREKIN_FASTCALL(render_server_entry), METH_FASTCALL | METH_KEYWORDS,
     "render_server_entry(font_system, name, motd, *, icon=None, status=None, scale=2, "
     "background=None, max_pixels=67108864, ping=None, seed=0, "
     "frame=0)\n--\n\n" LOREKIN_DOC_render_server_entry},
    {"render_status", LOREKIN_FASTCALL(render_status), METH_FASTCALL | METH_KEYWORDS,
     "render_status(font_system, status, *, name=None, ping=None, incompatible=False, "
     "translations=None, keybinds=None, scale=2, background=None, max_pixels=67108864, "
     "seed=0, frame=0)\n--\n\n" LOREKIN_DOC_render_status},
    {nullptr, nullptr, 0, nullptr},
};

}  // namespace

int register_compositions(PyObject* module) {
  return add_functions(module, functions);
}

}  // namespace lorekin::py
