// Writers: rich text of any texts (control characters and invalid UTF-8 included), colours of
// both kinds, flags and the component-only properties.
//  - to_json always writes JSON that parse_json accepts, and reads back as each span read
//    through the legacy-code rule of a component's text;
//  - write_component reads back to the non-empty spans, or, exactly when a text holds a section
//    sign, refuses the first such span;
//  - write_legacy reads back to the non-empty spans (without their extras), or refuses a span
//    whose text holds the code character or a section sign at the place it names; a refusal
//    needs one of them;
//  - to_html holds no markup but its own; to_ansi no escape byte but in its own sequences.

#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <initializer_list>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "component/component.hpp"
#include "format/format.hpp"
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

// Where a writer refused: a span whose text holds one of `pieces` at the offset named.
void check_refusal(const Lorekin& text, const lorekin::Error& e,
                   std::initializer_list<std::string_view> pieces) {
  check(e.span < text.spans.size() && e.offset < text.spans[e.span].text.size());
  const std::string_view at = std::string_view(text.spans[e.span].text).substr(e.offset);
  bool found = false;
  for (const std::string_view piece : pieces) found = found || at.starts_with(piece);
  check(found);
}

void check_other_writers(const Lorekin& text) {
  const lorekin::Result<std::string> component = lorekin::write_component(text);
  check(component.ok() == !holds(text, lorekin::SECTION_SIGN_UTF8));
  if (component.ok()) {
    const lorekin::ComponentResult back = lorekin::read_component(component.value());
    check(back.ok() && back.value().spans == non_empty(text, true));
  } else {
    check(component.error().code == lorekin::ErrorCode::SectionSignInComponent);
    check_refusal(text, component.error(), {lorekin::SECTION_SIGN_UTF8});
    for (std::size_t i = 0; i < component.error().span; ++i) {
      check(text.spans[i].text.find(lorekin::SECTION_SIGN_UTF8) == std::string::npos);
    }
  }
  for (const lorekin::LegacyDialect dialect : {lorekin::LegacyDialect{}, {U'&', true}}) {
    std::string code;
    lorekin::utf8::append(code, dialect.code_char);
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
    const lorekin::Result<std::string> written = lorekin::write_legacy(text, dialect);
    if (!written.ok()) {
      check(written.error().code == lorekin::ErrorCode::CodeInLegacyText);
      check_refusal(text, written.error(), {code, lorekin::SECTION_SIGN_UTF8});
      continue;
    }
    check(lorekin::read_legacy(written.value(), dialect).spans == non_empty(text, false));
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
