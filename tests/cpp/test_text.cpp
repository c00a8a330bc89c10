#include <gtest/gtest.h>

#include "helpers.hpp"
#include "text/text.hpp"
#include "text/utf8.hpp"

namespace lorekin {
namespace {

using test::span;

using N = NamedColor;

Style bold() {
  return Style{Flag::Bold};
}

struct ParseCase {
  std::string_view input;
  std::vector<Span> spans;
};

TEST(Legacy, Parse) {
  const ParseCase cases[] = {
      {"", {}},
      {"Hello", {span("Hello")}},
      {"\u00A7cRed \u00A7lBold", {span("Red ", N::Red), span("Bold", N::Red, bold())}},
      {"\u00A7lBold\u00A7cRed", {span("Bold", std::nullopt, bold()), span("Red", N::Red)}},
      {"\u00A7c\u00A7lX", {span("X", N::Red, bold())}},
      {"\u00A7l\u00A7cX", {span("X", N::Red)}},
      {"\u00A7lX\u00A7rY", {span("X", std::nullopt, bold()), span("Y")}},
      {"\u00A7CX\u00A7LY", {span("X", N::Red), span("Y", N::Red, bold())}},
      {"a\u00A7zb", {span("a"), span("b")}},
      {"a\u00A7", {span("a\u00A7")}},
      {"\u00A7", {span("\u00A7")}},
      {"\u00A7c", {}},
      {"\u00A7c\u00A7l", {}},
      {"\u00A7r", {}},
      {"a\u00A7\u00A7b", {span("a"), span("b")}},
      {"&cRed", {span("&cRed")}},
      {"\u00A7x\u00A7f\u00A7f\u00A70\u00A70\u00A70\u00A70Hi", {span("Hi", N::Black)}},
      {"\u00A7\u00E9x", {span("x")}},  // a non-ASCII code character is consumed whole
      {"\u00A7\U0001F600x\u00A7", {span("x\u00A7")}},  // four-byte code character
      {"\u00A7k\u00A7m\u00A7n\u00A7oZ",
       {span("Z", std::nullopt,
             Style{Flag::Italic, Flag::Underlined, Flag::Strikethrough, Flag::Obfuscated})}},
      {"\u00A7a\u00A7l\u00A7ra", {span("a")}},
  };
  for (const auto& c : cases) EXPECT_EQ(Lorekin::parse(c.input).spans, c.spans) << c.input;
}

TEST(Legacy, ToLegacy) {
  const Style all{Flag::Bold, Flag::Italic, Flag::Underlined, Flag::Strikethrough,
                  Flag::Obfuscated};
  const std::pair<std::vector<Span>, std::string_view> cases[] = {
      {{span("Red ", N::Red), span("Bold", N::Red, bold())}, "\u00A7cRed \u00A7c\u00A7lBold"},
      {{span("X", std::nullopt, bold()), span("Y")}, "\u00A7lXY"},
      {{span("Hi", Rgb{1, 2, 3}, Style{Flag::Italic})}, "\u00A7oHi"},
      {{span("t", N::Red, all)}, "\u00A7c\u00A7l\u00A7o\u00A7n\u00A7m\u00A7kt"},
      {{}, ""},
      {{span("", N::Gold)}, "\u00A76"},
      {{span("a\u00A7b")}, "a\u00A7b"},  // section signs in text are not escaped
  };
  for (const auto& [spans, want] : cases) EXPECT_EQ(Lorekin{spans}.to_legacy(), want);
  // A plain span after a formatted one inherits its formatting when read back.
  EXPECT_EQ(Lorekin::parse("\u00A7lXY").spans,
            (std::vector<Span>{span("XY", std::nullopt, bold())}));
}

TEST(Legacy, PlainTextConcatAndEmptiness) {
  Lorekin a = Lorekin::parse("\u00A7ca\u00A7lb");
  EXPECT_EQ(a.plain_text(), "ab");
  Lorekin joined = std::move(a).concat(Lorekin::parse("c"));
  EXPECT_EQ(joined.spans.size(), 3u);
  EXPECT_EQ(joined.plain_text(), "abc");
  EXPECT_TRUE(Lorekin{}.is_empty());
  EXPECT_TRUE((Lorekin{{span(""), span("", N::Red)}}.is_empty()));
  EXPECT_FALSE((Lorekin{{span(""), span("x")}}.is_empty()));
}

TEST(Builder, FinishesEveryCurrentSpan) {
  SpanBuilder b({}, "A");
  b.flag(Flag::Bold);
  b.color("gold");
  b.color("no colour");  // leaves gold
  const Lorekin built = std::move(b).then("").build();
  EXPECT_EQ(built.spans, (std::vector<Span>{span("A", N::Gold, bold()), span("")}));
  EXPECT_EQ(SpanBuilder({span("x")}, "y").build().spans, (std::vector<Span>{span("x"), span("y")}));
}

TEST(Strip, CodesAndCounts) {
  const std::tuple<std::string_view, std::string_view, std::size_t> cases[] = {
      {"", "", 0},
      {"\u00A7cHello \u00A7lworld", "Hello world", 11},
      {"a\u00A7", "a", 1},
      {"\u00A7a\u00E9", "\u00E9", 1},
      {"a\u00A7\u00A7b", "ab", 2},
      {"\u00A7", "", 0},
      {"\u00A7\u00A7", "", 0},
      {"x\u00A7\U0001F600y\U0001F600", "xy\U0001F600", 3},
      {"\u00C2\u00A7", "\u00C2", 1},  // U+00C2 before a section sign: not a false match
  };
  for (const auto& [in, out, count] : cases) {
    EXPECT_EQ(strip_codes(in), out) << in;
    EXPECT_EQ(count_visible_chars(in), count) << in;
  }
}

TEST(Strip, AgreesWithParseExceptForFinalLoneSign) {
  for (std::string_view s :
       {"\u00A7cA\u00A7zb\u00A7", "x\u00A7\u00A7\u00A7y\u00A7", "\u00A7l\u00A7"}) {
    std::string stripped = strip_codes(s);
    std::string plain = Lorekin::parse(s).plain_text();
    ASSERT_FALSE(plain.empty());
    EXPECT_EQ(plain.substr(plain.size() - 2), "\u00A7");
    EXPECT_EQ(plain.substr(0, plain.size() - 2), stripped);
  }
}

TEST(Strip, UnitTemplatesMatchUtf8Walk) {
  const std::u32string in = U"\u00A7cA\u00A7\u00A7b\u00E9\u00A7";
  std::u32string out(in.size(), U'\0');
  out.resize(strip_codes_units(in.data(), in.size(), out.data()));
  EXPECT_EQ(out, U"Ab\u00E9");
  EXPECT_EQ(count_visible_units(in.data(), in.size()), 3u);
}

// The unit walks count by arithmetic when no two signs stand side by side and walk otherwise;
// both must agree with the UTF-8 walk.
TEST(Strip, UnitCountAgreesWithUtf8Walk) {
  const std::u32string cases[] = {
      U"",
      U"\u00A7",
      U"a\u00A7",
      U"\u00A7ab",
      U"\u00A7a\u00A7b\u00A7",
      U"\u00A7\u00A7",
      U"\u00A7\u00A7\u00A7a",
      U"x\u00A7\u00A7\u00A7",
      U"\u00A7c\u00E9\u00A7\u00A7b\u00A7",
  };
  for (const std::u32string& in : cases) {
    std::string utf8_text;
    for (const char32_t c : in) utf8::append(utf8_text, c);
    EXPECT_EQ(count_visible_units(in.data(), in.size()), count_visible_chars(utf8_text))
        << utf8_text;
  }
}

// The walk every reader takes: runs and the code after each, a final lone sign kept apart, and
// a longer code skipped with resume_at.
TEST(CodeWalk, StepsThroughRunsAndCodes) {
  CodeWalk walk("ab\u00A7Lc\u00A7\u00A7\u00A7");
  CodeWalk::Step step = walk.next();
  EXPECT_EQ(step.run, "ab");
  EXPECT_EQ(step.code, U'L');
  EXPECT_FALSE(step.end);
  EXPECT_EQ(read_code(step.code).kind, LegacyCode::Kind::Flag);
  EXPECT_EQ(read_code(step.code).flag, Flag::Bold);
  step = walk.next();
  EXPECT_EQ(step.run, "c");
  EXPECT_EQ(step.code, SECTION_SIGN);  // a sign after a sign is the code character
  step = walk.next();
  EXPECT_TRUE(step.end);
  EXPECT_EQ(step.run, "");
  EXPECT_EQ(step.with_lone_sign(), "\u00A7");
  EXPECT_TRUE(walk.next().end);

  BasicCodeWalk<CodeCharCodes> dialect("&#123456x&ay", CodeCharCodes{"&"});
  EXPECT_EQ(dialect.next().code, U'#');
  dialect.resume_at(dialect.position() + 6);
  step = dialect.next();
  EXPECT_EQ(step.run, "x");
  EXPECT_EQ(read_code(step.code).kind, LegacyCode::Kind::Color);
  step = dialect.next();
  EXPECT_EQ(step.with_lone_sign(), "y");
  EXPECT_TRUE(step.end);

  // A code character that no code character follows stays inside the run.
  BasicCodeWalk<CodeCharCodes> text_signs("a & b&&#12&&cx&", CodeCharCodes{"&"});
  step = text_signs.next();
  EXPECT_EQ(step.run, "a & b&&#12&");
  EXPECT_EQ(step.code, U'c');
  step = text_signs.next();
  EXPECT_EQ(step.run, "x&");
  EXPECT_EQ(step.lone, 0u);
  EXPECT_TRUE(step.end);
}

TEST(Utf8, InvalidBytesDecodeOneAtATime) {
  const std::pair<std::string_view, std::u32string> cases[] = {
      {"\xC2", U"\uFFFD"},
      {"\xE2\x82", U"\uFFFD\uFFFD"},
      {"\xED\xA0\x80", U"\uFFFD\uFFFD\uFFFD"},  // encoded surrogate
      {"\xC0\xAF", U"\uFFFD\uFFFD"},            // overlong
      {"\xF4\x90\x80\x80", U"\uFFFD\uFFFD\uFFFD\uFFFD"},
      {"a\xE2\x82\xAC", U"a\u20AC"},
  };
  for (const auto& [in, want] : cases) {
    std::u32string got;
    for (char32_t c : utf8::CodePoints(in)) got.push_back(c);
    EXPECT_EQ(got, want);
    EXPECT_EQ(utf8::count(in), want.size());
  }
  std::string back;
  for (char32_t c : {U'a', U'\u00E9', U'\u20AC', U'\U0001F600'}) utf8::append(back, c);
  EXPECT_EQ(back, "a\u00E9\u20AC\U0001F600");
}

TEST(Dialect, ReadsHexFormsAndOtherCodeCharacters) {
  const LegacyDialect amp{U'&', true};
  const ParseCase cases[] = {
      {"&x&F&f&0&0&0&0a&#00FF00b", {span("a", Rgb{255, 0, 0}), span("b", Rgb{0, 255, 0})}},
      {"&l&#123456x", {span("x", Rgb{0x12, 0x34, 0x56})}},  // a colour clears the flags
      {"&x&f&fab", {span("ab", N::White)}},                 // incomplete: the codes it holds
      {"&#12345", {span("&#12345")}},                       // "#" is a code only with six digits
      {"&x&f&f&f&f&f&", {span("&", N::White)}},  // a final lone code character stays text
      {"\u00A7cx&", {span("\u00A7cx&")}},
  };
  for (const ParseCase& c : cases) EXPECT_EQ(read_legacy(c.input, amp).spans, c.spans) << c.input;
  // Without hex the x form is an unknown code and the codes after it.
  EXPECT_EQ(read_legacy("&x&f&f&0&0&0&0a", {U'&', false}).spans, std::vector{span("a", N::Black)});
  EXPECT_EQ(read_legacy("\u00A7x\u00A7f\u00A7f\u00A70\u00A70\u00A70\u00A70a", {SECTION_SIGN, false})
                .spans,
            Lorekin::parse("\u00A7x\u00A7f\u00A7f\u00A70\u00A70\u00A70\u00A70a").spans);
}

// Another code character than the section sign is a code only where a code character follows.
TEST(Dialect, CodeCharacterNotBeforeACodeIsText) {
  struct Case {
    std::string_view input;
    std::vector<Span> spans;
    LegacyDialect dialect = {U'&', true};
  };
  const LegacyDialect no_hex{U'&', false};
  const Case cases[] = {
      {"Tips & Tricks", {span("Tips & Tricks")}},
      {"AT&T", {span("AT&T")}},
      {"Tom && Jerry", {span("Tom && Jerry")}},
      {"&", {span("&")}},
      {"&&&", {span("&&&")}},
      {"&\u00E9&\U0001F600&\n", {span("&\u00E9&\U0001F600&\n")}},
      {"&&cX", {span("&"), span("X", N::Red)}},  // the second "&" starts the code
      {"&cA & B", {span("A & B", N::Red)}},
      {"R&D", {span("R")}},  // d is a colour: the config tools convert it
      {"&Lx&Ry", {span("x", std::nullopt, bold()), span("y")}},
      {"&#12 &#GGGGGG &#", {span("&#12 &#GGGGGG &#")}},
      {"&#1234567", {span("7", Rgb{0x12, 0x34, 0x56})}},
      {"&#123456", {span("&#123456")}, no_hex},
      {"&xyz", {span("yz")}},  // x is always a code, dropped when no full form follows
      {"&xyz", {span("yz")}, no_hex},
      {"\u00A7cX\u00A7", {span("\u00A7cX\u00A7")}},  // section signs are text with "&"
      {"5\u20AC off \u20ACaX\u20AC",
       {span("5\u20AC off "), span("X\u20AC", N::Green)},
       {U'\u20AC'}},
      // The section sign keeps the game's rule: any character after it is a code.
      {"a\u00A7 b\u00A7&c\u00A7", {span("a"), span("b"), span("c\u00A7")}, {SECTION_SIGN}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(read_legacy(c.input, c.dialect).spans, c.spans) << c.input;
  }
}

TEST(Dialect, WritesTheFewestCodesThatReadBack) {
  struct Case {
    std::vector<Span> spans;
    std::string_view written;
  };
  const Case cases[] = {
      {{span("A", N::Red, bold()), span(" "), span("B", N::Aqua, bold()), span(" C")},
       "&c&lA&r &b&lB&r C"},
      {{span("A", N::Green, bold()), span("B", N::Green, Style{Flag::Bold, Flag::Italic})},
       "&a&lA&oB"},
      {{span("A", N::Green), span("B", N::Green)}, "&aA&aB"},
      {{span("A"), span("B")}, "A&rB"},
      {{span("A", std::nullopt, bold()), span(""), span("B", std::nullopt, bold())}, "&lA&lB"},
      {{span("A", Rgb{0x12, 0xAB, 0xCD})}, "&x&1&2&a&b&c&dA"},
  };
  for (const Case& c : cases) {
    const Lorekin text{c.spans};
    const Result<std::string> result = write_legacy(text, {U'&', true});
    ASSERT_TRUE(result.ok()) << c.written;
    const std::string& written = result.value();
    EXPECT_EQ(written, c.written);
    std::vector<Span> expected;
    for (const Span& s : c.spans) {
      if (!s.text.empty()) expected.push_back(s);
    }
    EXPECT_EQ(read_legacy(written, {U'&', true}).spans, expected) << written;
  }
  // Without hex an RGB colour is its nearest named colour.
  EXPECT_EQ(write_legacy(Lorekin{{span("A", Rgb{250, 80, 80})}}, {U'&', false}).value(), "&cA");
}

// A code character in a text is written when it reads back as text, else the span is refused:
// legacy text has no escape.
TEST(Dialect, WritesCodeCharactersThatReadBackAndRefusesTheRest) {
  struct Case {
    std::vector<Span> spans;
    LegacyDialect dialect;
    std::string_view written;  // empty: refused at `span` and `offset`
    std::size_t span = 0;
    std::size_t offset = 0;
  };
  const LegacyDialect amp{U'&', true};
  const LegacyDialect section{SECTION_SIGN, true};
  const Case cases[] = {
      {{span("Tips & Tricks")}, amp, "Tips & Tricks"},
      {{span("AT&T", N::Red)}, amp, "&cAT&T"},
      {{span("A&"), span("B", N::Red)}, amp, "A&&cB"},
      {{span("x&"), span("y")}, amp, "x&&ry"},
      {{span("&#12345"), span("&#123456")}, {U'&', false}, "&#12345&r&#123456"},
      {{span("b\u00A7")}, section, "b\u00A7"},  // a final lone sign reads back
      {{span("ba")}, {U'a', true}, "ba"},
      {{span("x&cy")}, amp, "", 0, 1},
      {{span("&&c")}, amp, "", 0, 1},
      {{span("ok"), span(""), span("A&#123456", N::Red)}, amp, "", 2, 1},
      {{span("&x")}, {U'&', false}, "", 0, 0},
      {{span("a"), span("\u00E9\u00A7cX")}, amp, "", 1, 2},  // the game would apply it
      {{span("a\u00A7")}, amp, "", 0, 1},
      {{span("A"), span("B\u00A7&c")}, amp, "", 1, 1},  // the first of the two is named
      {{span("A&c"), span("\u00A7")}, amp, "", 0, 1},
      {{span("b\u00A7"), span("c", N::Red)}, section, "", 0, 1},
      {{span("\u00A7\u00A7")}, section, "", 0, 0},
      {{span("ba"), span("c", N::Red)}, {U'a', true}, "", 0, 1},  // "a" before the code "ac"
  };
  for (const Case& c : cases) {
    const Lorekin text{c.spans};
    const Result<std::string> result = write_legacy(text, c.dialect);
    if (!c.written.empty()) {
      ASSERT_TRUE(result.ok()) << c.written;
      EXPECT_EQ(result.value(), c.written);
      std::vector<Span> expected;
      for (const Span& s : c.spans) {
        if (!s.text.empty()) expected.push_back(s);
      }
      EXPECT_EQ(read_legacy(result.value(), c.dialect).spans, expected) << c.written;
      continue;
    }
    ASSERT_FALSE(result.ok()) << c.spans[c.span].text;
    EXPECT_EQ(result.error().code, ErrorCode::CodeInLegacyText);
    EXPECT_EQ(result.error().span, c.span) << c.spans[c.span].text;
    EXPECT_EQ(result.error().offset, c.offset) << c.spans[c.span].text;
  }
}

TEST(RunStyle, ExtrasCompareByValueAndStayNullWhenEmpty) {
  RunStyle a, b;
  a.set_extras(RunExtras{});
  EXPECT_EQ(a.extras, nullptr);
  RunExtras x;
  x.font = "minecraft:alt";
  a.set_extras(x);
  b.set_extras(x);
  EXPECT_NE(a.extras, b.extras);
  EXPECT_EQ(a, b);
  EXPECT_NE(a, RunStyle{});
  EXPECT_EQ(RunStyle{}.extra(), RunExtras{});
}

}  // namespace
}  // namespace lorekin
