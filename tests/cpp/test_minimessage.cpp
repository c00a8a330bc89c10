#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "component/component.hpp"
#include "minimessage/minimessage.hpp"

namespace lorekin {
namespace {

Component read(std::string_view text) {
  auto c = component_from_minimessage(text);
  EXPECT_TRUE(c.ok()) << text;
  return c.ok() ? std::move(c).value() : Component{};
}

Component json(std::string_view text) {
  auto c = component_from_json(text);
  EXPECT_TRUE(c.ok()) << text;
  return std::move(c).value();
}

MiniMessageProblem refused(std::string_view text, bool strict) {
  MiniMessageProblem problem;
  const auto c = component_from_minimessage(text, {strict}, &problem);
  EXPECT_FALSE(c.ok()) << text;
  if (!c.ok()) {
    EXPECT_EQ(c.error().code, ErrorCode::BadMiniMessage);
  }
  return problem;
}

TEST(MiniMessage, ProblemsCountCodePointsAndNameTheTag) {
  struct Case {
    std::string_view text;
    bool strict;
    std::size_t position;
    std::string_view tag;
  };
  const Case cases[] = {
      {"\u00e9\u00e9<red>x<reset>", true, 8, "<reset>"},
      {"\u00e9 \u00a7Lx", false, 2, "\u00a7L"},
      // Inside a quoted argument the place is the enclosing tag's.
      {"ab<hover:show_text:'<b>x<reset>'>y</hover>", true, 2, "<reset>"},
      {"<red>a<b>b</red>", true, 6, "<b>"},
      {"<u>unclosed", true, 0, "<u>"},
  };
  for (const Case& c : cases) {
    const MiniMessageProblem p = refused(c.text, c.strict);
    EXPECT_EQ(p.position, c.position) << c.text;
    EXPECT_EQ(p.tag, c.tag) << c.text;
  }
}

TEST(MiniMessage, NestingIsBounded) {
  std::string deep;
  for (std::size_t i = 0; i < MAX_MINIMESSAGE_DEPTH; ++i) deep += "<b:false>";
  EXPECT_TRUE(component_from_minimessage(deep + "x").ok());  // at the bound: read
  EXPECT_EQ(refused("<i>" + deep + "x", false).what, "nested deeper than 400 tags");
  // Self-closing and childless tags open nothing.
  std::string flat;
  for (int i = 0; i < 1000; ++i) flat += "<red/><br>";
  EXPECT_TRUE(component_from_minimessage(flat).ok());
}

TEST(MiniMessage, ComputedColoursEqualToNamedOnesAreNamed) {
  // The gradient's ends are red and blue's own channels: named, as the reference compares.
  EXPECT_EQ(read("<gradient:red:blue>ab"),
            json(R"(["",{"text":"a","color":"red"},{"text":"b","color":"blue"}])"));
  // A colour written as hex stays an RGB colour.
  EXPECT_EQ(read("<#ff5555>a"), json(R"({"text":"a","color":"#ff5555"})"));
}

TEST(MiniMessage, TreesAreCompacted) {
  // One run is the run itself; wrappers without style splice; same-style neighbours join.
  EXPECT_EQ(read("<red>Test"), json(R"({"text":"Test","color":"red"})"));
  EXPECT_EQ(read("a<hover:show_text:''></hover>b<red></red>c"), json(R"("abc")"));
  EXPECT_EQ(read("<bold><red>a</red><red>b</red>"),
            json(R"({"text":"ab","color":"red","bold":true})"));
  EXPECT_EQ(read("<bold>a<red>b"),
            json(R"({"text":"","bold":true,"extra":["a",{"text":"b","color":"red"}]})"));
}

TEST(MiniMessage, StripKeepsWhatIsText) {
  EXPECT_EQ(strip_minimessage("<red>a</red><nope>b\\<c\\\\"), "a<nope>b<c\\");
  EXPECT_EQ(strip_minimessage("<b:'x\\'y'>z"), "z");
  EXPECT_EQ(strip_minimessage("\u00a7cx"), "\u00a7cx");
}

}  // namespace
}  // namespace lorekin
