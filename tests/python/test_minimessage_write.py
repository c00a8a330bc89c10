"""Component.to_minimessage and escape_minimessage: the reference's own serializer cases, the
fewest tags, escaping, what MiniMessage cannot hold, and reading back."""

import json
import pathlib
import re

import pytest
from hypothesis import given, settings
from hypothesis import strategies as st

import lorekin
from lorekin import ClickEvent, Component, HoverEvent

ROOT = pathlib.Path(__file__).resolve().parents[2]
# ../shared/corpus from the project root (a worktree's root is one level further down).
CORPUS = next((p / "shared" / "corpus" for p in (ROOT.parent, ROOT.parent.parent)
               if (p / "shared" / "corpus" / "minimessage").is_dir()), ROOT / "no-corpus")
SERIALIZE = CORPUS / "minimessage" / "serialize.jsonl"
CASES = CORPUS / "minimessage" / "cases.jsonl"

READS = hasattr(Component, "from_minimessage")
needs_reader = pytest.mark.skipif(not READS, reason="no MiniMessage reader in this build")

FLAGS = ("bold", "italic", "underlined", "strikethrough", "obfuscated")


# --- compaction: the runs a tree shows, each with its whole inherited style --------------------

def _color(color):
    return None if color is None else (color.name if color.is_named else color.to_hex())


def _hover(event):
    if event is None:
        return None
    if event.action == "show_text":
        return ("show_text", runs(event.text))
    name = event.text  # show_entity's name
    return (event.action, event.id, event.count, event.tag, event.uuid,
            None if name is None else runs(name))


def _arg(arg):
    return runs(arg) if isinstance(arg, Component) else runs(Component.text(str(arg)))


def _content(c):
    kind = c.kind
    if kind == "translatable":
        return (kind, c.key, tuple(_arg(a) for a in c.args), c.fallback)
    if kind == "keybind":
        return (kind, c.keybind)
    if kind == "score":
        return (kind, c.name, c.objective)
    if kind == "selector":
        return (kind, c.pattern, None if c.separator is None else runs(c.separator))
    if kind == "nbt":
        return (kind, c.nbt, c.source, c.target, bool(c.interpret),
                None if c.separator is None else runs(c.separator))
    if kind == "object":
        return (kind, c.object, c.atlas, c.sprite, c.player_name, c.player_id, c.player_texture,
                c.hat)
    raise AssertionError(kind)


def _flatten(c, parent, out):
    style = dict(parent)
    for name in ("shadow_color", *FLAGS, "font", "insertion", "click_event"):
        value = getattr(c, name)
        if value is not None:
            style[name] = value
    if c.color is not None:
        style["color"] = _color(c.color)
    if c.hover_event is not None:
        style["hover_event"] = _hover(c.hover_event)
    key = tuple(sorted(style.items(), key=lambda item: item[0]))
    if c.kind == "text":
        if c.text:
            if out and out[-1][0] == "text" and out[-1][2] == key:
                out[-1] = ("text", out[-1][1] + c.text, key)
            else:
                out.append(("text", c.text, key))
    else:
        out.append(("atom", _content(c), key))
    for child in c.children:
        _flatten(child, style, out)


def runs(c):
    """The tree compacted: its runs of text (one style's neighbours merged, empty ones left out)
    and of other contents, each with its whole inherited style."""
    out = []
    if c is not None:
        _flatten(c, {}, out)
    return out


def tags(mm):
    """The tags of a MiniMessage string (escaped '<' aside)."""
    count, i = 0, 0
    while i < len(mm):
        if mm[i] == "\\":
            i += 2
            continue
        count += mm[i] == "<"
        i += 1
    return count


# --- the reference's serializer cases ---------------------------------------------------------

def _cases():
    if not SERIALIZE.exists():
        return []
    lines = SERIALIZE.read_text(encoding="utf-8").splitlines()
    return [json.loads(line) for line in lines if line.strip()]


# Where the reference's string spends more than it needs: ours reads back the same, with fewer
# tags (the colour set again is an override, not a close and a reopen) or fewer escapes (the
# first '<' of "<<aqua>" starts no tag).
FEWER = {
    "ColorTagTest.java#testSerializeNestedColor": "<red>This is a<blue>blue </blue>test",
    "MiniMessageSerializerTest.java#testDoubleOpenRoundTrippedEscaped": "<\\<aqua> a",
}


@pytest.mark.skipif(not SERIALIZE.exists(), reason="corpus not present")
@pytest.mark.parametrize("case", _cases(), ids=lambda case: case["source"].rsplit("/", 1)[-1])
def test_reference_serializer_cases(case):
    c = Component.from_object(case["component"])
    written = c.to_minimessage(strict=case["strict"])
    short = case["source"].rsplit("/", 1)[-1]
    expected = case["expected_string"]
    if short in FEWER:
        assert written == FEWER[short]
        assert len(written) < len(expected)
    else:
        assert written == expected
    if READS:
        assert runs(Component.from_minimessage(written, strict=case["strict"])) == runs(c)
        assert runs(Component.from_minimessage(expected, strict=case["strict"])) == runs(c)


def test_corpus_cases_are_all_there():
    if not SERIALIZE.exists():
        pytest.skip("corpus not present")
    assert len(_cases()) == 38


# --- the fewest tags --------------------------------------------------------------------------

def T(text, **style):
    return Component.text(text, **style)


def root(*children):
    return Component.text("", children=children)


@pytest.mark.parametrize("tree, expected", [
    # One style shares its tags, whatever the tree's shape.
    (root(T("a", color="red"), T("b", color="red"), T("c", color="red", children=[T("d")])),
     "<red>abcd"),
    # A member set again is overridden from above, and closing reveals a value wanted.
    (root(T("a", color="red"), T("b", color="blue"), T("c", color="gold")),
     "<red>a<blue>b<gold>c"),
    (root(T("a", color="red"), T("b", color="blue"), T("c", color="red"), T("d")),
     "<red>a<blue>b</blue>c</red>d"),
    # The longer-lasting member is opened outside, so the shorter one closes alone.
    (root(T("a", bold=True, color="red"), T("b", color="red")), "<red><bold>a</bold>b"),
    (root(T("a", bold=True, color="red"), T("b", bold=True)), "<bold><red>a</red>b"),
    # Stated false is a tag of its own; a member lost closes, a member changed does not.
    (root(T("a", italic=False), T("b", italic=True), T("c")),
     "<!italic>a<italic>b</italic></!italic>c"),
    # Nothing but text: no tags; an empty tree: nothing.
    (root(T("plain "), T("text")), "plain text"),
    (root(), ""),
])
def test_fewest_tags(tree, expected):
    assert tree.to_minimessage() == expected


def test_strict_closes_every_tag_in_reverse_order():
    tree = root(T("a", color="red", children=[T("b", bold=True, children=[T("c", font="alt")])]),
                Component.keybind("key.jump"))
    assert tree.to_minimessage() == "<red>a<bold>b<font:alt>c</font></bold></red><key:key.jump>"
    assert tree.to_minimessage(strict=True) == (
        "<red>a<bold>b<font:alt>c</font></bold></red><key:key.jump/>")


def test_overriding_nests_boundedly():
    # A colour per character overrides upward until 16 tags are open, then replaces the top.
    colors = [f"#{i:02x}0000" for i in range(40)]
    written = root(*(T("x", color=c) for c in colors)).to_minimessage()
    assert tags(written) == 16 + 2 * (40 - 16)
    assert written.startswith("<#000000>x<#010000>x")
    assert "</#0f0000><#100000>x" in written


# --- contents, events and style members -------------------------------------------------------

@pytest.mark.parametrize("tree, expected", [
    (T("x", color="#00ff7f"), "<#00ff7f>x"),
    (T("x", shadow_color=(255, 85, 85, 102)), "<shadow:red:0.4>x"),
    (T("x", shadow_color=(255, 85, 85, 255)), "<shadow:#FF5555FF>x"),
    (T("x", shadow_color=(1, 2, 3, 4)), "<shadow:#01020304>x"),
    (root(T("a", shadow_color=(0, 0, 0, 0)), T("b")), "<!shadow>a</!shadow>b"),
    (T("x", font="minecraft:uniform"), "<font:uniform>x"),
    (T("x", font="my:font/one"), "<font:my:font/one>x"),
    (T("x", insertion="two words"), "<insert:'two words'>x"),
    (T("x", click_event=ClickEvent("change_page", 3)), "<click:change_page:'3'>x"),
    (T("x", click_event=ClickEvent("open_url", "https://a.b/it's")),
     "<click:open_url:\"https://a.b/it's\">x"),
    (T("x", hover_event=HoverEvent.show_item("minecraft:stone")), "<hover:show_item:stone>x"),
    (T("x", hover_event=HoverEvent.show_item("mod:gem", 2, tag="{a:'b'}")),
     "<hover:show_item:'mod:gem':2:\"{a:'b'}\">x"),
    (T("x", hover_event=HoverEvent.show_text(T("it's \"<b>\"", color="red"))),
     "<hover:show_text:'<red>it\\'s \"\\<b>\"'>x"),
    (Component.translatable("k", ["s", 3, 2.5, True, T("c", bold=True)]),
     "<lang:k:'s':'3':'2.5':'true':'<bold>c'>"),
    (Component.translatable("k", fallback=""), "<lang_or:k:''>"),
    (Component.score("@p", "kills", value="12"), "<score:@p:kills>"),
    (Component.selector("@a", separator=T(" | ")), "<sel:@a:' | '>"),
    (Component.nbt("Pos", entity="@s", interpret=False, plain=True), "<nbt:entity:@s:Pos>"),
    (Component.nbt("a", storage="x:y", interpret=True), "<nbt:storage:'x:y':a:interpret>"),
    (Component.sprite("block/stone"), "<sprite:block/stone>"),
    (Component.sprite("item/x", atlas="minecraft:items"), "<sprite:'minecraft:items':item/x>"),
    (Component.player("Notch", hat=False, fallback=T("N")), "<head:Notch:false>"),
    # Content followed by its own children only stays open; otherwise it closes itself.
    (Component.keybind("key.jump", color="red", children=[T(" jumps")]),
     "<red><key:key.jump> jumps"),
    (root(Component.keybind("key.jump", children=[T("x")]), T("y", color="red")),
     "<key:key.jump/>x<red>y"),
    (T("a\nb\n"), "a<br>b<br>"),
    (T("x", hover_event=HoverEvent.show_entity("minecraft:pig", (1, 2, 3, 4), "Pig")),
     "<hover:show_entity:pig:00000001-0000-0002-0000-000300000004:'Pig'>x"),
])
def test_members_and_contents(tree, expected):
    assert tree.to_minimessage() == expected


@pytest.mark.parametrize("tree, what", [
    (T("x", click_event=ClickEvent("show_dialog", "ns:d")), "show_dialog or custom click"),
    (T("x", click_event=ClickEvent("custom", "ns:c", payload=1)), "show_dialog or custom click"),
    (T("x", hover_event=HoverEvent.show_item("stone", components={"a": 1})), "data components"),
    (Component.player("Notch", id="12345678-9abc-4def-8123-456789abcdef"), "one name or one"),
    (Component.player(texture="abc"), "no skin texture"),
    (Component.player("12345678-9abc-4def-8123-456789abcdef"), "one name or one"),
    (Component.from_object({"text": "x", "hoverEvent": {
        "action": "show_entity", "contents": {"type": "pig", "id": "no-uuid"}}}), "no UUID"),
    (Component.nbt("p", entity="@s", separator=T("Interpret")), "interpret flag"),
    (T("\u00a7cred"), "section sign"),
    (T("x", hover_event=HoverEvent.show_text(T("\u00a7K"))), "section sign"),
    (root(T("a\u00a7"), T("<b")), "ending in a section sign"),
])
def test_what_minimessage_cannot_hold_is_refused(tree, what):
    with pytest.raises(ValueError, match=r"^cannot write as MiniMessage: .*" + what):
        tree.to_minimessage()


def test_arguments_are_checked():
    with pytest.raises(TypeError):
        T("x").to_minimessage(True)
    with pytest.raises(TypeError):
        lorekin.escape_minimessage(3)


# --- escaping ---------------------------------------------------------------------------------

@pytest.mark.parametrize("text, escaped", [
    ("<red>", "\\<red>"),
    ("</b> <a:b> <c/> <#fff> <!i>", "\\</b> \\<a:b> \\<c/> \\<#fff> \\<!i>"),
    # No tag starts here: no escape.
    ("1 < 2 > 0", "1 < 2 > 0"),
    ("a <> b", "a <> b"),
    ("<3 and <", "<3 and <"),
    # Inside a would-be tag a '<' after a backslash reads as escaped: what follows is text.
    ("< \\<a b\\\\>", "< \\\\<a b\\\\\\>"),
    # What the reader refuses as a tag is text, its escapes resolved like any text's.
    ("<a \\\\ b> \\\\", "<a \\\\\\ b> \\\\\\"),
    ("<<red>", "<\\<red>"),
    # A quote inside a would-be tag opens a string that could hide what follows.
    ("<it's", "\\<it's"),
    # Backslashes escape only before '<' or '\'.
    ("a\\b", "a\\b"),
    ("\\<red>", "\\\\\\<red>"),
    ("\\\\", "\\\\\\"),
    ("end\\", "end\\"),
    ("line\nbreak", "line\nbreak"),
    # A section sign is a legacy code only before a code character.
    ("\u00a7z \u00a7", "\u00a7z \u00a7"),
    ("", ""),
])
def test_escape_minimessage(text, escaped):
    assert lorekin.escape_minimessage(text) == escaped
    if READS:
        assert runs(Component.from_minimessage(escaped)) == runs(T(text))


def test_text_before_a_tag_escapes_its_last_backslash():
    assert root(T("a\\"), T("b", color="red")).to_minimessage() == "a\\\\<red>b"
    # Inside a would-be tag a backslash escapes the next '<' whatever precedes it: the '<' goes.
    assert root(T("<a\\"), T("b", color="red")).to_minimessage() == "\\<a\\\\<red>b"
    assert T("<\\\n").to_minimessage() == "\\<\\\\<br>"


def test_escape_refuses_section_signs():
    with pytest.raises(ValueError, match="section sign"):
        lorekin.escape_minimessage("\u00a7a")


# --- reading back -----------------------------------------------------------------------------

@needs_reader
def test_reads_back_tricky_text_and_arguments():
    texts = ["<a'b>", "\\", "\\\\<", "'\"", "<hover:show_text:'x'>", "a:b>c", "</>", "<\n>"]
    for text in texts:
        tree = root(T(text, color="red"), T(text, hover_event=HoverEvent.show_text(T(text))),
                    Component.translatable(text, [T(text)], fallback=text, insertion=text))
        assert runs(Component.from_minimessage(tree.to_minimessage())) == runs(tree)


# --- the round trip over generated trees ------------------------------------------------------

LEGACY_CODE = re.compile("\u00a7[0-9a-fk-orx]", re.IGNORECASE)
# Text that stresses the escapes: tag characters, quotes, backslashes, newlines.
texts = st.text(alphabet="ab <>/:'\"\\\n#!\u00a7z\u00e9", max_size=12).filter(
    lambda t: not LEGACY_CODE.search(t))
words = st.text(alphabet="abc_.-", min_size=1, max_size=6)
keys = st.builds(lambda ns, path: f"{ns}:{path}", st.sampled_from(["minecraft", "my_mod"]),
                 st.text(alphabet="abc_/.", min_size=1, max_size=6).filter(
                     lambda p: not p.startswith("/") and not p.endswith("/")))
named = st.sampled_from([name for name, _, _ in lorekin.named_colors()])
colors = st.one_of(named, st.integers(0, 0xFFFFFF).map(lambda v: f"#{v:06x}"))
shadows = st.tuples(*[st.integers(0, 255)] * 4)
clicks = st.one_of(
    st.builds(ClickEvent, st.sampled_from(["open_url", "open_file", "run_command",
                                           "suggest_command", "copy_to_clipboard"]), texts),
    st.builds(ClickEvent, st.just("change_page"), st.integers(0, 10**6)))
uuids = st.integers(0, 2**128 - 1).map(
    lambda n: "-".join((f"{n:032x}"[a:b]) for a, b in ((0, 8), (8, 12), (12, 16), (16, 20), (20, 32))))


def styles(trees):
    flag = st.sampled_from([None, True, False])
    hovers = st.one_of(
        st.builds(HoverEvent.show_text, trees),
        st.builds(HoverEvent.show_item, keys, st.integers(1, 99),
                  tag=st.one_of(st.none(), texts)),
        st.builds(HoverEvent.show_entity, keys, uuids, st.one_of(st.none(), trees)))
    return st.fixed_dictionaries({}, optional={
        "color": colors, "shadow_color": shadows, "bold": flag, "italic": flag,
        "underlined": flag, "strikethrough": flag, "obfuscated": flag, "font": keys,
        "insertion": texts, "click_event": clicks, "hover_event": hovers})


def contents(trees):
    return st.one_of(
        st.builds(lambda t: lambda **kw: Component.text(t, **kw), texts),
        st.builds(lambda k: lambda **kw: Component.keybind(k, **kw), texts),
        st.builds(lambda k, args, fb: lambda **kw: Component.translatable(
            k, args, fallback=fb, **kw), texts, st.lists(trees, max_size=2),
            st.one_of(st.none(), texts)),
        st.builds(lambda n, o: lambda **kw: Component.score(n, o, **kw), texts, texts),
        st.builds(lambda p, sep: lambda **kw: Component.selector(p, separator=sep, **kw),
                  texts, st.one_of(st.none(), trees)),
        st.builds(lambda p, e, i, sep: lambda **kw: Component.nbt(
            p, entity=e, interpret=i, separator=sep, **kw), texts, st.sampled_from(["@s", "@e[t=a]"]),
            st.booleans(), st.one_of(st.none(), trees)),
        st.builds(lambda s, a: lambda **kw: Component.sprite(s, atlas=a, **kw), keys,
                  st.one_of(st.none(), keys)),
        st.builds(lambda n, hat: lambda **kw: Component.player(n, hat=hat, **kw),
                  words, st.one_of(st.none(), st.booleans())),
        st.builds(lambda u: lambda **kw: Component.player(id=u, **kw), uuids))


def extend(trees):
    return st.builds(lambda make, style, children: make(children=children, **style),
                     contents(trees), styles(trees), st.lists(trees, max_size=4))


trees = st.recursive(st.builds(lambda t, s: Component.text(t, **s), texts, styles(st.nothing())),
                     extend, max_leaves=12)


def readable(tree):
    """Leaves out a separator whose MiniMessage reads as the interpret flag, and neighbouring
    texts of one style that join into a legacy code ("\u00a7" then "a")."""
    try:
        return tree.to_minimessage()
    except ValueError as error:
        assert any(what in str(error) for what in ("interpret flag", "legacy code", "section sign"))
        return None


@needs_reader
@settings(max_examples=300, deadline=None)
@given(trees)
def test_generated_trees_read_back_as_themselves(tree):
    written = readable(tree)
    if written is None:
        return
    assert runs(Component.from_minimessage(written)) == runs(tree)
    strict = tree.to_minimessage(strict=True)
    assert runs(Component.from_minimessage(strict, strict=True)) == runs(tree)


@needs_reader
@pytest.mark.skipif(not CASES.exists(), reason="corpus not present")
def test_every_case_the_reader_reads_writes_back_to_itself():
    # The reference's parse cases, read, written and read again: the same runs.
    for line in CASES.read_text(encoding="utf-8").splitlines():
        case = json.loads(line)
        if case.get("error"):
            continue
        tree = Component.from_minimessage(case["input"], strict=case["strict"])
        written = tree.to_minimessage(strict=case["strict"])
        assert runs(Component.from_minimessage(written, strict=case["strict"])) == runs(tree), (
            case["source"], written)
