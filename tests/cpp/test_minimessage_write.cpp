/*
 * Parses component JSON into a tree, writes that tree with to_minimessage and compares the text,
 * or the refusal, with an exact string. Refusals come back as ordinary strings with a prefix, so
 * both outcomes fit the same kind of comparison. The last test builds its tree directly and checks
 * how many tags stand open at once.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>

#include "component/component.hpp"
#include "minimessage/minimessage.hpp"

namespace lorekin {
namespace {

// A failed parse is recorded and gives an empty component, so value() is not called on an error
// and the test goes on.
Component read(std::string_view json) {
  auto result = component_from_json(json);
  EXPECT_TRUE(result.ok()) << json;
  return result.ok() ? std::move(result).value() : Component{};
}

// The MiniMessage of `json`'s tree, or "refused: <problem>".
std::string mm(std::string_view json, bool strict = false) {
  std::string problem;
  const auto written = to_minimessage(read(json), MiniMessageWriteOptions{strict}, &problem);
  if (!written.ok()) {
    EXPECT_EQ(written.error().code, ErrorCode::NotMiniMessage);
    return "refused: " + problem;
  }
  return written.value();
}

TEST(MiniMessageWrite, OpensAndClosesAsLittleAsTheRunsNeed) {
  // In the first row red stays open beneath blue: closing blue brings red back for "c", and red
  // itself is left open at the end.
  struct Case {
    std::string_view json, expected;
  } cases[] = {
      {R"(["",{"text":"a","color":"red"},{"text":"b","color":"blue"},{"text":"c","color":"red"}])",
       "<red>a<blue>b</blue>c"},
      {R"(["",{"text":"a","color":"red","bold":true},{"text":"b","color":"red"},"c"])",
       "<red><bold>a</bold>b</red>c"},
      {R"(["",{"text":"a","italic":false},{"text":"b","italic":true},"c"])",
       "<!italic>a<italic>b</italic></!italic>c"},
      {R"({"text":"a","color":"red","extra":[{"keybind":"k"},{"text":"b","underlined":true}]})",
       "<red>a<key:k/><underlined>b"},
      {R"(["",{"text":"x\\<<y>","hoverEvent":{"action":"show_text","contents":"'<z>"}}])",
       R"(<hover:show_text:"'\<z>">x\\<\<y>)"},
  };
  for (const Case& c : cases) EXPECT_EQ(mm(c.json), c.expected) << c.json;
  EXPECT_EQ(mm(cases[1].json, true), "<red><bold>a</bold>b</red>c");
  // Strict output closes what is still open at the end; the lenient row above with the same start
  // leaves its tags open.
  EXPECT_EQ(mm(R"({"text":"a","color":"red","extra":[{"keybind":"k"}]})", true),
            "<red>a<key:k/></red>");
}

TEST(MiniMessageWrite, RefusesWhatWouldChangeWhatTheTextDoes) {
  EXPECT_EQ(mm(R"({"text":"x","clickEvent":{"action":"show_dialog","dialog":"a:b"}})"),
            "refused: MiniMessage has no form for a show_dialog or custom click event");
  EXPECT_EQ(mm(R"({"text":"\u00a7lx"})"),
            "refused: a section sign before a code character, which MiniMessage refuses as a "
            "legacy code");
  EXPECT_EQ(mm(R"({"text":"\u00a7"})"), "\xC2\xA7");
  std::string problem;
  // The literal is split because "\xA7a" would read the "a" as a further hex digit.
  EXPECT_FALSE(escape_minimessage(std::string("\xC2\xA7") + "a", &problem).ok());
  EXPECT_FALSE(problem.empty());
}

TEST(MiniMessageWrite, DeepTreesAndLongColourRunsStayShallow) {
  // A chain 500 deep, each level another colour: overriding stops at the bound of open tags.
  auto node = std::make_shared<Component>();
  ComponentPtr chain = node;
  // Each pass wraps the chain so far, so the last node made is the root.
  for (int i = 0; i < 500; ++i) {
    auto parent = std::make_shared<Component>();
    parent->content = TextContent{"x"};
    // The cast wraps, 255 being followed by 0, but neighbouring levels still differ.
    parent->style.color = TextColor(Rgb{static_cast<std::uint8_t>(i), 0, 0});
    parent->children.push_back(chain);
    chain = parent;
  }
  const auto written = to_minimessage(*chain);
  ASSERT_TRUE(written.ok());
  std::size_t open = 0, most = 0;
  // Counting each '<' is enough because the only text is "x". An unmatched closing tag would wrap
  // `open` to a huge value and fail the comparison.
  for (std::size_t i = 0; i < written.value().size(); ++i) {
    if (written.value()[i] != '<') continue;
    open = written.value()[i + 1] == '/' ? open - 1 : open + 1;
    most = std::max(most, open);
  }
  EXPECT_EQ(most, MINIMESSAGE_MAX_OPEN);
}

}  // namespace
}  // namespace lorekin
