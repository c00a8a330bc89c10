#pragma once
// The writer's escaping: text that must not read as tags, and tag arguments.

#include <string>
#include <string_view>

namespace lorekin::minimessage_detail {

// Appends text so that it reads back as itself: a '<' that would start a tag as "\<", a '\'
// before '<' or '\' as "\\". `followed`: a tag follows the text, so that a final '\' would
// escape its '<'.
void append_escaped(std::string& out, std::string_view text, bool followed);

// Whether an argument needs quotes to read back as itself: empty, or holding a character that
// ends or splits an argument (':', '<', '>', a quote), or a space, or ending in '/'.
bool needs_quotes(std::string_view value) noexcept;

// The argument quoted: in single quotes, or double ones when it holds a single quote and no
// double one; the quote and a '\' before a quote, a '\' or the end escaped with '\'.
void append_quoted(std::string& out, std::string_view value);

// The argument as it is when it reads back so, else quoted.
void append_argument(std::string& out, std::string_view value);

}  // namespace lorekin::minimessage_detail
