// MiniMessage: the reader in both modes, strip_minimessage, and the writer's round trip.
//
// Lenient reading fails only as BadMiniMessage with its problem filled (a legacy code, nesting
// too deep), at a position within the input; strict reading, where it succeeds, gives the
// lenient tree, as strict only refuses what lenient passes over. Every tree is bounded (its
// expanded size) and writes JSON. strip_minimessage never makes text longer, since removing
// tags and resolving escapes only drop bytes. The writer either refuses a tree as
// NotMiniMessage or writes what reads back to the same plain text and writes the same string
// again (the writer works over the runs, which the round trip keeps).

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "component/component.hpp"
#include "minimessage/minimessage.hpp"
#include "text/utf8.hpp"

namespace {

using namespace lorekin;

void check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  MiniMessageProblem problem;
  const auto lenient = component_from_minimessage(text, {}, &problem);
  if (!lenient.ok()) {
    check(lenient.error().code == ErrorCode::BadMiniMessage);
    check(!problem.what.empty() && !problem.tag.empty());
    check(problem.position <= utf8::count(text));
  } else {
    check(within_expanded_size(lenient.value(), MAX_EXPANDED_SIZE));
    check(!to_json(lenient.value()).empty());
    // The writer's round trip, lenient (fuzz_minimessage_write holds strict writing).
    const auto written = to_minimessage(lenient.value());
    check(written.ok() || written.error().code == ErrorCode::NotMiniMessage);
    if (written.ok()) {
      const auto back = component_from_minimessage(written.value());
      check(back.ok());
      check(plain_text(back.value()) == plain_text(lenient.value()));
      const auto again = to_minimessage(back.value());
      check(again.ok() && again.value() == written.value());
    }
  }

  MiniMessageProblem strict_problem;
  const auto strict = component_from_minimessage(text, {true}, &strict_problem);
  if (strict.ok()) {
    check(lenient.ok() && strict.value() == lenient.value());
  } else {
    check(!strict_problem.what.empty());
  }

  check(strip_minimessage(text).size() <= text.size());
  return 0;
}
