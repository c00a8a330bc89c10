// SpanBuilder: the fluent builder. Each object is live (holds a core builder) until its first
// method call moves the builder out; from then on it is spent. A method called on a spent
// object applies nothing and returns a spent builder (build: an empty Lorekin), so a chain that
// reuses an old link quietly loses nothing but that link's effect.

#include <array>
#include <optional>
#include <string_view>
#include <utility>

#include "binding.hpp"
#include "color/color.hpp"
#include "registration.hpp"
#include "stub_docs.hpp"
#include "text/text.hpp"

namespace lorekin::py {
namespace {

using Builder = std::optional<SpanBuilder>;

constexpr Signature COLOR{"SpanBuilder", "color", {"color"}};
constexpr Signature THEN{"SpanBuilder", "then", {"text"}};
constexpr Signature FONT{"SpanBuilder", "font", {"name"}};
constexpr Signature SHADOW_COLOR{"SpanBuilder", "shadow_color", {"r", "g", "b", "a"}};
constexpr Signature INSERTION{"SpanBuilder", "insertion", {"text"}};

// Called with the receiver exclusively borrowed and its arguments converted: from here on the
// receiver is spent, whatever becomes of the result.
Builder take(PyObject* self) noexcept {
  Builder builder = std::move(as<Builder>(self)->value);
  as<Builder>(self)->value.reset();
  return builder;
}

template <Flag F>
PyObject* set_flag(PyObject* self, PyObject*) {
  ExclusiveBorrow borrow(as<Builder>(self)->borrow);
  if (!borrow) return nullptr;
  Builder builder = take(self);
  if (builder) builder->flag(F);
  return wrap(Py_TYPE(self), std::move(builder));
}

PyObject* color(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  PyObject* argv[1];
  if (!bind(COLOR, args, nargs, kwnames, argv)) return nullptr;
  ExclusiveBorrow borrow(as<Builder>(self)->borrow);
  if (!borrow) return nullptr;
  std::string_view value;
  if (!to_utf8(argv[0], "color", value)) return nullptr;  // the receiver stays live
  Builder builder = take(self);
  if (builder) builder->color(value);
  return wrap(Py_TYPE(self), std::move(builder));
}

PyObject* then(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  PyObject* argv[1];
  if (!bind(THEN, args, nargs, kwnames, argv)) return nullptr;
  ExclusiveBorrow borrow(as<Builder>(self)->borrow);
  if (!borrow) return nullptr;
  std::string_view text;
  if (!to_utf8(argv[0], "text", text)) return nullptr;
  Builder builder = take(self);
  return guarded(state_of(self), [&]() -> PyObject* {
    if (builder) builder = std::move(*builder).then(std::string(text));
    return wrap(Py_TYPE(self), std::move(builder));
  });
}

// font(name) and insertion(text): one str given to the core builder.
template <const Signature& SIG, void (SpanBuilder::*SET)(std::string)>
PyObject* set_text(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  PyObject* argv[1];
  if (!bind(SIG, args, nargs, kwnames, argv)) return nullptr;
  ExclusiveBorrow borrow(as<Builder>(self)->borrow);
  if (!borrow) return nullptr;
  std::string_view text;
  if (!to_utf8(argv[0], SIG.params[0], text)) return nullptr;
  Builder builder = take(self);
  return guarded(state_of(self), [&]() -> PyObject* {
    if (builder) ((*builder).*SET)(std::string(text));
    return wrap(Py_TYPE(self), std::move(builder));
  });
}

PyObject* shadow_color(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  PyObject* argv[4];
  if (!bind(SHADOW_COLOR, args, nargs, kwnames, argv)) return nullptr;
  ExclusiveBorrow borrow(as<Builder>(self)->borrow);
  if (!borrow) return nullptr;
  std::uint8_t channels[4];
  for (std::size_t i = 0; i < 4; ++i) {
    if (!to_u8(argv[i], SHADOW_COLOR.params[i], channels[i])) return nullptr;
  }
  Builder builder = take(self);
  if (builder) builder->shadow_color(Rgba{channels[0], channels[1], channels[2], channels[3]});
  return wrap(Py_TYPE(self), std::move(builder));
}

PyObject* build(PyObject* self, PyObject*) {
  ExclusiveBorrow borrow(as<Builder>(self)->borrow);
  if (!borrow) return nullptr;
  Builder builder = take(self);
  ModuleState* st = state_of(self);
  return guarded(st, [&]() -> PyObject* {
    return wrap(st->lorekin_type, builder ? std::move(*builder).build() : Lorekin{});
  });
}

// "<name>($self)\n--\n\n": the docstring that gives flag method I its text signature.
template <std::size_t I>
struct FlagDoc {
  static constexpr std::string_view TAIL = "($self)\n--\n\n";
  static constexpr auto TEXT = [] {
    std::array<char, FLAGS[I].name.size() + TAIL.size() + 1> text{};
    std::size_t n = 0;
    for (const char c : FLAGS[I].name) text[n++] = c;
    for (const char c : TAIL) text[n++] = c;
    return text;
  }();
};

// color, one method per row of FLAGS in its order, the run's other properties, then and
// build. The names are string literals, so their data is NUL-terminated.
template <std::size_t... I>
std::array<PyMethodDef, FLAG_COUNT + 7> builder_methods(std::index_sequence<I...>) {
  return {{
      {"color", LOREKIN_FASTCALL(color), METH_FASTCALL | METH_KEYWORDS,
       "color($self, color)\n--\n\n"},
      {FLAGS[I].name.data(), set_flag<FLAGS[I].flag>, METH_NOARGS, FlagDoc<I>::TEXT.data()}...,
      {"font", LOREKIN_FASTCALL((set_text<FONT, &SpanBuilder::font>)),
       METH_FASTCALL | METH_KEYWORDS, "font($self, name)\n--\n\n" LOREKIN_DOC_SpanBuilder_font},
      {"shadow_color", LOREKIN_FASTCALL(shadow_color), METH_FASTCALL | METH_KEYWORDS,
       "shadow_color($self, r, g, b, a)\n--\n\n" LOREKIN_DOC_SpanBuilder_shadow_color},
      {"insertion", LOREKIN_FASTCALL((set_text<INSERTION, &SpanBuilder::insertion>)),
       METH_FASTCALL | METH_KEYWORDS, "insertion($self, text)\n--\n\n"},
      {"then", LOREKIN_FASTCALL(then), METH_FASTCALL | METH_KEYWORDS, "then($self, text)\n--\n\n"},
      {"build", build, METH_NOARGS, "build($self)\n--\n\n"},
      {nullptr, nullptr, 0, nullptr},
  }};
}
std::array<PyMethodDef, FLAG_COUNT + 7> methods =
    builder_methods(std::make_index_sequence<FLAG_COUNT>());

PyType_Slot slots[] = {
    {Py_tp_new, reinterpret_cast<void*>(no_constructor)},
    {Py_tp_dealloc, reinterpret_cast<void*>(dealloc<Builder>)},
    {Py_tp_methods, methods.data()},
    {Py_tp_doc, const_cast<char*>("")},
    {0, nullptr},
};

PyType_Spec type_spec = {"builtins.SpanBuilder", sizeof(Object<Builder>), 0, TYPE_FLAGS, slots};

}  // namespace

int register_span_builder(PyObject* module) {
  return add_type(module, &type_spec, state_of_module(module)->span_builder_type);
}

}  // namespace lorekin::py
