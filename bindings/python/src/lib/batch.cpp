// The module function render_many: a list of texts drawn in one call, over threads of the core,
// with the interpreter lock given up once for the whole list.

#include <cstdio>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

#include "binding.hpp"
#include "image/image.hpp"
#include "layout/layout.hpp"
#include "registration.hpp"
#include "rendering.hpp"
#include "stub_docs.hpp"
#include "system/system.hpp"
#include "text/text.hpp"

namespace lorekin::py {
namespace {

constexpr Signature RENDER_MANY{
    nullptr,
    "render_many",
    {"font_system", "texts", "options", "width", "height", "threads", "png"},
    4,
    4};

// The texts as a new tuple, which keeps each of them alive for the call whatever happens to
// the caller's list meanwhile, and their core values; every item must be a Lorekin.
PyObject* to_texts(ModuleState* st, PyObject* obj, std::vector<const Lorekin*>& out) {
  if (Py_TYPE(obj)->tp_iter == nullptr && !PySequence_Check(obj)) {
    raise_cannot_convert("texts", obj, "Iterable[Lorekin]");
    return nullptr;
  }
  PyObject* items = PySequence_Tuple(obj);
  if (items == nullptr) return nullptr;
  const Py_ssize_t count = PyTuple_GET_SIZE(items);
  PyObject* ok = guarded(st, [&]() -> PyObject* {
    out.reserve(static_cast<std::size_t>(count));
    return Py_None;
  });
  for (Py_ssize_t i = 0; ok != nullptr && i < count; ++i) {
    PyObject* item = PyTuple_GET_ITEM(items, i);
    if (Py_TYPE(item) != st->lorekin_type) {
      char param[40];
      std::snprintf(param, sizeof param, "texts[%zd]", i);
      raise_cannot_convert(param, item, st->lorekin_type->tp_name);
      ok = nullptr;
      break;
    }
    // A Lorekin never changes once made: the tuple's reference is all it needs.
    out.push_back(&as<Lorekin>(item)->value);
  }
  if (ok == nullptr) Py_CLEAR(items);
  return items;
}

// A list of the outputs: RenderResult objects, or bytes.
PyObject* to_list(ModuleState* st, std::vector<BatchOutput>&& outputs) {
  PyObject* list = PyList_New(static_cast<Py_ssize_t>(outputs.size()));
  if (list == nullptr) return nullptr;
  for (std::size_t i = 0; i < outputs.size(); ++i) {
    PyObject* item = nullptr;
    if (Image* image = std::get_if<Image>(&outputs[i])) {
      item = wrap(st->render_result_type, PyImage(std::move(*image)));
    } else {
      const auto& png = std::get<std::vector<std::uint8_t>>(outputs[i]);
      item = PyBytes_FromStringAndSize(reinterpret_cast<const char*>(png.data()),
                                       static_cast<Py_ssize_t>(png.size()));
    }
    if (item == nullptr) {
      Py_DECREF(list);
      return nullptr;
    }
    PyList_SET_ITEM(list, static_cast<Py_ssize_t>(i), item);
  }
  return list;
}

PyObject* render_many(PyObject* module, PyObject* const* args, Py_ssize_t nargs,
                      PyObject* kwnames) {
  PyObject* argv[7];
  if (!bind(RENDER_MANY, args, nargs, kwnames, argv)) return nullptr;
  ModuleState* st = state_of_module(module);
  Held<FontSystem> fonts;
  Held<LayoutOptions> options;
  std::vector<const Lorekin*> texts;
  if (!fonts.take(argv[0], st->font_system_type, "font_system")) return nullptr;
  PyObject* const items = to_texts(st, argv[1], texts);
  if (items == nullptr) return nullptr;
  BatchRequest request;
  std::uint32_t threads = available_processors();
  bool converted = options.take(argv[2], st->layout_options_type, "options") &&
                   to_optional_u32(argv[3], "width", request.width) &&
                   to_optional_u32(argv[4], "height", request.height);
  if (converted && argv[5] != nullptr && argv[5] != Py_None) {
    std::int64_t given = 0;
    converted = to_i64_clamped(argv[5], "threads", given);
    if (converted) {
      const Result<std::uint32_t> checked = checked_threads(given);
      converted = checked.ok();
      if (converted) {
        threads = checked.value();
      } else {
        raise_error(st, checked.error(), argv[5]);
      }
    }
  }
  if (converted && argv[6] != nullptr) converted = to_bool(argv[6], "png", request.png);
  if (!converted) {
    Py_DECREF(items);
    return nullptr;
  }
  threads = std::min(threads, MAX_BATCH_THREADS);
  PyObject* result = released(
      st, !texts.empty(),
      [&] {
        return render_batch(fonts.value(), texts, options.value(), request, threads,
                            &st->batch_threads);
      },
      [&](Result<std::vector<BatchOutput>>&& made) -> PyObject* {
        if (!made.ok()) return raise_error(st, made.error());
        return to_list(st, std::move(made).value());
      });
  Py_DECREF(items);
  return result;
}

PyMethodDef functions[] = {
    {"render_many", LOREKIN_FASTCALL(render_many), METH_FASTCALL | METH_KEYWORDS,
     "render_many(font_system, texts, options, *, width=None, height=None, threads=None, "
     "png=False)\n--\n\n" LOREKIN_DOC_render_many},
    {nullptr, nullptr, 0, nullptr},
};

}  // namespace

int register_batch(PyObject* module) {
  return add_functions(module, functions);
}

}  // namespace lorekin::py
