// Resource-pack font definitions: bytes as one assets/<ns>/font/<name>.json file.
//  - the definition reader never crashes and never throws but its own refusals;
//  - a refusal names the file first, and a syntax error the JSON reader's line and column,
//    exactly when the JSON reader refuses the bytes.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "json/reader.hpp"
#include "pack/pack.hpp"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

constexpr std::string_view NAME = "pack: assets/ns/font/f.json";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::string problem = lorekin::check_font_definition(NAME, text);
  const bool json_ok = lorekin::json::read(text).ok();
  if (!json_ok) {
    check(problem.rfind(std::string(NAME) + ": line ", 0) == 0);
  } else if (!problem.empty()) {
    check(problem.rfind(std::string(NAME) + ": ", 0) == 0);
    check(problem.rfind(std::string(NAME) + ": line ", 0) != 0);
  }
  return 0;
}
