// The component writer: one flat component per span, from fixed pieces, sized exactly up front.

#include <array>
#include <cassert>
#include <cstring>

#include "json/json.hpp"

namespace lorekin {
namespace {

constexpr std::string_view EMPTY_COMPONENT = R"({"text":""})";
constexpr std::string_view TEXT_OPEN = R"({"text":")";
constexpr std::string_view COLOR_OPEN = R"(,"color":")";

// `,"<name>":true` for each row of FLAGS, built once at compile time so that a set flag is one
// copy.
struct FlagPiece {
  char bytes[32] = {};
  std::size_t size = 0;
  constexpr std::string_view view() const noexcept { return {bytes, size}; }
};
constexpr std::array<FlagPiece, FLAG_COUNT> FLAG_PIECES = [] {
  std::array<FlagPiece, FLAG_COUNT> pieces{};
  for (std::size_t i = 0; i < FLAG_COUNT; ++i) {
    FlagPiece& p = pieces[i];
    for (const std::string_view part :
         {std::string_view(R"(,")"), FLAGS[i].name, std::string_view(R"(":true)")}) {
      for (const char c : part) p.bytes[p.size++] = c;
    }
  }
  return pieces;
}();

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

// The output is sized exactly before anything is written, so the pieces are copied through a
// cursor into the string's own buffer; no append re-checks capacity.
class Cursor {
 public:
  explicit Cursor(char* at) noexcept : at_(at) {}
  void put(char c) noexcept { *at_++ = c; }
  void put(std::string_view piece) noexcept {
    std::memcpy(at_, piece.data(), piece.size());
    at_ += piece.size();
  }
  char* at() const noexcept { return at_; }

 private:
  char* at_;
};

void put_escaped(Cursor& out, std::string_view text) noexcept {
  std::size_t run = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (ESCAPED_LEN[c] == 1) continue;
    out.put(text.substr(run, i - run));
    run = i + 1;
    out.put('\\');
    switch (c) {
      case '"': out.put('"'); break;
      case '\\': out.put('\\'); break;
      case '\b': out.put('b'); break;
      case '\t': out.put('t'); break;
      case '\n': out.put('n'); break;
      case '\f': out.put('f'); break;
      case '\r': out.put('r'); break;
      default:
        out.put("u00");
        out.put(HEX_DIGITS[c >> 4]);
        out.put(HEX_DIGITS[c & 0xF]);
    }
  }
  out.put(text.substr(run));
}

// A named colour is written by name, an RGB colour always as lowercase "#rrggbb".
std::size_t color_size(const TextColor& color) noexcept {
  return color.is_named() ? color.named().name().size() : 7;
}

void put_color(Cursor& out, const TextColor& color) noexcept {
  if (color.is_named()) {
    out.put(color.named().name());
    return;
  }
  const Rgb rgb = color.rgb();
  out.put('#');
  for (const std::uint8_t channel : {rgb.r, rgb.g, rgb.b}) {
    out.put(HEX_DIGITS[channel >> 4]);
    out.put(HEX_DIGITS[channel & 0xF]);
  }
}

std::size_t span_size(const Span& span) noexcept {
  std::size_t n = TEXT_OPEN.size() + escaped_size(span.text) + 1;  // closing quote
  if (span.style.color) n += COLOR_OPEN.size() + color_size(*span.style.color) + 1;
  for (const FlagInfo& f : FLAGS) {
    if (span.style.flags.has(f.flag)) n += FLAG_PIECES[static_cast<std::size_t>(f.flag)].size;
  }
  return n + 1;  // closing brace
}

void put_span(Cursor& out, const Span& span) noexcept {
  out.put(TEXT_OPEN);
  put_escaped(out, span.text);
  out.put('"');
  if (span.style.color) {
    out.put(COLOR_OPEN);
    put_color(out, *span.style.color);
    out.put('"');
  }
  for (const FlagInfo& f : FLAGS) {
    if (span.style.flags.has(f.flag)) out.put(FLAG_PIECES[static_cast<std::size_t>(f.flag)].view());
  }
  out.put('}');
}

}  // namespace

void append_json_string(std::string& out, std::string_view text) {
  const std::size_t at = out.size();
  out.resize(at + 2 + escaped_size(text));
  Cursor cursor(out.data() + at);
  cursor.put('"');
  put_escaped(cursor, text);
  cursor.put('"');
  assert(cursor.at() == out.data() + out.size());
}

std::string span_to_json(const Span& span) {
  std::string out(span_size(span), '\0');
  Cursor cursor(out.data());
  put_span(cursor, span);
  assert(cursor.at() == out.data() + out.size());
  return out;
}

std::string to_json(const Lorekin& text) {
  if (text.spans.empty()) return std::string(EMPTY_COMPONENT);
  if (text.spans.size() == 1) return span_to_json(text.spans.front());
  std::size_t size = 2 + EMPTY_COMPONENT.size();  // brackets and the leading empty component
  for (const Span& span : text.spans) size += 1 + span_size(span);
  std::string out(size, '\0');
  Cursor cursor(out.data());
  cursor.put('[');
  cursor.put(EMPTY_COMPONENT);
  for (const Span& span : text.spans) {
    cursor.put(',');
    put_span(cursor, span);
  }
  cursor.put(']');
  assert(cursor.at() == out.data() + out.size());
  return out;
}

}  // namespace lorekin
