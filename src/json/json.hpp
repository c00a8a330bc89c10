#pragma once
// Minecraft JSON text components: the reader (JSON text -> rich text) and the writer
// (rich text -> JSON text).

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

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

// Reads one JSON text component. Every syntax error gives a ParseError and no spans; there is
// no fallback to the legacy format. Members of the wrong kind are passed over, never an error.
ComponentResult try_parse_json_component(std::string_view json);

namespace json {
class Value;
}

// Appends the spans one JSON value displays under the inherited colour and style: strings are
// texts, arrays hold sibling components, objects read color, the five flags, text, translate and
// extra (in that order of effect, whatever the member order); other kinds add nothing.
// Recursion follows the value's nesting, which the reader bounds at 127 levels.
void extract_spans(const json::Value& value, const RunStyle& inherited, std::vector<Span>& out);

// Appends the spans of one literal text. Legacy codes take effect only when the text holds at
// least one colour code that colours some text; then each run without a colour takes the
// inherited one and every run gains the inherited flags. Otherwise the whole text is one span
// with the inherited style, codes included. An empty text adds nothing.
void push_text_with_inheritance(std::string_view text, const RunStyle& inherited,
                                std::vector<Span>& out);

// One flat component per span; an array led by {"text":""} when there are two or more; {"text":""}
// for no spans. Never fails. Every character below U+0020 is escaped (\b \t \n \f \r, else
// \u00xx), so the output always reads back.
std::string to_json(const Lorekin& text);
// One span's object: text, then color when set, then each set flag. false is never written.
std::string span_to_json(const Span& span);

}  // namespace lorekin
