#include "format/format.hpp"

#include <array>
#include <charconv>

#include "text/utf8.hpp"

namespace lorekin {
namespace {

void put_hex_color(std::string& out, Rgb rgb) {
  const std::array<char, 6> digits = hex_digits(rgb);
  out += '#';
  out.append(digits.data(), digits.size());
}

// The bits of a Style that are flags of one HTML kind.
constexpr std::uint8_t html_kind_bits(FlagHtml::Kind kind) noexcept {
  Style s;
  for (const FlagInfo& f : FLAGS) s.set(f.flag, f.html.kind == kind);
  return s.bits;
}

// The HTML text of each set flag of one kind, in the order of FLAGS: `open` before the first,
// `between` between two, `close` after the last; nothing when none is set.
template <FlagHtml::Kind KIND>
void put_html_flags(std::string& out, Style flags, std::string_view open, std::string_view between,
                    std::string_view close) {
  constexpr std::uint8_t BITS = html_kind_bits(KIND);
  if ((flags.bits & BITS) == 0) return;  // most spans: no flag of the kind
  bool any = false;
  for (const FlagInfo& f : FLAGS) {
    if (f.html.kind != KIND || !flags.has(f.flag)) continue;
    out += any ? between : open;
    out += f.html.text;
    any = true;
  }
  if (any) out += close;
}

void put_number(std::string& out, unsigned n) {
  char buffer[16];
  const auto end = std::to_chars(buffer, buffer + sizeof buffer, n).ptr;
  out.append(buffer, static_cast<std::size_t>(end - buffer));
}

// The xterm palette's cube level (0..5) nearest a channel: levels 0, 95, 135, 175, 215, 255.
unsigned cube_level(std::uint8_t v) noexcept {
  if (v < 48) return 0;
  if (v < 115) return 1;
  return (static_cast<unsigned>(v) - 35) / 40;
}

unsigned cube_value(unsigned level) noexcept {
  return level == 0 ? 0 : 55 + level * 40;
}

long distance(Rgb a, unsigned r, unsigned g, unsigned b) noexcept {
  const long dr = long{a.r} - long{r}, dg = long{a.g} - long{g}, db = long{a.b} - long{b};
  return dr * dr + dg * dg + db * db;
}

// The nearest of the palette's 6x6x6 cube (16..231) and grey ramp (232..255). The first
// sixteen entries are left out: terminals choose their own values for them.
unsigned palette_256(Rgb rgb) noexcept {
  const unsigned r = cube_level(rgb.r), g = cube_level(rgb.g), b = cube_level(rgb.b);
  const unsigned cube = 16 + 36 * r + 6 * g + b;
  const long cube_distance = distance(rgb, cube_value(r), cube_value(g), cube_value(b));
  const unsigned average = (unsigned{rgb.r} + rgb.g + rgb.b) / 3;
  const unsigned grey_step = average > 238 ? 23 : (average < 8 ? 0 : (average - 8) / 10);
  const unsigned grey = 8 + 10 * grey_step;
  return distance(rgb, grey, grey, grey) < cube_distance ? 232 + grey_step : cube;
}

// The SGR colour of each named colour on a sixteen-colour terminal, by number.
constexpr unsigned BASIC_16[NamedColor::COUNT] = {30, 34, 32, 36, 31, 35, 33, 37,
                                                  90, 94, 92, 96, 91, 95, 93, 97};

void put_ansi_color(std::string& out, const TextColor& color, AnsiColors colors) {
  const Rgb rgb = color.rgb();
  switch (colors) {
    case AnsiColors::TrueColor:
      out += ";38;2;";
      put_number(out, rgb.r);
      out += ';';
      put_number(out, rgb.g);
      out += ';';
      put_number(out, rgb.b);
      break;
    case AnsiColors::Palette256:
      out += ";38;5;";
      put_number(out, palette_256(rgb));
      break;
    case AnsiColors::Basic16: {
      const NamedColor named = color.is_named() ? color.named() : NamedColor::nearest(rgb);
      out += ';';
      put_number(out, BASIC_16[named.number()]);
      break;
    }
  }
}

bool is_terminal_control(char32_t c) noexcept {
  return (c < 0x20 && c != '\t' && c != '\n') || (c >= 0x7F && c <= 0x9F);
}

void put_ansi_text(std::string& out, std::string_view text) {
  std::size_t run = 0;
  for (std::size_t i = 0; i < text.size();) {
    const utf8::Decoded d = utf8::decode(text, i);
    if (is_terminal_control(d.cp)) {
      out.append(text.substr(run, i - run));
      utf8::append(out, utf8::REPLACEMENT);
      run = i + d.len;
    }
    i += d.len;
  }
  out.append(text.substr(run));
}

}  // namespace

void append_html_text(std::string& out, std::string_view text, bool in_attribute) {
  for (const char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      case '\n': out += in_attribute ? "&#10;" : "<br>"; break;
      default: out += c;
    }
  }
}

void append_html_span(std::string& out, const Span& span, std::string_view attributes) {
  using Kind = FlagHtml::Kind;
  if (span.text.empty()) return;
  const RunStyle& s = span.style;
  // The classes, then the style attribute: the colour, the declarations, then one
  // text-decoration with every decoration value.
  out += "<span";
  put_html_flags<Kind::Class>(out, s.flags, " class=\"", " ", "\"");
  // Written in place, without a buffer of its own: the attribute goes when it stays empty.
  const std::size_t style_at = out.size();
  out += " style=\"";
  const std::size_t values_at = out.size();
  if (s.color) {
    out += "color:";
    put_hex_color(out, s.color->rgb());
    out += ';';
  }
  put_html_flags<Kind::Declaration>(out, s.flags, "", ";", ";");
  put_html_flags<Kind::Decoration>(out, s.flags, "text-decoration:", " ", ";");
  if (out.size() == values_at) {
    out.resize(style_at);
  } else {
    out.back() = '"';  // the last ';'
  }
  out += attributes;
  out += '>';
  append_html_text(out, span.text);
  out += "</span>";
}

std::string to_html(const Lorekin& text) {
  std::string out;
  for (const Span& span : text.spans) append_html_span(out, span);
  return out;
}

Result<AnsiColors> ansi_colors_from_name(std::string_view name) noexcept {
  if (name == "truecolor") return AnsiColors::TrueColor;
  if (name == "256") return AnsiColors::Palette256;
  if (name == "16") return AnsiColors::Basic16;
  return ErrorCode::BadAnsiColors;
}

std::string to_ansi(const Lorekin& text, AnsiColors colors) {
  std::string out;
  bool wrote = false;
  const RunStyle* shown = nullptr;
  for (const Span& span : text.spans) {
    if (span.text.empty()) continue;
    const RunStyle& s = span.style;
    const bool plain = !s.color && s.flags == Style{};
    const bool same =
        shown != nullptr ? (shown->color == s.color && shown->flags == s.flags) : plain;
    if (!same) {
      out += "\x1b[0";
      if (s.color) put_ansi_color(out, *s.color, colors);
      for (const FlagInfo& f : FLAGS) {
        if (!s.flags.has(f.flag)) continue;
        out += ';';
        out += f.sgr;
      }
      out += 'm';
      wrote = true;
    }
    shown = &s;
    put_ansi_text(out, span.text);
  }
  if (wrote) out += "\x1b[0m";
  return out;
}

}  // namespace lorekin
