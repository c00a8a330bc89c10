"""Lorekin.read_component and write_component: components as the game shows them."""

import json

import pytest
from hypothesis import given, strategies as st

from helpers import FLAGS, build_text, full_view, spans_view
import lorekin
from lorekin import Lorekin

NAMES = [name for name, _, _ in lorekin.named_colors()]

LANG = {
    "multiplayer.player.joined": "%s joined the game",
    "chat.type.text": "<%s> %s",
    "death.attack.arrow": "%1$s was shot by %2$s",
    "death.attack.arrow.item": "%1$s was shot by %2$s using %3$s",
    "commands.give.success.single": "Gave %s %s to %s",
    "gold.pattern": "§6%s§r says %s",
    "percent": "100%% sure",
}

# (component, or its JSON text where the spelling matters; spans_view of what it shows)
CASES = [
    # joins, chat and deaths as vanilla servers send them
    ({"translate": "multiplayer.player.joined", "color": "yellow",
      "with": [{"text": "Steve", "insertion": "Steve"}]},
     [("Steve", "yellow", ""), (" joined the game", "yellow", "")]),
    ({"translate": "chat.type.text", "with": [{"text": "Alex"}, "hello §lthere"]},
     [("<", None, ""), ("Alex", None, ""), ("> ", None, ""), ("hello ", None, ""),
      ("there", None, "bold")]),
    ({"translate": "death.attack.arrow.item",
      "with": ["Steve", {"translate": "entity.minecraft.skeleton", "fallback": "Skeleton"},
               {"translate": "item.named", "fallback": "[%s]", "color": "aqua",
                "with": [{"text": "Bow", "italic": True}]}]},
     [("Steve", None, ""), (" was shot by ", None, ""), ("Skeleton", None, ""),
      (" using ", None, ""), ("[", "aqua", ""), ("Bow", "aqua", "italic"), ("]", "aqua", "")]),
    # numbered arguments in any order, reused, and extra arguments ignored
    ({"translate": "x", "fallback": "%2$s, %1$s, %2$s", "with": ["a", "b", "c"]},
     [("b", None, ""), (", ", None, ""), ("a", None, ""), (", ", None, ""), ("b", None, "")]),
    ({"translate": "percent"}, [("100", None, ""), ("%", None, ""), (" sure", None, "")]),
    # patterns that cannot be filled show as written
    ({"translate": "death.attack.arrow", "with": ["Steve"]},
     [("%1$s was shot by %2$s", None, "")]),
    ({"translate": "x", "fallback": "100% done %s", "with": ["a"]}, [("100% done %s", None, "")]),
    ({"translate": "x", "fallback": "trailing %", "with": []}, [("trailing %", None, "")]),
    ({"translate": "x", "fallback": "%d items", "with": [3]}, [("%d items", None, "")]),
    ({"translate": "x", "fallback": "%0$s", "with": ["a"]}, [("%0$s", None, "")]),
    ({"translate": "x", "fallback": "%99999999999$s", "with": ["a"]}, [("%99999999999$s", None, "")]),
    # no translation and no fallback: the key itself
    ({"translate": "block.minecraft.stone", "with": ["a"]}, [("block.minecraft.stone", None, "")]),
    # codes in a pattern act per piece, under the component's style
    ({"translate": "gold.pattern", "color": "gray", "with": ["Al", "hi"]},
     [("Al", "gray", ""), (" says ", "gray", ""), ("hi", "gray", "")]),
    # arguments: numbers and booleans as their JSON text
    ({"translate": "commands.give.success.single", "with": [64, {"text": "Stone"}, True]},
     [("Gave ", None, ""), ("64", None, ""), (" ", None, ""), ("Stone", None, ""), (" to ", None, ""),
      ("true", None, "")]),
    # structure: an array is its first element with the rest as its children
    ([{"text": "a", "color": "red", "bold": True}, "b", {"text": "c", "bold": False}],
     [("a", "red", "bold"), ("b", "red", "bold"), ("c", "red", "")]),
    (["", {"text": "x", "color": "blue"}, "y"], [("x", "blue", ""), ("y", None, "")]),
    ([["a", {"text": "b", "color": "red"}], "c"], [("a", None, ""), ("b", "red", ""), ("c", None, "")]),
    ("[1, 2.50, true, false, -0e1]", [("1", None, ""), ("2.50", None, ""), ("true", None, ""),
                                      ("false", None, ""), ("-0e1", None, "")]),
    ([], []),
    (None, []),
    # content priority, and the empty key
    ({"": "Notch", "color": "gold"}, [("Notch", "gold", "")]),
    ({"translate": "k", "text": "wins"}, [("wins", None, "")]),
    ({"text": {"not": "text"}, "": "empty key"}, [("empty key", None, "")]),
    ({"score": {"name": "@p", "objective": "kills", "value": "12"}}, [("12", None, "")]),
    ({"score": {"name": "@p", "objective": "kills"}}, []),
    ({"selector": "@a[limit=1]", "keybind": "key.jump"}, [("@a[limit=1]", None, "")]),
    ({"keybind": "key.jump", "bold": True}, [("key.jump", None, "bold")]),
    ({"nbt": "Inventory", "block": "1 2 3"}, []),
    ({"type": "text", "color": "red", "extra": ["x"]}, [("x", "red", "")]),
    # section-sign codes in literal text act without any colour code first
    ({"text": "§lBold§r plain", "color": "green"}, [("Bold", "green", "bold"), (" plain", "green", "")]),
    ({"text": "a§cb§oc§rd", "bold": True},
     [("a", None, "bold"), ("b", "red", ""), ("c", "red", "italic"), ("d", None, "bold")]),
    ({"text": "§Ax§zy§"}, [("x", "green", ""), ("y", "green", "")]),
    # colours by name or #rrggbb; a colour that is neither keeps the parent's
    ({"text": "", "color": "red", "extra": [{"text": "a", "color": "#12aBcD"}, {"text": "b", "color": "nope"}]},
     [("a", (0x12, 0xAB, 0xCD), ""), ("b", "red", "")]),
]


@pytest.mark.parametrize("component, expected", CASES)
def test_components_show_as_in_the_game(component, expected):
    source = component if isinstance(component, str) else json.dumps(component)
    text = Lorekin.read_component(source, translations=LANG)
    assert spans_view(text) == expected


def test_translations_and_keybinds_come_from_mappings():
    from collections import OrderedDict
    from types import MappingProxyType

    component = json.dumps(["", {"translate": "a"}, " ", {"keybind": "key.jump"}])
    assert Lorekin.read_component(component).plain_text() == "a key.jump"
    for mapping in (dict, OrderedDict, MappingProxyType):
        text = Lorekin.read_component(component, translations=mapping({"a": "A"}),
                                      keybinds=mapping({"key.jump": "Space"}))
        assert text.plain_text() == "A Space"
    # a translation wins over the fallback, and the fallback over the key
    assert Lorekin.read_component('{"translate":"a","fallback":"F"}', translations={"a": "T"}).plain_text() == "T"
    assert Lorekin.read_component('{"translate":"a","fallback":"F"}', translations={}).plain_text() == "F"


def test_names_are_looked_up_by_their_own_text():
    # More keys than the module keeps, keys that share their first, middle and last bytes, a key
    # longer than those kept and non-ASCII ones: each finds its own value, in every reading.
    keys = [f"key.{i:04d}.x" for i in range(600)] + ["a" * 100, "b" * 8 + "x" * 9 + "b" * 8,
                                                     "b" * 8 + "y" * 9 + "b" * 8, "clé", "鍵"]
    names = {k: f"<{k}>" for k in keys}
    component = json.dumps(["", *({"translate": k} for k in keys), {"keybind": keys[0]}])
    expected = "".join(names[k] for k in keys) + f"<{keys[0]}>"
    for _ in range(2):
        assert Lorekin.read_component(component, translations=names, keybinds=names).plain_text() == expected

    inner = json.dumps([{"translate": k} for k in keys[300:]])
    inner_text = "".join(names[k] for k in keys[300:])

    class Reentrant(dict):
        # Reads another component, with other keys, in the middle of each lookup.
        def __getitem__(self, key):
            assert Lorekin.read_component(inner, translations=names).plain_text() == inner_text
            return names[key]

    assert Lorekin.read_component(component, translations=Reentrant(),
                                  keybinds=names).plain_text() == expected


def test_wrong_arguments_raise():
    with pytest.raises(TypeError, match=r"^argument 'translations': 'list' object cannot be converted to 'Mapping'$"):
        Lorekin.read_component("{}", translations=[("a", "b")])
    with pytest.raises(TypeError, match=r"^argument 'keybinds': 'str' object cannot be converted to 'Mapping'$"):
        Lorekin.read_component("{}", keybinds="key")
    with pytest.raises(TypeError, match=r"^argument 'translations': 'int' object cannot be converted to 'str'$"):
        Lorekin.read_component('{"translate":"a"}', translations={"a": 5})
    with pytest.raises(TypeError, match=r"^argument 'json': 'bytes' object cannot be converted to 'str'$"):
        Lorekin.read_component(b"{}")
    with pytest.raises(TypeError, match=r"takes 1 positional arguments but 2 were given"):
        Lorekin.read_component("{}", {})

    class Failing(dict):
        def __getitem__(self, key):
            raise RuntimeError("lookup failed")

    with pytest.raises(RuntimeError, match="lookup failed"):
        Lorekin.read_component('{"translate":"a"}', translations=Failing())


@pytest.mark.parametrize("bad", ['{"text":', "[1,]", '{"a" 1}', "", "[0.4e00669999999999999999999999]", "nul"])
def test_syntax_errors_are_those_of_parse_json(bad):
    with pytest.raises(ValueError) as ours:
        Lorekin.read_component(bad)
    with pytest.raises(ValueError) as theirs:
        Lorekin.parse_json(bad)
    assert str(ours.value) == str(theirs.value)


def test_style_members_are_read_and_inherited():
    hover = {"action": "show_text", "contents": [{"text": "Click me", "color": "gold"}]}
    click = {"action": "open_url", "url": "https://example.org"}
    component = {
        "text": "", "font": "minecraft:alt", "shadow_color": -16777216, "insertion": "hi",
        "clickEvent": click, "hoverEvent": hover,
        "extra": [
            "inherits",
            {"text": "own", "font": "minecraft:uniform", "shadow_color": [1.0, 0.5, 0, 0.25],
             "click_event": {"action": "copy_to_clipboard", "value": "x"}},
            {"translate": "%s", "with": [{"text": "arg", "color": "red"}], "shadow_color": 4278255360},
        ],
    }
    compact_hover = json.dumps(hover, separators=(",", ":"))
    compact_click = json.dumps(click, separators=(",", ":"))
    assert full_view(Lorekin.read_component(json.dumps(component, indent=2))) == [
        ("inherits", None, "", "minecraft:alt", (0, 0, 0, 255), "hi", compact_click, compact_hover),
        ("own", None, "", "minecraft:uniform", (255, 127, 0, 63), "hi",
         '{"action":"copy_to_clipboard","value":"x"}', compact_hover),
        ("arg", "red", "", "minecraft:alt", (0, 255, 0, 255), "hi", compact_click, compact_hover),
    ]
    # a colour code in the text keeps the font and the events
    (span,) = Lorekin.read_component('{"text":"§ax","font":"f","insertion":"i"}').spans()
    assert (span.color.name, span.font, span.insertion) == ("green", "f", "i")
    # members of the wrong kind are passed over
    (span,) = Lorekin.read_component(
        '{"text":"x","font":1,"shadow_color":[1,2],"insertion":false,"hoverEvent":"no"}').spans()
    assert (span.font, span.shadow_color, span.insertion, span.hover_event) == (None, None, None, None)


def test_existing_readers_and_builder_leave_the_new_properties_empty():
    for text in (Lorekin.parse("§cx"), Lorekin.parse_json('{"text":"x","font":"f","insertion":"i"}'),
                 Lorekin().span("x").color("red").bold().build()):
        (span,) = text.spans()
        assert (span.font, span.shadow_color, span.insertion, span.click_event, span.hover_event) == (None,) * 5


def test_builder_sets_font_shadow_and_insertion():
    text = Lorekin().span("a").font("minecraft:alt").shadow_color(1, 2, 3, 255).insertion("ins").then("b").build()
    first, second = text.spans()
    assert (first.font, first.shadow_color, first.insertion) == ("minecraft:alt", (1, 2, 3, 255), "ins")
    assert (second.font, second.shadow_color, second.insertion) == (None, None, None)
    assert repr(first) == repr(Lorekin().span("a").build().spans()[0])  # repr unchanged
    with pytest.raises(OverflowError, match="out of range integral type conversion attempted"):
        Lorekin().span("a").shadow_color(0, 0, 256, 0)
    with pytest.raises(OverflowError):
        Lorekin().span("a").shadow_color(-1, 0, 0, 0)
    with pytest.raises(TypeError, match=r"^argument 'g': 'str' object cannot be interpreted as an integer$"):
        Lorekin().span("a").shadow_color(0, "1", 0, 0)
    with pytest.raises(TypeError, match=r"^argument 'name': 'int' object cannot be converted to 'str'$"):
        Lorekin().span("a").font(1)


def test_argument_copies_are_bounded():
    # Each level names its argument twice: 2**60 copies if nothing stopped it.
    component = "x"
    for _ in range(60):
        component = {"translate": "t", "fallback": "%1$s%1$s", "with": [component]}
    text = Lorekin.read_component(json.dumps(component))
    assert len(text.spans()) < 1 << 17
    assert "%1$s%1$s" in text.plain_text()


# --- write_component round trips ---------------------------------------------------------

plain_char = st.characters(blacklist_categories=("Cs",), blacklist_characters="§")
color = st.one_of(st.none(), st.sampled_from(NAMES),
                  st.tuples(*[st.integers(0, 255)] * 3).map(lambda c: "#%02x%02x%02x" % c))
event = st.dictionaries(st.sampled_from(["action", "value", "url", "contents"]),
                        st.one_of(st.text(plain_char, max_size=5), st.integers(-5, 5), st.booleans(),
                                  st.lists(st.integers(), max_size=2)), max_size=3)
component_span = st.fixed_dictionaries(
    {"text": st.text(plain_char, min_size=1, max_size=12)},
    optional={
        "color": color.filter(lambda c: c is not None),
        **{flag: st.booleans() for flag in FLAGS},
        "font": st.text(plain_char, max_size=8),
        "shadow_color": st.integers(-(1 << 31), (1 << 31) - 1),
        "insertion": st.text(plain_char, max_size=8),
        "clickEvent": event,
        "hover_event": event,
    },
)


@given(st.lists(component_span, max_size=6))
def test_write_component_reads_back_to_the_same_spans(spans):
    text = Lorekin.read_component(json.dumps(["", *spans]))
    written = text.write_component()
    assert full_view(Lorekin.read_component(written)) == full_view(text)
    assert len(text.spans()) == len(spans)


@given(st.lists(st.tuples(st.text(plain_char, max_size=8), color, st.sets(st.sampled_from(FLAGS)),
                          st.one_of(st.none(), st.text(plain_char, max_size=4)),
                          st.one_of(st.none(), st.tuples(*[st.integers(0, 255)] * 4))), max_size=6))
def test_built_spans_survive_write_component(parts):
    text = build_text(parts)
    non_empty = [s for s in full_view(text) if s[0]]
    assert full_view(Lorekin.read_component(text.write_component())) == non_empty


def test_write_component_shapes():
    assert Lorekin().write_component() == '{"text":""}'
    assert Lorekin.parse("§cHi").write_component() == '{"text":"Hi","color":"red"}'
    assert Lorekin.parse("a§lb").write_component() == '["",{"text":"a"},{"text":"b","bold":true}]'
    assert Lorekin().span("x").shadow_color(255, 0, 0, 255).build().write_component() == \
        '{"text":"x","shadow_color":-65536}'
