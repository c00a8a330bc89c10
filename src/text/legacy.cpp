// Legacy dialects: a chosen code character, the two hex colour forms, and the lossless writer.

#include <array>

#include "text/text.hpp"
#include "text/utf8.hpp"

namespace lorekin {
namespace {

constexpr char HEX_DIGITS[] = "0123456789abcdef";

constexpr char32_t fold(char32_t c) noexcept {
  return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c;
}

std::string encode(char32_t cp) {
  std::string out;
  utf8::append(out, cp);
  return out;
}

// Finds the code character's bytes. UTF-8 is self-synchronising and the decoder steps one byte
// over anything ill-formed, so a byte match is exactly a code point the walk would meet.
std::size_t find_code(std::string_view text, std::string_view code, std::size_t from) noexcept {
  if (code == SECTION_SIGN_UTF8) return find_section_sign(text, from);
  const std::size_t at = text.find(code, from);
  return at == std::string_view::npos ? text.size() : at;
}

// "x" followed by six (code character, hex digit) pairs starting at `at`: the colour and the
// index after the last digit.
std::optional<std::pair<Rgb, std::size_t>> read_x_form(std::string_view text, std::string_view code,
                                                       std::size_t at) noexcept {
  char digits[6];
  for (char& digit : digits) {
    if (text.substr(at, code.size()) != code || at + code.size() >= text.size()) return {};
    digit = text[at + code.size()];
    at += code.size() + 1;
  }
  const auto color = TextColor::from_hex(std::string_view(digits, 6));
  if (!color) return {};
  return std::pair{color->rgb(), at};
}

// The codes of one style, written onto `out`.
struct CodeWriter {
  std::string_view code;
  bool hex;
  std::string& out;

  void put(char c) const {
    out += code;
    out += c;
  }
  void put_color(const TextColor& color) const {
    if (color.is_named()) return put(color.named().code());
    const Rgb rgb = color.rgb();
    put('x');
    for (const std::uint8_t channel : {rgb.r, rgb.g, rgb.b}) {
      put(HEX_DIGITS[channel >> 4]);
      put(HEX_DIGITS[channel & 0xF]);
    }
  }
  void put_flags(Style flags, Style except = {}) const {
    for (const FlagInfo& f : FLAGS) {
      if (flags.has(f.flag) && !except.has(f.flag)) put(f.code);
    }
  }
};

std::size_t flag_count(Style s) noexcept {
  std::size_t n = 0;
  for (const FlagInfo& f : FLAGS) n += s.has(f.flag) ? 1u : 0u;
  return n;
}

// Codes a colour takes, counted as written.
std::size_t color_codes(const TextColor& c) noexcept {
  return c.is_named() ? 1 : 7;
}

}  // namespace

Lorekin read_legacy(std::string_view text, LegacyDialect dialect) {
  const std::string code = encode(dialect.code_char);
  Lorekin out;
  RunStyle style;
  std::size_t start = 0;
  for (;;) {
    const std::size_t sign = find_code(text, code, start);
    const std::size_t code_at = sign + code.size();
    if (sign == text.size() || code_at >= text.size()) {
      if (start < text.size()) out.spans.push_back({std::string(text.substr(start)), style});
      return out;
    }
    if (sign > start) out.spans.push_back({std::string(text.substr(start, sign - start)), style});
    const utf8::Decoded c = utf8::decode(text, code_at);
    std::size_t next = code_at + c.len;
    const char32_t k = fold(c.cp);
    if (dialect.hex && k == 'x') {
      if (const auto form = read_x_form(text, code, next)) {
        style = RunStyle{TextColor(form->first), Style{}, nullptr};
        next = form->second;
      }  // else an unknown code, and the pairs after it are read as codes
    } else if (dialect.hex && k == '#') {
      if (const auto rgb = TextColor::from_hex(text.substr(next, 6)); rgb) {
        style = RunStyle{*rgb, Style{}, nullptr};
        next += 6;
      }
    } else if (k == 'r') {
      style = RunStyle{};
    } else if (const auto named = NamedColor::from_code(k)) {
      style = RunStyle{TextColor(*named), Style{}, nullptr};
    } else if (const auto flag = flag_for_code(k)) {
      style.flags.set(*flag);
    }
    start = next;
  }
}

std::string write_legacy(const Lorekin& text, LegacyDialect dialect) {
  const std::string code = encode(dialect.code_char);
  std::string out;
  const CodeWriter w{code, dialect.hex, out};
  std::optional<TextColor> color;  // what a reader holds at this point of the output
  Style flags;
  bool after_text = false;  // the output ends in span text, which a code must end
  for (const Span& span : text.spans) {
    if (span.text.empty()) continue;
    std::optional<TextColor> want = span.style.color;
    if (want && !want->is_named() && !dialect.hex) want = NamedColor::nearest(want->rgb());
    const Style want_flags = span.style.flags;

    // Three ways to reach the wanted state: add flags (when the colour stays and no flag must
    // go), a colour code and all flags, or a reset and all flags (the only way back to no
    // colour). The cheapest that applies wins.
    const bool keep = color == want && (flags.bits & ~want_flags.bits) == 0;
    const std::size_t all = flag_count(want_flags) + (want ? color_codes(*want) : 1);
    if (keep && flag_count(want_flags) - flag_count(flags) < all) {
      if (want_flags == flags && after_text) {
        // Same style as the span before: one code that changes nothing ends the run.
        if (want_flags.bits != 0) {
          for (const FlagInfo& f : FLAGS) {
            if (want_flags.has(f.flag)) {
              w.put(f.code);
              break;
            }
          }
        } else if (want) {
          w.put_color(*want);
        } else {
          w.put('r');
        }
      }
      w.put_flags(want_flags, flags);
    } else {
      if (want) {
        w.put_color(*want);
      } else {
        w.put('r');
      }
      w.put_flags(want_flags);
    }
    color = want;
    flags = want_flags;
    out += span.text;
    after_text = true;
  }
  return out;
}

}  // namespace lorekin
