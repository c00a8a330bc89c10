#pragma once
// Minecraft JSON text components: the reader (JSON text -> rich text) and the writer
// (rich text -> JSON text).

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "text/text.hpp"

namespace lorekin {

namespace json {

// Arrays and objects nest at most this deep; opening one more is "recursion limit exceeded".
inline constexpr std::size_t MAX_DEPTH = 127;

enum class ErrorCode : std::uint8_t {
  EofWhileParsingList,       // the input ends inside an array
  EofWhileParsingObject,     // the input ends inside an object
  EofWhileParsingString,     // the input ends inside a string or one of its escapes
  EofWhileParsingValue,      // the input ends where a value is expected
  ExpectedColon,             // an object key not followed by `:`
  ExpectedListCommaOrEnd,    // an array element followed by something else
  ExpectedObjectCommaOrEnd,  // an object member followed by something else
  ExpectedIdent,             // a word starting like null/true/false that is not one
  ExpectedValue,             // a byte that cannot start a value
  InvalidEscape,             // an unknown escape, or a non-hexadecimal digit in \u
  InvalidNumber,             // a number that breaks the grammar
  NumberOutOfRange,          // a number beyond the range of a 64-bit float
  ControlCharacter,          // a raw byte below 0x20 inside a string
  KeyMustBeAString,          // an object key that is not a string
  LoneLeadingSurrogate,      // an unpaired or badly paired UTF-16 surrogate escape
  TrailingComma,             // a comma directly before `]` or `}`
  TrailingCharacters,        // anything but whitespace after the root value
  UnexpectedEndOfHexEscape,  // a leading surrogate not followed by `\u`
  RecursionLimitExceeded,    // one level deeper than MAX_DEPTH
};

// The reader's words for each error.
std::string_view description(ErrorCode code) noexcept;

// The first syntax error of an input, whole: what went wrong and where. Callers that show it
// format it there (the module: "{description} at line {line} column {column}").
struct Error {
  ErrorCode code;
  std::size_t offset;  // the reported byte index p that line and column derive from
  std::size_t line;    // 1-based
  std::size_t column;  // bytes from the start of the line up to and including the error byte
  friend bool operator==(const Error&, const Error&) = default;
};

}  // namespace json

// Either the rich text a component displays or the first syntax error.
using ComponentResult = std::variant<Lorekin, json::Error>;

// Reads one JSON text component. Every syntax error gives the reader's json::Error and no spans;
// there is no fallback to the legacy format. Members of the wrong kind are passed over, never an
// error.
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
