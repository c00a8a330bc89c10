#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "component/component.hpp"
#include "json/json.hpp"
#include "json/reader.hpp"

namespace lorekin {

// Failures show trees as their JSON.
void PrintTo(const Component& c, std::ostream* os) {
  *os << to_json(c);
}

namespace {

using namespace std::string_view_literals;

Component read(std::string_view json, bool strict = false) {
  ReadProblem problem;
  auto result = component_from_json(json, ReadOptions{strict}, &problem);
  EXPECT_TRUE(result.ok()) << json << ": " << problem.to_string();
  return result.ok() ? std::move(result).value() : Component{};
}

// What a strict reading says of `json`, or "OK".
std::string problem_of(std::string_view json) {
  ReadProblem problem;
  const auto result = component_from_json(json, ReadOptions{true}, &problem);
  if (result.ok()) return "OK";
  EXPECT_EQ(result.error().code, ErrorCode::BadComponent);
  return problem.to_string();
}

GameVersion v(std::string_view text) {
  return GameVersion::parse(text).value();
}

TEST(GameVersion, ParsesAndComparesNumerically) {
  EXPECT_LT(v("1.8"), v("1.16.5"));
  EXPECT_LT(v("1.16.5"), v("1.21.4"));
  EXPECT_LT(v("1.21.4"), v("1.21.10"));
  EXPECT_LT(v("1.21.10"), v("26.1"));
  EXPECT_EQ(v("1.16"), (GameVersion{1, 16, 0}));
  EXPECT_EQ(v("26.1").to_string(), "26.1");
  EXPECT_EQ(v("1.21.4").to_string(), "1.21.4");
  for (const std::string_view bad : {"", "1", "1.", ".1", "1..2", "1.2.3.4", "1.a", "a.1", "-1.2",
                                     "+1.2", "1.2 ", "1.99999999999"}) {
    EXPECT_FALSE(GameVersion::parse(bad)) << bad;
  }
}

TEST(Actions, NamesBothWays) {
  for (int i = 0; i <= static_cast<int>(ClickEvent::Action::Custom); ++i) {
    const auto a = static_cast<ClickEvent::Action>(i);
    EXPECT_EQ(click_action(action_name(a)), a);
  }
  for (int i = 0; i <= static_cast<int>(HoverEvent::Action::ShowEntity); ++i) {
    const auto a = static_cast<HoverEvent::Action>(i);
    EXPECT_EQ(hover_action(action_name(a)), a);
  }
  EXPECT_EQ(click_action("open_URL"), std::nullopt);
  EXPECT_EQ(hover_action("show_achievement"), std::nullopt);
  EXPECT_EQ(kind_name(Component::Kind::Translatable), "translatable");
}

// Reading then writing for the latest version: each input of every era gives the one form.
struct Canonical {
  std::string_view input;
  std::string_view latest;
};

TEST(ComponentJson, ReadsEveryEraIntoOneForm) {
  const Canonical cases[] = {
      {R"("hi")", R"("hi")"},
      {R"(12.50)", R"("12.50")"},
      {R"(true)", R"("true")"},
      {R"({"text":"hi"})", R"("hi")"},
      {R"({"":"hi"})", R"("hi")"},
      {R"({"type":"text","text":"hi"})", R"("hi")"},
      {R"(["a","b",{"text":"c","bold":true}])", R"(["a","b",{"text":"c","bold":true}])"},
      {R"({"text":"a","extra":["b"]})", R"(["a","b"])"},
      {R"({"text":"a","extra":[]})", R"("a")"},
      {R"([{"text":"a","extra":["b"]},"c"])", R"(["a","b","c"])"},
      {R"({"text":"a","bold":false,"italic":true,"color":"RED"})",
       R"({"text":"a","color":"red","bold":false,"italic":true})"},
      {R"({"text":"a","color":"#FFaa00"})", R"({"text":"a","color":"#ffaa00"})"},
      // Precedence: text, then translate, score, selector, keybind, nbt.
      {R"({"translate":"k","text":"t"})", R"("t")"},
      {R"({"translate":"k","fallback":"f","with":["s",1,2.50,true,{"text":"c"},["x","y"]]})",
       R"({"translate":"k","fallback":"f","with":["s",1,2.5,true,{"text":"c"},["x","y"]]})"},
      {R"({"keybind":"key.jump"})", R"({"keybind":"key.jump"})"},
      {R"({"score":{"name":"@p","objective":"o","value":7}})",
       R"({"score":{"name":"@p","objective":"o","value":"7"}})"},
      {R"({"selector":"@a","separator":{"text":"|","color":"gray"}})",
       R"({"selector":"@a","separator":{"text":"|","color":"gray"}})"},
      {R"({"nbt":"Items","source":"storage","storage":"x:y","interpret":true,"block":"1 2 3"})",
       R"({"nbt":"Items","storage":"x:y","interpret":true})"},
      {R"({"nbt":"a","entity":"@s","plain":false,"separator":", "})",
       R"({"nbt":"a","entity":"@s","plain":false,"separator":", "})"},
      {R"({"type":"object","sprite":"item/apple"})", R"({"object":"atlas","sprite":"item/apple"})"},
      {R"({"object":"atlas","atlas":"minecraft:items","sprite":"s","fallback":"[s]"})",
       R"({"object":"atlas","atlas":"minecraft:items","sprite":"s","fallback":"[s]"})"},
      {R"({"object":"player","player":{"name":"Steve","id":[0,0,0,1]},"hat":false})",
       R"({"object":"player","player":{"name":"Steve","id":[0,0,0,1]},"hat":false})"},
      {R"({"player":{"id":"00000000-0000-0000-0000-00000000000A"}})",
       R"({"object":"player","player":{"id":[0,0,0,10]}})"},
      // Style members.
      {R"({"text":"a","font":"minecraft:alt","insertion":"i","shadow_color":-16777216})",
       R"({"text":"a","font":"minecraft:alt","shadow_color":-16777216,"insertion":"i"})"},
      {R"({"text":"a","shadow_color":[1.0,0.5,0,1]})", R"({"text":"a","shadow_color":-33024})"},
      {R"({"text":"a","shadow_color":4294901760})", R"({"text":"a","shadow_color":-65536})"},
      // Events of every era.
      {R"({"text":"a","clickEvent":{"action":"open_url","value":"https://x"}})",
       R"({"text":"a","click_event":{"action":"open_url","url":"https://x"}})"},
      {R"({"text":"a","click_event":{"action":"run_command","command":"/x"}})",
       R"({"text":"a","click_event":{"action":"run_command","command":"/x"}})"},
      {R"({"text":"a","clickEvent":{"action":"change_page","value":"3"}})",
       R"({"text":"a","click_event":{"action":"change_page","page":3}})"},
      {R"({"text":"a","click_event":{"action":"open_file","path":"f.txt"}})",
       R"({"text":"a","click_event":{"action":"open_file","path":"f.txt"}})"},
      {R"({"text":"a","click_event":{"action":"copy_to_clipboard","value":"c"}})",
       R"({"text":"a","click_event":{"action":"copy_to_clipboard","value":"c"}})"},
      {R"({"text":"a","click_event":{"action":"show_dialog","dialog":{"type":"notice"}}})",
       R"({"text":"a","click_event":{"action":"show_dialog","dialog":{"type":"notice"}}})"},
      {R"({"text":"a","click_event":{"action":"custom","id":"x:y","payload":{"n":1}}})",
       R"({"text":"a","click_event":{"action":"custom","id":"x:y","payload":{"n":1}}})"},
      {R"({"text":"a","hoverEvent":{"action":"show_text","contents":"h"}})",
       R"({"text":"a","hover_event":{"action":"show_text","value":"h"}})"},
      {R"({"text":"a","hoverEvent":{"action":"show_text","value":{"text":"h"}}})",
       R"({"text":"a","hover_event":{"action":"show_text","value":"h"}})"},
      {R"({"text":"a","hoverEvent":{"action":"show_item","contents":{"id":"minecraft:stone","count":2,"components":{"x":1}}}})",
       R"({"text":"a","hover_event":{"action":"show_item","id":"minecraft:stone","count":2,"components":{"x":1}}})"},
      {R"({"text":"a","hover_event":{"action":"show_item","id":"minecraft:stone"}})",
       R"({"text":"a","hover_event":{"action":"show_item","id":"minecraft:stone"}})"},
      {R"({"text":"a","hoverEvent":{"action":"show_item","contents":"minecraft:stone"}})",
       R"({"text":"a","hover_event":{"action":"show_item","id":"minecraft:stone"}})"},
      {R"({"text":"a","hoverEvent":{"action":"show_entity","contents":{"type":"minecraft:pig","id":"0-0-0-0-1","name":"P"}}})",
       R"({"text":"a","hover_event":{"action":"show_entity","id":"minecraft:pig","uuid":"00000000-0000-0000-0000-000000000001","name":"P"}})"},
      {R"({"text":"a","hover_event":{"action":"show_entity","id":"minecraft:pig","uuid":[1,2,3,-1]}})",
       R"({"text":"a","hover_event":{"action":"show_entity","id":"minecraft:pig","uuid":"00000001-0000-0002-0000-0003ffffffff"}})"},
      {R"({"text":"a","hoverEvent":{"action":"show_item","value":"{id:\"minecraft:stone\",Count:3b}"}})",
       R"({"text":"a","hover_event":{"action":"show_item","id":"minecraft:stone","count":3}})"},
      {R"({"text":"a","hoverEvent":{"action":"show_entity","value":"{type:\"minecraft:pig\",id:\"0-0-0-0-2\",name:\"{\\\"text\\\":\\\"P\\\",\\\"bold\\\":true}\"}"}})",
       R"({"text":"a","hover_event":{"action":"show_entity","id":"minecraft:pig","uuid":"00000000-0000-0000-0000-000000000002","name":{"text":"P","bold":true}}})"},
      // Lenient: members of the wrong kind are passed over; the last duplicate decides.
      {R"({"text":null,"translate":"k"})", R"({"translate":"k"})"},
      {R"({"text":"a","color":"blurple","bold":1,"font":3,"extra":"x"})", R"("a")"},
      {R"({"text":"a","color":"red","color":"blue"})", R"({"text":"a","color":"blue"})"},
      {R"({"text":"a","clickEvent":{"action":"open_url","value":"u"},"click_event":5})", R"("a")"},
      {R"({"text":"a","clickEvent":{"action":"teleport","value":"u"}})", R"("a")"},
      {R"({"text":"a","hoverEvent":{"action":"show_achievement","value":"u"}})", R"("a")"},
      {R"([])", R"("")"},
      {R"(null)", R"("")"},
      {R"({})", R"("")"},
  };
  for (const Canonical& c : cases) {
    const Component tree = read(c.input);
    EXPECT_EQ(to_json(tree), c.latest) << c.input;
    EXPECT_EQ(read(to_json(tree)), tree) << c.input;
  }
}

TEST(ComponentJson, SyntaxErrorsAreTheReadersOwn) {
  const auto result = component_from_json(R"({"text":})");
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error(), json::read(R"({"text":})").error());
}

TEST(ComponentJson, StrictReadingSaysWhere) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {R"({"text":"a","extra":["b",{"text":"c"},{"text":"d","color":"blurple"}]})",
       R"($.extra[2].color: "blurple" is not a colour)"},
      {R"({"text":"a","bold":"yes"})", R"($.bold: "yes" is not a boolean)"},
      {R"(["a",{"translate":"k","with":[null]}])", R"($[1].with[0]: null is not an argument)"},
      {R"({"text":"a","hoverEvent":{"action":"show_text","contents":{"text":"h","italic":2}}})",
       R"($.hoverEvent.contents.italic: 2 is not a boolean)"},
      {R"({"text":"a","click_event":{"action":"teleport"}})",
       R"($.click_event.action: "teleport" is not a click action)"},
      {R"({"text":"a","click_event":{"action":"open_url"}})",
       R"($.click_event: {"action":"open_url"} needs a url)"},
      {R"({"text":"a","":5,"type":"keybind"})",
       R"($.type: "keybind" names another content than the object has)"},
      {R"({"text":[]})", R"($.text: [] is not a string, number or boolean)"},
      {R"({"a b":1,"text":{}})", R"($.text: {} is not a string, number or boolean)"},
      {R"([])", R"($: [] is no component (an empty list))"},
      {R"({"text":"a","shadow_color":[1,2]})",
       R"($.shadow_color: [1,2] is not a shadow colour (an ARGB integer or four numbers))"},
      {R"({"text":"a","extra":[{"text":"b","extra":{}}]})",
       R"($.extra[0].extra: {} is not a list of components)"},
      {R"({"nbt":"p"})", R"($: {"nbt":"p"} names no block, entity or storage to read nbt from)"},
      {R"({"text":"a","hover_event":{"action":"show_entity","id":"pig","uuid":"nope"}})",
       R"($.hover_event.uuid: "nope" is not a UUID)"},
      {R"({"text":"a","color":"red","bold":true,"clickEvent":{"action":"open_url","value":"u"}})",
       "OK"},
  };
  for (const auto& [input, expected] : cases) EXPECT_EQ(problem_of(input), expected) << input;
}

}  // namespace
}  // namespace lorekin
