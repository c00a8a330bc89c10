// Escaping by the tag reader's own rules: in text, '<' starts a tag that runs to the next '>'
// unless another '<' comes first (which starts over) or the text ends; a quote inside it opens a
// string in which '<' and '>' are not seen. So a '<' needs escaping only when a '>' or a quote
// follows it before the next '<', and the tag it would open has a tag's name.

#include "minimessage/escape.hpp"

#include <cstdint>

namespace lorekin::minimessage_detail {
namespace {

bool is_name_char(char c) noexcept {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '-' || c == '.' || c == '!' || c == '?' || c == '#';
}

// Whether what lies between '<' and '>' reads as a tag (known or not: a name any reader with
// more tags, or placeholders, may know): an optional '/', then a name of tag characters up to
// ':' or the end, an empty name included.
bool reads_as_tag(std::string_view inner) noexcept {
  if (inner.starts_with('/')) inner.remove_prefix(1);
  std::string_view name = inner.substr(0, inner.find(':'));
  if (name.size() == inner.size() && name.ends_with('/')) name.remove_suffix(1);
  for (const char c : name) {
    if (!is_name_char(c)) return false;
  }
  return true;
}

// What the '<' at `at` needs. A tag's name up to a '>' would read as a tag: escape it. A quote
// before the '>' would open a string that could hide what follows: escape it too. Anything
// else up to a '>' is a tag the reader refuses and keeps as text, its escapes resolved like any
// text's: text as usual. So is a '<' with no '>' before the next '<' or the end, but inside a
// would-be tag a '\' escapes a '<' whatever comes before it, so a text ending in '\' there would
// escape the tag that follows.
struct Lookahead {
  enum class Kind : std::uint8_t { Escape, Text };
  Kind kind;
};

Lookahead look_from(std::string_view text, std::size_t at, bool followed) noexcept {
  using Kind = Lookahead::Kind;
  for (std::size_t j = at + 1; j < text.size(); ++j) {
    const char c = text[j];
    if (c == '<') return {Kind::Text};
    if (c == '\'' || c == '"') return {Kind::Escape};
    if (c == '>') {
      if (j > at + 1 && reads_as_tag(text.substr(at + 1, j - at - 1))) return {Kind::Escape};
      return {Kind::Text};
    }
  }
  return {followed && text.ends_with('\\') ? Kind::Escape : Kind::Text};
}

}  // namespace

void append_escaped(std::string& out, std::string_view text, bool followed) {
  std::size_t done = 0;
  for (std::size_t i = text.find_first_of("<\\"); i != std::string_view::npos;
       i = text.find_first_of("<\\", i + 1)) {
    out.append(text.data() + done, i - done);
    done = i + 1;
    if (text[i] == '\\') {
      const char next = i + 1 < text.size() ? text[i + 1] : followed ? '<' : '\0';
      out += next == '\\' || next == '<' ? "\\\\" : "\\";
      continue;
    }
    out += look_from(text, i, followed).kind == Lookahead::Kind::Escape ? "\\<" : "<";
  }
  out.append(text.data() + done, text.size() - done);
}

bool needs_quotes(std::string_view value) noexcept {
  return value.empty() || value.find_first_of(":<>'\" ") != std::string_view::npos ||
         value.ends_with('/');
}

void append_quoted(std::string& out, std::string_view value) {
  const bool double_quotes =
      value.find('\'') != std::string_view::npos && value.find('"') == std::string_view::npos;
  const char quote = double_quotes ? '"' : '\'';
  out += quote;
  for (std::size_t i = 0; i < value.size(); ++i) {
    const char c = value[i];
    if (c == quote) {
      out += '\\';
      out += c;
    } else if (c == '\\') {
      const char next = i + 1 < value.size() ? value[i + 1] : quote;
      out += next == '\\' || next == '\'' || next == '"' ? "\\\\" : "\\";
    } else {
      out += c;
    }
  }
  out += quote;
}

void append_argument(std::string& out, std::string_view value) {
  if (needs_quotes(value)) {
    append_quoted(out, value);
  } else {
    out += value;
  }
}

}  // namespace lorekin::minimessage_detail
