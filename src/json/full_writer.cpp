// The full component writer, and compact JSON text of a value (the events the reader keeps).

#include <cassert>
#include <cstdio>

#include "json/component_parts.hpp"
#include "json/json.hpp"
#include "json/reader.hpp"

namespace lorekin {
namespace {

void put_member(std::string& out, std::string_view key) {
  out += ',';
  append_json_string(out, key);
  out += ':';
}

// As the game writes it: the ARGB value as a signed 32-bit integer.
void put_shadow(std::string& out, Rgba c) {
  const std::uint32_t argb = std::uint32_t{c.a} << 24 | std::uint32_t{c.r} << 16 |
                             std::uint32_t{c.g} << 8 | std::uint32_t{c.b};
  const auto value = static_cast<std::int32_t>(argb);
  char buffer[16];
  const int n = std::snprintf(buffer, sizeof buffer, "%d", static_cast<int>(value));
  out.append(buffer, static_cast<std::size_t>(n));
}

// The text, colour and flags as to_json writes them, then the extras.
void put_span(std::string& out, const Span& span) {
  json::Appender appender{out};
  json::put_span_head(appender, span);
  const RunExtras& x = span.style.extra();
  if (x.font) {
    put_member(out, "font");
    append_json_string(out, *x.font);
  }
  if (x.shadow_color) {
    put_member(out, "shadow_color");
    put_shadow(out, *x.shadow_color);
  }
  if (x.insertion) {
    put_member(out, "insertion");
    append_json_string(out, *x.insertion);
  }
  // The events are JSON objects as the reader kept them, written back as they are.
  if (x.click_event) {
    put_member(out, "clickEvent");
    out += *x.click_event;
  }
  if (x.hover_event) {
    put_member(out, "hoverEvent");
    out += *x.hover_event;
  }
  out += '}';
}

// An object's member key: the node before its value's.
json::Value key_of(const json::Value& member) noexcept {
  return json::Value(&member.document(), member.index() - 1);
}

// Most strings of an input are its own bytes and need no escape (is_verbatim_string): those
// are copied whole, with no look at each byte.
std::size_t string_size(const json::Value& s) noexcept {
  return s.is_verbatim_string() ? s.string().size() : json::escaped_size(s.string());
}

// Compact JSON is measured first, then written into a buffer of exactly that size: events are
// kept this way for every span that has one, so no append may re-check capacity.
std::size_t compact_size(const json::Value& v) noexcept {
  switch (v.kind()) {
    case json::Kind::Null: return 4;
    case json::Kind::Bool: return v.boolean() ? 4 : 5;
    case json::Kind::Number: return v.number_text().size();
    case json::Kind::String: return 2 + string_size(v);
    case json::Kind::Array: {
      std::size_t n = 2 + (v.size() > 0 ? v.size() - 1 : 0);  // brackets and commas
      for (const json::Value e : v.elements()) n += compact_size(e);
      return n;
    }
    case json::Kind::Object: {
      std::size_t n = 2 + (v.size() > 0 ? v.size() - 1 : 0);  // braces and commas
      for (const auto& [key, value] : v.members()) {
        n += 3 + string_size(key_of(value)) + compact_size(value);  // quotes and colon
      }
      return n;
    }
  }
  return 0;
}

void put_string(json::Cursor& out, const json::Value& s) noexcept {
  out.put('"');
  if (s.is_verbatim_string()) {
    out.put(s.string());
  } else {
    json::put_escaped(out, s.string());
  }
  out.put('"');
}

void put_compact(json::Cursor& out, const json::Value& v) noexcept {
  switch (v.kind()) {
    case json::Kind::Null: out.put("null"); break;
    case json::Kind::Bool: out.put(v.boolean() ? "true" : "false"); break;
    case json::Kind::Number: out.put(v.number_text()); break;
    case json::Kind::String: put_string(out, v); break;
    case json::Kind::Array: {
      out.put('[');
      bool first = true;
      for (const json::Value e : v.elements()) {
        if (!first) out.put(',');
        first = false;
        put_compact(out, e);
      }
      out.put(']');
      break;
    }
    case json::Kind::Object: {
      out.put('{');
      bool first = true;
      for (const auto& [key, value] : v.members()) {
        if (!first) out.put(',');
        first = false;
        put_string(out, key_of(value));
        out.put(':');
        put_compact(out, value);
      }
      out.put('}');
      break;
    }
  }
}

}  // namespace

std::string json::compact(const json::Value& value) {
  if (const auto source = value.compact_source()) return std::string(*source);
  std::string out(compact_size(value), '\0');
  json::Cursor cursor(out.data());
  put_compact(cursor, value);
  assert(cursor.at() == out.data() + out.size());
  return out;
}

Result<std::string> write_component(const Lorekin& text) {
  std::size_t count = 0;
  const Span* only = nullptr;
  for (std::size_t index = 0; index < text.spans.size(); ++index) {
    const Span& span = text.spans[index];
    if (span.text.empty()) continue;
    // The game applies section-sign codes in literal text, and "\u00a7" is the same sign.
    if (const std::size_t at = find_section_sign(span.text, 0); at != span.text.size()) {
      Error e{ErrorCode::SectionSignInComponent};
      e.span = index;
      e.offset = at;
      return e;
    }
    ++count;
    only = &span;
  }
  std::string out;
  if (count == 0) return std::string(R"({"text":""})");
  if (count == 1) {
    put_span(out, *only);
    return out;
  }
  // Children of an empty text with no style: each element's style is its own.
  out += "[\"\"";
  for (const Span& span : text.spans) {
    if (span.text.empty()) continue;
    out += ',';
    put_span(out, span);
  }
  out += ']';
  return out;
}

}  // namespace lorekin
