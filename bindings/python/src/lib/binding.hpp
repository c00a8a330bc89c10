#pragma once
// What every function of the module needs, one header each, included here together:
//   module_state.hpp  module state, reaching it, creating and publishing types and functions
//   signature.hpp     argument binding with the interpreter's own wording
//   convert.hpp       conversions of arguments in and results out
//   objects.hpp       the objects of our classes, the builder's borrow, and Held for arguments
//   errors.hpp        the one table from the core's errors to Python's exceptions, guarded
//
// Conventions of every entry point: return nullptr (or -1) only with a Python exception set;
// references named "borrowed" are not owned; nothing here calls back into Python code while an
// object's value is being worked on. Every rule that decides an error lives in the core: the
// binding converts arguments (widening them so that the core sees what the caller gave),
// passes them on, and raises the core's errors through raise_error.

#include "convert.hpp"
#include "errors.hpp"
#include "module_state.hpp"
#include "objects.hpp"
#include "signature.hpp"

// Casts for method tables.
#define LOREKIN_FASTCALL(f) reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(f))
