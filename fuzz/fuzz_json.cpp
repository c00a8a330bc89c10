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
  if (const auto* error = std::get_if<lorekin::ParseError>(&first)) {
    // "... at line L column C": a line that exists, a column within it.
    unsigned long long line = 0, column = 0;
    const std::size_t at = error->message.rfind(" at line ");
    check(at != std::string::npos && std::sscanf(error->message.c_str() + at,
                                                 " at line %llu column %llu", &line, &column) == 2);
    const std::size_t feeds =
        static_cast<std::size_t>(std::count(input.begin(), input.end(), '\n'));
    check(line >= 1 && line <= feeds + 1 && column <= size);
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
