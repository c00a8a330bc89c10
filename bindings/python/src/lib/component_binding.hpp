#pragma once
// What the component classes share: Component objects (a shared tree node each, children
// wrapped only when read), the event objects, the conversions of style arguments and the reprs,
// which read as the Python that makes the value.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "binding.hpp"
#include "component/component.hpp"
#include "json/json.hpp"

namespace lorekin::py {

// Trees nest at most MAX_BUILT_DEPTH levels, so that the core's walks over them (equality,
// hashing, writing), which recurse, stay within the stack. A reader's tree nests no deeper than
// its JSON, MAX_READ_DEPTH.
inline constexpr std::uint32_t MAX_READ_DEPTH = json::MAX_DEPTH + 1;
inline constexpr std::uint32_t MAX_BUILT_DEPTH = 512;

// A Component object's value: the node, shared with the trees that hold it, its hash once
// computed (the tree never changes), and a bound on its depth.
struct ComponentHandle {
  ComponentPtr node;
  Py_hash_t hash = -1;
  std::uint32_t depth = 1;
};

inline const Component& component_of(PyObject* obj) noexcept {
  return *as<ComponentHandle>(obj)->value.node;
}
PyObject* wrap_component(ModuleState* st, ComponentPtr node, std::uint32_t depth = MAX_READ_DEPTH);
PyObject* wrap_component(ModuleState* st, Component&& c, std::uint32_t depth = MAX_READ_DEPTH);

// A Component argument; with `text_too`, a str as a text component of it. Else TypeError
// "argument '{param}': ... cannot be converted to 'Component'". Raises `depth` to the
// argument's depth bound when given.
bool take_component(ModuleState* st, PyObject* obj, const char* param, ComponentPtr& out,
                    bool text_too = false, std::uint32_t* depth = nullptr);
// An iterable of components and strs (a str itself refused), appended to `out`.
bool take_children(ModuleState* st, PyObject* obj, std::vector<ComponentPtr>& out,
                   std::uint32_t& depth);
// ValueError when a node over parts `depth` deep would nest deeper than MAX_BUILT_DEPTH.
bool check_depth(std::uint32_t depth);
// ValueError when the tree writes out to more than MAX_EXPANDED_SIZE (its shared parts repeated
// where they stand): every writer, resolve and repr check first, so that a small tree that
// shares a subtree at every level cannot hang them or exhaust memory.
bool check_size(const Component& c);

// Component.from_minimessage (minimessage_read.cpp).
PyObject* from_minimessage(PyObject* type, PyObject* const* args, Py_ssize_t nargs,
                           PyObject* kwnames);
// Component.to_minimessage (minimessage_write.cpp).
PyObject* to_minimessage_method(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                                PyObject* kwnames);
// The depth of a tree, counted up to `limit`.
std::uint32_t tree_depth(const Component& c, std::uint32_t limit = MAX_BUILT_DEPTH);

// The style keywords, in the order of Component's signatures and repr.
inline constexpr std::size_t STYLE_COUNT = 4 + FLAG_COUNT + 2;
#define LOREKIN_STYLE_PARAMS                                                                      \
  "color", "shadow_color", "bold", "italic", "underlined", "strikethrough", "obfuscated", "font", \
      "insertion", "click_event", "hover_event"
#define LOREKIN_STYLE_SIGNATURE                                                        \
  "color=None, shadow_color=None, bold=None, italic=None, underlined=None, "           \
  "strikethrough=None, obfuscated=None, font=None, insertion=None, click_event=None, " \
  "hover_event=None"
inline constexpr const char* STYLE_NAMES[STYLE_COUNT] = {LOREKIN_STYLE_PARAMS};
static_assert(FLAG_COUNT == 5, "the style keywords name the five flags");

// Sets each style member given (nullptr: not given; None: not set); TypeError or ValueError
// naming the keyword. Raises `depth` to that of a hover text.
bool apply_style(ModuleState* st, PyObject* const* given, ComponentStyle& style,
                 std::uint32_t& depth);

PyObject* wrap_click_event(ModuleState* st, const ClickEvent& event);
PyObject* wrap_hover_event(ModuleState* st, const HoverEvent& event);

// Appends the Python repr of a str holding `text`; false with an exception set.
bool append_str_repr(std::string& out, std::string_view text);
// Appends repr(value) and releases the reference (nullptr: the failure already raised).
bool append_object_repr(std::string& out, PyObject* value);
// Appends `Component.text('a', bold=True)` and the like; false with an exception set.
bool append_component_repr(std::string& out, const Component& c);
bool append_click_repr(std::string& out, const ClickEvent& e);
bool append_hover_repr(std::string& out, const HoverEvent& e);

// A hash of the event consistent with ==.
std::size_t hash_click(const ClickEvent& e) noexcept;
std::size_t hash_hover(const HoverEvent& e) noexcept;

// A UUID argument, a str in any form the reader takes or four ints, as the tree keeps it
// (normal_uuid). TypeError for another type, ValueError for a str or sequence that is no UUID.
bool to_uuid(PyObject* obj, const char* param, std::string& out);

// A game version argument ("1.21.5"); absent: the latest. ValueError for another text.
bool to_version(PyObject* obj, GameVersion& out);

int register_events(PyObject* module);  // ClickEvent, HoverEvent (after Component)

}  // namespace lorekin::py
