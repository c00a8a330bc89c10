// The component writer: one flat component per span, from fixed pieces, sized exactly up front.

#include <cassert>

#include "json/component_parts.hpp"
#include "json/json.hpp"

namespace lorekin {
namespace {

constexpr std::string_view EMPTY_COMPONENT = R"({"text":""})";
using json::Cursor;

// Must count exactly the bytes put_span writes: callers size their strings from it and neither
// grow nor trim them afterwards.
std::size_t span_size(const Span& span) noexcept {
  return json::span_head_size(span) + 1;  // closing brace
}

void put_span(Cursor& out, const Span& span) noexcept {
  json::put_span_head(out, span);
  out.put('}');
}

}  // namespace

void append_json_string(std::string& out, std::string_view text) {
  const std::size_t at = out.size();
  // The 2 is for the quotes. Resizing may move the buffer, so text must not view out itself: its
  // bytes are read again below.
  out.resize(at + 2 + json::escaped_size(text));
  Cursor cursor(out.data() + at);
  cursor.put('"');
  json::put_escaped(cursor, text);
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
  // The first element of a component array is the parent whose style the others inherit, so an
  // empty one keeps the first span's style off the rest.
  std::size_t size = 2 + EMPTY_COMPONENT.size();  // brackets and the leading empty component
  // The 1 is the comma before each span: spans of 20 and 30 bytes give 13 + 21 + 31 = 65.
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
