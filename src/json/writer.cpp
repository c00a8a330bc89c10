// The component writer: one flat component per span, from fixed pieces, sized exactly up front.

#include <array>

#include "json/json.hpp"

namespace lorekin {
namespace {

constexpr std::string_view EMPTY_COMPONENT = R"({"text":""})";
constexpr std::string_view TEXT_OPEN = R"({"text":")";
constexpr std::string_view COLOR_OPEN = R"(,"color":")";
constexpr std::string_view FLAG_PIECES[5] = {
    R"(,"bold":true)", R"(,"italic":true)", R"(,"underlined":true)",
    R"(,"strikethrough":true)", R"(,"obfuscated":true)"};

constexpr char HEX_DIGITS[] = "0123456789abcdef";

// Output bytes per input byte inside a string: quote and backslash get a backslash, control
// bytes their short escape or \u00xx, everything else (UTF-8 included) stands as it is.
constexpr std::array<std::uint8_t, 256> ESCAPED_LEN = [] {
  std::array<std::uint8_t, 256> t{};
  t.fill(1);
  for (int c = 0; c < 0x20; ++c) t[static_cast<std::size_t>(c)] = 6;
  for (const char c : {'\b', '\t', '\n', '\f', '\r', '"', '\\'}) {
    t[static_cast<unsigned char>(c)] = 2;
  }
  return t;
}();

std::size_t escaped_size(std::string_view text) noexcept {
  std::size_t n = 0;
  for (const char c : text) n += ESCAPED_LEN[static_cast<unsigned char>(c)];
  return n;
}

void append_escaped(std::string& out, std::string_view text) {
  std::size_t run = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (ESCAPED_LEN[c] == 1) continue;
    out.append(text.substr(run, i - run));
    run = i + 1;
    out.push_back('\\');
    switch (c) {
      case '"': out.push_back('"'); break;
      case '\\': out.push_back('\\'); break;
      case '\b': out.push_back('b'); break;
      case '\t': out.push_back('t'); break;
      case '\n': out.push_back('n'); break;
      case '\f': out.push_back('f'); break;
      case '\r': out.push_back('r'); break;
      default:
        out.append("u00");
        out.push_back(HEX_DIGITS[c >> 4]);
        out.push_back(HEX_DIGITS[c & 0xF]);
    }
  }
  out.append(text.substr(run));
}

// A named colour is written by name, an RGB colour always as lowercase "#rrggbb".
std::size_t color_size(const TextColor& color) noexcept {
  return color.is_named() ? color.named().name().size() : 7;
}

void append_color(std::string& out, const TextColor& color) {
  if (color.is_named()) {
    out.append(color.named().name());
    return;
  }
  const Rgb rgb = color.rgb();
  out.push_back('#');
  for (const std::uint8_t channel : {rgb.r, rgb.g, rgb.b}) {
    out.push_back(HEX_DIGITS[channel >> 4]);
    out.push_back(HEX_DIGITS[channel & 0xF]);
  }
}

std::array<bool, 5> flags_of(const Style& s) noexcept {
  return {s.bold, s.italic, s.underlined, s.strikethrough, s.obfuscated};
}

std::size_t span_size(const Span& span) noexcept {
  std::size_t n = TEXT_OPEN.size() + escaped_size(span.text) + 1;  // closing quote
  if (span.color) n += COLOR_OPEN.size() + color_size(*span.color) + 1;
  const auto flags = flags_of(span.style);
  for (int k = 0; k < 5; ++k) {
    if (flags[static_cast<std::size_t>(k)]) n += FLAG_PIECES[k].size();
  }
  return n + 1;  // closing brace
}

void append_span(std::string& out, const Span& span) {
  out.append(TEXT_OPEN);
  append_escaped(out, span.text);
  out.push_back('"');
  if (span.color) {
    out.append(COLOR_OPEN);
    append_color(out, *span.color);
    out.push_back('"');
  }
  const auto flags = flags_of(span.style);
  for (int k = 0; k < 5; ++k) {
    if (flags[static_cast<std::size_t>(k)]) out.append(FLAG_PIECES[k]);
  }
  out.push_back('}');
}

}  // namespace

std::string span_to_json(const Span& span) {
  std::string out;
  out.reserve(span_size(span));
  append_span(out, span);
  return out;
}

std::string to_json(const Lorekin& text) {
  if (text.spans.empty()) return std::string(EMPTY_COMPONENT);
  if (text.spans.size() == 1) return span_to_json(text.spans.front());
  std::size_t size = 2 + EMPTY_COMPONENT.size();  // brackets and the leading empty component
  for (const Span& span : text.spans) size += 1 + span_size(span);
  std::string out;
  out.reserve(size);
  out.push_back('[');
  out.append(EMPTY_COMPONENT);
  for (const Span& span : text.spans) {
    out.push_back(',');
    append_span(out, span);
  }
  out.push_back(']');
  return out;
}

}  // namespace lorekin
