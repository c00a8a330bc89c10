// MiniMessage written and read back: any bytes read leniently as MiniMessage, the tree written,
// read again and written again.
//
// What the writer writes always reads back, in both modes, to a tree that shows the same spans
// (plain_text) and writes the same text again: the writer depends only on the runs, so a second
// round changes nothing. A refusal says what. escape_minimessage of the input reads back as one
// text of exactly the input, unless the input holds a legacy code, which both refuse.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "component/component.hpp"
#include "minimessage/minimessage.hpp"

namespace {

using namespace lorekin;

void check(bool ok) {
  if (!ok) std::abort();
}

Component read(std::string_view text, bool strict) {
  auto tree = component_from_minimessage(text, MiniMessageOptions{strict});
  check(tree.ok());
  return std::move(tree).value();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  std::string problem;
  const auto escaped = escape_minimessage(text, &problem);
  const auto input = component_from_minimessage(text);
  if (escaped.ok()) {
    const Component back = read(escaped.value(), false);
    const auto* content = std::get_if<TextContent>(&back.content);
    check(text.empty() || (content != nullptr && content->text == text && back.children.empty() &&
                           back.style.empty()));
  } else {
    check(!problem.empty() && !input.ok());
  }
  if (!input.ok()) return 0;

  for (const bool strict : {false, true}) {
    problem.clear();
    const auto written = to_minimessage(input.value(), MiniMessageWriteOptions{strict}, &problem);
    if (!written.ok()) {
      check(written.error().code == ErrorCode::NotMiniMessage && !problem.empty());
      continue;
    }
    const Component back = read(written.value(), strict);
    check(plain_text(back) == plain_text(input.value()));
    const auto again = to_minimessage(back, MiniMessageWriteOptions{strict});
    check(again.ok() && again.value() == written.value());
  }
  return 0;
}
