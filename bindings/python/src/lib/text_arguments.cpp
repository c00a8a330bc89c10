/*
 * Converts Python arguments into what the core's text readers and writers take, and a core refusal
 * into a Python exception. The checking functions return false with an exception pending, so their
 * caller has only to return nullptr. NameLookups does not check its mappings' types, so
 * check_mapping has to accept them first. It then gives the core callbacks that look names up in
 * Python while a component is read.
 */
#include "text_arguments.hpp"

#include "text/utf8.hpp"

namespace lorekin::py {

PyObject* written_or_refused(PyObject* self, const Lorekin& text, Result<std::string>&& written) {
  if (written.ok()) return str_from_utf8(written.value());
  Error error = written.error();
  const std::string_view span = text.spans[error.span].text;
  PyObject* const subject = str_from_utf8(span);
  if (subject == nullptr) return nullptr;
  // The core's offset counts bytes, Python's index counts code points. For a span "é!" refused at
  // byte 2, one code point lies before it, so the offset becomes 1.
  error.offset = utf8::count(span.substr(0, error.offset));
  raise_error(state_of(self), error, subject);
  Py_DECREF(subject);
  return nullptr;
}

bool check_mapping(PyObject* obj, const char* param) {
  if (obj == nullptr || obj == Py_None || PyDict_Check(obj)) return true;
  PyObject* abc = PyImport_ImportModule("collections.abc");
  PyObject* mapping = abc != nullptr ? PyObject_GetAttrString(abc, "Mapping") : nullptr;
  Py_XDECREF(abc);
  if (mapping == nullptr) return false;
  const int is_mapping = PyObject_IsInstance(obj, mapping);
  Py_DECREF(mapping);
  // A negative result means the instance check itself raised; that exception stays pending instead
  // of being replaced by a TypeError.
  if (is_mapping < 0) return false;
  if (is_mapping == 0) raise_cannot_convert(param, obj, "Mapping");
  return is_mapping == 1;
}

bool to_text(ModuleState* st, PyObject* obj, const char* param, const char* expected,
             Held<Lorekin>& held, Lorekin& parsed, const Lorekin*& out) {
  if (PyUnicode_Check(obj)) {
    std::string_view s;
    if (!to_utf8(obj, param, s)) return false;
    parsed = Lorekin::parse(s);
    out = &parsed;
    return true;
  }
  if (Py_TYPE(obj) != st->lorekin_type) {
    raise_cannot_convert(param, obj, expected);
    return false;
  }
  if (!held.take(obj, st->lorekin_type, param)) return false;
  // Like parsed, held belongs to the caller, so out is valid for as long as the caller keeps both.
  out = &held.value();
  return true;
}

bool to_dialect(PyObject* code_char, PyObject* hex, LegacyDialect& out) {
  if (code_char != nullptr) {
    if (!PyUnicode_Check(code_char)) {
      raise_cannot_convert("code_char", code_char, "str");
      return false;
    }
    if (PyUnicode_GetLength(code_char) != 1) {
      PyErr_SetString(PyExc_ValueError, "code_char must be a single character");
      return false;
    }
    out.code_char = static_cast<char32_t>(PyUnicode_ReadChar(code_char, 0));
    // A lone surrogate has no UTF-8 form, as everywhere in the module.
    std::string_view unused;
    if (!to_utf8(code_char, "code_char", unused)) return false;
  }
  return hex == nullptr || to_bool(hex, "hex", out.hex);
}

NameLookups::NameLookups(PyObject* translations, PyObject* keybinds, NameStrings* strings) {
  if (translations != nullptr && translations != Py_None) {
    translations_.emplace(translations, "translations", strings);
    // Capturing this is sound because MappingLookup can be neither copied nor moved, and so
    // neither can the object holding it.
    names_.translation = [this](std::string_view key) { return translations_->find(key); };
  }
  if (keybinds != nullptr && keybinds != Py_None) {
    keybinds_.emplace(keybinds, "keybinds", strings);
    names_.keybind = [this](std::string_view key) { return keybinds_->find(key); };
  }
}

}  // namespace lorekin::py
