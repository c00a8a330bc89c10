#pragma once
// Decoded JSON in Python (dict, list, tuple, str, int, float, bool, None) and the core's value
// trees, both ways: from_object hands a Python value to the component reader without writing
// it as text, to_object and the events' JSON payloads hand values back.

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <string>
#include <string_view>

#include "json/builder.hpp"
#include "json/reader.hpp"

namespace lorekin::py {

// Fills `out` (cleared first) with `value`. Refuses, naming where as a JSON path in the
// argument `param`: a value of another type and a key that is not a str (TypeError), a float
// that is not finite, an int beyond the range of a double, and nesting deeper than
// json::MAX_DEPTH, which also ends a list that holds itself (ValueError): what JSON text
// cannot hold, so that from_object(v) reads what from_json(json.dumps(v)) reads.
bool build_json(PyObject* value, const char* param, json::Builder& out);

// `value` as compact JSON text (the events' payloads and item components), with
// build_json's refusals.
bool compact_json(PyObject* value, const char* param, std::string& out);

// A new Python value of a JSON value: objects as dicts (a later duplicate key wins, as for
// json.loads), arrays as lists, numbers written without fraction or exponent as ints, others as
// floats.
PyObject* python_from_json(const json::Value& value);
// The same of JSON text the core wrote (always valid).
PyObject* python_from_json_text(std::string_view text);

}  // namespace lorekin::py
