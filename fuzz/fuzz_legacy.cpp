// Legacy codes: the parser, strip_codes and count_visible_chars against a plain code-point walk
// of the text model, and against each other.
//
// The walk decodes with utf8::decode, as every part does, so invalid bytes are U+FFFD one byte
// at a time; outputs copy each code point's own input bytes. For valid UTF-8 the agreements of
// the model are checked as stated: parse's plain text is strip_codes (unless the text ends in a
// lone section sign), the count is the code points strip_codes keeps, and strip_codes leaves no
// section sign. With invalid input the kept bytes may join into new code points, so those
// re-decoding checks are left to the walk.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "text/text.hpp"
#include "text/utf8.hpp"

namespace {

using lorekin::Flag;
using lorekin::Lorekin;
using lorekin::NamedColor;
using lorekin::Span;
using lorekin::Style;
using lorekin::TextColor;

void check(bool ok) {
  if (!ok) std::abort();
}

struct Model {
  std::vector<Span> spans;  // what parse should give
  std::string stripped;     // what strip_codes should give
  std::size_t visible = 0;  // what count_visible_chars should give
  bool ends_in_lone_sign = false;
};

// One character at a time, straight from the code table.
Model walk(std::string_view s) {
  Model m;
  std::optional<TextColor> color;
  Style style;
  std::string buffer;
  auto flush = [&] {
    if (!buffer.empty()) m.spans.push_back({buffer, {color, style}});
    buffer.clear();
  };
  for (std::size_t i = 0; i < s.size();) {
    const lorekin::utf8::Decoded c = lorekin::utf8::decode(s, i);
    const std::string_view bytes = s.substr(i, c.len);
    i += c.len;
    if (c.cp != lorekin::SECTION_SIGN) {
      buffer += bytes;
      m.stripped += bytes;
      ++m.visible;
      continue;
    }
    if (i == s.size()) {
      buffer += bytes;
      m.ends_in_lone_sign = true;
      break;
    }
    const lorekin::utf8::Decoded k = lorekin::utf8::decode(s, i);
    i += k.len;
    flush();
    char32_t code = k.cp;
    if (code >= 'A' && code <= 'Z') code += 'a' - 'A';
    if (code == 'r') {
      color.reset();
      style = Style{};
    } else if (const auto named = NamedColor::from_code(code)) {
      color = TextColor(*named);
      style = Style{};
    } else if (code == 'k') {
      style.set(Flag::Obfuscated);
    } else if (code == 'l') {
      style.set(Flag::Bold);
    } else if (code == 'm') {
      style.set(Flag::Strikethrough);
    } else if (code == 'n') {
      style.set(Flag::Underlined);
    } else if (code == 'o') {
      style.set(Flag::Italic);
    }
  }
  flush();
  return m;
}

bool is_valid_utf8(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    const lorekin::utf8::Decoded d = lorekin::utf8::decode(s, i);
    // U+FFFD itself is valid when spelled out in its three bytes.
    if (d.cp == lorekin::utf8::REPLACEMENT && d.len == 1) return false;
    i += d.len;
  }
  return true;
}

// The unit walks of the binding's fast path, over the text's code points.
void check_unit_walks(std::string_view s, const std::string& stripped, std::size_t visible) {
  std::vector<char32_t> units;
  for (const char32_t c : lorekin::utf8::CodePoints(s)) units.push_back(c);
  std::vector<char32_t> out(units.size());
  out.resize(lorekin::strip_codes_units(units.data(), units.size(), out.data()));
  std::vector<char32_t> expected;
  for (const char32_t c : lorekin::utf8::CodePoints(stripped)) expected.push_back(c);
  check(out == expected);
  check(lorekin::count_visible_units(units.data(), units.size()) == visible);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view s(reinterpret_cast<const char*>(data), size);
  const Model m = walk(s);

  const Lorekin parsed = Lorekin::parse(s);
  const std::string stripped = lorekin::strip_codes(s);
  const std::size_t visible = lorekin::count_visible_chars(s);
  check(parsed.spans == m.spans);
  check(stripped == m.stripped);
  check(visible == m.visible);
  for (const Span& span : parsed.spans) {
    check(!span.text.empty() && (!span.style.color || span.style.color->is_named()));
  }
  if (!m.ends_in_lone_sign) check(parsed.plain_text() == stripped);

  const std::string legacy = parsed.to_legacy();

  // The dialect reader without hex is parse; with a code character of the input's choosing and
  // hex, what it reads writes back to the same spans when no text holds the code character.
  check(lorekin::read_legacy(s, {lorekin::SECTION_SIGN, false}).spans == parsed.spans);
  if (is_valid_utf8(s)) {
    const char32_t code = s.empty() ? U'&' : lorekin::utf8::decode(s, 0).cp;
    const lorekin::LegacyDialect dialect{code, s.size() % 2 == 0};
    const Lorekin dialect_text = lorekin::read_legacy(s, dialect);
    std::string code_bytes;
    lorekin::utf8::append(code_bytes, code);
    bool clean = true;
    for (const Span& span : dialect_text.spans) {
      clean = clean && span.text.find(code_bytes) == std::string::npos;
    }
    if (clean) {
      const std::string written = lorekin::write_legacy(dialect_text, dialect);
      check(lorekin::read_legacy(written, dialect).spans == dialect_text.spans);
    }
  }

  if (is_valid_utf8(s)) {
    // Written back, the codes go and the texts stay: each span's text holds no section sign
    // but a final lone one, and each written code is a sign and one ASCII letter. (Invalid
    // bytes of neighbouring spans could join into a sign, so only for valid text.)
    check(Lorekin::parse(legacy).plain_text() == parsed.plain_text());
    check(visible == lorekin::utf8::count(stripped));
    check(stripped.find("\xC2\xA7") == std::string::npos);
    check_unit_walks(s, stripped, visible);
  }
  return 0;
}
