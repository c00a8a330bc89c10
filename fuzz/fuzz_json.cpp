// JSON component reader: any bytes either read into rich text or give a positioned error; what
// it reads writes out as JSON that reads back, and after one such round trip the text is stable.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <variant>

#include "json/json.hpp"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

const lorekin::Lorekin* as_text(const lorekin::ComponentResult& result) {
  return std::get_if<lorekin::Lorekin>(&result);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const lorekin::ComponentResult first = lorekin::try_parse_json_component(input);
  if (const auto* error = std::get_if<lorekin::json::Error>(&first)) {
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
