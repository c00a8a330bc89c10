// The module functions html_document, stylesheet and web_font: text for web pages.

#include "web/web.hpp"

#include <cstdio>
#include <optional>
#include <vector>

#include "binding.hpp"
#include "registration.hpp"
#include "stub_docs.hpp"
#include "text/text.hpp"

namespace lorekin::py {
namespace {

constexpr Signature HTML_DOCUMENT{
    nullptr,
    "html_document",
    {"texts", "scale", "edition", "background", "line_height", "title", "nonce"},
    6,
    6};
constexpr Signature STYLESHEET{nullptr, "stylesheet", {"scale", "edition", "font_url"}, 3, 3};
constexpr Signature WEB_FONT{nullptr, "web_font", {"edition", "style", "text"}, 3, 3};

// A str or None (absent) as UTF-8 that lives as long as the argument.
bool to_optional_utf8(PyObject* obj, const char* param, std::optional<std::string_view>& out) {
  if (obj == nullptr || obj == Py_None) return true;
  std::string_view text;
  if (!to_utf8(obj, param, text)) return false;
  out = text;
  return true;
}

// A name the core reads into a value, raising the core's error with the name as subject.
template <typename T, typename Read>
bool to_named(ModuleState* st, PyObject* obj, const char* param, Read read, T& out) {
  if (obj == nullptr) return true;
  std::string_view name;
  if (!to_utf8(obj, param, name)) return false;
  Result<T> value = read(name);
  if (!value.ok()) {
    raise_error(st, value.error(), obj);
    return false;
  }
  out = value.value();
  return true;
}

// A scale or line height: any int, the core checks the range.
bool to_web_number(ModuleState* st, PyObject* obj, const char* param, ErrorCode refusal,
                   std::uint32_t max, std::uint32_t& out) {
  if (obj == nullptr) return true;
  std::int64_t given = 0;
  if (!to_i64_clamped(obj, param, given)) return false;
  if (given < 1 || given > static_cast<std::int64_t>(max)) {
    raise_error(st, Error{refusal}, obj);
    return false;
  }
  out = static_cast<std::uint32_t>(given);
  return true;
}

bool to_web_options(ModuleState* st, PyObject* scale, PyObject* edition, WebOptions& out) {
  return to_web_number(st, scale, "scale", ErrorCode::BadScale, MAX_WEB_SCALE, out.scale) &&
         to_named(st, edition, "edition", edition_from_name, out.edition);
}

// The texts as a new tuple (a single Lorekin, or an iterable of them), which keeps each alive
// for the call, and their core values.
PyObject* to_page_texts(ModuleState* st, PyObject* obj, std::vector<const Lorekin*>& out) {
  PyObject* items = nullptr;
  if (Py_TYPE(obj) == st->lorekin_type) {
    items = PyTuple_Pack(1, obj);
  } else if (Py_TYPE(obj)->tp_iter != nullptr || PySequence_Check(obj)) {
    items = PySequence_Tuple(obj);
  } else {
    raise_cannot_convert("texts", obj, "Lorekin | Iterable[Lorekin]");
    return nullptr;
  }
  if (items == nullptr) return nullptr;
  const Py_ssize_t count = PyTuple_GET_SIZE(items);
  out.reserve(static_cast<std::size_t>(count));
  for (Py_ssize_t i = 0; i < count; ++i) {
    PyObject* item = PyTuple_GET_ITEM(items, i);
    if (Py_TYPE(item) != st->lorekin_type) {
      char param[40];
      std::snprintf(param, sizeof param, "texts[%zd]", i);
      raise_cannot_convert(param, item, st->lorekin_type->tp_name);
      Py_DECREF(items);
      return nullptr;
    }
    out.push_back(&as<Lorekin>(item)->value);
  }
  return items;
}

PyObject* html_document(PyObject* module, PyObject* const* args, Py_ssize_t nargs,
                        PyObject* kwnames) {
  PyObject* argv[7];
  if (!bind(HTML_DOCUMENT, args, nargs, kwnames, argv)) return nullptr;
  ModuleState* st = state_of_module(module);
  PageOptions options;
  const bool converted = to_web_options(st, argv[1], argv[2], options.web) &&
                         to_named(st, argv[3], "background", page_color, options.background) &&
                         to_web_number(st, argv[4], "line_height", ErrorCode::BadLineHeight,
                                       MAX_LINE_HEIGHT, options.web.line_height) &&
                         to_optional_utf8(argv[5], "title", options.title) &&
                         to_optional_utf8(argv[6], "nonce", options.nonce);
  if (!converted) return nullptr;
  std::vector<const Lorekin*> texts;
  PyObject* const items = to_page_texts(st, argv[0], texts);
  if (items == nullptr) return nullptr;
  PyObject* result = released(
      st, true, [&] { return lorekin::html_document(texts, options); },
      [&](Result<std::string>&& page) -> PyObject* {
        if (!page.ok()) return raise_error(st, page.error(), argv[6]);
        return str_from_utf8(page.value());
      });
  Py_DECREF(items);
  return result;
}

PyObject* stylesheet(PyObject* module, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  PyObject* argv[3];
  if (!bind(STYLESHEET, args, nargs, kwnames, argv)) return nullptr;
  ModuleState* st = state_of_module(module);
  WebOptions options;
  std::optional<std::string_view> font_url;
  if (!to_web_options(st, argv[0], argv[1], options) ||
      !to_optional_utf8(argv[2], "font_url", font_url)) {
    return nullptr;
  }
  return released(
      st, true, [&] { return lorekin::stylesheet(options, font_url); },
      [&](Result<std::string>&& css) -> PyObject* {
        if (!css.ok()) return raise_error(st, css.error(), argv[2]);
        return str_from_utf8(css.value());
      });
}

PyObject* web_font(PyObject* module, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  PyObject* argv[3];
  if (!bind(WEB_FONT, args, nargs, kwnames, argv)) return nullptr;
  ModuleState* st = state_of_module(module);
  FontEdition edition = FontEdition::Modern;
  WebFace face = WebFace::Regular;
  std::optional<std::string_view> text;
  if (!to_named(st, argv[0], "edition", edition_from_name, edition) ||
      !to_named(st, argv[1], "style", web_face_from_name, face) ||
      !to_optional_utf8(argv[2], "text", text)) {
    return nullptr;
  }
  return released(
      st, true, [&] { return lorekin::web_font(edition, face, text); },
      [&](Result<std::string>&& font) -> PyObject* {
        if (!font.ok()) return raise_error(st, font.error());
        return PyBytes_FromStringAndSize(font.value().data(),
                                         static_cast<Py_ssize_t>(font.value().size()));
      });
}

PyMethodDef functions[] = {
    {"html_document", LOREKIN_FASTCALL(html_document), METH_FASTCALL | METH_KEYWORDS,
     "html_document(texts, *, scale=2, edition='modern', background='#1e1e1e', line_height=9, "
     "title=None, nonce=None)\n--\n\n" LOREKIN_DOC_html_document},
    {"stylesheet", LOREKIN_FASTCALL(stylesheet), METH_FASTCALL | METH_KEYWORDS,
     "stylesheet(*, scale=2, edition='modern', font_url=None)\n--\n\n" LOREKIN_DOC_stylesheet},
    {"web_font", LOREKIN_FASTCALL(web_font), METH_FASTCALL | METH_KEYWORDS,
     "web_font(*, edition='modern', style='regular', text=None)\n--\n\n" LOREKIN_DOC_web_font},
    {nullptr, nullptr, 0, nullptr},
};

}  // namespace

int register_web(PyObject* module) {
  return add_functions(module, functions);
}

}  // namespace lorekin::py
