#pragma once
// Text outputs over spans: HTML for web pages and ANSI escape sequences for terminals.

#include <optional>
#include <string>
#include <string_view>

#include "base/base.hpp"
#include "text/text.hpp"

namespace lorekin {

// One <span> per non-empty span: a style attribute with the colour (always "#rrggbb" from our
// own model), bold, italic, underline and line-through, omitted when the span has none; the
// class "obfuscated" on obfuscated spans. Text is escaped (& < > " ' as entities) and each
// line feed becomes <br>, so no input can open a tag or an attribute.
std::string to_html(const Lorekin& text);

// One span as to_html writes it (nothing for an empty span), with `attributes` (already
// escaped, each starting with a space) after its style attribute.
void append_html_span(std::string& out, const Span& span, std::string_view attributes = {});
// Text escaped as to_html escapes it; inside an attribute's quotes a line feed is "&#10;".
void append_html_text(std::string& out, std::string_view text, bool in_attribute = false);

// How many colours the terminal shows.
enum class AnsiColors { TrueColor, Palette256, Basic16 };

// "truecolor", "256" or "16"; any other name is BadAnsiColors.
Result<AnsiColors> ansi_colors_from_name(std::string_view name) noexcept;

// SGR sequences: each span whose style differs from what the terminal shows starts with a
// reset and its colour and attributes (bold 1, italic 3, underline 4, blink 5 for obfuscated,
// strike 9), and the output ends with a reset when it holds any sequence. Control characters
// of the text other than tab and line feed (ESC among them) become U+FFFD, so no input can send
// the terminal a sequence of its own.
std::string to_ansi(const Lorekin& text, AnsiColors colors);

}  // namespace lorekin
