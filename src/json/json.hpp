#pragma once
// Minecraft JSON text components: the reader (JSON text -> rich text) and the writer
// (rich text -> JSON text).

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/base.hpp"
#include "text/text.hpp"

namespace lorekin {

namespace json {

// Arrays and objects nest at most this deep; opening one more is "recursion limit exceeded".
inline constexpr std::size_t MAX_DEPTH = 127;

}  // namespace json

// Either the rich text a component displays or the first syntax error (a JSON code of
// ErrorCode, with its offset, line and column; callers that show it format it there, the
// module as "{message} at line {line} column {column}").
using ComponentResult = Result<Lorekin>;

// Reads one JSON text component. Every syntax error gives the reader's Error and no spans;
// there is no fallback to the legacy format. Members of the wrong kind are passed over, never an
// error.
ComponentResult try_parse_json_component(std::string_view json);

namespace json {
class Value;

// A value as compact JSON text: no whitespace, members in document order (duplicates kept),
// numbers as written, strings escaped as the component writer escapes them.
std::string compact(const Value& value);
}  // namespace json

// A component that read_component reads back to the same spans (empty spans aside): an array
// led by "" whose elements hold one span each with all its fields, the span itself when there is
// one, {"text":""} when there is none. A span whose text holds a section sign is refused with
// ErrorCode::SectionSignInComponent (Error::span the span, Error::offset the sign's byte index
// in its text): the game applies codes in literal text, a final lone sign is dropped, and JSON
// has no escape for the sign, so no component shows such a text as written.
Result<std::string> write_component(const Lorekin& text);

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
// Appends `text` as a JSON string, quotes included, escaped as to_json escapes texts.
void append_json_string(std::string& out, std::string_view text);

}  // namespace lorekin
