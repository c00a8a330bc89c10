// FontSystem's resource-pack constructors and fonts(): the packs are read by the core
// (pack/pack.hpp) without the interpreter lock, and a pack that cannot be read is a ValueError
// with the core's words, which name the pack and file.

#include "font_packs.hpp"

#include <string>
#include <utility>
#include <vector>

#include "binding.hpp"
#include "pack/pack.hpp"
#include "stub_docs.hpp"
#include "system/system.hpp"

namespace lorekin::py {
namespace {

constexpr Signature FROM_PACK{
    "FontSystem", "from_resource_pack", {"path", "base", "uniform", "jp"}, 3, 3};
constexpr Signature FROM_PACKS{
    "FontSystem", "from_resource_packs", {"paths", "base", "uniform", "jp"}, 3, 3};

// A str, bytes or os.PathLike path as the bytes the file system is given.
bool to_path(PyObject* obj, std::string& out) {
  PyObject* path = PyOS_FSPath(obj);
  if (path == nullptr) return false;
  PyObject* encoded = nullptr;
  if (PyUnicode_Check(path)) {
    encoded = PyUnicode_EncodeFSDefault(path);
  } else {
    encoded = Py_NewRef(path);
  }
  Py_DECREF(path);
  if (encoded == nullptr) return false;
  char* data = nullptr;
  Py_ssize_t size = 0;
  const bool ok = PyBytes_AsStringAndSize(encoded, &data, &size) == 0;
  if (ok) out.assign(data, static_cast<std::size_t>(size));
  Py_DECREF(encoded);
  return ok;
}

// The shared keywords: base (None or a FontSystem, whose packs go under the new ones), uniform
// and jp.
struct PackArgs {
  std::vector<std::string> paths;
  FontEdition edition = FontEdition::Modern;
  PackOptions options;
};

bool to_pack_args(ModuleState* st, PyObject* const* argv, PackArgs& args) {
  if (argv[1] != nullptr && argv[1] != Py_None) {
    if (Py_TYPE(argv[1]) != st->font_system_type) {
      raise_cannot_convert("base", argv[1], "FontSystem or None");
      return false;
    }
    const FontSystem& base = as<FontSystem>(argv[1])->value;
    args.edition = base.edition();
    if (const PackFonts* below = base.pack()) {
      args.paths.insert(args.paths.end(), below->paths().begin(), below->paths().end());
    }
  }
  return (argv[2] == nullptr || to_bool(argv[2], "uniform", args.options.uniform)) &&
         (argv[3] == nullptr || to_bool(argv[3], "jp", args.options.jp));
}

PyObject* load(ModuleState* st, PyTypeObject* type, PackArgs&& args) {
  return released(
      st, true, [&] { return load_pack_fonts(args.paths, args.options); },
      [&](PackLoad&& loaded) -> PyObject* {
        if (!loaded.ok()) {
          PyErr_SetString(PyExc_ValueError, loaded.error.c_str());
          return nullptr;
        }
        PyObject* obj = type->tp_alloc(type, 0);
        if (obj == nullptr) return nullptr;
        auto* o = as<FontSystem>(obj);
        new (&o->borrow) BorrowFlag{};
        new (&o->value) FontSystem(args.edition, std::move(loaded.fonts));
        return obj;
      });
}

PyObject* from_resource_pack(PyObject* type, PyObject* const* args, Py_ssize_t nargs,
                             PyObject* kwnames) {
  PyObject* argv[4];
  if (!bind(FROM_PACK, args, nargs, kwnames, argv)) return nullptr;
  ModuleState* st = state_of_module(PyType_GetModule(reinterpret_cast<PyTypeObject*>(type)));
  PackArgs pack;
  std::string path;
  if (!to_path(argv[0], path)) return nullptr;
  pack.paths.push_back(std::move(path));
  if (!to_pack_args(st, argv, pack)) return nullptr;
  return load(st, reinterpret_cast<PyTypeObject*>(type), std::move(pack));
}

PyObject* from_resource_packs(PyObject* type, PyObject* const* args, Py_ssize_t nargs,
                              PyObject* kwnames) {
  PyObject* argv[4];
  if (!bind(FROM_PACKS, args, nargs, kwnames, argv)) return nullptr;
  ModuleState* st = state_of_module(PyType_GetModule(reinterpret_cast<PyTypeObject*>(type)));
  if (PyUnicode_Check(argv[0]) || PyBytes_Check(argv[0])) {
    PyErr_SetString(PyExc_TypeError,
                    "FontSystem.from_resource_packs() argument 'paths' must be a list of paths, "
                    "not a single path");
    return nullptr;
  }
  PackArgs pack;
  PyObject* seq = PySequence_Fast(argv[0],
                                  "FontSystem.from_resource_packs() argument 'paths' "
                                  "must be a sequence of paths");
  if (seq == nullptr) return nullptr;
  const Py_ssize_t n = PySequence_Fast_GET_SIZE(seq);
  for (Py_ssize_t i = 0; i < n; ++i) {
    std::string path;
    if (!to_path(PySequence_Fast_GET_ITEM(seq, i), path)) {
      Py_DECREF(seq);
      return nullptr;
    }
    pack.paths.push_back(std::move(path));
  }
  Py_DECREF(seq);
  if (!to_pack_args(st, argv, pack)) return nullptr;
  return load(st, reinterpret_cast<PyTypeObject*>(type), std::move(pack));
}

}  // namespace

PyObject* font_system_fonts(PyObject* self, PyObject*) {
  return read_value<FontSystem>(self, [](const FontSystem& fs) -> PyObject* {
    std::vector<std::string> ids{"minecraft:alt", "minecraft:default", "minecraft:illageralt",
                                 "minecraft:uniform"};
    if (const PackFonts* pack = fs.pack()) {
      for (std::string& id : pack->ids()) ids.push_back(std::move(id));
    }
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    PyObject* list = PyList_New(static_cast<Py_ssize_t>(ids.size()));
    if (list == nullptr) return nullptr;
    for (std::size_t i = 0; i < ids.size(); ++i) {
      PyObject* s =
          PyUnicode_FromStringAndSize(ids[i].data(), static_cast<Py_ssize_t>(ids[i].size()));
      if (s == nullptr) {
        Py_DECREF(list);
        return nullptr;
      }
      PyList_SET_ITEM(list, static_cast<Py_ssize_t>(i), s);
    }
    return list;
  });
}

PyMethodDef font_pack_static_methods[] = {
    {"from_resource_pack", LOREKIN_FASTCALL(from_resource_pack), METH_FASTCALL | METH_KEYWORDS,
     "from_resource_pack(path, *, base=None, uniform=False, "
     "jp=False)\n--\n\n" LOREKIN_DOC_FontSystem_from_resource_pack},
    {"from_resource_packs", LOREKIN_FASTCALL(from_resource_packs), METH_FASTCALL | METH_KEYWORDS,
     "from_resource_packs(paths, *, base=None, uniform=False, "
     "jp=False)\n--\n\n" LOREKIN_DOC_FontSystem_from_resource_packs},
    {nullptr, nullptr, 0, nullptr},
};

}  // namespace lorekin::py
