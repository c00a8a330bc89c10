// Span, Color and Style: read-only views handed out by the module. Each object owns a copy of
// its core value; every property read makes a new Python object.

#include "value_classes.hpp"

#include <array>
#include <cstdio>
#include <utility>

#include "binding.hpp"
#include "registration.hpp"
#include "stub_docs.hpp"

namespace lorekin::py {

// A named colour shows its name alone, any other its three channels, as in Color(r=255, g=0,
// b=16). Span's repr puts this text inside double quotes, so it must go on using single quotes
// itself.
std::string color_repr(const TextColor& color) {
  if (color.is_named()) {
    std::string r = "Color(name='";
    r += color.named().name();
    r += "')";
    return r;
  }
  const Rgb rgb = color.rgb();
  char buffer[48];
  // With channels up to 255 the longest text, "Color(r=255, g=255, b=255)", has 26 characters and
  // a NUL, so it fits the buffer and n is the length really written.
  const int n = std::snprintf(buffer, sizeof buffer, "Color(r=%d, g=%d, b=%d)", int{rgb.r},
                              int{rgb.g}, int{rgb.b});
  return std::string(buffer, static_cast<std::size_t>(n));
}

// Lists the flags in FLAGS order, whether set or not, with lower-case true and false rather than
// Python's True and False.
std::string style_repr(const Style& style) {
  std::string r = "Style(";
  for (const FlagInfo& f : FLAGS) {
    // The first row is recognised by its flag, not by an index, so the separator comes out right
    // as long as no later row repeats that flag.
    if (f.flag != FLAGS[0].flag) r += ", ";
    r += f.name;
    r += style.has(f.flag) ? "=true" : "=false";
  }
  r += ')';
  return r;
}

namespace {

// ---------------------------------------------------------------------------------------------
// Color

PyObject* color_r(PyObject* self, void*) {
  // The channel getters do not ask is_named first, so a named colour has r, g and b too; name and
  // code are the properties that can be None.
  return read_value<TextColor>(self, [](const TextColor& c) { return PyLong_FromLong(c.rgb().r); });
}
PyObject* color_g(PyObject* self, void*) {
  return read_value<TextColor>(self, [](const TextColor& c) { return PyLong_FromLong(c.rgb().g); });
}
PyObject* color_b(PyObject* self, void*) {
  return read_value<TextColor>(self, [](const TextColor& c) { return PyLong_FromLong(c.rgb().b); });
}
PyObject* color_rgb(PyObject* self, void*) {
  return read_value<TextColor>(self, [](const TextColor& c) {
    const Rgb rgb = c.rgb();
    // The (iii) format reads C ints from the variable arguments, so each channel is passed as an
    // int explicitly.
    return Py_BuildValue("(iii)", int{rgb.r}, int{rgb.g}, int{rgb.b});
  });
}
PyObject* color_name(PyObject* self, void*) {
  return read_value<TextColor>(self, [](const TextColor& c) {
    // Tested before named() is called: a colour given by channels alone has no name to ask for,
    // and reads as None.
    if (!c.is_named()) return Py_NewRef(Py_None);
    return str_from_ascii(c.named().name());
  });
}
PyObject* color_code(PyObject* self, void*) {
  return read_value<TextColor>(self, [](const TextColor& c) {
    if (!c.is_named()) return Py_NewRef(Py_None);
    const char code = c.named().code();
    // The code is a single char with no NUL after it, so the view has to state its length, 1.
    return str_from_ascii(std::string_view(&code, 1));
  });
}
PyObject* color_is_named(PyObject* self, void*) {
  return read_value<TextColor>(self, [](const TextColor& c) { return py_bool(c.is_named()); });
}
PyObject* color_to_hex(PyObject* self, PyObject*) {
  return read_value<TextColor>(self, [](const TextColor& c) { return str_from_ascii(c.to_hex()); });
}
PyObject* color_repr_slot(PyObject* self) {
  return read_value<TextColor>(self,
                               [](const TextColor& c) { return str_from_ascii(color_repr(c)); });
}

// The null third field is the setter, so assigning to one of these properties raises
// AttributeError. The all-null row ends the table.
PyGetSetDef color_getset[] = {
    {"r", color_r, nullptr, nullptr, nullptr},
    {"g", color_g, nullptr, nullptr, nullptr},
    {"b", color_b, nullptr, nullptr, nullptr},
    {"rgb", color_rgb, nullptr, nullptr, nullptr},
    {"name", color_name, nullptr, nullptr, nullptr},
    {"code", color_code, nullptr, nullptr, nullptr},
    {"is_named", color_is_named, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// The interpreter splits the part up to the "--" line off the docstring and serves it as
// __text_signature__.
PyMethodDef color_methods[] = {
    {"to_hex", color_to_hex, METH_NOARGS, "to_hex($self)\n--\n\n"},
    {nullptr, nullptr, 0, nullptr},
};

// The type given to dealloc must be the one in the Object<> whose size the spec below states,
// since both describe the same memory.
PyType_Slot color_slots[] = {
    {Py_tp_new, reinterpret_cast<void*>(no_constructor)},
    {Py_tp_dealloc, reinterpret_cast<void*>(dealloc<TextColor>)},
    {Py_tp_repr, reinterpret_cast<void*>(color_repr_slot)},
    {Py_tp_getset, color_getset},
    {Py_tp_methods, color_methods},
    {Py_tp_doc, const_cast<char*>("")},
    {0, nullptr},
};

// On creating the type, the interpreter takes the text before the last dot as __module__, so the
// class reports itself as belonging to builtins.
PyType_Spec color_spec = {"builtins.Color", sizeof(Object<TextColor>), 0, TYPE_FLAGS, color_slots};

// ---------------------------------------------------------------------------------------------
// Style

template <Flag F>
PyObject* style_flag(PyObject* self, void*) {
  // The flag is a template argument, so each property has its own getter and the closure pointer
  // goes unused.
  return read_value<Style>(self, [](const Style& s) { return py_bool(s.has(F)); });
}
PyObject* style_repr_slot(PyObject* self) {
  return read_value<Style>(self, [](const Style& s) { return str_from_ascii(style_repr(s)); });
}

// One property per row of FLAGS, in its order. The names are string literals, so their data
// is NUL-terminated.
template <std::size_t... I>
constexpr std::array<PyGetSetDef, FLAG_COUNT + 1> style_properties(std::index_sequence<I...>) {
  // Name and getter of a row come from the same FLAGS[I], so they cannot drift apart when FLAGS is
  // reordered or extended. The extra element is the null row that ends the table.
  return {{{FLAGS[I].name.data(), style_flag<FLAGS[I].flag>, nullptr, nullptr, nullptr}...,
           {nullptr, nullptr, nullptr, nullptr, nullptr}}};
}
// Static storage is required: the type's property descriptors keep pointing into this table after
// the type has been created.
std::array<PyGetSetDef, FLAG_COUNT + 1> style_getset =
    style_properties(std::make_index_sequence<FLAG_COUNT>());

PyType_Slot style_slots[] = {
    {Py_tp_new, reinterpret_cast<void*>(no_constructor)},
    {Py_tp_dealloc, reinterpret_cast<void*>(dealloc<Style>)},
    {Py_tp_repr, reinterpret_cast<void*>(style_repr_slot)},
    {Py_tp_getset, style_getset.data()},
    {Py_tp_doc, const_cast<char*>("")},
    {0, nullptr},
};

PyType_Spec style_spec = {"builtins.Style", sizeof(Object<Style>), 0, TYPE_FLAGS, style_slots};

// ---------------------------------------------------------------------------------------------
// Span

PyObject* span_text(PyObject* self, void*) {
  // Span text may hold any Unicode, so it is decoded as UTF-8, unlike the reprs of Color and
  // Style, which are plain ASCII.
  return read_value<Span>(self, [](const Span& s) { return str_from_utf8(s.text); });
}
PyObject* span_color(PyObject* self, void*) {
  // The lambda captures self because the Color type to wrap with is found through the module
  // state. The new object gets its own copy of the colour, so it does not depend on the span
  // staying alive.
  return read_value<Span>(self, [self](const Span& s) {
    if (!s.style.color) return Py_NewRef(Py_None);
    return wrap(state_of(self)->color_type, TextColor(*s.style.color));
  });
}
PyObject* span_style(PyObject* self, void*) {
  return read_value<Span>(self, [self](const Span& s) {
    // Just the flags go into the Style; colour, font, events and the other extras are read from
    // the Span itself.
    return wrap(state_of(self)->style_type, Style(s.style.flags));
  });
}

// The optional texts of a run: a str, or None when absent.
template <std::optional<std::string> RunExtras::*FIELD>
PyObject* span_extra_text(PyObject* self, void*) {
  return read_value<Span>(self, [](const Span& s) {
    // FIELD selects which optional string of the extras is read, so one template serves font,
    // insertion, click_event and hover_event. Presence alone is tested: a text that is present but
    // empty gives '', not None.
    const std::optional<std::string>& text = s.style.extra().*FIELD;
    return text ? str_from_utf8(*text) : Py_NewRef(Py_None);
  });
}
PyObject* span_shadow_color(PyObject* self, void*) {
  return read_value<Span>(self, [](const Span& s) {
    const std::optional<Rgba>& c = s.style.extra().shadow_color;
    if (!c) return Py_NewRef(Py_None);
    // The order r, g, b, a is also that of the parameters of SpanBuilder.shadow_color. A colour of
    // all zeros that is present still gives (0, 0, 0, 0), not None.
    return Py_BuildValue("(iiii)", int{c->r}, int{c->g}, int{c->b}, int{c->a});
  });
}

// Span(text='Hi', color=Some("Color(name='red')"), style="Style(...)"): the text goes in
// verbatim, the colour and style reprs in double quotes (they hold neither quotes nor
// backslashes).
PyObject* span_repr_slot(PyObject* self) {
  return read_value<Span>(self, [](const Span& s) {
    std::string r = "Span(text='";
    r += s.text;
    r += "', color=";
    // A span without a colour reads Span(text='Hi', color=None, style="Style(...)"), with no
    // quotes around None.
    if (s.style.color) {
      r += "Some(\"";
      r += color_repr(*s.style.color);
      r += "\")";
    } else {
      r += "None";
    }
    r += ", style=\"";
    r += style_repr(s.style.flags);
    r += "\")";
    // The span's text is part of the result, so it needs the UTF-8 decoder even though the rest is
    // ASCII.
    return str_from_utf8(r);
  });
}

// The fourth field is the docstring, null where a property has none. The template argument of
// span_extra_text must match the name in its row, which the compiler does not check.
PyGetSetDef span_getset[] = {
    {"text", span_text, nullptr, nullptr, nullptr},
    {"color", span_color, nullptr, nullptr, nullptr},
    {"style", span_style, nullptr, nullptr, nullptr},
    {"font", span_extra_text<&RunExtras::font>, nullptr, nullptr, nullptr},
    {"shadow_color", span_shadow_color, nullptr, LOREKIN_DOC_Span_shadow_color, nullptr},
    {"insertion", span_extra_text<&RunExtras::insertion>, nullptr, nullptr, nullptr},
    {"click_event", span_extra_text<&RunExtras::click_event>, nullptr, LOREKIN_DOC_Span_click_event,
     nullptr},
    {"hover_event", span_extra_text<&RunExtras::hover_event>, nullptr, LOREKIN_DOC_Span_hover_event,
     nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

PyType_Slot span_slots[] = {
    {Py_tp_new, reinterpret_cast<void*>(no_constructor)},
    {Py_tp_dealloc, reinterpret_cast<void*>(dealloc<Span>)},
    {Py_tp_repr, reinterpret_cast<void*>(span_repr_slot)},
    {Py_tp_getset, span_getset},
    {Py_tp_doc, const_cast<char*>("")},
    {0, nullptr},
};

PyType_Spec span_spec = {"builtins.Span", sizeof(Object<Span>), 0, TYPE_FLAGS, span_slots};

}  // namespace

// Span's getters wrap their results with color_type and style_type, so all three types have to be
// registered before a Span's properties are read. The first failure ends the registration with -1.
int register_value_classes(PyObject* module) {
  ModuleState* st = state_of_module(module);
  if (add_type(module, &span_spec, st->span_type) < 0) return -1;
  if (add_type(module, &color_spec, st->color_type) < 0) return -1;
  return add_type(module, &style_spec, st->style_type);
}

}  // namespace lorekin::py
