// Writers: rich text of any texts (control characters and invalid UTF-8 included), colours of
// both kinds, flags and the component-only properties.
//  - to_json always writes JSON that parse_json accepts, and reads back as each span read
//    through the legacy-code rule of a component's text;
//  - write_component reads back to the non-empty spans when no text holds a section sign;
//  - write_legacy reads back to the non-empty spans (without their extras) when no text holds
//    the code character;
//  - to_html holds no markup but its own; to_ansi no escape byte but in its own sequences.

#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "format/format.hpp"
#include "component/component.hpp"
#include "json/json.hpp"
#include "text/utf8.hpp"

namespace {

using lorekin::Lorekin;
using lorekin::Span;

void check(bool ok) {
  if (!ok) std::abort();
}

std::optional<lorekin::TextColor> consume_color(FuzzedDataProvider& in) {
  switch (in.ConsumeIntegralInRange(0, 2)) {
    case 0: return std::nullopt;
    case 1:
      return lorekin::TextColor(
          *lorekin::NamedColor::from_number(in.ConsumeIntegralInRange(0, 15)));
    default: {
      const auto r = in.ConsumeIntegral<std::uint8_t>();
      const auto g = in.ConsumeIntegral<std::uint8_t>();
      const auto b = in.ConsumeIntegral<std::uint8_t>();
      return lorekin::TextColor(lorekin::Rgb{r, g, b});
    }
  }
}

lorekin::Style consume_style(FuzzedDataProvider& in) {
  const auto bits = in.ConsumeIntegral<std::uint8_t>();
  lorekin::Style style;
  for (const lorekin::FlagInfo& f : lorekin::FLAGS) {
    style.set(f.flag, ((bits >> static_cast<unsigned>(f.flag)) & 1) != 0);
  }
  return style;
}

std::vector<Span> non_empty(const Lorekin& text, bool keep_extras) {
  std::vector<Span> spans;
  for (const Span& span : text.spans) {
    if (span.text.empty()) continue;
    spans.push_back(span);
    if (!keep_extras) spans.back().style.extras = nullptr;
  }
  return spans;
}

bool holds(const Lorekin& text, std::string_view piece) {
  for (const Span& span : text.spans) {
    if (span.text.find(piece) != std::string::npos) return true;
  }
  return false;
}

// Drops every piece of markup the HTML writer makes; what remains is escaped text.
std::string without_own_markup(std::string html) {
  for (const std::string_view tag : {"<br>", "</span>", "<span>"}) {
    for (std::size_t at = html.find(tag); at != std::string::npos; at = html.find(tag, at)) {
      html.erase(at, tag.size());
    }
  }
  for (std::size_t at = html.find("<span "); at != std::string::npos; at = html.find("<span ")) {
    const std::size_t end = html.find('>', at);
    check(end != std::string::npos);
    const std::string_view attributes(html.data() + at, end - at);
    // class="obfuscated" and a style of our own words, digits and hex colours only
    for (const char c : attributes.substr(6)) {
      check((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '"' || c == '=' || c == ':' ||
            c == ';' || c == '#' || c == '-' || c == ' ');
    }
    html.erase(at, end + 1 - at);
  }
  return html;
}

void check_other_writers(const Lorekin& text) {
  if (!holds(text, lorekin::SECTION_SIGN_UTF8)) {
    const lorekin::ComponentResult back = lorekin::read_component(lorekin::write_component(text));
    check(back.ok() && back.value().spans == non_empty(text, true));
  }
  for (const lorekin::LegacyDialect dialect : {lorekin::LegacyDialect{}, {U'&', true}}) {
    std::string code;
    lorekin::utf8::append(code, dialect.code_char);
    if (holds(text, code)) continue;
    // Invalid bytes of neighbouring texts and codes could join into other code points, so the
    // round trip is checked for well-formed texts only.
    bool valid = true;
    for (const Span& span : text.spans) {
      for (std::size_t i = 0; i < span.text.size();) {
        const lorekin::utf8::Decoded d = lorekin::utf8::decode(span.text, i);
        valid = valid && !(d.cp == lorekin::utf8::REPLACEMENT && d.len == 1);
        i += d.len;
      }
    }
    if (!valid) continue;
    const Lorekin back = lorekin::read_legacy(lorekin::write_legacy(text, dialect), dialect);
    check(back.spans == non_empty(text, false));
  }
  const std::string rest = without_own_markup(lorekin::to_html(text));
  check(rest.find_first_of("<>\"'") == std::string::npos);
  for (const lorekin::AnsiColors colors :
       {lorekin::AnsiColors::TrueColor, lorekin::AnsiColors::Palette256,
        lorekin::AnsiColors::Basic16}) {
    const std::string ansi = lorekin::to_ansi(text, colors);
    for (std::size_t at = ansi.find('\x1b'); at != std::string::npos;
         at = ansi.find('\x1b', at + 1)) {
      // ESC [ digits and semicolons m: one of ours
      std::size_t end = at + 1;
      check(end < ansi.size() && ansi[end] == '[');
      for (++end;
           end < ansi.size() && ((ansi[end] >= '0' && ansi[end] <= '9') || ansi[end] == ';');) {
        ++end;
      }
      check(end < ansi.size() && ansi[end] == 'm');
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  Lorekin text;
  const std::size_t count = in.ConsumeIntegralInRange<std::size_t>(0, 8);
  for (std::size_t i = 0; i < count && in.remaining_bytes() > 0; ++i) {
    const std::optional<lorekin::TextColor> color = consume_color(in);
    const lorekin::Style style = consume_style(in);
    Span span{in.ConsumeRandomLengthString(64), {color, style}};
    if (in.ConsumeBool()) {
      lorekin::RunExtras extras;
      if (in.ConsumeBool()) extras.font = in.ConsumeRandomLengthString(16);
      if (in.ConsumeBool()) {
        extras.shadow_color =
            lorekin::Rgba{in.ConsumeIntegral<std::uint8_t>(), in.ConsumeIntegral<std::uint8_t>(),
                          in.ConsumeIntegral<std::uint8_t>(), in.ConsumeIntegral<std::uint8_t>()};
      }
      if (in.ConsumeBool()) extras.insertion = in.ConsumeRandomLengthString(16);
      // Events are JSON objects, as the reader keeps them.
      if (in.ConsumeBool()) extras.click_event = R"({"action":"open_url","url":"x"})";
      span.style.set_extras(std::move(extras));
    }
    text.spans.push_back(std::move(span));
  }
  check_other_writers(text);

  const std::string json = lorekin::to_json(text);
  const lorekin::ComponentResult read = lorekin::try_parse_json_component(json);
  const auto* back = (read.ok() ? &read.value() : nullptr);
  check(back != nullptr);

  std::vector<Span> expected;
  for (const Span& span : text.spans) {
    // to_json writes colour and flags only.
    lorekin::push_text_with_inheritance(span.text, {span.style.color, span.style.flags}, expected);
  }
  check(back->spans == expected);
  return 0;
}
