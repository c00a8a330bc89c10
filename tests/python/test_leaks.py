"""Leaks: each public entry point, on its success and its error paths, called 100,000 times.

After the first 1,000 calls of a group (by then every cache and free list is warm), the rest
must leave the process's resident memory within 2 MiB and the reference counts of the
arguments, the module's classes and the module unchanged.
"""

import copy
import gc
import os
import pickle
import sys

import numpy as np
import pytest

import lorekin
from lorekin import Color, FontFamily, FontSystem, LayoutOptions, Lorekin, RenderResult, Span
from lorekin import ClickEvent, Component, HoverEvent, SpanBuilder, Style
from helpers import skip_under_sanitizers

# ASan's quarantine holds freed memory back, so resident memory grows by design there, and the
# reference counts are the same as in the plain build, which checks them.
pytestmark = skip_under_sanitizers("resident memory grows with ASan's quarantine")

CALLS = 100_000
WARM_UP = 1_000
SLACK = 2 * 1024 * 1024
if not os.path.exists("/proc/self/statm"):  # macOS and Windows wheels run the suites too
    pytest.skip("resident memory is read from /proc/self/statm (Linux)", allow_module_level=True)
PAGE = os.sysconf("SC_PAGE_SIZE")


def resident_bytes():
    with open("/proc/self/statm") as f:
        return int(f.read().split()[1]) * PAGE


def _internal_failure():
    try:
        lorekin.render(FontSystem.modern(), Lorekin(), 2**32 - 1, 2**32 - 1, LayoutOptions(1))
    except BaseException as e:  # noqa: B036 - InternalFailure derives from BaseException
        return type(e)


InternalFailure = _internal_failure()


def fails(kind, f, *args, **kwargs):
    try:
        f(*args, **kwargs)
    except kind:
        return
    raise AssertionError(f"{f} did not raise {kind.__name__}")


class Wrong:
    """An argument of no accepted type; a heap type, so the qualified name the error message
    reads is a counted object."""


# Arguments: objects made once, none of them shared with the interpreter's caches (no small
# ints, no interned strings), so that their counts move only through the calls.
A = dict(
    legacy="§cHello §lwörld§r, " + "plain " * 3 + "end",
    wide="§a😀 §k" + "ж" * 5000 + "§r§",  # four-byte units, longer than the stack buffer
    astral="".join(["§a😀 ", "ж§kx"]),
    surrogate="ab\ud800cd",
    json='{"text":"Play ","color":"gold","extra":[{"text":"now","bold":true},"!"]}',
    bad_json='{"text":"a",}',
    rgb_json='{"text":"x","color":"#FF8000"}',
    color_name="".join(["go", "ld"]),
    wrong=Wrong(),
    big=10**30,
    size=16.5,
    width=300 + int("7"),
    align="".join(["cen", "ter"]),
    fs=FontSystem.modern(),
    legacy_fs=FontSystem.legacy(),
)
A["text"] = Lorekin.parse(A["legacy"])
A["empty"] = Lorekin()
A["other"] = Lorekin.parse_json(A["json"])
A["options"] = LayoutOptions(8).with_shadow(True).with_max_width(20).with_align("center")
A["image"] = lorekin.render(A["fs"], A["text"], 6, 5, A["options"])
A["span"] = A["text"].spans()[0]
A["named"] = A["span"].color
A["rgb"] = Lorekin.parse_json(A["rgb_json"]).spans()[0].color
A["style"] = A["span"].style
A["chat"] = ('["",{"translate":"chat.type.text","with":[{"text":"Steve","clickEvent":{"action":'
             '"suggest_command","value":"/msg "}},{"keybind":"key.jump","bold":false}]}]')
A["tree"] = Component.from_json(A["chat"])
A["decoded"] = {"text": "a", "extra": [{"text": "b", "color": "#102030"}, 1, 2.5, True]}
A["lang"] = {"chat.type.text": "<%s> %s"}
A["click"] = ClickEvent("custom", "ns:id", {"k": [1, 2.5]})
A["hover"] = HoverEvent.show_item("minecraft:apple", 2, {"minecraft:damage": 1}, "{a:1b}")
A["png"] = A["image"].to_png()
A["png_url"] = "data:image/png;base64," + __import__("base64").b64encode(A["png"]).decode()
A["other_image"] = lorekin.render(A["fs"], A["text"], 5, 6, A["options"])
A["no_pixels"] = lorekin.render(A["fs"], A["text"], 0, 6, A["options"])

WATCHED = list(A.values()) + [
    lorekin, Lorekin, SpanBuilder, Span, Color, Style, FontFamily, FontSystem, LayoutOptions,
    RenderResult, Wrong, Wrong.__qualname__, FontFamily.Minecraft, FontFamily.Illager,
    InternalFailure, Component, ClickEvent, HoverEvent,
]


def text_functions(a):
    lorekin.strip_codes(a["legacy"])
    lorekin.strip_codes(text=a["wide"])
    lorekin.count_visible_chars(a["legacy"])
    lorekin.count_visible_chars(a["wide"])
    lorekin.named_colors()
    fails(UnicodeEncodeError, lorekin.strip_codes, a["surrogate"])
    fails(UnicodeEncodeError, lorekin.count_visible_chars, a["surrogate"])
    fails(TypeError, lorekin.strip_codes, a["wrong"])
    fails(TypeError, lorekin.count_visible_chars, a["big"])
    fails(TypeError, lorekin.strip_codes)
    fails(TypeError, lorekin.strip_codes, a["legacy"], a["legacy"])
    fails(TypeError, lorekin.strip_codes, a["legacy"], text=a["legacy"])
    fails(TypeError, lorekin.strip_codes, txt=a["legacy"])
    fails(TypeError, lorekin.named_colors, a["big"])


def rich_text(a):
    t = a["text"]
    Lorekin()
    Lorekin.parse(a["legacy"])
    Lorekin.parse(text=a["astral"])
    Lorekin.parse_json(a["json"])
    t.plain_text()
    t.to_legacy()
    t.to_json()
    t.spans()
    t.is_empty()
    t.concat(a["other"])
    t.concat(other=t)
    str(t)
    repr(t)
    len(t)
    bool(t)
    fails(ValueError, Lorekin.parse_json, a["bad_json"])
    fails(UnicodeEncodeError, Lorekin.parse_json, a["surrogate"])
    fails(UnicodeEncodeError, Lorekin.parse, a["surrogate"])
    fails(TypeError, Lorekin.parse, a["wrong"])
    fails(TypeError, Lorekin.parse_json, json=a["big"])
    fails(TypeError, Lorekin, a["legacy"])
    fails(TypeError, Lorekin, x=a["legacy"])
    fails(TypeError, t.concat, a["legacy"])
    fails(TypeError, t.concat, a["other"], a["other"])
    fails(TypeError, t.span, a["wrong"])
    fails(TypeError, t.plain_text, a["big"])


def builders(a):
    t = a["text"]
    t.span(a["legacy"]).color(a["color_name"]).bold().italic().underlined().strikethrough() \
        .obfuscated().then(text=a["astral"]).color("#12ab34").color("nonsense").build()
    spent = t.span(a["legacy"])
    spent.build()
    spent.color(a["color_name"]).then(a["legacy"]).bold().build()
    live = t.span(a["legacy"])
    fails(TypeError, live.color, a["big"])
    fails(TypeError, live.then, a["wrong"])
    fails(UnicodeEncodeError, live.then, a["surrogate"])
    fails(TypeError, live.color, color=a["legacy"], text=a["legacy"])
    fails(TypeError, SpanBuilder)
    live.build()


def value_classes(a):
    s, named, rgb, style = a["span"], a["named"], a["rgb"], a["style"]
    s.text, s.color, s.style, repr(s)
    for c in (named, rgb):
        c.r, c.g, c.b, c.rgb, c.name, c.code, c.is_named, c.to_hex(), repr(c)
    style.bold, style.italic, style.underlined, style.strikethrough, style.obfuscated
    repr(style)
    fails(TypeError, Span)
    fails(TypeError, Color, a["big"])
    fails(TypeError, Style, x=a["big"])
    fails(TypeError, named.to_hex, a["big"])
    fails(AttributeError, setattr, s, "text", a["legacy"])


def fonts(a):
    fs = a["fs"]
    FontSystem.modern().measure(a["legacy"], a["size"])  # a new system loads its face
    FontSystem.legacy()
    fs.measure(a["legacy"], a["size"])
    fs.measure(text=a["astral"], size=a["width"])
    fs.measure_family(a["legacy"], a["size"], FontFamily.Enchanting)
    a["legacy_fs"].measure_family(a["astral"], a["size"], family=FontFamily.Minecraft)
    fs.ascent_ratio()
    fails(TypeError, fs.measure, a["legacy"], a["wrong"])
    fails(TypeError, fs.measure_family, a["legacy"], a["size"], a["width"])
    fails(UnicodeEncodeError, fs.measure, a["surrogate"], a["size"])
    fails(OverflowError, fs.measure, a["legacy"], 10**400)
    fails(TypeError, fs.measure, a["legacy"])
    fails(TypeError, FontSystem)
    f = FontFamily.Illager
    int(f), repr(f), str(f)
    f == a["width"], f != FontFamily.Minecraft, f == a["legacy"]
    fails(TypeError, hash, f)
    fails(TypeError, lambda: f < FontFamily.Minecraft)
    fails(TypeError, FontFamily, a["big"])


def layout_options(a):
    o = LayoutOptions(a["size"])
    LayoutOptions(size=a["width"])
    o.with_align(a["align"]).with_shadow(True).with_shadow(np.bool_(False))
    o.with_max_width(a["size"]).with_max_width(width=a["width"])
    o.with_line_spacing(a["size"]).with_line_spacing(spacing=a["big"])
    fails(TypeError, LayoutOptions, a["legacy"])
    fails(TypeError, LayoutOptions)
    fails(TypeError, o.with_shadow, a["width"])
    fails(TypeError, o.with_align, a["wrong"])
    fails(TypeError, o.with_max_width, a["wrong"])
    fails(UnicodeEncodeError, o.with_align, a["surrogate"])
    fails(OverflowError, o.with_line_spacing, 10**400)


def rendering(a):
    fs, t, o = a["fs"], a["text"], a["options"]
    lorekin.render(fs, t, 6, 5, o)
    lorekin.render(font_system=a["legacy_fs"], text=a["other"], width=7, height=3,
                   options=LayoutOptions(a["size"]))
    lorekin.render_family(fs, a["legacy"], 6, 5, a["size"], FontFamily.Minecraft)
    lorekin.render_family(a["legacy_fs"], a["astral"], 9, 2, 8, family=FontFamily.Illager)
    fails(TypeError, lorekin.render, fs, a["legacy"], 6, 5, o)
    fails(TypeError, lorekin.render, fs, t, a["size"], 5, o)
    fails(TypeError, lorekin.render, fs, t, 6, 5)
    fails(OverflowError, lorekin.render, fs, t, -1, 5, o)
    fails(OverflowError, lorekin.render, fs, t, 6, a["big"], o)
    fails(OverflowError, lorekin.render_family, fs, a["legacy"], 2**32, 1, 1, FontFamily.Minecraft)
    fails(MemoryError, lorekin.render, fs, t, 2**31, 2**29, o)
    fails(InternalFailure, lorekin.render, fs, t, 2**32 - 1, 2**32 - 1, o)
    fails(InternalFailure, lorekin.render_family, fs, a["legacy"], 2**32 - 1, 2**31, 8,
          FontFamily.Enchanting)
    fails(UnicodeEncodeError, lorekin.render_family, fs, a["surrogate"], 2, 2, 8,
          FontFamily.Minecraft)
    fails(TypeError, lorekin.render_family, fs, a["legacy"], 2, 2, 8, a["width"])
    fails(TypeError, RenderResult)


def render_results(a):
    r = a["image"]
    r.data(), r.to_bytes(), r.width, r.height
    with memoryview(r) as view:
        view.tobytes()
    np.asarray(r).sum()
    bytes(r)
    fails(TypeError, r.data, a["big"])
    fails(AttributeError, setattr, r, "width", a["width"])


ICON = bytes(64 * 64 * 4)


def compositions(a):
    fs, t, o = a["fs"], a["text"], a["options"]
    o.with_decorations(True).with_obfuscation(a["width"]).with_obfuscation(None)
    fs.layout_size(t, o)
    lorekin.render_text(fs, t, o, width=6, height=5, background=(1, 2, 3, 4), halign="center")
    # Empty texts keep the pictures cheap; their drawing is the renderer's, tested above.
    empty = a["empty"]
    lorekin.render_tooltip(fs, empty, scale=1, background=(1, 2, 3, 4))
    lorekin.render_server_entry(fs, empty, empty, icon=ICON, status=empty, scale=1)
    lorekin.render_server_entry(fs, empty, empty, icon=a["image"], scale=1)
    fails(ValueError, lorekin.render_server_entry, fs, t, t, icon=b"abc")
    fails(TypeError, lorekin.render_server_entry, fs, t, t, icon=a["width"])
    fails(ValueError, lorekin.render_text, fs, t, o, halign=a["align"] + "x")
    fails(TypeError, lorekin.render_text, fs, t, o, valign=a["wrong"])
    fails(ValueError, lorekin.render_text, fs, t, o, background=(1, 2, 3, 300))
    fails(TypeError, lorekin.render_text, fs, t, o, 1)
    fails(ValueError, lorekin.render_tooltip, fs, t, scale=0)
    fails(TypeError, o.with_obfuscation, a["size"])


def image_io(a):
    r, png = a["image"], a["png"]
    lorekin.read_png(png)
    lorekin.read_png(data=bytearray(png))
    # libwebp takes 0.3 ms for any image, a third of a minute here: to_webp's success path is
    # to_png's, and WebP animations take encode_animation's; its refusal is checked instead.
    fails(ValueError, a["no_pixels"].to_webp)
    lorekin.encode_animation([r, a["image"]], delay_ms=a["width"], loop=a["width"])
    lorekin.render_server_entry(a["fs"], a["empty"], a["empty"], icon=png, scale=1)
    lorekin.render_server_entry(a["fs"], a["empty"], a["empty"], icon=a["png_url"], scale=1)
    fails(ValueError, lorekin.read_png, png[:40])
    fails(ValueError, lorekin.render_server_entry, a["fs"], a["empty"], a["empty"], icon=a["png_url"][:-9])
    fails(TypeError, lorekin.read_png, a["wrong"])
    fails(ValueError, lorekin.encode_animation, [r, a["other_image"]])
    fails(ValueError, lorekin.encode_animation, [r], delay_ms=a["big"])
    fails(ValueError, lorekin.encode_animation, [r], format=a["align"])
    fails(TypeError, lorekin.encode_animation, [r, a["wrong"]])
    fails(ValueError, lorekin.save_animation, a["legacy"], [r])


def components(a):
    tree = a["tree"]
    Component.from_json(a["chat"])
    Component.from_object(a["decoded"], strict=True)
    tree.to_json(), tree.to_json(version="1.8"), tree.to_object(), repr(tree), hash(Component.from_json(a["chat"]))
    tree.resolve(translations=a["lang"]), tree.plain_text(keybinds=a["lang"])
    tree.children[0].args[0].click_event, tree.children[0].args[1].bold
    built = Component.translatable("k", ["a", 1, 2.5, True, tree], fallback="f", color=a["color_name"],
                                   click_event=a["click"], hover_event=a["hover"], children=["x", tree])
    built.append("y").with_bold(False).with_shadow_color((1, 2, 3, 4)).with_style(font="ns:f")
    Component.nbt("p", block="1 2 3", separator=tree) == Component.sprite("s", fallback=tree)
    a["click"].payload, a["hover"].components, repr(a["hover"]), repr(a["click"])
    HoverEvent.show_entity("minecraft:pig", "00000000-0000-0000-0000-000000000001", tree).name
    fails(ValueError, Component.from_json, a["bad_json"])
    fails(ValueError, Component.from_json, a["rgb_json"].replace("#FF8000", "nope"), strict=True)
    fails(TypeError, Component.from_object, [a["wrong"]])
    fails(TypeError, Component.from_object, {"x": [{"y": a["wrong"]}]})
    fails(ValueError, Component.from_object, [a["big"] ** 20])
    fails(TypeError, Component.text, a["legacy"], color=a["wrong"])
    fails(ValueError, Component.text, a["legacy"], color=a["align"])
    fails(TypeError, Component.translatable, a["legacy"], [a["wrong"]])
    fails(ValueError, tree.to_json, version=a["align"])
    fails(TypeError, tree.resolve, translations=a["wrong"])
    fails(ValueError, ClickEvent, a["align"], a["legacy"])


def batches_and_pickles(a):
    fs, t, o, empty = a["fs"], a["text"], a["options"], a["empty"]
    lorekin.render_many(fs, [empty, t], o, width=6, height=5, threads=2)
    lorekin.render_many(fs, (empty,), o, png=True)
    lorekin.render_many(fs, [], o)
    fails(ValueError, lorekin.render_many, fs, [empty], o, width=0, height=1, png=True)
    fails(TypeError, lorekin.render_many, fs, [empty, a["wrong"]], o)
    fails(TypeError, lorekin.render_many, fs, a["big"], o)
    fails(ValueError, lorekin.render_many, fs, [empty], o, threads=a["big"])
    for value in (t, a["span"], a["named"], a["rgb"], a["style"], fs, o, a["image"],
                  FontFamily.Illager):
        pickle.loads(pickle.dumps(value))
        copy.copy(value)
        copy.deepcopy(value)
    fails(ValueError, lorekin._unpickle, "Lorekin", (a["big"],))
    fails(ValueError, lorekin._unpickle, "Nothing", a["big"])


GROUPS = [text_functions, rich_text, builders, value_classes, fonts, layout_options, rendering,
          render_results, compositions, image_io, components, batches_and_pickles]


@pytest.fixture
def quiet_stderr():
    """Each InternalFailure writes a report to stderr; 100,000 of them go nowhere."""
    sys.stderr.flush()
    saved = os.dup(2)
    devnull = os.open(os.devnull, os.O_WRONLY)
    os.dup2(devnull, 2)
    try:
        yield
    finally:
        os.dup2(saved, 2)
        os.close(saved)
        os.close(devnull)


@pytest.mark.parametrize("group", GROUPS, ids=lambda g: g.__name__)
def test_repeated_calls_keep_memory_and_reference_counts(group, quiet_stderr):
    a = A
    for _ in range(WARM_UP):
        group(a)
    gc.collect()
    counts = [sys.getrefcount(o) for o in WATCHED]
    before = resident_bytes()
    for _ in range(CALLS - WARM_UP):
        group(a)
    gc.collect()
    grown = resident_bytes() - before
    assert grown <= SLACK, f"{group.__name__}: resident memory grew by {grown} bytes"
    after = [sys.getrefcount(o) for o in WATCHED]
    changed = [(o, b, c) for o, b, c in zip(WATCHED, counts, after) if b != c]
    assert not changed, f"{group.__name__}: reference counts changed: {changed}"
