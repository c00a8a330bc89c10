#pragma once
// Reprs of the value classes, shared by Span's repr.

#include <string>

#include "color/color.hpp"
#include "text/text.hpp"

namespace lorekin::py {

std::string color_repr(const TextColor& color);
std::string style_repr(const Style& style);

}  // namespace lorekin::py
