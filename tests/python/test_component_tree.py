"""lorekin.Component and its events: the Python side of the component tree."""

import ast
import copy
import inspect
import json
import pathlib
import pickle
import re

import pytest
from hypothesis import given, settings
from hypothesis import strategies as st

import lorekin
from lorekin import LATEST, ClickEvent, Color, Component, HoverEvent, Lorekin

NAMES = [name for name, _, _ in lorekin.named_colors()]

# --- generated trees --------------------------------------------------------------------------

VERSIONS = ["1.8", "1.12.2", "1.16.5", "1.19.4", "1.20.5", "1.21.4", "1.21.5", "1.21.6", "1.21.9", LATEST]


def version_key(v):
    return tuple(int(p) for p in v.split("."))


def holds(version, since):
    return version_key(version) >= version_key(since)


def features(version):
    """What JSON of `version` can hold; a tree within it reads back unchanged."""
    return {
        "rgb": holds(version, "1.16"),  # and font
        "fallback": holds(version, "1.19.4"),
        "components": holds(version, "1.20.5"),  # item components; the SNBT tag before
        "shadow": holds(version, "1.21.4"),
        "dialogs": holds(version, "1.21.6"),  # show_dialog and custom clicks
        "objects": holds(version, "1.21.9"),
    }


texts = st.text(st.characters(blacklist_categories=("Cs",)), max_size=6)
words = st.from_regex(r"[a-z][a-z0-9_.]{0,8}", fullmatch=True)
ids = st.builds(lambda a, b: f"{a}:{b}", st.from_regex(r"[a-z]{1,5}", fullmatch=True), words)
flags = st.sampled_from([None, True, False])
ints = st.integers(-(2**53), 2**53)
floats = st.floats(allow_nan=False, allow_infinity=False, width=64).filter(lambda f: abs(f) < 1e300)
small_json = st.recursive(
    st.none() | st.booleans() | st.integers(-1000, 1000) | texts,
    lambda inner: st.lists(inner, max_size=3) | st.dictionaries(words, inner, max_size=3),
    max_leaves=5,
)


def click_events(f):
    simple = st.builds(ClickEvent, st.sampled_from(["run_command", "suggest_command", "copy_to_clipboard"]),
                       texts.map(lambda t: "/" + t))
    url = st.builds(lambda w: ClickEvent("open_url", "https://example.com/" + w), words)
    page = st.builds(lambda n: ClickEvent("change_page", n), st.integers(1, 500))
    options = [simple, url, page]
    if f["dialogs"]:
        options.append(st.builds(lambda i: ClickEvent("show_dialog", i), ids))
        options.append(st.builds(lambda i, p: ClickEvent("custom", i, payload=p), ids, small_json))
    return st.one_of(options)


def hover_events(f, components):
    tags = st.sampled_from([None, "{a:1b}", '{display:{Name:"x"}}'])
    if f["components"]:
        item = st.builds(HoverEvent.show_item, ids, st.integers(1, 64),
                         st.none() | st.dictionaries(ids, st.integers(0, 9), max_size=2),
                         tags if f.get("tag") else st.none())
    else:
        item = st.builds(lambda i, n, t: HoverEvent.show_item(i, n, tag=t), ids, st.integers(1, 64), tags)
    entity = st.builds(HoverEvent.show_entity, ids, st.uuids().map(str), st.none() | components)
    return st.one_of(st.builds(HoverEvent.show_text, components), item, entity)


def styles(f, components):
    color = st.none() | st.sampled_from(NAMES)
    if f["rgb"]:
        color = color | st.integers(0, 0xFFFFFF).map(lambda n: f"#{n:06x}")
    channel = st.integers(0, 255)
    return st.fixed_dictionaries({}, optional={
        "color": color,
        "bold": flags, "italic": flags, "underlined": flags, "strikethrough": flags, "obfuscated": flags,
        "insertion": texts,
        "click_event": click_events(f),
        "hover_event": hover_events(f, components),
        **({"font": ids} if f["rgb"] else {}),
        **({"shadow_color": st.tuples(channel, channel, channel, channel)} if f["shadow"] else {}),
    })


def trees(version=LATEST, *, whole=False):
    """Trees that JSON of `version` holds; `whole`: every field of every kind, an item's legacy
    tag beside its components too, which no one version's JSON holds."""
    f = {**features(version), "tag": whole}

    def node(components):
        children = st.lists(components, max_size=3)
        argument = st.one_of(components, texts, ints, floats, st.booleans())
        kinds = [
            st.builds(lambda t, s, c: Component.text(t, children=c, **s), texts, styles(f, components), children),
            st.builds(lambda k, a, fb, s, c: Component.translatable(k, a, fallback=fb, children=c, **s),
                      words, st.lists(argument, max_size=3), st.none() | texts if f["fallback"] else st.none(),
                      styles(f, components), children),
            st.builds(lambda k, s: Component.keybind(k, **s), words, styles(f, components)),
            st.builds(lambda n, o, s: Component.score(n, o, **s), words, words, styles(f, components)),
            st.builds(lambda p, sep, s: Component.selector(p, separator=sep, **s),
                      st.sampled_from(["@a", "@p[limit=1]", "Steve"]), st.none() | components, styles(f, components)),
            st.builds(lambda p, src, t, i, sep: Component.nbt(p, **{src: t}, interpret=i, separator=sep),
                      words, st.sampled_from(["block", "entity", "storage"]), words, flags, st.none() | components),
        ]
        if f["objects"]:
            kinds.append(st.builds(lambda sp, a, fb: Component.sprite(sp, atlas=a, fallback=fb),
                                   words, st.none() | ids, st.none() | components))
            kinds.append(st.builds(lambda n, h: Component.player(n, hat=h), words, flags))
        if f["tag"]:  # the members the kinds above leave out
            s, c = styles(f, components), children
            kinds += [
                st.builds(lambda k, s, c: Component.keybind(k, children=c, **s), words, s, c),
                st.builds(lambda n, o, v, s, c: Component.score(n, o, value=v, children=c, **s),
                          words, words, st.none() | texts, s, c),
                st.builds(lambda p, t, i, pl, s, c: Component.nbt(p, storage=t, interpret=i, plain=pl, children=c, **s),
                          words, ids, flags, flags, s, c),
                st.builds(lambda sp, fb, s, c: Component.sprite(sp, fallback=fb, children=c, **s),
                          words, st.none() | components, s, c),
                st.builds(lambda n, u, t, h, fb, s, c: Component.player(n, id=u, texture=t, hat=h, fallback=fb,
                                                                         children=c, **s),
                          st.none() | words, st.uuids().map(str), st.none() | words, flags, st.none() | components,
                          s, c),
            ]
        return st.one_of(kinds)

    leaf = st.builds(lambda t, s: Component.text(t, **s), texts, styles(f, st.just(Component.text("x"))))
    return st.recursive(leaf, node, max_leaves=8)


# --- round trips ------------------------------------------------------------------------------


@settings(max_examples=60, deadline=None)
@given(st.data())
def test_a_version_reads_back_every_tree_it_can_hold(data):
    version = data.draw(st.sampled_from(VERSIONS))
    c = data.draw(trees(version))
    text = c.to_json(version=version)
    assert Component.from_json(text) == c
    assert Component.from_json(text, strict=True) == c
    assert Component.from_object(json.loads(text)) == c
    assert c.to_object(version=version) == json.loads(text)


@settings(max_examples=60, deadline=None)
@given(trees(), st.sampled_from(VERSIONS))
def test_an_older_version_loses_only_what_it_cannot_hold(c, version):
    # What a version reads back it writes again unchanged, and that is all it keeps of the tree.
    older = Component.from_json(c.to_json(version=version))
    assert older.to_json(version=version) == c.to_json(version=version)
    assert Component.from_json(older.to_json()) == older
    if features(version) == features(LATEST):
        assert older == c


@settings(max_examples=60, deadline=None)
@given(trees())
def test_value_protocols(c):
    twin = Component.from_json(c.to_json())
    assert twin == c and hash(twin) == hash(c) and not (twin != c)
    assert eval(repr(c), vars(lorekin)) == c
    assert pickle.loads(pickle.dumps(c)) == c
    assert copy.copy(c) is c and copy.deepcopy(c) is c
    for child in c.children:
        assert child in c.children and c.with_children(c.children) == c


@settings(max_examples=100, deadline=None)
@given(trees(whole=True))
def test_pickle_keeps_every_field(c):
    for twin in (pickle.loads(pickle.dumps(c)), copy.copy(c), copy.deepcopy(c)):
        assert twin == c and hash(twin) == hash(c) and repr(twin) == repr(c)


def test_pickle_keeps_an_items_tag_and_components():
    item = HoverEvent.show_item("minecraft:stone", 2, {"minecraft:damage": 1}, "{Damage:1}")
    c = Component.text("a", hover_event=item, children=[Component.text("b", hover_event=item)])
    twin = pickle.loads(pickle.dumps(c))
    assert twin == c and twin.hover_event.tag == "{Damage:1}" and twin.children[0].hover_event == item
    # The game's JSON still writes the one the version reads.
    assert "tag" not in c.to_json() and "Damage:1" in c.to_json(version="1.20.4")


json_values = st.recursive(
    st.none() | st.booleans() | ints | floats | texts,
    lambda inner: st.lists(inner, max_size=4) | st.dictionaries(
        st.sampled_from(["text", "color", "bold", "extra", "translate", "with", "fallback", "keybind", "score",
                         "name", "objective", "selector", "nbt", "block", "type", "", "click_event",
                         "hover_event", "action", "value", "contents", "shadow_color", "insertion", "font"]),
        inner, max_size=5),
    max_leaves=12,
)


@settings(max_examples=150, deadline=None)
@given(json_values, st.booleans())
def test_from_object_reads_what_from_json_reads(value, strict):
    text = json.dumps(value)
    try:
        expected = Component.from_json(text, strict=strict)
    except ValueError as e:
        with pytest.raises(ValueError) as info:
            Component.from_object(value, strict=strict)
        assert str(info.value) == str(e)
    else:
        assert Component.from_object(value, strict=strict) == expected


# --- the version table ------------------------------------------------------------------------

EVENTS = dict(click_event=ClickEvent("run_command", "/help"), hover_event=HoverEvent.show_text("hi"))

# (tree, version, the JSON it writes as a value, the tree that JSON reads back to)
TABLE = [
    (Component.text("a", color="#ff5555"), "1.16", {"text": "a", "color": "#ff5555"}, None),
    (Component.text("a", color="#fe5656"), "1.15.2", {"text": "a", "color": "red"},
     Component.text("a", color="red")),
    (Component.text("a", font="minecraft:alt"), "1.15.2", "a", Component.text("a")),
    (Component.text("a", shadow_color=(1, 2, 3, 4)), "1.21.4", {"text": "a", "shadow_color": 0x04010203}, None),
    (Component.text("a", shadow_color=(1, 2, 3, 4)), "1.21.3", "a", Component.text("a")),
    (Component.text("a", **EVENTS), "1.21.4",
     {"text": "a", "clickEvent": {"action": "run_command", "value": "/help"},
      "hoverEvent": {"action": "show_text", "contents": "hi"}}, None),
    (Component.text("a", **EVENTS), "1.21.5",
     {"text": "a", "click_event": {"action": "run_command", "command": "/help"},
      "hover_event": {"action": "show_text", "value": "hi"}}, None),
    (Component.text("a", click_event=ClickEvent("change_page", 3)), "1.21.5",
     {"text": "a", "click_event": {"action": "change_page", "page": 3}}, None),
    (Component.sprite("item/apple", fallback="[apple]"), "1.21.9",
     {"object": "atlas", "sprite": "item/apple", "fallback": "[apple]"}, None),
    (Component.sprite("item/apple", fallback="[apple]", bold=True), "1.21.8",
     [{"text": "", "bold": True}, "[apple]"], Component.text("", bold=True, children=["[apple]"])),
    (Component.text("a", children=["b"]), "26.1", ["a", "b"], None),
]


@pytest.mark.parametrize("tree, version, written, read", TABLE)
def test_version_table(tree, version, written, read):
    assert tree.to_object(version=version) == written
    assert Component.from_object(written) == (tree if read is None else read)
    assert Component.from_json(json.dumps(written)) == (tree if read is None else read)


def test_versions_compare_numerically_and_latest_is_the_default():
    c = Component.text("a", shadow_color=(0, 0, 0, 255))
    assert c.to_json() == c.to_json(version=LATEST) == c.to_json(version="1.21.10")
    assert "shadow_color" not in c.to_json(version="1.9.4")
    for bad in ["1", "1.x", "", "1.2.3.4", "v1.8", "1..2"]:
        with pytest.raises(ValueError, match="version must be a game version such as '1.21.5', not"):
            c.to_json(version=bad)
    with pytest.raises(TypeError, match="argument 'version'"):
        c.to_object(version=1.8)


# --- reading ----------------------------------------------------------------------------------


def test_strict_reading_names_the_place():
    bad = '{"text":"a","extra":[1,{"text":"b","color":"blurple"}]}'
    assert Component.from_json(bad) == Component.text("a", children=["1", "b"])
    with pytest.raises(ValueError, match=r'^\$\.extra\[1\]\.color: "blurple" is not a colour$'):
        Component.from_json(bad, strict=True)
    with pytest.raises(ValueError, match=r'^\$\.extra\[1\]\.color: '):
        Component.from_object(json.loads(bad), strict=True)
    with pytest.raises(ValueError, match="^invalid JSON: EOF while parsing a value at line 1 column 5$"):
        Component.from_json('["a",', strict=True)


def test_from_object_refuses_what_json_cannot_hold():
    loop = []
    loop.append(loop)
    cases = [
        ({1: "a"}, TypeError, "argument 'value': $: keys must be str, not 'int'"),
        ({"extra": [1, b"x"]}, TypeError, "argument 'value': $.extra[1]: 'bytes' object is not a JSON value"),
        ({"text": float("nan")}, ValueError, "argument 'value': $.text: nan is not a JSON number"),
        ([0, -float("inf")], ValueError, "argument 'value': $[1]: -inf is not a JSON number"),
        ({"a": {"b": 10**400}}, ValueError, "argument 'value': $.a.b: int too large for a JSON number"),
        (loop, ValueError, "argument 'value': arrays and objects nest deeper than 127 levels"),
    ]
    for value, error, message in cases:
        for strict in (False, True):
            with pytest.raises(error) as info:
                Component.from_object(value, strict=strict)
            assert str(info.value) == message
    for lone in ({"text": "a\ud800"}, {"\udc00": 1}):  # no UTF-8 form: the interpreter's own error
        with pytest.raises(UnicodeEncodeError):
            Component.from_object(lone)
    # What it accepts beyond json.loads' own types: tuples, subclasses, huge ints a double holds.
    assert Component.from_object(("a", True, 10**20)) == Component.from_json('["a", true, 100000000000000000000]')
    assert Component.from_object({"text": type("S", (str,), {})("x")}) == Component.text("x")


# --- building ---------------------------------------------------------------------------------


def test_properties_of_each_kind():
    sep = Component.text(", ")
    cases = [
        (Component.text("hi"), {"kind": "text", "text": "hi"}),
        (Component.translatable("k", ["a", Component.text("b"), 3, 2.5, False], fallback="f"),
         {"kind": "translatable", "key": "k", "args": ("a", Component.text("b"), 3, 2.5, False), "fallback": "f"}),
        (Component.keybind("key.jump"), {"kind": "keybind", "keybind": "key.jump"}),
        (Component.score("@p", "kills", value="5"), {"kind": "score", "name": "@p", "objective": "kills", "value": "5"}),
        (Component.selector("@a", separator=sep), {"kind": "selector", "pattern": "@a", "separator": sep}),
        (Component.nbt("Items", storage="ns:s", interpret=True, plain=False, separator=sep),
         {"kind": "nbt", "nbt": "Items", "source": "storage", "target": "ns:s", "interpret": True, "plain": False,
          "separator": sep}),
        (Component.sprite("item/apple", atlas="minecraft:items", fallback=sep),
         {"kind": "object", "object": "atlas", "sprite": "item/apple", "atlas": "minecraft:items", "fallback": sep}),
        (Component.player("Steve", texture="abc", hat=True),
         {"kind": "object", "object": "player", "player_name": "Steve", "player_texture": "abc", "hat": True}),
    ]
    fields = {name for _, expected in cases for name in expected}
    for c, expected in cases:
        for name in fields:
            assert getattr(c, name) == expected.get(name, () if name == "args" else None), (c, name)
        assert c.children == () and c.color is None and c.bold is None and c.click_event is None


def test_style_members_and_with_methods():
    click, hover = ClickEvent("copy_to_clipboard", "x"), HoverEvent.show_item("minecraft:apple", 2)
    c = Component.text("a", color="GOLD", shadow_color=0x80FF0000, bold=True, italic=False, font="minecraft:alt",
                       insertion="ins", click_event=click, hover_event=hover)
    assert isinstance(c.color, Color) and c.color.name == "gold"
    assert (c.shadow_color, c.bold, c.italic, c.underlined) == ((255, 0, 0, 128), True, False, None)
    assert (c.font, c.insertion, c.click_event, c.hover_event) == ("minecraft:alt", "ins", click, hover)
    assert c.with_bold(None).bold is None and c.with_bold(None).with_bold(True) == c
    assert c.with_color(c.color) == c  # a Color object is taken as it is
    assert c.with_color("#0000ff").color.rgb == (0, 0, 255)
    plain = Component.text("a")
    members = ["color", "shadow_color", "bold", "italic", "font", "insertion", "click_event", "hover_event"]
    rebuilt = plain
    for name in members:
        one = getattr(plain, "with_" + name)(getattr(c, name))
        # repr: Color objects compare by identity
        assert one == plain.with_style(**{name: getattr(c, name)}) and repr(getattr(one, name)) == repr(getattr(c, name))
        rebuilt = getattr(rebuilt, "with_" + name)(getattr(c, name))
    assert rebuilt == c
    assert c.with_style(**{name: None for name in members}) == plain
    parent = Component.text("p", children=["a"])
    grown = parent.append(Component.keybind("k")).append("z")
    assert grown.children == (Component.text("a"), Component.keybind("k"), Component.text("z"))
    assert parent.children == (Component.text("a"),)  # unchanged
    assert grown.with_children(()) == Component.text("p")
    # Children are shared, not copied: reading them twice gives equal, independent wrappers.
    assert grown.children[1] == grown.children[1] and grown.children[1] is not grown.children[1]


def test_events():
    cases = [
        (ClickEvent("open_url", "https://a.b"), "open_url", "https://a.b", None),
        (ClickEvent("open_file", "/tmp/x"), "open_file", "/tmp/x", None),
        (ClickEvent("change_page", 7), "change_page", 7, None),
        (ClickEvent("show_dialog", {"type": "minecraft:notice"}), "show_dialog", {"type": "minecraft:notice"}, None),
        (ClickEvent("custom", "ns:id", {"k": [1, 2.5]}), "custom", "ns:id", {"k": [1, 2.5]}),
    ]
    for e, action, value, payload in cases:
        assert (e.action, e.value, e.payload) == (action, value, payload)
        for twin in (eval(repr(e), vars(lorekin)), pickle.loads(pickle.dumps(e)), copy.deepcopy(e)):
            assert twin == e and hash(twin) == hash(e)
    assert ClickEvent("open_url", "a") != ClickEvent("open_file", "a")
    name = Component.text("Bob", color="gold")
    hovers = [
        (HoverEvent.show_text("x"), {"action": "show_text", "text": Component.text("x")}),
        (HoverEvent.show_item("minecraft:apple", 3, {"minecraft:damage": 1}, tag="{a:1b}"),
         {"action": "show_item", "id": "minecraft:apple", "count": 3, "components": {"minecraft:damage": 1},
          "tag": "{a:1b}"}),
        (HoverEvent.show_entity("minecraft:pig", "00000000-0000-0000-0000-00000000002a", name),
         {"action": "show_entity", "id": "minecraft:pig", "uuid": "00000000-0000-0000-0000-00000000002a",
          "name": name}),
    ]
    for e, expected in hovers:
        for field in ["action", "text", "id", "count", "components", "tag", "uuid", "name"]:
            assert getattr(e, field) == expected.get(field), (e, field)
        for twin in (eval(repr(e), vars(lorekin)), pickle.loads(pickle.dumps(e))):
            assert twin == e and hash(twin) == hash(e)


def test_argument_errors():
    c = Component.text("a")
    cases = [
        (lambda: Component.text(1), TypeError, "argument 'text': 'int' object cannot be converted to 'str'"),
        (lambda: Component.text("a", color=1), TypeError,
         "argument 'color': 'int' object cannot be converted to 'Color | str'"),
        (lambda: Component.text("a", color="blurple"), ValueError,
         "color must be a colour name or '#rrggbb', not 'blurple'"),
        (lambda: Component.text("a", bold=1), TypeError, "argument 'bold': 'int' object cannot be converted to 'bool'"),
        (lambda: Component.text("a", shadow_color=(1, 2, 3)), ValueError, "shadow_color must be (r, g, b, a)"),
        (lambda: Component.text("a", shadow_color=(1, 2, 3, 256)), ValueError,
         "shadow_color channels are between 0 and 255"),
        (lambda: Component.text("a", children="ab"), TypeError,
         "argument 'children': 'str' object cannot be converted to 'Iterable[Component | str]'"),
        (lambda: Component.text("a", children=[1]), TypeError,
         "argument 'children': 'int' object cannot be converted to 'Component | str'"),
        (lambda: Component.text("a", colour="red"), TypeError,
         "Component.text() got an unexpected keyword argument 'colour'"),
        (lambda: Component.text("a", "b"), TypeError, "Component.text() takes 1 positional arguments but 2 were given"),
        (lambda: Component.translatable("k", [None]), TypeError,
         "argument 'args': 'NoneType' object cannot be converted to 'Component | str | int | float | bool'"),
        (lambda: Component.translatable("k", [2**64]), ValueError, "an int argument is within the range of 64 bits"),
        (lambda: Component.nbt("p"), ValueError, "an nbt component reads from one of block, entity and storage"),
        (lambda: Component.nbt("p", block="1 2 3", entity="@s"), ValueError,
         "an nbt component reads from one of block, entity and storage"),
        (lambda: Component.player(hat=True), ValueError, "a player is given by name, id or texture"),
        (lambda: c.with_click_event("x"), TypeError,
         "argument 'click_event': 'str' object cannot be converted to 'ClickEvent'"),
        (lambda: ClickEvent("nope", "x"), ValueError, "action must be 'open_url', 'open_file', 'run_command', "
         "'suggest_command', 'change_page', 'copy_to_clipboard', 'show_dialog' or 'custom', not 'nope'"),
        (lambda: ClickEvent("change_page", "3"), TypeError,
         "argument 'value': 'str' object cannot be converted to 'int'"),
        (lambda: ClickEvent("change_page", -1), ValueError, "a page is between 0 and 2147483647"),
        (lambda: ClickEvent("open_url", "x", payload=1), ValueError, "only a 'custom' click event has a payload"),
        (lambda: HoverEvent.show_item("x", 0), ValueError, "count must be between 1 and 2147483647"),
        (lambda: HoverEvent.show_item("x", 1, "{a:1b}"), TypeError,
         "argument 'components': 'str' object cannot be converted to 'dict'"),
        (lambda: HoverEvent(), TypeError, "No constructor defined for HoverEvent"),
        (lambda: Component(), TypeError, "No constructor defined for Component"),
    ]
    for call, error, message in cases:
        with pytest.raises(error) as info:
            call()
        assert str(info.value) == message
    with pytest.raises(AttributeError):
        c.text = "b"


def test_nesting_is_bounded():
    c = Component.text("x")
    for _ in range(510):
        c = Component.text("", children=[c])
    with pytest.raises(ValueError, match="^components nest at most 512 levels deep$"):
        Component.text("", children=[Component.text("", children=[c])])
    with pytest.raises(ValueError, match="^components nest at most 512 levels deep$"):
        Component.text("", hover_event=HoverEvent.show_text(Component.text("", children=[c])))
    assert repr(c).count("Component.text") == 511 and hash(c) == hash(c)
    # JSON text holds fewer levels: such a tree writes JSON that from_json refuses, so it does not
    # pickle either.
    with pytest.raises(ValueError, match="^invalid JSON: recursion limit exceeded"):
        Component.from_json(c.to_json())
    with pytest.raises(ValueError, match="^cannot pickle a component nested deeper than JSON holds"):
        pickle.dumps(c)


def test_constructor_signatures_are_the_stubs():
    # Component.text and the other content fields' constructors are declared in the stubs as the
    # __call__ of a protocol class each, which test_stubs cannot match by name.
    stub = pathlib.Path(lorekin.__file__).parent / "__init__.pyi"
    tree = ast.parse(stub.read_text(encoding="utf-8"))
    protocols = {n.name: n for n in tree.body if isinstance(n, ast.ClassDef) and n.name.endswith("Constructor")}
    for field in ["text", "keybind", "nbt", "sprite"]:
        call = protocols[f"_{field.capitalize()}Constructor"].body[0]
        params = [a.arg for a in call.args.args[1:] + call.args.kwonlyargs]
        assert list(inspect.signature(getattr(Component, field)).parameters) == params
        assert getattr(Component, field).__doc__ == ast.get_docstring(call)
    assert Component.text("a").text == "a" and Component.keybind("k").text is None


# --- the text the game shows ------------------------------------------------------------------

CHAT = json.dumps(["", {"translate": "chat.type.text", "with": [
    {"text": "Steve", "color": "gold"}, {"keybind": "key.jump", "bold": True}]}])


def test_resolve_is_read_component():
    lang, keys = {"chat.type.text": "<%s> %s"}, {"key.jump": "Space"}
    tree = Component.from_json(CHAT)
    expected = Lorekin.read_component(CHAT, translations=lang, keybinds=keys)
    got = tree.resolve(translations=lang, keybinds=keys)
    assert [repr(s) for s in got.spans()] == [repr(s) for s in expected.spans()]
    assert tree.plain_text(translations=lang, keybinds=keys) == "<Steve> Space" == expected.plain_text()
    assert tree.plain_text() == Lorekin.read_component(CHAT).plain_text()
    with pytest.raises(TypeError, match="argument 'translations'"):
        tree.plain_text(translations=["x"])

    class Failing(dict):
        def __missing__(self, key):
            raise ZeroDivisionError(key)

    with pytest.raises(ZeroDivisionError, match="chat.type.text"):
        tree.resolve(translations=Failing())


def test_legacy_and_spans_round_trip():
    text = Lorekin.parse("\u00a7cRed \u00a7lbold\u00a7r plain")
    tree = text.to_component()
    assert [s.text for s in tree.resolve().spans()] == [s.text for s in text.spans()]
    assert Component.from_legacy("&cRed &lbold", code_char="&").to_legacy(code_char="&") == "&cRed &lbold"
    assert Component.from_legacy("\u00a7cRed").plain_text() == "Red"
    assert Component.from_legacy("\u00a7#123456x", hex=False).to_legacy() == Lorekin.read_legacy(
        "\u00a7#123456x", hex=False).write_legacy()


def test_refusals_are_the_span_writers():
    signed = Lorekin().span("\u00a7cX").build()
    with pytest.raises(ValueError) as expected:
        signed.write_component()
    with pytest.raises(ValueError) as got:
        signed.to_component()
    assert str(got.value) == str(expected.value)
    for text in ["Tips & Tricks", "AT&T", "a&cb", "x\u00a7y"]:
        tree = Component.text(text)
        try:
            expected_text = tree.resolve().write_legacy(code_char="&")
        except ValueError as e:
            with pytest.raises(ValueError, match="^" + re.escape(str(e)) + "$"):
                tree.to_legacy(code_char="&")
        else:
            assert tree.to_legacy(code_char="&") == expected_text


NOTCH = "069a79f4-44e9-4726-a5be-fca90e38aaf5"
NOTCH_INTS = (0x069A79F4, 0x44E94726, -0x5A410357, 0x0E38AAF5)


@pytest.mark.parametrize("given", [
    NOTCH, NOTCH.upper(), NOTCH.replace("-", ""), NOTCH.replace("-", "").upper(), NOTCH_INTS,
    list(NOTCH_INTS), "69a79f4-44e9-4726-a5be-fca90e38aaf5", "69A79F4-44E9-4726-A5BE-FCA90E38AAF5",
])
def test_uuids_are_kept_in_the_readers_form(given):
    e = HoverEvent.show_entity("minecraft:pig", given)
    assert e.uuid == NOTCH
    c = Component.text("x", hover_event=e)
    for version in ("1.12.2", "1.16.5", LATEST):
        assert Component.from_json(c.to_json(version=version)) == c
    assert Component.player(id=given).player_id == NOTCH
    assert Component.from_object({"player": {"id": list(NOTCH_INTS)}}) == Component.player(id=given)


@pytest.mark.parametrize("given, error", [
    ("", ValueError), ("steve", ValueError), (NOTCH + "0", ValueError), (NOTCH[:-1] + "g", ValueError),
    ("069a79f4-44e9-4726-a5be", ValueError), ("069a79f4044e9-4726-a5be-fca90e38aaf5", ValueError),
    ((1, 2, 3), ValueError), ((1, 2, 3, 2**31), ValueError), ((1, 2, 3, True), ValueError),
    ((1, 2, 3, "4"), ValueError), (42, TypeError), (None, TypeError),
])
def test_a_uuid_that_is_none_is_refused(given, error):
    with pytest.raises(error, match=r"^(uuid must be a UUID such as|argument 'uuid')"):
        HoverEvent.show_entity("minecraft:pig", given)
    if given is not None:  # id=None is no id
        with pytest.raises(error):
            Component.player(id=given)


def doubling(levels, leaf="ab"):
    """A tree of `levels` + 1 nodes that writes out to 2**(levels + 1) - 1: each level shares
    the one below twice."""
    c = Component.text(leaf)
    for _ in range(levels):
        c = c.with_children((c, c))
    return c


TOO_LARGE = r"^component too large: it writes out to more than 67108864 nodes and text bytes"


def test_a_tree_that_writes_out_too_much_is_refused():
    huge = doubling(64)
    calls = [
        huge.to_json, huge.to_object, huge.to_legacy, huge.plain_text, huge.resolve,
        lambda: repr(huge), lambda: pickle.dumps(huge),
        lambda: repr(HoverEvent.show_text(huge)), lambda: pickle.dumps(HoverEvent.show_text(huge)),
        lambda: Component.translatable("k", [huge]).to_json(),
        lambda: Component.selector("@a", separator=huge).plain_text(),
        lambda: Component.text("", hover_event=HoverEvent.show_text(huge)).to_json(version="1.8"),
    ]
    for call in calls:
        with pytest.raises(ValueError, match=TOO_LARGE):
            call()
    # Text bytes count as well as nodes: 2**17 places of a 1 KiB text are over the limit.
    with pytest.raises(ValueError, match=TOO_LARGE):
        doubling(16, "x" * 1024).plain_text()


def test_a_shared_tree_within_the_limit_writes_out_in_full():
    c = doubling(15)
    assert c.plain_text() == "ab" * (2**16 - 1)
    assert len(c.resolve().spans()) == 2**16 - 1 and Component.from_json(c.to_json()) == c
    assert pickle.loads(pickle.dumps(c)) == c


def test_shared_trees_compare_hash_and_change_fast():
    # 2**61 places each: only their distinct nodes may be visited.
    a, b = doubling(60), doubling(60)
    assert a == b and hash(a) == hash(b) and not (a != b)
    assert a != doubling(60, "ac") and a != doubling(59)
    assert a.with_children(a.children) == a
    assert a.with_style(hover_event=HoverEvent.show_text(b)).hover_event.text == a
    assert Component.translatable("k", [a, b]) == Component.translatable("k", [b, a])
    assert HoverEvent.show_text(a) == HoverEvent.show_text(b)
    assert hash(HoverEvent.show_text(a)) == hash(HoverEvent.show_text(b))


DEEP = "^components nest at most 512 levels deep$"


@pytest.mark.parametrize("wrap", [
    lambda c: Component.text("", children=[c]),
    lambda c: c.with_children([c]),
    lambda c: Component.text("").append(c),
    lambda c: c.append(c),
    lambda c: Component.translatable("k", [c]),
    lambda c: Component.selector("@a", separator=c),
    lambda c: Component.nbt("p", block="0 0 0", separator=c),
    lambda c: Component.sprite("s", fallback=c),
    lambda c: Component.player("Steve", fallback=c),
    lambda c: Component.text("", hover_event=HoverEvent.show_text(c)),
    lambda c: Component.text("").with_style(hover_event=HoverEvent.show_text(c)),
    lambda c: Component.text("").with_hover_event(HoverEvent.show_entity("pig", NOTCH, c)),
])
def test_every_way_of_nesting_is_bounded(wrap):
    c = Component.text("x")
    with pytest.raises(ValueError, match=DEEP):
        for _ in range(600):
            c = wrap(c)
    del c  # a chain 511 deep is freed without exhausting the stack


@pytest.mark.parametrize("levels", [63, 64, 10_000])
def test_readers_nest_no_deeper_than_json(levels):
    # Each level is two of JSON's (an object and its "extra" array); JSON nests 127 at most.
    value = "x"
    for _ in range(levels):
        value = {"text": "", "extra": [value]}
    if levels == 63:
        c = Component.from_json(json.dumps(value))
        assert c == Component.from_object(value) and pickle.loads(pickle.dumps(c)) == c
        return
    text = '{"text":"","extra":[' * levels + '"x"' + "]}" * levels
    with pytest.raises(ValueError, match="recursion limit exceeded"):
        Component.from_json(text)
    with pytest.raises(ValueError, match="nest deeper than 127 levels"):
        Component.from_object(value)
