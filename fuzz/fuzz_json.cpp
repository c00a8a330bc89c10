// JSON component readers: any bytes either read into rich text or give a positioned error; what
// parse_json reads writes out as JSON that reads back, and after one such round trip the text is
// stable. The full reader (with translations that exercise every pattern form) gives the same
// errors, and write_component gives back its spans, or refuses exactly when a text holds a
// section sign.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "component/component.hpp"
#include "json/json.hpp"
#include "text/text.hpp"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

const lorekin::Lorekin* as_text(const lorekin::ComponentResult& result) {
  return (result.ok() ? &result.value() : nullptr);
}

}  // namespace

// Translations for a few keys, with patterns of every kind (fillable or not); other keys are
// unknown.
std::optional<std::string_view> translation(std::string_view key) {
  if (key == "a") return "%s and %s";
  if (key == "b") return "%2$s%1$s%2$s%%";
  if (key == "c") return "§c%s§r%";
  if (key == "d") return "%1$s%1$s%1$s%1$s";
  return std::nullopt;
}

void check_full_reader(std::string_view input, const lorekin::ComponentResult& first) {
  const lorekin::ComponentNames names{
      translation,
      [](std::string_view key) { return key == "key.jump" ? std::optional(key) : std::nullopt; }};
  const lorekin::ComponentResult full = lorekin::read_component(input, names);
  check(full.ok() == first.ok());
  if (!full.ok()) {
    check(full.error() == first.error());
    return;
  }
  const lorekin::Lorekin& text = *as_text(full);
  bool signs = false;
  for (const lorekin::Span& span : text.spans) {
    check(!span.text.empty());
    signs = signs || span.text.find(lorekin::SECTION_SIGN_UTF8) != std::string::npos;
  }
  const lorekin::Result<std::string> written = lorekin::write_component(text);
  check(written.ok() == !signs);
  if (!written.ok()) {
    check(written.error().code == lorekin::ErrorCode::SectionSignInComponent);
    return;
  }
  const lorekin::ComponentResult back = lorekin::read_component(written.value());
  check(as_text(back) != nullptr && *as_text(back) == text);
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const lorekin::ComponentResult first = lorekin::try_parse_json_component(input);
  check_full_reader(input, first);
  if (!first.ok()) {
    const lorekin::Error* error = &first.error();
    // A line that exists, a column within it, both derived from the offset.
    const std::size_t feeds =
        static_cast<std::size_t>(std::count(input.begin(), input.end(), '\n'));
    check(error->line >= 1 && error->line <= feeds + 1 && error->column <= size);
    check(error->offset <= size && error->column <= error->offset);
    const std::string_view before = input.substr(0, error->offset);
    check(static_cast<std::size_t>(std::count(before.begin(), before.end(), '\n')) ==
          error->line - 1);
    return 0;
  }
  // Reading the written form drops empty spans and splits texts whose colour codes take effect
  // (translation keys are read without codes, written as texts). Texts read back hold no such
  // codes any more, so the second round trip changes nothing.
  const lorekin::ComponentResult second =
      lorekin::try_parse_json_component(lorekin::to_json(*as_text(first)));
  check(as_text(second) != nullptr);
  const lorekin::ComponentResult third =
      lorekin::try_parse_json_component(lorekin::to_json(*as_text(second)));
  check(as_text(third) != nullptr && *as_text(third) == *as_text(second));
  return 0;
}
