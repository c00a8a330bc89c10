"""Every value class pickles (any protocol) and copies to an equal value: the same views, the
same drawing. A font system pickles as its edition, and works in a new process."""

import copy
import pickle
import subprocess
import sys

import pytest

import lorekin
from helpers import color_view, flags_view, full_view
from lorekin import Color, FontFamily, FontSystem, LayoutOptions, Lorekin, RenderResult, Span, Style

FULL = Lorekin.read_component(
    '{"text":"a\\u00e9\\ud83d\\ude00\\u0000","color":"#123456","bold":true,"italic":true,'
    '"font":"minecraft:alt","shadow_color":-16711936,"insertion":"ins",'
    '"clickEvent":{"action":"open_url","url":"https://example.org"},'
    '"hoverEvent":{"action":"show_text","contents":"h"},'
    '"extra":[{"text":"x","color":"dark_red","obfuscated":true},{"text":"plain"}]}'
)
FS = FontSystem.modern()


def render_view(options):
    """What the options draw: they have no properties to compare."""
    text = Lorekin.parse("§lWide §kobf§r and a line that wraps\nnext §nunder")
    return lorekin.render(FS, text, 120, 60, options).data()


def view(value):
    """A value's observable contents, per class."""
    if isinstance(value, Lorekin):
        return ("Lorekin", full_view(value), value.to_json(), repr(value))
    if isinstance(value, Span):
        return ("Span", repr(value), value.font, value.shadow_color, value.insertion,
                value.click_event, value.hover_event)
    if isinstance(value, Color):
        return ("Color", repr(value), color_view(value), value.code, value.to_hex())
    if isinstance(value, Style):
        return ("Style", repr(value), flags_view(value))
    if isinstance(value, FontFamily):
        return ("FontFamily", int(value))
    if isinstance(value, FontSystem):
        return ("FontSystem", value.ascent_ratio(), value.measure("§lHéllo ж", 16),
                lorekin.render(value, FULL, 64, 20, LayoutOptions(12)).data())
    if isinstance(value, LayoutOptions):
        return ("LayoutOptions", render_view(value))
    if isinstance(value, RenderResult):
        return ("RenderResult", value.width, value.height, value.data())
    raise AssertionError(type(value))


VALUES = {
    "empty text": Lorekin(),
    "legacy text": Lorekin.parse("§cred §lbold§r §x plain"),
    "full component": FULL,
    "span with extras": FULL.spans()[0],
    "empty span": Lorekin().span("").color("gold").build().spans()[0],
    "text of empty spans": Lorekin().span("").then("").bold().build(),
    "rgb colour": FULL.spans()[0].color,
    "named colour": FULL.spans()[1].color,
    "style": FULL.spans()[0].style,
    "plain style": FULL.spans()[2].style,
    "family": FontFamily.Enchanting,
    "legacy system": FontSystem.legacy(),
    "modern system": FS,
    "default options": LayoutOptions(16),
    "every option": LayoutOptions(12.3).with_align("center").with_shadow(True)
    .with_max_width(70.5).with_line_spacing(-2.25).with_decorations(True)
    .with_obfuscation(2**64 - 1),
    "image": lorekin.render(FS, FULL, 40, 12, LayoutOptions(12)),
    "empty image": lorekin.render(FS, FULL, 0, 7, LayoutOptions(12)),
    "tooltip": lorekin.render_tooltip(FS, FULL),
}


@pytest.mark.parametrize("name", VALUES)
def test_pickle_and_copies_give_equal_values(name):
    value = VALUES[name]
    for protocol in range(pickle.HIGHEST_PROTOCOL + 1):
        back = pickle.loads(pickle.dumps(value, protocol))
        assert type(back) is type(value)
        assert view(back) == view(value), protocol
        assert back.__reduce__() == value.__reduce__()
    # Values never change: a copy, shallow or deep, may be the value itself.
    assert view(copy.copy(value)) == view(value)
    assert view(copy.deepcopy(value)) == view(value)
    assert copy.deepcopy([value, value]) == [value, value]


def test_shared_members_and_systems_pickle_as_recipes():
    assert pickle.loads(pickle.dumps(FontFamily.Illager)) is FontFamily.Illager
    # The recipe names the edition, not faces or cached glyphs: it stays small however much
    # the system has drawn.
    lorekin.render(FS, Lorekin.parse("x" * 500 + "ж" * 500), 2000, 40, LayoutOptions(30))
    assert len(pickle.dumps(FS)) < 100
    assert pickle.loads(pickle.dumps(FontSystem.legacy())).measure("ą", 16) == \
        FontSystem.legacy().measure("ą", 16)


def test_values_unpickled_in_a_new_process_draw_the_same():
    job = (FS, FULL, LayoutOptions(14).with_shadow(True), 90, 30)
    script = (
        "import pickle, sys, lorekin\n"
        "fs, text, options, w, h = pickle.loads(sys.stdin.buffer.read())\n"
        "image = lorekin.render(fs, text, w, h, options)\n"
        "sys.stdout.buffer.write(pickle.dumps((image, image.to_png())))\n"
    )
    done = subprocess.run([sys.executable, "-c", script], input=pickle.dumps(job),
                          capture_output=True, check=True)
    image, png = pickle.loads(done.stdout)
    expected = lorekin.render(FS, FULL, 90, 30, LayoutOptions(14).with_shadow(True))
    assert view(image) == view(expected) and png == expected.to_png()


@pytest.mark.parametrize("kind, state", [
    ("Lorekin", ((1,),)),
    ("Lorekin", [("a", None, 0, None, None, None, None, None)]),
    ("Span", ("a", None, 0, None, (1, 2, 3), None, None, None)),
    ("Span", ("a", "Red", 0, None, None, None, None, None)),  # names are written lower case
    ("Span", ("a", 0x1000000, 0, None, None, None, None, None)),
    ("Style", 1 << 5),
    ("Style", -1),
    ("Color", "nope"),
    ("FontFamily", 3),
    ("FontSystem", "future"),
    ("LayoutOptions", (16, 0, False, None, -1.0, False, None)),  # an int, not the float written
    ("LayoutOptions", (16.0, 3, False, None, -1.0, False, None)),
    ("RenderResult", (2, 2, b"\0" * 15)),
    ("RenderResult", (2, 2, bytearray(16))),
])
def test_unpickling_refuses_bad_states(kind, state):
    with pytest.raises(ValueError, match=f"^invalid state for {kind}$"):
        lorekin._unpickle(kind, state)


def test_unpickling_refuses_unknown_classes_and_bad_calls():
    with pytest.raises(ValueError, match="no class named 'SpanBuilder'"):
        lorekin._unpickle("SpanBuilder", ())
    with pytest.raises(TypeError):
        lorekin._unpickle("Lorekin")
    with pytest.raises(TypeError, match="cannot pickle"):
        pickle.dumps(Lorekin.parse("a").span("b"))
    assert "_unpickle" not in lorekin.__all__
