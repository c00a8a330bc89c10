/*
 * Checks the path of a component from JSON to a tree and back: lenient and strict reading, writing
 * for the latest and for older game versions, and the equality, hash and size of trees. Tables of
 * literal JSON pin the exact text, and TreeMaker adds random trees for combinations no table
 * lists. Most checks go through read(), which reports a failed reading itself, and compare either
 * the text from to_json or the trees. The last tests cover UUID forms, the fuller JSON of
 * to_json_whole, and trees whose nodes are shared so often that visiting every place would never
 * end.
 */
#include <gtest/gtest.h>

#include <random>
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

// A failed reading is recorded as a test failure with its problem text, and an empty component is
// returned so that the caller's expression can still be evaluated. Lenient is the default; with
// strict set, a member of the wrong kind fails the test instead of being passed over.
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
  // Meant for JSON that is well formed but describes no valid component; text with broken syntax
  // carries the JSON reader's own error, which SyntaxErrorsAreTheReadersOwn checks.
  EXPECT_EQ(result.error().code, ErrorCode::BadComponent);
  return problem.to_string();
}

// Only for texts known to parse, since the result is taken unchecked. Texts that should be refused
// go to GameVersion::parse directly.
GameVersion v(std::string_view text) {
  return GameVersion::parse(text).value();
}

// The parts compare as numbers, not as text: as strings "1.21.10" would sort before "1.21.4", and
// every version-dependent choice in the writer would go wrong with it. A third part left out
// counts as 0.
TEST(GameVersion, ParsesAndComparesNumerically) {
  EXPECT_LT(v("1.8"), v("1.16.5"));
  EXPECT_LT(v("1.16.5"), v("1.21.4"));
  EXPECT_LT(v("1.21.4"), v("1.21.10"));
  EXPECT_LT(v("1.21.10"), v("26.1"));
  EXPECT_EQ(v("1.16"), (GameVersion{1, 16, 0}));
  EXPECT_EQ(v("26.1").to_string(), "26.1");
  EXPECT_EQ(v("1.21.4").to_string(), "1.21.4");
  // A version is two or three runs of digits between single dots, with no sign, space or letter.
  // The last row has the right shape, but 99999999999 does not fit in 32 bits, so overflow has to
  // be refused rather than wrapped.
  for (const std::string_view bad : {"", "1", "1.", ".1", "1..2", "1.2.3.4", "1.a", "a.1", "-1.2",
                                     "+1.2", "1.2 ", "1.99999999999"}) {
    EXPECT_FALSE(GameVersion::parse(bad)) << bad;
  }
}

TEST(Actions, NamesBothWays) {
  // The casts rely on the enumerators counting up from 0 without gaps, with Custom as the last. An
  // action added after it would go untested until this bound moves; the hover loop depends on
  // ShowEntity in the same way.
  for (int i = 0; i <= static_cast<int>(ClickEvent::Action::Custom); ++i) {
    const auto a = static_cast<ClickEvent::Action>(i);
    EXPECT_EQ(click_action(action_name(a)), a);
  }
  for (int i = 0; i <= static_cast<int>(HoverEvent::Action::ShowEntity); ++i) {
    const auto a = static_cast<HoverEvent::Action>(i);
    EXPECT_EQ(hover_action(action_name(a)), a);
  }
  // Action names match by exact case, unlike colour names, where "RED" is accepted.
  EXPECT_EQ(click_action("open_URL"), std::nullopt);
  EXPECT_EQ(hover_action("show_achievement"), std::nullopt);
  EXPECT_EQ(kind_name(Component::Kind::Translatable), "translatable");
}

// Reading then writing for the latest version: each input of every era gives the one form.
struct Canonical {
  std::string_view input;
  // Compared character by character, so the order of members and the form of numbers are part of
  // what is expected.
  std::string_view latest;
};

TEST(ComponentJson, ReadsEveryEraIntoOneForm) {
  // Some rows rest on arithmetic. A shadow colour is one signed 32-bit ARGB number: [1.0,0.5,0,1]
  // gives alpha 255, red 255, green 127 (127.5 cut down) and blue 0, which is 0xFFFF7F00 or
  // -33024, and 4294901760 is 0xFFFF0000 read unsigned, hence -65536. A UUID given as four
  // integers is their bits in order: 305419896 is 0x12345678 and -1698898192 is 0x9abcdef0.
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
      {R"({"text":"a","hoverEvent":{"action":"show_entity","contents":{"type":"minecraft:pig","id":[305419896,-1698898192,305419896,-1698898192],"name":"P"}}})",
       R"({"text":"a","hover_event":{"action":"show_entity","id":"minecraft:pig","uuid":"12345678-9abc-def0-1234-56789abcdef0","name":"P"}})"},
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
    // The written form is read again and compared as a tree, so a value that the writer drops or
    // alters is caught even where the expected text in the table has the same mistake.
    EXPECT_EQ(read(to_json(tree)), tree) << c.input;
  }
}

// The component reader has to pass a syntax error on unchanged, so the same text is given to the
// plain JSON reader and both errors are compared whole.
TEST(ComponentJson, SyntaxErrorsAreTheReadersOwn) {
  const auto result = component_from_json(R"({"text":})");
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error(), json::read(R"({"text":})").error());
}

// A reading puts events in its nodes' memory: whatever leaves a node (the root returned by
// value, a style moved or copied out of a shared node) keeps its events after the reading's
// memory is gone, and a second reading on the same thread starts afresh.
TEST(ComponentJson, EventsOutliveTheReadingsMemory) {
  // The strings are 21 and 22 characters long on purpose: libstdc++ keeps up to 15 inside the
  // string object, and shorter ones could survive there even if the storage behind them were
  // mishandled.
  constexpr std::string_view json =
      R"({"text":"a","clickEvent":{"action":"open_url","value":"https://example.com/x"},)"
      R"("hoverEvent":{"action":"show_text","contents":{"text":"hover text long enough"}}})";
  // An ASSERT inside the lambda leaves only the lambda. It protects the dereferences that follow
  // it, while the test itself goes on to the next check.
  const auto check = [](const ComponentStyle& s) {
    ASSERT_TRUE(s.click_event && s.hover_event && s.click_source && s.hover_source);
    EXPECT_EQ(s.click_event->value, "https://example.com/x");
    EXPECT_EQ(*s.hover_event->text, read(R"({"text":"hover text long enough"})"));
    // The source is the event's object exactly as it stood in the input, with the old "value"
    // member, and not the form the writer would give it.
    EXPECT_EQ(*s.click_source, R"({"action":"open_url","value":"https://example.com/x"})");
  };
  const Component root = read(json);
  check(root.style);
  // Declared outside the block so that both outlive `shared` and `node`; by the time check() sees
  // them, the tree they came from has been released.
  ComponentStyle moved, copied;
  {
    auto shared = shared_component_from_json(json);
    ASSERT_TRUE(shared.ok());
    ComponentPtr node = std::move(shared).value();
    // The copy has to come first, because the move on the next line empties the node's style.
    copied = node->style;
    moved = std::move(const_cast<Component&>(*node).style);  // the reading made it non-const
    // The move must leave the event slot empty. A plain std::optional moved member by member would
    // still report a value here, so this line also pins how the style gives up its events.
    EXPECT_FALSE(node->style.click_event.has_value());
  }
  check(copied);
  check(moved);
  EXPECT_EQ(moved, root.style);
  // In a list the first element becomes the root and the rest its children, so two elements make
  // one child.
  EXPECT_EQ(read(R"(["",{"text":"b"}])").children.size(), 1u);
}

// Each message is a path from the root `$`, then the offending value as JSON, then the complaint.
// In a root list the index counts the elements as written, so $[1] is the second one although it
// becomes the first child.
TEST(ComponentJson, StrictReadingSaysWhere) {
  // Strict reading still lets the last duplicate decide: in the row with two "bold" members the
  // bad "yes" is replaced by true and goes unreported, while "italic" ends as 0 and is the one
  // named.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {R"({"text":"a","extra":["b",{"text":"c"},{"text":"d","color":"blurple"}]})",
       R"($.extra[2].color: "blurple" is not a colour)"},
      {R"({"text":"a","bold":"yes"})", R"($.bold: "yes" is not a boolean)"},
      {R"({"text":"a","bold":"yes","bold":true,"italic":true,"italic":0})",
       R"($.italic: 0 is not a boolean)"},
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

// One tree per row, written for one version: what that version reads, and what reading it back
// gives, as the latest version writes it (the input itself where the version holds the tree).
struct VersionCase {
  std::string_view tree;  // as the latest version writes it
  std::string_view version;
  // The exact text expected from to_json for that version, including which spelling of the event
  // members it uses.
  std::string_view written;
  // Empty can stand for "the tree itself" because no component is written as nothing: even an
  // empty one gives "" with its quotes, two characters.
  std::string_view back = {};  // empty: the tree itself
};

TEST(ComponentJson, WritesWhatEachVersionReads) {
  // What a version lacks is replaced by the nearest thing it has, or dropped. #fe5656 is 254, 86,
  // 86, one step per channel from red's 255, 85, 85, so 1.15.2 gets "red". An object with a style
  // becomes an empty text that keeps the style, with the fallback as first child ahead of the
  // object's own children; without style or children the fallback stands alone.
  const VersionCase cases[] = {
      // Colours and fonts: RGB and font from 1.16.
      {R"({"text":"a","color":"#fe5656","font":"f"})", "1.15.2", R"({"text":"a","color":"red"})",
       R"({"text":"a","color":"red"})"},
      {R"({"text":"a","color":"#fe5656","font":"f"})", "1.16",
       R"({"text":"a","color":"#fe5656","font":"f"})"},
      {R"({"text":"a","font":"f"})", "1.8", R"("a")", R"("a")"},
      // shadow_color from 1.21.4.
      {R"({"text":"a","shadow_color":-1})", "1.21.3", R"("a")", R"("a")"},
      {R"({"text":"a","shadow_color":-1})", "1.21.4", R"({"text":"a","shadow_color":-1})"},
      // Click events: value before 1.21.5, the new fields from it; dialogs from 1.21.6.
      {R"({"text":"a","click_event":{"action":"change_page","page":2}})", "1.21.4",
       R"({"text":"a","clickEvent":{"action":"change_page","value":"2"}})"},
      {R"({"text":"a","click_event":{"action":"suggest_command","command":"/t "}})", "1.8",
       R"({"text":"a","clickEvent":{"action":"suggest_command","value":"/t "}})"},
      {R"({"text":"a","click_event":{"action":"show_dialog","dialog":"x:d"}})", "1.21.5", R"("a")",
       R"("a")"},
      {R"({"text":"a","click_event":{"action":"show_dialog","dialog":"x:d"}})", "1.21.6",
       R"({"text":"a","click_event":{"action":"show_dialog","dialog":"x:d"}})"},
      // Hover texts: value before 1.16, contents to 1.21.4, value again from 1.21.5.
      {R"({"text":"a","hover_event":{"action":"show_text","value":"h"}})", "1.12.2",
       R"({"text":"a","hoverEvent":{"action":"show_text","value":"h"}})"},
      {R"({"text":"a","hover_event":{"action":"show_text","value":"h"}})", "1.21.4",
       R"({"text":"a","hoverEvent":{"action":"show_text","contents":"h"}})"},
      // Items: SNBT before 1.16, contents with a tag, then with components from 1.20.5.
      {R"({"text":"a","hover_event":{"action":"show_item","id":"x:s","count":3,"components":{"c":1}}})",
       "1.8", R"({"text":"a","hoverEvent":{"action":"show_item","value":"{id:\"x:s\",Count:3b}"}})",
       R"({"text":"a","hover_event":{"action":"show_item","id":"x:s","count":3}})"},
      {R"({"text":"a","hover_event":{"action":"show_item","id":"x:s","count":3,"components":{"c":1}}})",
       "1.20.4",
       R"({"text":"a","hoverEvent":{"action":"show_item","contents":{"id":"x:s","count":3}}})",
       R"({"text":"a","hover_event":{"action":"show_item","id":"x:s","count":3}})"},
      {R"({"text":"a","hover_event":{"action":"show_item","id":"x:s","count":3,"components":{"c":1}}})",
       "1.20.5",
       R"({"text":"a","hoverEvent":{"action":"show_item","contents":{"id":"x:s","count":3,"components":{"c":1}}}})"},
      // Entities: SNBT with the name as JSON text before 1.16, then contents, then inline.
      {R"({"text":"a","hover_event":{"action":"show_entity","id":"x:pig","uuid":"00000000-0000-0000-0000-000000000001","name":{"text":"P","bold":true}}})",
       "1.8",
       R"({"text":"a","hoverEvent":{"action":"show_entity","value":"{type:\"x:pig\",id:\"00000000-0000-0000-0000-000000000001\",name:\"{\\\"text\\\":\\\"P\\\",\\\"bold\\\":true}\"}"}})"},
      {R"({"text":"a","hover_event":{"action":"show_entity","id":"x:pig","uuid":"00000000-0000-0000-0000-000000000001"}})",
       "1.16.5",
       R"({"text":"a","hoverEvent":{"action":"show_entity","contents":{"type":"x:pig","id":"00000000-0000-0000-0000-000000000001"}}})"},
      // Objects from 1.21.9; before, the fallback under the object's style.
      {R"({"object":"atlas","sprite":"s","fallback":"[s]"})", "1.21.8", R"("[s]")", R"("[s]")"},
      {R"({"object":"atlas","sprite":"s"})", "1.21.8", R"("")", R"("")"},
      {R"([{"object":"atlas","sprite":"s","fallback":"[s]","color":"red"},"t"])", "1.21.8",
       R"([{"text":"","color":"red"},"[s]","t"])", R"([{"text":"","color":"red"},"[s]","t"])"},
      {R"({"object":"atlas","sprite":"s","fallback":"[s]"})", "1.21.9",
       R"({"object":"atlas","sprite":"s","fallback":"[s]"})"},
      // Translation fallbacks from 1.19.4.
      {R"({"translate":"k","fallback":"f"})", "1.19.3", R"({"translate":"k"})",
       R"({"translate":"k"})"},
  };
  for (const VersionCase& c : cases) {
    const Component tree = read(c.tree);
    // Guards the row itself: `tree` has to be in the latest form already, or comparing the text
    // read back with it further down would mean nothing. Being an ASSERT, it ends the whole test
    // at the first such row.
    ASSERT_EQ(to_json(tree), c.tree) << c.tree;
    const std::string written = to_json(tree, v(c.version));
    EXPECT_EQ(written, c.written) << c.tree << " for " << c.version;
    const Component back = read(written);
    // Written for the latest version, not for c.version, so the text shows what survived the older
    // format in the same spelling as the row's tree.
    EXPECT_EQ(to_json(back), c.back.empty() ? c.tree : c.back) << c.tree << " for " << c.version;
    // Where nothing was lost the trees must be equal as well, not just their JSON.
    if (c.back.empty()) {
      EXPECT_EQ(back, tree) << c.tree << " for " << c.version;
    }
  }
}

TEST(ComponentTree, EqualityIsByValueAndIgnoresProvenance) {
  // Two spellings of one tree: the sources and the number's digits differ, the values do not.
  const Component a =
      read(R"({"translate":"k","with":[1.50],"clickEvent":{"action":"open_url","value":"u"}})");
  const Component b =
      read(R"({"click_event":{"url":"u","action":"open_url"},"with":[1.5],"translate":"k"})");
  EXPECT_EQ(a, b);
  // Equal trees need equal hashes, so the hash has to leave out the same things equality does: the
  // event's source text and the digits a number was written with.
  EXPECT_EQ(hash_value(a), hash_value(b));
  EXPECT_NE(a.style.click_source.value(), b.style.click_source.value());
  // The digits as written are kept beside the parsed value, in arg_texts at the argument's index,
  // so "1.50" can still be shown although the argument equals 1.5.
  EXPECT_EQ(std::get<TranslatableContent>(a.content).arg_texts[0], "1.50");
  // A flag stated false differs from one not stated; a named colour from the same RGB.
  EXPECT_NE(read(R"({"text":"a","bold":false})"), read(R"("a")"));
  // #ff5555 is exactly the RGB value of red, so only the kind of colour tells these two apart.
  EXPECT_NE(read(R"({"text":"a","color":"red"})"), read(R"({"text":"a","color":"#ff5555"})"));
  // Arguments keep their kinds: a string, a text component, a number are three values.
  EXPECT_NE(read(R"({"translate":"k","with":["1"]})"), read(R"({"translate":"k","with":[1]})"));
  EXPECT_NE(read(R"({"translate":"k","with":["a"]})"),
            read(R"({"translate":"k","with":[{"text":"a"}]})"));
}

// Random trees of every kind and member, for the round trip of every version.
class TreeMaker {
 public:
  // The same seed gives the same trees on one standard library, which makes a failure repeatable.
  // The engine's sequence is fixed by the C++ standard but uniform_int_distribution's results are
  // not, so another library may build other trees.
  explicit TreeMaker(unsigned seed) : rng_(seed) {}

  // Builds one node and, through calls with depth - 1, everything below it. Adding or reordering a
  // draw changes every tree that follows for the same seed.
  ComponentPtr make(int depth) {
    auto c = std::make_shared<Component>();
    // Cases 0 to 2 hold no component of their own, so at depth 0 only they are drawn and the
    // recursion ends. A new kind that can hold a component belongs after them.
    switch (pick(depth > 0 ? 7 : 3)) {
      case 0: c->content = TextContent{text()}; break;
      case 1: c->content = KeybindContent{"key." + text()}; break;
      case 2: c->content = ScoreContent{text(), text(), maybe(text())}; break;
      case 3: {
        // arg_texts is never filled here, while a tree that was read has it. The round trip still
        // compares equal because equality leaves it out.
        TranslatableContent t{"k." + text(), {}, maybe(text()), {}};
        for (int i = pick(4); i > 0; --i) {
          switch (pick(5)) {
            case 0: t.args.emplace_back(text()); break;
            // Gives -1000 to 999. The cast keeps the value an std::int64_t, so it is stored as an
            // integer argument and not as a double.
            case 1: t.args.emplace_back(std::int64_t{pick(2000)} - 1000); break;
            // Eighths from -50.0 to 74.875 are exact in binary, so a correct round trip brings
            // back the very same value. Some are whole, such as 8 / 8.0 - 50.0 = -49.0, which
            // tests doubles without a fraction.
            case 2: t.args.emplace_back(pick(1000) / 8.0 - 50.0); break;
            case 3: t.args.emplace_back(pick(2) == 0); break;
            default: t.args.emplace_back(make(depth - 1)); break;
          }
        }
        c->content = std::move(t);
        break;
      }
      case 4:
        c->content = SelectorContent{"@" + text(), pick(2) ? make(depth - 1) : nullptr};
        break;
      case 5:
        c->content = NbtContent{text(), static_cast<NbtContent::Source>(pick(3)), text(), flag(),
                                flag(), pick(2) ? make(depth - 1) : nullptr};
        break;
      default: {
        ObjectContent o;
        o.kind = static_cast<ObjectContent::Kind>(pick(2));
        if (o.kind == ObjectContent::Kind::Atlas) {
          o.atlas = maybe(text());
          o.sprite = text();
        } else {
          o.player_name = text();
          // Already in the lower-case, dashed form that normal_uuid produces; any other spelling
          // would come back changed and look like a failed round trip.
          if (pick(2)) o.player_id = "0000000a-0000-0000-0000-0000000000ff";
          o.hat = flag();
        }
        if (pick(2)) o.fallback = make(depth - 1);
        c->content = std::move(o);
      }
    }
    ComponentStyle& s = c->style;
    if (pick(3) == 0) s.color = pick(2) ? TextColor(NamedColor::Aqua) : TextColor(Rgb{1, 2, 3});
    // A flag is left unstated three times in four and otherwise set to true or false, since a
    // stated false has to survive as something other than absence.
    for (const FlagInfo& f : FLAGS) {
      if (pick(4) == 0) s.set_flag(f.flag, pick(2) == 0);
    }
    if (pick(4) == 0) s.font = "minecraft:" + text();
    if (pick(4) == 0) s.shadow_color = Rgba{1, 2, 3, static_cast<std::uint8_t>(pick(256))};
    if (pick(4) == 0) s.insertion = text();
    if (pick(4) == 0) {
      // The 8 has to match the number of click actions, as the 3 further down does for hover
      // actions; a smaller bound leaves some untested and a larger one casts to a value with no
      // enumerator.
      const auto action = static_cast<ClickEvent::Action>(pick(8));
      // The reader's values: a page's digits, ids that are no inline dialog.
      s.click_event =
          ClickEvent{action, action == ClickEvent::Action::ChangePage ? "7" : "x:" + text(),
                     action == ClickEvent::Action::Custom ? maybe("[1]") : std::nullopt};
    }
    // Hover events may carry a component of their own, so at depth 0 there are none; without that
    // condition the depth would go below zero.
    if (pick(4) == 0 && depth > 0) {
      HoverEvent h;
      h.action = static_cast<HoverEvent::Action>(pick(3));
      if (h.action == HoverEvent::Action::ShowText) {
        h.text = make(depth - 1);
      } else if (h.action == HoverEvent::Action::ShowItem) {
        h.id = "x:" + text();
        // Counts run from 0 to 69, so 0 and 1 occur too and have to come back as given.
        h.count = pick(70);
        if (pick(2)) h.components = R"({"a":[1]})";
      } else {
        h.id = "x:" + text();
        // Eleven zeros and one drawn digit make the twelve of the last group, so the id is in
        // normal form already.
        h.uuid = "00000000-0000-0000-0000-00000000000" + std::to_string(pick(10));
        if (pick(2)) h.text = make(depth - 1);
      }
      s.hover_event = std::move(h);
    }
    // The count is drawn once, when the loop starts: 0 to 2 children, and none at depth 0.
    for (int i = depth > 0 ? pick(3) : 0; i > 0; --i) c->children.push_back(make(depth - 1));
    return c;
  }

 private:
  // Both bounds are inclusive, giving 0 to n - 1; n has to be at least 1.
  int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }
  // Absent, true and false each come up about one time in three.
  std::optional<bool> flag() { return pick(3) == 0 ? std::nullopt : std::optional(pick(2) == 0); }
  // The argument is built before the call, so its draws are used up even when the string is then
  // thrown away.
  std::optional<std::string> maybe(std::string s) {
    return pick(2) ? std::optional(std::move(s)) : std::nullopt;
  }
  std::string text() {
    // Pieces that strain the writers: a quote, backslash, newline and control character that JSON
    // must escape, two-byte UTF-8, a brace, and a translation placeholder. Joining up to two of
    // them, or none, also gives empty strings. The bound in the loop below has to follow the
    // number of pieces.
    static constexpr std::string_view PIECES[] = {"",     "a",  "\"", "\\", "\n",
                                                  "\x01", "§c", "é",  "{",  "%s"};
    std::string out;
    for (int i = pick(3); i > 0; --i) out += PIECES[static_cast<std::size_t>(pick(10))];
    return out;
  }
  std::mt19937 rng_;
};

TEST(ComponentTree, EveryTreeRoundTripsForTheLatestVersion) {
  TreeMaker maker(20);
  for (int i = 0; i < 400; ++i) {
    const ComponentPtr tree = maker.make(3);
    const std::string json = to_json(*tree);
    // Read strictly, so the test also demands that the writer never produces a member the strict
    // reader would refuse.
    const Component back = read(json, true);
    ASSERT_EQ(back, *tree) << json;
    EXPECT_EQ(hash_value(back), hash_value(*tree)) << json;
    // Older versions: what they write reads back to what they write.
    for (const std::string_view version : {"1.8", "1.16.5", "1.20.4", "1.21.4", "1.21.8"}) {
      const std::string old = to_json(*tree, v(version));
      // An older version may drop or replace members, so the tree read back can differ from the
      // original. What must hold is that a second write for the same version gives the same text,
      // meaning nothing more is lost on a second pass.
      EXPECT_EQ(to_json(read(old), v(version)), old) << version << ": " << json;
    }
  }
}

}  // namespace
}  // namespace lorekin

namespace lorekin {
namespace {

TEST(ComponentTree, UuidsHaveOneForm) {
  constexpr std::string_view NOTCH = "069a79f4-44e9-4726-a5be-fca90e38aaf5";
  for (const std::string_view given :
       {"069a79f4-44e9-4726-a5be-fca90e38aaf5"sv, "069A79F4-44E9-4726-A5BE-FCA90E38AAF5"sv,
        "069a79f444e94726a5befca90e38aaf5"sv, "69a79f4-44e9-4726-a5be-fca90e38aaf5"sv}) {
    // Case, missing dashes and a short group all lead to the same text: the last row's first group
    // has seven digits and is filled up with a zero on the left.
    EXPECT_EQ(normal_uuid(given), NOTCH) << given;
  }
  // With dashes each group is padded to its own width: 8, 4, 4, 4 and 12 digits.
  EXPECT_EQ(normal_uuid("1-2-3-4-5"), "00000001-0002-0003-0004-000000000005");
  // Padding never turns into cutting or guessing: a group with a digit too many is refused even if
  // the extra one is a leading zero, and so are an empty group, a missing group and a letter
  // beyond f.
  for (const std::string_view bad :
       {""sv, "steve"sv, "069a79f4-44e9-4726-a5be-fca90e38aaf5a"sv, "069a79f4-44e9-4726-a5be"sv,
        "069a79f4--44e9-4726-a5be-fca90e38aaf5"sv, "069a79f444e94726a5befca90e38aafg"sv,
        "0069a79f4-44e9-4726-a5be-fca90e38aaf5"sv}) {
    EXPECT_EQ(normal_uuid(bad), std::nullopt) << bad;
  }
  // The four numbers are joined as 32 hex digits and only then split: 0xa5befca9 supplies the
  // fourth group, a5be, and the start of the fifth, fca9.
  EXPECT_EQ(uuid_text({0x069a79f4, 0x44e94726, 0xa5befca9, 0x0e38aaf5}), NOTCH);
}

TEST(ComponentTree, WholeJsonKeepsAnItemsTagBesideItsComponents) {
  const Component c =
      read(R"({"text":"a","hover_event":{"action":"show_item","id":"minecraft:stone",)"
           R"("components":{"minecraft:damage":1},"tag":"{Damage:1}"}})");
  ASSERT_TRUE(c.style.hover_event.has_value());
  // Components and tag are both kept in the tree, though the JSON for the game writes only the
  // components.
  EXPECT_EQ(c.style.hover_event->tag, "{Damage:1}");
  EXPECT_EQ(to_json(c).find("tag"), std::string::npos);  // the game's JSON: what it reads
  // to_json_whole is the form to use when a tree has to come back complete; equality here includes
  // the tag.
  EXPECT_EQ(read(to_json_whole(c)), c);
  // With nothing extra to keep, the whole form is the same text as the ordinary one.
  EXPECT_EQ(to_json_whole(read(R"("a")")), to_json(read(R"("a")")));
}

// A tree that shares the one below twice at each of `levels` levels: 2^(levels+1) - 1 places.
ComponentPtr doubling(std::size_t levels, std::string_view leaf = "ab") {
  // Each level adds one node whose two children are the same pointer, so `levels` + 1 nodes stand
  // for exponentially many places.
  auto node = std::make_shared<Component>();
  node->content = TextContent{std::string(leaf)};
  ComponentPtr c = node;
  for (std::size_t i = 0; i < levels; ++i) {
    auto up = std::make_shared<Component>();
    up->children = {c, c};
    c = up;
  }
  return c;
}

TEST(ComponentTree, SharedTreesAreSizedComparedAndHashedByTheirDistinctNodes) {
  // Two nodes of "ab" and an empty parent: 3 + 4 bytes.
  EXPECT_TRUE(within_expanded_size(*doubling(1), 7));
  // The limit is inclusive: 7 fits and 6 does not. Each place counts one plus the bytes of its
  // text.
  EXPECT_FALSE(within_expanded_size(*doubling(1), 6));
  // By the same count doubling(n) has the size 2^(n+2) - 1, so this one is 4194303 and the default
  // limit must be no lower. For 200 levels the sum would not fit in 64 bits.
  EXPECT_TRUE(within_expanded_size(*doubling(20)));
  EXPECT_FALSE(within_expanded_size(*doubling(200)));  // stops at the limit
  // 2^61 places each, built apart: only the distinct nodes are visited.
  const ComponentPtr a = doubling(60), b = doubling(60);
  // The two trees share no node with each other, so comparing pointers settles nothing at the top;
  // pairs already found equal have to be remembered, or the 61 levels would be walked place by
  // place.
  EXPECT_EQ(*a, *b);
  EXPECT_EQ(hash_value(*a), hash_value(*b));
  // The only difference sits in the single leaf, at the very bottom, so no comparison may stop
  // early and call the trees equal.
  EXPECT_NE(*a, *doubling(60, "ac"));
  EXPECT_NE(*a, *doubling(59));
  // A changed copy hashes and compares as what it now holds.
  Component changed = *a;
  // Changes only the copy's own list; the child that remains is still shared with *a. The hash of
  // *a was taken before the copy was made, so a remembered hash carried along by copying would
  // show up here as a stale one.
  changed.children.pop_back();
  EXPECT_NE(hash_value(changed), hash_value(*a));
  EXPECT_NE(changed, *a);
}

}  // namespace
}  // namespace lorekin
