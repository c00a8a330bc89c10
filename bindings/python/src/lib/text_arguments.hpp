#pragma once
// Arguments the text readers and writers share: the translations and keybinds mappings a
// component is resolved with, and a legacy dialect's code_char and hex.

#include <cstdint>
#include <cstring>
#include <optional>
#include <string_view>
#include <vector>

#include "binding.hpp"
#include "component/component.hpp"
#include "text/text.hpp"

namespace lorekin::py {

// Lookups in a Python mapping of str to str, made while the core reads a component. The
// reader works on no object of ours, so calling into the mapping (which may run Python code)
// is safe; the first failure is kept as the pending exception and every later lookup finds
// nothing. The values found stay referenced until the reading is done, since the core holds
// views into them. With `strings`, the keys come from there (NameStrings).
class MappingLookup {
 public:
  MappingLookup(PyObject* mapping, const char* param, NameStrings* strings = nullptr)
      : mapping_(mapping), param_(param), strings_(strings) {}
  MappingLookup(const MappingLookup&) = delete;
  MappingLookup& operator=(const MappingLookup&) = delete;
  ~MappingLookup() {
    for (std::size_t i = 0; i < found_count_; ++i) Py_DECREF(found(i));
  }

  bool failed() const noexcept { return failed_; }

  std::optional<std::string_view> find(std::string_view key) {
    if (failed_) return std::nullopt;
    PyObject* const k = key_string(key);
    if (k == nullptr) return fail();
    PyObject* value = nullptr;
    if (PyDict_CheckExact(mapping_)) {
      value = PyDict_GetItemWithError(mapping_, k);  // borrowed
      Py_XINCREF(value);
    } else {
      value = PyObject_GetItem(mapping_, k);
      if (value == nullptr && PyErr_ExceptionMatches(PyExc_KeyError)) PyErr_Clear();
    }
    Py_DECREF(k);
    if (value == nullptr) return PyErr_Occurred() != nullptr ? fail() : std::nullopt;
    keep(value);
    std::string_view text;
    if (!to_utf8(value, param_, text)) return fail();
    return text;
  }

 private:
  static bool is_ascii(std::string_view s) noexcept {
    unsigned char any = 0;
    for (const char c : s) any |= static_cast<unsigned char>(c);
    return any < 0x80;
  }

  // A new reference to the key as a str. Keys are ASCII as a rule ("chat.type.text"): those
  // are copied, not decoded, and short ones kept with their hash for the next lookup. The slot's
  // str is referenced before the mapping is called, which may run code that replaces it.
  PyObject* key_string(std::string_view key) {
#ifndef Py_GIL_DISABLED
    // A slot's str is ASCII, so a key equal to it is too: the test below waits for a miss.
    PyObject** slot = nullptr;
    if (strings_ != nullptr && key.size() <= NameStrings::MAX_NAME) {
      slot = &strings_->slots[slot_of(key)];
      if (*slot != nullptr && static_cast<std::size_t>(PyUnicode_GET_LENGTH(*slot)) == key.size() &&
          std::memcmp(PyUnicode_DATA(*slot), key.data(), key.size()) == 0) {
        return Py_NewRef(*slot);
      }
    }
#else
    (void)strings_;
#endif
    if (!is_ascii(key)) {
      return PyUnicode_DecodeUTF8(key.data(), static_cast<Py_ssize_t>(key.size()), nullptr);
    }
    PyObject* const made = str_from_ascii(key);
#ifndef Py_GIL_DISABLED
    if (made != nullptr && slot != nullptr) {
      (void)PyObject_Hash(made);  // a str's hash never fails, and is kept in the str
      Py_XSETREF(*slot, Py_NewRef(made));
    }
#endif
    return made;
  }

  // A name's slot: its length and up to 24 of its bytes (first, middle and last 8), mixed.
  static std::size_t slot_of(std::string_view key) noexcept {
    std::uint64_t h = key.size();
    if (key.size() >= 8) {
      std::uint64_t words[3];
      std::memcpy(&words[0], key.data(), 8);
      std::memcpy(&words[1], key.data() + key.size() / 2 - 4, 8);
      std::memcpy(&words[2], key.data() + key.size() - 8, 8);
      for (const std::uint64_t w : words) h = (h ^ w) * 0x9E3779B97F4A7C15u;
    } else {
      for (const char c : key) h = (h ^ static_cast<unsigned char>(c)) * 0x9E3779B97F4A7C15u;
    }
    return static_cast<std::size_t>(h >> 56) % NameStrings::SLOTS;
  }

  std::optional<std::string_view> fail() {
    failed_ = true;
    return std::nullopt;
  }

  // The values found, referenced until the reading is done. A component looks up a few names,
  // so the first ones are kept inline, with no allocation per call.
  void keep(PyObject* value) {
    if (found_count_ >= INLINE)
      more_.push_back(value);
    else
      inline_[found_count_] = value;
    ++found_count_;
  }
  PyObject* found(std::size_t i) const noexcept {
    return i < INLINE ? inline_[i] : more_[i - INLINE];
  }

  static constexpr std::size_t INLINE = 8;
  PyObject* mapping_;
  const char* param_;
  NameStrings* strings_;
  PyObject* inline_[INLINE] = {};
  std::vector<PyObject*> more_;
  std::size_t found_count_ = 0;
  bool failed_ = false;
};

// A writer's text, or the ValueError of its refusal, which names the span of `text` refused,
// its text and the character, at its index in code points as Python counts them.
PyObject* written_or_refused(PyObject* self, const Lorekin& text, Result<std::string>&& written);

// None (or not given), or a dict or other collections.abc.Mapping; else TypeError.
bool check_mapping(PyObject* obj, const char* param);

// A Lorekin, or a str read as legacy text into `parsed`; `out` points at the one given. Any
// other object is a TypeError naming `expected`. Reading may throw std::bad_alloc: called
// under `guarded`.
bool to_text(ModuleState* st, PyObject* obj, const char* param, const char* expected,
             Held<Lorekin>& held, Lorekin& parsed, const Lorekin*& out);

// code_char: a str of exactly one character (any). hex: a bool. Absent: the defaults.
bool to_dialect(PyObject* code_char, PyObject* hex, LegacyDialect& out);

// The lookups of two checked mappings (None or absent: no lookup), and the names that use them.
// After the core call, failed() says whether a lookup raised (the exception is pending).
class NameLookups {
 public:
  NameLookups(PyObject* translations, PyObject* keybinds, NameStrings* strings = nullptr);
  const ComponentNames& names() const noexcept { return names_; }
  bool failed() const noexcept {
    return (translations_ && translations_->failed()) || (keybinds_ && keybinds_->failed());
  }

 private:
  std::optional<MappingLookup> translations_, keybinds_;
  ComponentNames names_;
};

}  // namespace lorekin::py
