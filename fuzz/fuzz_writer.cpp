// JSON component writer: rich text of any texts (control characters and invalid UTF-8
// included), colours of both kinds and flags always writes JSON that the reader accepts, and
// reads back as each span read through the legacy-code rule of a component's text.

#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "json/json.hpp"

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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  Lorekin text;
  const std::size_t count = in.ConsumeIntegralInRange<std::size_t>(0, 8);
  for (std::size_t i = 0; i < count && in.remaining_bytes() > 0; ++i) {
    const std::optional<lorekin::TextColor> color = consume_color(in);
    const lorekin::Style style = consume_style(in);
    text.spans.push_back(Span{in.ConsumeRandomLengthString(64), {color, style}});
  }

  const std::string json = lorekin::to_json(text);
  const lorekin::ComponentResult read = lorekin::try_parse_json_component(json);
  const auto* back = std::get_if<Lorekin>(&read);
  check(back != nullptr);

  std::vector<Span> expected;
  for (const Span& span : text.spans) {
    lorekin::push_text_with_inheritance(span.text, span.style, expected);
  }
  check(back->spans == expected);
  return 0;
}
