// Resolving trees (the game's rules of showing a component), the tree of spans and back, and
// legacy text as trees.

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "component/component.hpp"
#include "helpers.hpp"

namespace lorekin {
namespace {

using test::span;

constexpr Style BOLD{Flag::Bold};
constexpr Style ITALIC{Flag::Italic};

ComponentPtr text_node(std::string text, ComponentStyle style = {},
                       std::vector<ComponentPtr> children = {}) {
  auto c = std::make_shared<Component>();
  c->content = TextContent{std::move(text)};
  c->style = std::move(style);
  c->children = std::move(children);
  return c;
}

Component translatable(std::string key, std::vector<Argument> args,
                       std::optional<std::string> fallback = std::nullopt) {
  Component c;
  c.content = TranslatableContent{std::move(key), std::move(args), std::move(fallback), {}};
  return c;
}

ComponentStyle colored(NamedColor color) {
  ComponentStyle s;
  s.color = TextColor(color);
  return s;
}

using Table = std::map<std::string, std::string, std::less<>>;

// Names from fixed tables, as a caller's language file gives them (the lookups own them).
ComponentNames names_of(Table translations, Table keybinds = {}) {
  const auto lookup = [](Table table) {
    return [table = std::move(table)](std::string_view key) -> std::optional<std::string_view> {
      const auto it = table.find(key);
      if (it == table.end()) return std::nullopt;
      return std::string_view(it->second);
    };
  };
  return {lookup(std::move(translations)), lookup(std::move(keybinds))};
}

std::vector<Span> shown(std::string_view json, const ComponentNames& names = {}) {
  const Result<Component> tree = component_from_json(json);
  EXPECT_TRUE(tree.ok()) << json;
  if (!tree.ok()) return {};
  return resolve(tree.value(), names).spans;
}

const Table LANG = {
    {"greet", "Hello %s"},   {"pair", "%2$s then %1$s"}, {"twice", "%1$s%1$s"},
    {"percent", "100%% %s"}, {"bad", "%d %s"},           {"codes", "\u00a7c%s x"},
};

TEST(Resolve, TranslationsFillAsTheGameFills) {
  const ComponentNames names = names_of(LANG, {{"key.jump", "Space"}});
  struct Case {
    std::string_view json;
    std::vector<Span> spans;
  };
  const Case cases[] = {
      // The names, else the fallback, else the key.
      {R"({"translate":"greet","with":["Al"],"fallback":"F %s"})", {span("Hello "), span("Al")}},
      {R"({"translate":"nope","with":["Al"],"fallback":"F %s"})", {span("F "), span("Al")}},
      {R"({"translate":"nope","with":["Al"]})", {span("nope")}},
      // Indexed, repeated and escaped forms; arguments under the component's style.
      {R"({"translate":"pair","with":["a","b"],"color":"red"})",
       {span("b", NamedColor::Red), span(" then ", NamedColor::Red), span("a", NamedColor::Red)}},
      {R"({"translate":"twice","with":[{"text":"x","bold":true}]})",
       {span("x", std::nullopt, BOLD), span("x", std::nullopt, BOLD)}},
      {R"({"translate":"percent","with":["n"]})", {span("100"), span("%"), span(" "), span("n")}},
      // Unfillable patterns show as written: another format, too few arguments, a stray %.
      {R"({"translate":"bad","with":["a"]})", {span("%d %s")}},
      {R"({"translate":"greet"})", {span("Hello %s")}},
      {R"({"translate":"x","fallback":"50%"})", {span("50%")}},
      // Numbers in the digits they were written with, booleans as words.
      {R"({"translate":"pair","with":[2.50,true]})", {span("true"), span(" then "), span("2.50")}},
      // Codes act in each literal piece alone: the red of "§c" ends with its piece.
      {R"({"translate":"codes","with":["a"]})", {span("a"), span(" x")}},
      // Keybinds looked up, else the key; scores' values and selectors' patterns as text; nbt
      // shows nothing.
      {R"({"keybind":"key.jump"})", {span("Space")}},
      {R"({"keybind":"key.use"})", {span("key.use")}},
      {R"({"score":{"name":"@p","objective":"o","value":"12"}})", {span("12")}},
      {R"({"score":{"name":"@p","objective":"o"}})", {}},
      {R"({"selector":"@a"})", {span("@a")}},
      {R"({"nbt":"Items","block":"0 0 0"})", {}},
      {R"({"object":"atlas","sprite":"item/apple","fallback":{"text":"[apple]"},"bold":true})",
       {span("[apple]", std::nullopt, BOLD)}},
  };
  for (const Case& c : cases) EXPECT_EQ(shown(c.json, names), c.spans) << c.json;
}

TEST(Resolve, StyleAndCodesInLiteralText) {
  struct Case {
    std::string_view json;
    std::vector<Span> spans;
  };
  const Case cases[] = {
      // Children inherit; a stated false turns an inherited flag off.
      {R"({"text":"a","bold":true,"extra":["b",{"text":"c","bold":false,"color":"red"}]})",
       {span("a", std::nullopt, BOLD), span("b", std::nullopt, BOLD), span("c", NamedColor::Red)}},
      // An array's first element is the parent of the rest.
      {R"([{"text":"a","italic":true},"b"])",
       {span("a", std::nullopt, ITALIC), span("b", std::nullopt, ITALIC)}},
      // A colour code sets the colour and clears the flags; a reset returns to the component's
      // own style; unknown codes and a final lone sign are dropped.
      {"{\"text\":\"a\u00a7lb\u00a7cc\u00a7rd\u00a7z\u00a7\",\"italic\":true}",
       {span("a", std::nullopt, ITALIC), span("b", std::nullopt, Style{Flag::Italic, Flag::Bold}),
        span("c", NamedColor::Red), span("d", std::nullopt, ITALIC)}},
      // Empty texts give no span.
      {R"(["",{"text":""},"x"])", {span("x")}},
  };
  for (const Case& c : cases) EXPECT_EQ(shown(c.json), c.spans) << c.json;

  // A colour code keeps the rest of the style: font and events stay on the coloured run.
  const std::vector<Span> spans = shown(
      "{\"text\":\"a\u00a7cb\",\"font\":\"f\",\"clickEvent\":{\"action\":\"open_url\","
      "\"value\":\"https://a.b/\"}}");
  ASSERT_EQ(spans.size(), 2u);
  EXPECT_EQ(spans[1].style.color, TextColor(NamedColor::Red));
  EXPECT_EQ(spans[1].style.extra().font, "f");
  EXPECT_EQ(spans[1].style.extra().click_event, R"({"action":"open_url","value":"https://a.b/"})");
}

TEST(Resolve, EventsShowAsReadElseAsWritten) {
  // Read: the member exactly as read, even of an action no tree type holds.
  const std::vector<Span> read =
      shown(R"({"text":"a","hoverEvent":{"action":"show_achievement", "value" : 1.50}})");
  ASSERT_EQ(read.size(), 1u);
  EXPECT_EQ(read[0].style.extra().hover_event, R"({"action":"show_achievement","value":1.50})");

  // Built: as to_json writes the event, for the latest version.
  ComponentStyle style;
  style.click_event = ClickEvent{ClickEvent::Action::RunCommand, "/say hi", std::nullopt};
  style.insertion = "ins";
  const Lorekin built = resolve(*text_node("a", style, {text_node("b")}));
  ASSERT_EQ(built.spans.size(), 2u);
  EXPECT_EQ(built.spans[0].style.extra().click_event, to_json(*style.click_event));
  EXPECT_EQ(built.spans[1].style, built.spans[0].style);  // inherited whole
  EXPECT_EQ(built.spans[1].style.extra().insertion, "ins");
}

TEST(Resolve, ArgumentsOfBuiltTrees) {
  const Component c = translatable(
      "k", {std::int64_t{-7}, 2.0, 1e21, false, std::string("\u00a7cs"), text_node("t")},
      "%s %s %s %s %s %s");
  const std::vector<Span> expected = {span("-7"),    span(" "),     span("2.0"),
                                      span(" "),     span("1e+21"), span(" "),
                                      span("false"), span(" "),     span("s", NamedColor::Red),
                                      span(" "),     span("t")};
  EXPECT_EQ(resolve(c).spans, expected);
  EXPECT_EQ(plain_text(c), "-7 2.0 1e+21 false s t");
  // A translation the names know wins over the fallback.
  EXPECT_EQ(plain_text(c, names_of({{"k", "<%6$s>"}})), "<t>");
}

TEST(Resolve, ArgumentCopiesAreBounded) {
  // Each level shows its argument twice: 2^(levels + 1) copies of the text.
  const auto doubling = [](int levels) {
    Component c = translatable("k", {std::string(1000, 'x')}, "%1$s%1$s");
    for (int i = 0; i < levels; ++i) {
      c = translatable("k", {std::make_shared<const Component>(c)}, "%1$s%1$s");
    }
    return resolve(c);
  };
  EXPECT_EQ(doubling(5).plain_text(), std::string(64'000, 'x'));
  // 2^31 copies, unless bounded: past MAX_ARGUMENT_BYTES the pattern that would go beyond
  // shows as written, and so does every pattern around it.
  EXPECT_EQ(doubling(30).spans, std::vector{span("%1$s%1$s")});
}

// read_component walks the JSON it reads instead of building a tree: every content kind, every
// member of the wrong shape it passes over and every style member shows as the tree does.
TEST(ReadComponent, IsTheTreeResolved) {
  const ComponentNames names = names_of(LANG, {{"key.jump", "Space"}});
  const std::string_view cases[] = {
      R"(["",{"translate":"greet","with":[{"text":"Al","color":"gold"}]},{"keybind":"key.jump"}])",
      // Primitives, arrays (the first element the parent), nested arrays and empty ones.
      R"([["a",{"text":"b","bold":true}],"c",[],null,1.50,true])",
      R"([{"text":"p","color":"red","extra":["q"]},"r",{"text":"s","bold":false}])",
      // The content the first right-shaped member gives; wrong shapes passed over.
      R"({"text":{"x":1},"":"empty key","translate":"greet"})",
      R"({"text":[],"translate":5,"score":{"name":"n","objective":"o","value":7},"keybind":"k"})",
      R"({"score":"no","selector":"@p","separator":", "})",
      R"([{"keybind":"key.jump","bold":true},{"keybind":"key.unknown"}])",
      R"([{"nbt":"Items","entity":"@s","extra":["after nbt"]},{"type":5,"text":"t"}])",
      R"([{"object":"atlas","sprite":"s","fallback":{"text":"f","italic":true}},)"
      R"({"player":{"name":"N"},"fallback":"pf"},{"object":"cube","fallback":"never"},)"
      R"({"type":"object","fallback":["x","y"]}])",
      // Arguments: primitives (numbers in their digits), null, components, missing, repeated.
      R"({"translate":"pair","with":[1.50,{"text":"B","color":"#00ff00"}]})",
      R"({"translate":"twice","with":[["",{"text":"t","bold":true}]],"color":"red"})",
      R"([{"translate":"greet","with":[null]},{"translate":"greet","with":"no list"}])",
      R"({"translate":"nope","fallback":"%s|%s","with":[true,-0e1]})",
      R"([{"translate":"bad","with":["x"]},{"translate":"codes","with":["y"],"extra":"no"}])",
      // Style members of every shape, inherited, and events as read.
      R"({"text":"a","font":"alt","insertion":"ins","shadow_color":-1,)"
      R"("clickEvent":{"action":"open_url","value":"https://x"},"extra":[{"text":"b",)"
      R"("hover_event":{ "action" : "show_text", "value":"\u0041" },"shadow_color":[1,0,0.5,1]}]})",
      R"({"text":"a","font":7,"insertion":[],"shadow_color":"x","click_event":"no",)"
      R"("hoverEvent":[],"color":"blurple","italic":"yes"})",
      R"({"text":"\u00a7cred \u00a7lbold\u00a7r plain","color":"blue","bold":true})",
  };
  for (const std::string_view json : cases) {
    const ComponentResult read = read_component(json, names);
    const ComponentResult bare = read_component(json);
    ASSERT_TRUE(read.ok() && bare.ok()) << json;
    EXPECT_EQ(read.value().spans, shown(json, names)) << json;
    EXPECT_EQ(bare.value().spans, shown(json)) << json;
  }
  EXPECT_EQ(read_component("[1,").error().code, ErrorCode::EofWhileParsingValue);
}

TEST(ToComponent, ResolvesToTheSameSpans) {
  SpanBuilder b({}, "plain");
  b = std::move(b).then("red");
  b.color("red");
  b.flag(Flag::Bold);
  b = std::move(b).then("");  // empty: left out
  b = std::move(b).then("styled");
  b.color("#12ab34");
  b.font("minecraft:alt");
  b.shadow_color(Rgba{1, 2, 3, 4});
  b.insertion("ins");
  const Lorekin text = std::move(b).build();
  const Result<Component> tree = to_component(text);
  ASSERT_TRUE(tree.ok());
  EXPECT_EQ(tree.value().children.size(), 3u);
  const std::vector<Span> expected = {text.spans[0], text.spans[1], text.spans[3]};
  EXPECT_EQ(resolve(tree.value()).spans, expected);

  // Events survive, typed and as read, and a tree of one span is that span.
  const Lorekin with_events =
      read_component(R"({"text":"e","clickEvent":{"action":"run_command","value":"/a"},)"
                     R"("hoverEvent":{"action":"show_text","contents":"tip"}})")
          .value();
  const Result<Component> one = to_component(with_events);
  ASSERT_TRUE(one.ok());
  EXPECT_TRUE(one.value().children.empty());
  ASSERT_TRUE(one.value().style.click_event);
  EXPECT_EQ(one.value().style.click_event->value, "/a");
  EXPECT_EQ(resolve(one.value()), with_events);

  EXPECT_EQ(resolve(to_component(Lorekin{}).value()), Lorekin{});
}

TEST(ToComponent, RefusesASectionSign) {
  // JSON has no escape for the sign and the game applies it: "§cX" would come back red.
  const Lorekin text{{span("ok"), span("a\u00a7cX")}};
  const Result<Component> tree = to_component(text);
  ASSERT_FALSE(tree.ok());
  EXPECT_EQ(tree.error().code, ErrorCode::SectionSignInComponent);
  EXPECT_EQ(tree.error().span, 1u);
  EXPECT_EQ(tree.error().offset, 1u);
}

TEST(Legacy, RunsAreTextChildren) {
  const Component tree = component_from_legacy("a\u00a7c\u00a7lb", {});
  EXPECT_EQ(std::get<TextContent>(tree.content).text, "");
  ASSERT_EQ(tree.children.size(), 2u);
  EXPECT_EQ(tree.children[1]->style.color, TextColor(NamedColor::Red));
  EXPECT_EQ(tree.children[1]->style.flag(Flag::Bold), true);
  EXPECT_EQ(tree.children[1]->style.flag(Flag::Italic), std::nullopt);

  // What the tree shows is what read_legacy reads, in every dialect.
  const struct {
    std::string_view text;
    LegacyDialect dialect;
  } cases[] = {
      {"\u00a7x\u00a7f\u00a7f\u00a70\u00a70\u00a70\u00a70rgb\u00a7otail", {}},
      {"Tips & Tricks &cred &lbold", {U'&', true}},
      {"AT&T &#12ab34hex", {U'&', true}},
      {"&#12ab34no hex", {U'&', false}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(resolve(component_from_legacy(c.text, c.dialect)), read_legacy(c.text, c.dialect))
        << c.text;
  }
  // A final lone sign read_legacy keeps is dropped when shown, as the game drops it.
  EXPECT_EQ(plain_text(component_from_legacy("a\u00a7", {})), "a");
}

TEST(Legacy, ToLegacyWritesWhatTheTreeShows) {
  const Result<Component> tree = component_from_json(
      R"({"translate":"x","fallback":"%s!","with":[{"text":"hi","color":"red"}],"bold":true})");
  ASSERT_TRUE(tree.ok());
  const Result<std::string> section = to_legacy(tree.value(), {});
  ASSERT_TRUE(section.ok());
  EXPECT_EQ(read_legacy(section.value(), {}), resolve(tree.value()));
  const LegacyDialect amp{U'&', true};
  EXPECT_EQ(to_legacy(component_from_legacy("&aTips & Tricks", amp), amp).value(),
            "&aTips & Tricks");
  // What would read back as a code is refused, as write_legacy refuses it.
  const Result<std::string> refused =
      to_legacy(*text_node("", {}, {text_node("a&cb", colored(NamedColor::Red))}), amp);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().code, ErrorCode::CodeInLegacyText);
}

}  // namespace
}  // namespace lorekin
