// Writing MiniMessage: Component.to_minimessage and escape_minimessage.

#include "binding.hpp"
#include "component_binding.hpp"
#include "minimessage/minimessage.hpp"
#include "registration.hpp"
#include "stub_docs.hpp"

namespace lorekin::py {
namespace {

constexpr Signature TO_MINIMESSAGE{"Component", "to_minimessage", {"strict"}, 1, 1};
constexpr Signature ESCAPE_MINIMESSAGE{nullptr, "escape_minimessage", {"text"}};

// The text written, or ValueError saying what MiniMessage cannot hold.
PyObject* written_or_problem(ModuleState* st, const Result<std::string>& made,
                             const std::string& problem) {
  if (made.ok()) return str_from_utf8(made.value());
  if (!problem.empty()) {
    PyErr_Format(PyExc_ValueError, "cannot write as MiniMessage: %s", problem.c_str());
    return nullptr;
  }
  return raise_error(st, made.error());
}

PyObject* escape_minimessage_function(PyObject* module, PyObject* const* args, Py_ssize_t nargs,
                                      PyObject* kwnames) {
  PyObject* argv[1];
  std::string_view text;
  if (!bind(ESCAPE_MINIMESSAGE, args, nargs, kwnames, argv) || !to_utf8(argv[0], "text", text)) {
    return nullptr;
  }
  ModuleState* st = state_of_module(module);
  return guarded(st, [&] {
    std::string problem;
    return written_or_problem(st, escape_minimessage(text, &problem), problem);
  });
}

PyMethodDef functions[] = {
    {"escape_minimessage", LOREKIN_FASTCALL(escape_minimessage_function),
     METH_FASTCALL | METH_KEYWORDS,
     "escape_minimessage(text)\n--\n\n" LOREKIN_DOC_escape_minimessage},
    {nullptr, nullptr, 0, nullptr},
};

}  // namespace

PyObject* to_minimessage_method(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                                PyObject* kwnames) {
  PyObject* argv[1];
  MiniMessageWriteOptions options;
  if (!bind(TO_MINIMESSAGE, args, nargs, kwnames, argv)) return nullptr;
  if (argv[0] != nullptr && !to_bool(argv[0], "strict", options.strict)) return nullptr;
  if (!check_size(component_of(self))) return nullptr;
  ModuleState* st = state_of(self);
  return guarded(st, [&] {
    std::string problem;
    return written_or_problem(st, to_minimessage(component_of(self), options, &problem), problem);
  });
}

int register_minimessage_writing(PyObject* module) {
  return add_functions(module, functions);
}

}  // namespace lorekin::py
