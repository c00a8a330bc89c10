#pragma once
// What more than one suite builds its expectations from.

#include <optional>
#include <string>
#include <utility>

#include "text/text.hpp"

namespace lorekin::test {

// A span with its colour (absent, named or RGB) and flags: span("x", NamedColor::Red, bold).
inline Span span(std::string text, std::optional<TextColor> color = std::nullopt,
                 Style style = {}) {
  return Span{std::move(text), {color, style}};
}
inline Span span(std::string text, NamedColor color, Style style = {}) {
  return Span{std::move(text), {TextColor(color), style}};
}
inline Span span(std::string text, Rgb color, Style style = {}) {
  return Span{std::move(text), {TextColor(color), style}};
}

}  // namespace lorekin::test
