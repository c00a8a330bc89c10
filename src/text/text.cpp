#include "text/text.hpp"

#include <cstring>

#include "text/utf8.hpp"

namespace lorekin {
namespace {

void apply_code(char32_t code, RunStyle& style) noexcept {
  if (code >= 'A' && code <= 'Z') code = code - 'A' + 'a';
  if (code == 'r') {
    style = RunStyle{};
  } else if (const auto named = NamedColor::from_code(code)) {
    style = RunStyle{TextColor(*named), Style{}};
  } else if (const auto flag = flag_for_code(code)) {
    style.flags.set(*flag);
  }
  // unknown codes are dropped
}

}  // namespace

std::size_t find_section_sign(std::string_view s, std::size_t from) noexcept {
  while (from < s.size()) {
    const void* hit = std::memchr(s.data() + from, SECTION_SIGN_UTF8[0], s.size() - from);
    if (hit == nullptr) return s.size();
    const auto at = static_cast<std::size_t>(static_cast<const char*>(hit) - s.data());
    if (at + 1 < s.size() && s[at + 1] == SECTION_SIGN_UTF8[1]) return at;
    from = at + 1;
  }
  return s.size();
}

Lorekin Lorekin::parse(std::string_view text) {
  // Every code ends the run before it, so each span's text is exactly one contiguous slice of
  // the input between codes; a final lone section sign stays inside the last slice.
  Lorekin out;
  RunStyle style;
  std::size_t start = 0;
  for (;;) {
    const std::size_t sign = find_section_sign(text, start);
    const std::size_t code_at = sign + 2;
    if (sign == text.size() || code_at >= text.size()) {
      if (start < text.size()) out.spans.push_back({std::string(text.substr(start)), style});
      return out;
    }
    if (sign > start) out.spans.push_back({std::string(text.substr(start, sign - start)), style});
    const utf8::Decoded code = utf8::decode(text, code_at);
    apply_code(code.cp, style);
    start = code_at + code.len;
  }
}

std::string Lorekin::plain_text() const {
  std::size_t total = 0;
  for (const Span& s : spans) total += s.text.size();
  std::string out;
  out.reserve(total);
  for (const Span& s : spans) out += s.text;
  return out;
}

std::string Lorekin::to_legacy() const {
  std::string out;
  for (const Span& s : spans) {
    const std::optional<TextColor>& color = s.style.color;
    if (color && color->is_named()) {
      out += SECTION_SIGN_UTF8;
      out += color->named().code();
    }
    // Flags after the colour: reading a colour code back clears the flags.
    for (const FlagInfo& f : FLAGS) {
      if (s.style.flags.has(f.flag)) {
        out += SECTION_SIGN_UTF8;
        out += f.code;
      }
    }
    out += s.text;
  }
  return out;
}

Lorekin Lorekin::concat(Lorekin other) && {
  spans.insert(spans.end(), std::make_move_iterator(other.spans.begin()),
               std::make_move_iterator(other.spans.end()));
  return std::move(*this);
}

bool Lorekin::is_empty() const noexcept {
  for (const Span& s : spans) {
    if (!s.text.empty()) return false;
  }
  return true;
}

SpanBuilder SpanBuilder::then(std::string text) && {
  spans.push_back(std::move(current));
  current = Span{std::move(text), {}};
  return std::move(*this);
}

void SpanBuilder::color(std::string_view value) noexcept {
  if (const auto parsed = TextColor::parse(value)) current.style.color = *parsed;
}

void SpanBuilder::font(std::string name) {
  RunExtras extras = current.style.extra();
  extras.font = std::move(name);
  current.style.set_extras(std::move(extras));
}

void SpanBuilder::shadow_color(Rgba color) {
  RunExtras extras = current.style.extra();
  extras.shadow_color = color;
  current.style.set_extras(std::move(extras));
}

void SpanBuilder::insertion(std::string text) {
  RunExtras extras = current.style.extra();
  extras.insertion = std::move(text);
  current.style.set_extras(std::move(extras));
}

Lorekin SpanBuilder::build() && {
  spans.push_back(std::move(current));
  return Lorekin{std::move(spans)};
}

std::string strip_codes(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t start = 0;
  for (;;) {
    const std::size_t sign = find_section_sign(text, start);
    out.append(text.substr(start, sign - start));
    const std::size_t code_at = sign + 2;
    if (code_at >= text.size()) return out;  // end of text, or a final lone section sign
    start = code_at + utf8::decode(text, code_at).len;
  }
}

std::size_t count_visible_chars(std::string_view text) noexcept {
  std::size_t visible = 0;
  std::size_t start = 0;
  for (;;) {
    const std::size_t sign = find_section_sign(text, start);
    visible += utf8::count(text.substr(start, sign - start));
    const std::size_t code_at = sign + 2;
    if (code_at >= text.size()) return visible;
    start = code_at + utf8::decode(text, code_at).len;
  }
}

}  // namespace lorekin
