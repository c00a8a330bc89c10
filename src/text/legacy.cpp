// Legacy dialects: a chosen code character, the two hex colour forms, and the lossless writer.

#include <array>
#include <optional>
#include <vector>

#include "text/text.hpp"
#include "text/utf8.hpp"

namespace lorekin {
namespace {

std::string encode(char32_t cp) {
  std::string out;
  utf8::append(out, cp);
  return out;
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
    put('x');
    for (const char digit : hex_digits(color.rgb())) put(digit);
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

Error refusal(std::size_t span, std::size_t offset) noexcept {
  Error e{ErrorCode::CodeInLegacyText};
  e.span = span;
  e.offset = offset;
  return e;
}

}  // namespace

Lorekin read_legacy(std::string_view text, LegacyDialect dialect) {
  const std::string code = encode(dialect.code_char);
  Lorekin out;
  RunStyle style;
  BasicCodeWalk<CodeCharCodes> walk(text, {code, dialect.hex});
  for (;;) {
    const auto step = walk.next();
    if (step.end) {
      const std::string_view rest = step.with_lone_sign();
      if (!rest.empty()) out.spans.push_back({std::string(rest), style});
      return out;
    }
    if (!step.run.empty()) out.spans.push_back({std::string(step.run), style});
    const LegacyCode c = read_code(step.code);
    const std::size_t next = walk.position();
    switch (c.kind) {
      case LegacyCode::Kind::Reset: style = RunStyle{}; break;
      case LegacyCode::Kind::Color: style = RunStyle{TextColor(c.color), Style{}, nullptr}; break;
      case LegacyCode::Kind::Flag: style.flags.set(c.flag); break;
      case LegacyCode::Kind::Other:
        if (dialect.hex && c.folded == 'x') {
          if (const auto form = read_x_form(text, code, next)) {
            style = RunStyle{TextColor(form->first), Style{}, nullptr};
            walk.resume_at(form->second);
          }  // else an unknown code, and the pairs after it are read as codes
        } else if (dialect.hex && c.folded == '#') {
          // Always six digits with another code character, which reads "#" as a code only then.
          if (const auto rgb = TextColor::from_hex(text.substr(next, 6)); rgb) {
            style = RunStyle{*rgb, Style{}, nullptr};
            walk.resume_at(next + 6);
          }
        }
        break;
    }
  }
}

Result<std::string> write_legacy(const Lorekin& text, LegacyDialect dialect) {
  const std::string code = encode(dialect.code_char);
  const bool section_sign = dialect.code_char == SECTION_SIGN;
  std::string out;
  const CodeWriter w{code, dialect.hex, out};
  // The code characters of span texts, checked once the output is whole: whether one reads as
  // a code can depend on what the next span writes after it.
  struct Literal {
    std::size_t at;    // in `out`
    std::size_t span;  // index in text.spans
    std::size_t offset;
  };
  std::vector<Literal> literals;
  std::optional<Literal> sign;  // the first section sign of a text written with another character
  std::optional<TextColor> color;  // what a reader holds at this point of the output
  Style flags;
  bool after_text = false;  // the output ends in span text, which a code must end
  for (std::size_t index = 0; index < text.spans.size(); ++index) {
    const Span& span = text.spans[index];
    if (span.text.empty()) continue;
    if (!section_sign && !sign) {
      // The game applies a section sign once a config's codes are converted, and has no escape.
      if (const std::size_t at = find_section_sign(span.text, 0); at != span.text.size()) {
        sign = Literal{0, index, at};
      }
    }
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
    for (std::size_t at = span.text.find(code); at != std::string::npos;
         at = span.text.find(code, at + code.size())) {
      literals.push_back({out.size() + at, index, at});
    }
    out += span.text;
    after_text = true;
  }
  // With the section sign only a final lone sign reads as text; with another code character,
  // one that no code character follows. The first character refused, in text order, is named.
  const CodeCharCodes codes{code, dialect.hex};
  for (const Literal& l : literals) {
    if (sign && (sign->span < l.span || (sign->span == l.span && sign->offset < l.offset))) break;
    const std::size_t after = l.at + code.size();
    if (section_sign ? after < out.size() : codes.follows_code(out, after)) {
      return refusal(l.span, l.offset);
    }
  }
  if (sign) return refusal(sign->span, sign->offset);
  return out;
}

}  // namespace lorekin
