#pragma once
// Minecraft JSON text components: the reader (JSON text -> rich text) and the writer
// (rich text -> JSON text).

#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "text/text.hpp"

namespace lorekin {

// The reader's error: the description of the first syntax error and its position, as
// "{description} at line {line} column {column}".
struct ParseError {
  std::string message;
  // "invalid JSON: " followed by the message.
  std::string display() const { return "invalid JSON: " + message; }
  friend bool operator==(const ParseError&, const ParseError&) = default;
};

// Either the rich text a component displays or the first syntax error.
using ComponentResult = std::variant<Lorekin, ParseError>;

ComponentResult try_parse_json_component(std::string_view json);

// One flat component per span; an array led by {"text":""} when there are two or more.
std::string to_json(const Lorekin& text);
std::string span_to_json(const Span& span);

}  // namespace lorekin
