#include "json_values.hpp"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <utility>
#include <vector>

#include "binding.hpp"

namespace lorekin::py {
namespace {

// Builds depth-first; a refusal is recorded where it is found and the path to it is put
// together on the way back out, so that a value that is accepted pays nothing for it. Filling
// runs no Python code (str, int and float are read through their C forms, whatever their
// subclass), so no container changes while it is read.
class Filler {
 public:
  Filler(json::Builder& out, const char* param) : out_(out), param_(param) {}

  bool fill(PyObject* v) {
    if (PyUnicode_Check(v)) return string(v);
    if (v == Py_True || v == Py_False) {
      out_.boolean(v == Py_True);
      return true;
    }
    if (v == Py_None) {
      out_.null_value();
      return true;
    }
    if (PyLong_Check(v)) return integer(v);
    if (PyFloat_Check(v)) return real(PyFloat_AS_DOUBLE(v));
    if (PyDict_Check(v)) return object(v);
    if (PyList_Check(v) || PyTuple_Check(v)) return array(v);
    return refuse(PyExc_TypeError, "'%s' object is not a JSON value", Py_TYPE(v)->tp_name);
  }

  // Raises the pending refusal with its path; call once, after fill() failed.
  void raise() {
    if (message_.empty()) return;  // an exception of the interpreter's own is pending
    if (too_deep_) {               // the path would be a hundred levels of brackets
      PyErr_Format(type_, "argument '%s': %s", param_, message_.c_str());
      return;
    }
    const std::string path = "$" + path_;
    PyErr_Format(type_, "argument '%s': %s: %s", param_, path.c_str(), message_.c_str());
  }

 private:
  // `format` is always one of this file's literals; without arguments it is the message itself.
  template <typename... A>
  bool refuse(PyObject* type, const char* format, A... args) {
    type_ = type;
    if constexpr (sizeof...(A) == 0) {
      message_ = format;
    } else {
      char buffer[160];
      std::snprintf(buffer, sizeof buffer, format, args...);
      message_ = buffer;
    }
    return false;
  }

  bool string(PyObject* v) {
    Py_ssize_t size = 0;
    const char* data = PyUnicode_AsUTF8AndSize(v, &size);
    if (data == nullptr) return false;
    out_.string(std::string_view(data, static_cast<std::size_t>(size)));
    return true;
  }

  bool integer(PyObject* v) {
    int overflow = 0;
    const long long n = PyLong_AsLongLongAndOverflow(v, &overflow);
    if (n == -1 && PyErr_Occurred()) return false;
    if (overflow == 0) {
      char digits[24];
      const auto end = std::to_chars(digits, digits + sizeof digits, n).ptr;
      out_.number(static_cast<double>(n),
                  std::string_view(digits, static_cast<std::size_t>(end - digits)));
      return true;
    }
    const double d = PyLong_AsDouble(v);
    if (d == -1.0 && PyErr_Occurred()) {
      if (!PyErr_ExceptionMatches(PyExc_OverflowError)) return false;
      PyErr_Clear();
      return refuse(PyExc_ValueError, "int too large for a JSON number");
    }
    PyObject* text = PyNumber_ToBase(v, 10);  // int's own digits, never a subclass's __str__
    if (text == nullptr) return false;
    Py_ssize_t size = 0;
    const char* data = PyUnicode_AsUTF8AndSize(text, &size);
    if (data != nullptr) out_.number(d, std::string_view(data, static_cast<std::size_t>(size)));
    Py_DECREF(text);
    return data != nullptr;
  }

  bool real(double d) {
    if (!std::isfinite(d)) {
      return refuse(PyExc_ValueError, "%s is not a JSON number",
                    std::isnan(d) ? "nan"
                    : d > 0       ? "inf"
                                  : "-inf");
    }
    // repr's shortest form, which json.dumps writes ("1.0", "1e+16").
    char* text = PyOS_double_to_string(d, 'r', 0, Py_DTSF_ADD_DOT_0, nullptr);
    if (text == nullptr) return false;
    out_.number(d, text);
    PyMem_Free(text);
    return true;
  }

  bool array(PyObject* v) {
    const auto at = out_.open_array();
    if (!at) return too_deep();
    const Py_ssize_t n = PySequence_Fast_GET_SIZE(v);
    PyObject** items = PySequence_Fast_ITEMS(v);
    for (Py_ssize_t i = 0; i < n; ++i) {
      if (!fill(items[i])) {
        prepend_step("[", std::to_string(i), "]");
        return false;
      }
    }
    out_.close(*at, static_cast<std::size_t>(n));
    return true;
  }

  bool object(PyObject* v) {
    const auto at = out_.open_object();
    if (!at) return too_deep();
    Py_ssize_t pos = 0;
    PyObject* key = nullptr;
    PyObject* value = nullptr;
    std::size_t count = 0;
    while (PyDict_Next(v, &pos, &key, &value)) {
      if (!PyUnicode_Check(key)) {
        return refuse(PyExc_TypeError, "keys must be str, not '%s'", Py_TYPE(key)->tp_name);
      }
      if (!string(key)) return false;
      if (!fill(value)) {
        std::string_view name;
        if (to_utf8(key, param_, name)) prepend_step(".", name, "");
        return false;
      }
      ++count;
    }
    out_.close(*at, count);
    return true;
  }

  bool too_deep() {
    too_deep_ = true;
    return refuse(PyExc_ValueError, "arrays and objects nest deeper than %d levels",
                  static_cast<int>(json::MAX_DEPTH));
  }

  // The path to a failing value is built from the inside out: each level puts its own step
  // in front of the steps below it.
  void prepend_step(std::string_view open, std::string_view name, std::string_view close) {
    std::string steps;
    steps.reserve(open.size() + name.size() + close.size() + path_.size());
    steps.append(open).append(name).append(close).append(path_);
    path_ = std::move(steps);
  }

  json::Builder& out_;
  const char* param_;
  PyObject* type_ = nullptr;
  std::string message_;
  std::string path_;
  bool too_deep_ = false;
};

PyObject* number_from_json(const json::Value& v) {
  const std::string_view text = v.number_text();
  if (text.find_first_of(".eE") != std::string_view::npos) return PyFloat_FromDouble(v.number());
  long long n = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
  if (ec == std::errc() && end == text.data() + text.size()) return PyLong_FromLongLong(n);
  const std::string digits(text);
  return PyLong_FromString(digits.c_str(), nullptr, 10);
}

}  // namespace

bool build_json(PyObject* value, const char* param, json::Builder& out) {
  out.clear();
  Filler filler(out, param);
  if (filler.fill(value)) return true;
  filler.raise();
  return false;
}

bool compact_json(PyObject* value, const char* param, std::string& out) {
  json::Builder builder;
  if (!build_json(value, param, builder)) return false;
  out = json::compact(builder.document().root());
  return true;
}

namespace {

// Makes the Python values of one JSON value. Object keys repeat (every component has "text"),
// so each distinct key is made once and shared, with its hash computed once, as json.loads
// shares them; the few distinct keys of a component are found by a short scan.
class Decoder {
 public:
  Decoder() = default;
  Decoder(const Decoder&) = delete;
  Decoder& operator=(const Decoder&) = delete;
  ~Decoder() {
    for (const auto& [text, key] : keys_) Py_DECREF(key);
  }

  PyObject* value(const json::Value& v) {
    switch (v.kind()) {
      case json::Kind::Null: return Py_NewRef(Py_None);
      case json::Kind::Bool: return py_bool(v.boolean());
      case json::Kind::Number: return number_from_json(v);
      case json::Kind::String: return str_from_utf8(v.string());
      case json::Kind::Array: return array(v);
      case json::Kind::Object: return object(v);
    }
    Py_RETURN_NONE;
  }

 private:
  PyObject* array(const json::Value& v) {
    PyObject* list = PyList_New(static_cast<Py_ssize_t>(v.size()));
    if (list == nullptr) return nullptr;
    Py_ssize_t i = 0;
    for (const json::Value e : v.elements()) {
      PyObject* item = value(e);
      if (item == nullptr) {
        Py_DECREF(list);
        return nullptr;
      }
      PyList_SET_ITEM(list, i++, item);
    }
    return list;
  }

  PyObject* object(const json::Value& v) {
    PyObject* dict = PyDict_New();
    if (dict == nullptr) return nullptr;
    for (const auto& [k, e] : v.members()) {
      PyObject* name = key(k);  // borrowed
      PyObject* item = name != nullptr ? value(e) : nullptr;
      const int set = item != nullptr ? PyDict_SetItem(dict, name, item) : -1;
      Py_XDECREF(item);
      if (set < 0) {
        Py_DECREF(dict);
        return nullptr;
      }
    }
    return dict;
  }

  PyObject* key(std::string_view text) {
    for (const auto& [seen, made] : keys_) {
      if (seen == text) return made;
    }
    PyObject* made = str_from_utf8(text);
    if (made == nullptr) return nullptr;
    keys_.emplace_back(text, made);  // the view lives as long as the document
    return made;
  }

  std::vector<std::pair<std::string_view, PyObject*>> keys_;
};

}  // namespace

PyObject* python_from_json(const json::Value& v) {
  Decoder decoder;
  return decoder.value(v);
}

PyObject* python_from_json_text(std::string_view text) {
  const Result<json::Document> doc = json::read(text);
  if (!doc.ok()) {
    PyErr_SetString(PyExc_SystemError, "lorekin wrote JSON it cannot read");
    return nullptr;
  }
  return python_from_json(doc.value().root());
}

}  // namespace lorekin::py
