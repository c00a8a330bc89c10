// Reading MiniMessage: Component.from_minimessage and strip_minimessage.

#include "binding.hpp"
#include "component_binding.hpp"
#include "minimessage/minimessage.hpp"
#include "registration.hpp"
#include "stub_docs.hpp"

namespace lorekin::py {
namespace {

constexpr Signature FROM_MINIMESSAGE{"Component", "from_minimessage", {"text", "strict"}, 1, 1};
constexpr Signature STRIP_MINIMESSAGE{nullptr, "strip_minimessage", {"text"}};

PyObject* strip_minimessage_function(PyObject* module, PyObject* const* args, Py_ssize_t nargs,
                                     PyObject* kwnames) {
  PyObject* argv[1];
  std::string_view text;
  if (!bind(STRIP_MINIMESSAGE, args, nargs, kwnames, argv) || !to_utf8(argv[0], "text", text)) {
    return nullptr;
  }
  ModuleState* st = state_of_module(module);
  return guarded(st, [&] { return str_from_utf8(strip_minimessage(text)); });
}

PyMethodDef functions[] = {
    {"strip_minimessage", LOREKIN_FASTCALL(strip_minimessage_function),
     METH_FASTCALL | METH_KEYWORDS,
     "strip_minimessage(text)\n--\n\n" LOREKIN_DOC_strip_minimessage},
    {nullptr, nullptr, 0, nullptr},
};

// The depth of a tree read from MiniMessage, which shares no node: each is met once, so no
// memo of the nodes seen is needed.
std::uint32_t read_depth(const Component& c) {
  std::uint32_t below = 0;
  const auto down = [&](const ComponentPtr& p) {
    if (p) below = std::max(below, read_depth(*p));
  };
  for_each_part(c, down);
  return below + 1;
}

}  // namespace

PyObject* from_minimessage(PyObject* type, PyObject* const* args, Py_ssize_t nargs,
                           PyObject* kwnames) {
  PyObject* argv[2];
  if (!bind(FROM_MINIMESSAGE, args, nargs, kwnames, argv)) return nullptr;
  std::string_view text;
  MiniMessageOptions options;
  if (!to_utf8(argv[0], "text", text)) return nullptr;
  if (argv[1] != nullptr && !to_bool(argv[1], "strict", options.strict)) return nullptr;
  ModuleState* st = state_of_type(reinterpret_cast<PyTypeObject*>(type));
  return guarded(st, [&]() -> PyObject* {
    MiniMessageProblem problem;
    auto read = shared_component_from_minimessage(text, options, &problem);
    if (!read.ok()) {
      PyErr_SetString(PyExc_ValueError, problem.to_string().c_str());
      return nullptr;
    }
    // Open tags nest at most MAX_MINIMESSAGE_DEPTH deep, their tree a few levels more.
    ComponentPtr root = std::move(read).value();
    const std::uint32_t depth = read_depth(*root);
    return wrap_component(st, std::move(root), depth);
  });
}

int register_minimessage_reading(PyObject* module) {
  return add_functions(module, functions);
}

}  // namespace lorekin::py
