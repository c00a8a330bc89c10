// Legacy codes: the parser, strip_codes and count_visible_chars against a plain code-point walk
// of the text model, and against each other.
//
// The walk decodes with utf8::decode, as every part does, so invalid bytes are U+FFFD one byte
// at a time; outputs copy each code point's own input bytes. For valid UTF-8 the agreements of
// the model are checked as stated: parse's plain text is strip_codes (unless the text ends in a
// lone section sign), the count is the code points strip_codes keeps, and strip_codes leaves no
// section sign. With invalid input the kept bytes may join into new code points, so those
// re-decoding checks are left to the walk.
//
// The dialect reader is checked against a code-point walk of the dialects' rule (with another
// code character than the section sign, a code only where a code character follows), and
// write_legacy on what it read either reads back to the same spans or refuses a span whose text
// holds the code character or a section sign at the place it names.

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

// One code's effect on the colour and flags, as parse applies it; false for an unknown code.
bool apply_code(char32_t code, std::optional<TextColor>& color, Style& style) {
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
  } else {
    return false;
  }
  return true;
}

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
    apply_code(k.cp, color, style);
  }
  flush();
  return m;
}

bool is_hex(char32_t c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// read_legacy for valid UTF-8, one code point at a time.
std::vector<Span> walk_dialect(std::string_view s, lorekin::LegacyDialect dialect) {
  std::vector<char32_t> cps;
  for (const char32_t c : lorekin::utf8::CodePoints(s)) cps.push_back(c);
  const char32_t sign = dialect.code_char;
  const std::size_t n = cps.size();
  auto hex_run = [&](std::size_t from, std::size_t step) {  // six hex digits, `step` apart
    for (std::size_t k = 0; k < 6; ++k) {
      const std::size_t at = from + k * step;
      if (at >= n || !is_hex(cps[at]) || (step == 2 && cps[at - 1] != sign)) return false;
    }
    return true;
  };
  auto rgb_of = [&](std::size_t from, std::size_t step) {
    std::string digits;
    for (std::size_t k = 0; k < 6; ++k) digits += static_cast<char>(cps[from + k * step]);
    return TextColor::from_hex(digits)->rgb();
  };
  std::vector<Span> spans;
  std::optional<TextColor> color;
  Style style;
  std::string buffer;
  for (std::size_t i = 0; i < n; ++i) {
    const char32_t c = cps[i];
    bool code = c == sign && i + 1 < n;
    if (code && sign != lorekin::SECTION_SIGN) {
      char32_t k = cps[i + 1];
      if (k >= 'A' && k <= 'Z') k += 'a' - 'A';
      code = (k >= '0' && k <= '9') || (k >= 'a' && k <= 'f') || (k >= 'k' && k <= 'o') ||
             k == 'r' || k == 'x' || (dialect.hex && k == '#' && hex_run(i + 2, 1));
    }
    if (!code) {
      lorekin::utf8::append(buffer, c);
      continue;
    }
    if (!buffer.empty()) spans.push_back({buffer, {color, style}});
    buffer.clear();
    const char32_t k = cps[++i];
    if (apply_code(k, color, style) || !dialect.hex) continue;
    if ((k == 'x' || k == 'X') && hex_run(i + 2, 2)) {  // code x, then six (code, digit) pairs
      color = TextColor(rgb_of(i + 2, 2));
      style = Style{};
      i += 12;
    } else if (k == '#' && hex_run(i + 1, 1)) {
      color = TextColor(rgb_of(i + 1, 1));
      style = Style{};
      i += 6;
    }
  }
  if (!buffer.empty()) spans.push_back({buffer, {color, style}});
  return spans;
}

// The dialect reader against the walk; what it read written back, or refused where the text
// holds the code character or a section sign.
void check_dialect(std::string_view s, lorekin::LegacyDialect dialect) {
  const Lorekin read = lorekin::read_legacy(s, dialect);
  check(read.spans == walk_dialect(s, dialect));
  const lorekin::Result<std::string> written = lorekin::write_legacy(read, dialect);
  if (written.ok()) {
    check(lorekin::read_legacy(written.value(), dialect).spans == read.spans);
    return;
  }
  const lorekin::Error& e = written.error();
  check(e.code == lorekin::ErrorCode::CodeInLegacyText && e.span < read.spans.size());
  const std::string_view at = std::string_view(read.spans[e.span].text).substr(e.offset);
  std::string code;
  lorekin::utf8::append(code, dialect.code_char);
  check(at.starts_with(code) || at.starts_with(lorekin::SECTION_SIGN_UTF8));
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

  // The dialect reader without hex is parse; with a code character of the input's choosing
  // and with "&", it agrees with the walk and writes back or refuses.
  check(lorekin::read_legacy(s, {lorekin::SECTION_SIGN, false}).spans == parsed.spans);
  if (is_valid_utf8(s)) {
    const char32_t code = s.empty() ? U'&' : lorekin::utf8::decode(s, 0).cp;
    check_dialect(s, {code, s.size() % 2 == 0});
    check_dialect(s, {U'&', s.size() % 2 == 1});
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
