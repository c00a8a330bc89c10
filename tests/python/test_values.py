"""Color, Style, Span and SpanBuilder."""

import pytest

from helpers import FLAGS, spans_view
from lorekin import Color, Lorekin, Span, SpanBuilder, Style

PLAIN_STYLE = "Style(bold=false, italic=false, underlined=false, strikethrough=false, obfuscated=false)"


def only_span(text):
    spans = text.spans()
    assert len(spans) == 1
    return spans[0]


def json_color(value):
    return only_span(Lorekin.parse_json('{"text":"x","color":"%s"}' % value)).color


# --- Color ---------------------------------------------------------------------------------

NAMED_HEX = [
    ("0", "black", "#000000"),
    ("1", "dark_blue", "#0000AA"),
    ("4", "dark_red", "#AA0000"),
    ("6", "gold", "#FFAA00"),
    ("7", "gray", "#AAAAAA"),
    ("8", "dark_gray", "#555555"),
    ("c", "red", "#FF5555"),
    ("f", "white", "#FFFFFF"),
]


@pytest.mark.parametrize("code, name, hex_form", NAMED_HEX)
def test_named_color(code, name, hex_form):
    color = only_span(Lorekin.parse("§" + code + "x")).color
    assert type(color) is Color
    assert color.name == name and color.code == code
    assert color.is_named is True
    assert color.to_hex() == hex_form
    assert color.rgb == (color.r, color.g, color.b) == tuple(int(hex_form[i : i + 2], 16) for i in (1, 3, 5))
    assert repr(color) == f"Color(name='{name}')"


def test_dark_red_from_legacy_code():
    color = only_span(Lorekin.parse("§4x")).color
    assert (color.name, color.code, color.rgb, color.is_named) == ("dark_red", "4", (170, 0, 0), True)
    assert color.to_hex() == "#AA0000"
    assert repr(color) == "Color(name='dark_red')"


@pytest.mark.parametrize(
    "value, rgb, hex_form",
    [("#ff8000", (255, 128, 0), "#FF8000"), ("#010203", (1, 2, 3), "#010203"), ("#FF5555", (255, 85, 85), "#FF5555")],
)
def test_rgb_color(value, rgb, hex_form):
    color = json_color(value)
    assert color.name is None and color.code is None
    assert color.is_named is False
    assert color.rgb == rgb and (color.r, color.g, color.b) == rgb
    assert color.to_hex() == hex_form
    assert repr(color) == "Color(r={}, g={}, b={})".format(*rgb)


def test_property_types():
    named, rgb = only_span(Lorekin.parse("§ax")).color, json_color("#ff8000")
    for color in (named, rgb):
        assert all(type(v) is int for v in (color.r, color.g, color.b))
        assert type(color.rgb) is tuple and type(color.is_named) is bool
    assert type(named.name) is str and type(named.code) is str and len(named.code) == 1


def test_color_reads_are_new_objects():
    span = only_span(Lorekin.parse("§cx"))
    assert span.color is not span.color
    assert span.color != span.color
    assert only_span(Lorekin.parse("x")).color is None


@pytest.mark.parametrize("obj, attr", [(lambda: json_color("#010203"), "r"), (lambda: json_color("#010203"), "name")])
def test_properties_are_read_only(obj, attr):
    with pytest.raises(AttributeError):
        setattr(obj(), attr, 1)


# --- Style ---------------------------------------------------------------------------------


def test_plain_style_repr():
    assert repr(only_span(Lorekin.parse("x")).style) == PLAIN_STYLE


@pytest.mark.parametrize(
    "codes, set_flags",
    [("", ()), ("§l", ("bold",)), ("§o", ("italic",)), ("§n", ("underlined",)), ("§m", ("strikethrough",)),
     ("§k", ("obfuscated",)), ("§k§m§n§o§l", FLAGS)],
)
def test_style_flags_and_repr(codes, set_flags):
    style = only_span(Lorekin.parse(codes + "x")).style
    assert type(style) is Style
    for flag in FLAGS:
        assert getattr(style, flag) is (flag in set_flags)
    words = ", ".join(f"{flag}={'true' if flag in set_flags else 'false'}" for flag in FLAGS)
    assert repr(style) == f"Style({words})"


def test_style_reads_are_new_objects():
    span = only_span(Lorekin.parse("x"))
    assert span.style is not span.style and span.style != span.style


# --- Span ----------------------------------------------------------------------------------


@pytest.mark.parametrize(
    "text, expected",
    [
        ("§c§lHi", "Span(text='Hi', color=Some(\"Color(name='red')\"), style=\"Style(bold=true, italic=false, "
                   "underlined=false, strikethrough=false, obfuscated=false)\")"),
        ("x", f"Span(text='x', color=None, style=\"{PLAIN_STYLE}\")"),
        ("it's", f"Span(text='it's', color=None, style=\"{PLAIN_STYLE}\")"),
        ('a"b\\c\nd', f"Span(text='a\"b\\c\nd', color=None, style=\"{PLAIN_STYLE}\")"),
        ("§aé€😀", f"Span(text='é€😀', color=Some(\"Color(name='green')\"), style=\"{PLAIN_STYLE}\")"),
    ],
)
def test_span_repr(text, expected):
    assert repr(only_span(Lorekin.parse(text))) == expected


def test_span_repr_with_rgb_colour():
    span = only_span(Lorekin.parse_json('{"text":"x","color":"#ff8000","italic":true}'))
    assert repr(span) == (
        "Span(text='x', color=Some(\"Color(r=255, g=128, b=0)\"), style=\"Style(bold=false, italic=true, "
        "underlined=false, strikethrough=false, obfuscated=false)\")"
    )


def test_span_properties():
    span = only_span(Lorekin.parse("§6§ogold"))
    assert type(span) is Span
    assert span.text == "gold" and type(span.text) is str
    assert span.color.name == "gold"
    assert span.style.italic and not span.style.bold


def test_spans_are_copies():
    text = Lorekin.parse("§cA§lB")
    first, second = text.spans(), text.spans()
    assert first[0] is not second[0]
    first.clear()
    assert spans_view(text) == [("A", "red", ""), ("B", "red", "bold")]


# --- SpanBuilder ---------------------------------------------------------------------------

BUILDS = [
    (lambda: Lorekin().span("Hello").color("gold").bold().then(" world").build(),
     [("Hello", "gold", "bold"), (" world", None, "")]),
    (lambda: Lorekin().span("A").color("nonsense").build(), [("A", None, "")]),
    (lambda: Lorekin().span("A").color("RED").build(), [("A", "red", "")]),
    (lambda: Lorekin().span("A").color("#ff0000").build(), [("A", (255, 0, 0), "")]),
    (lambda: Lorekin().span("A").color("ff0000").build(), [("A", None, "")]),
    (lambda: Lorekin().span("A").color("#ff00").build(), [("A", None, "")]),
    (lambda: Lorekin().span("A").color("#red").build(), [("A", None, "")]),
    (lambda: Lorekin().span("A").color("#").build(), [("A", None, "")]),
    (lambda: Lorekin().span("A").color("").build(), [("A", None, "")]),
    (lambda: Lorekin().span("A").color(" red").build(), [("A", None, "")]),
    (lambda: Lorekin().span("A").color("grey").build(), [("A", "gray", "")]),
    (lambda: Lorekin().span("A").color("Dark_Grey").build(), [("A", "dark_gray", "")]),
    (lambda: Lorekin().span("A").color("blac\u212a").build(), [("A", "black", "")]),
    (lambda: Lorekin().span("A").color("red").color("nonsense").build(), [("A", "red", "")]),
    (lambda: Lorekin().span("A").color("red").color("#ff8000").build(), [("A", (255, 128, 0), "")]),
    (lambda: Lorekin().span("A").bold().then("B").build(), [("A", None, "bold"), ("B", None, "")]),
    (lambda: Lorekin().span("A").color("red").then("B").build(), [("A", "red", ""), ("B", None, "")]),
    (lambda: Lorekin().span("A").bold().bold().build(), [("A", None, "bold")]),
    (lambda: Lorekin().span("A").obfuscated().strikethrough().underlined().italic().bold().build(),
     [("A", None, ",".join(FLAGS))]),
    (lambda: Lorekin().span("").build(), [("", None, "")]),
    (lambda: Lorekin().span("A").then("").build(), [("A", None, ""), ("", None, "")]),
    (lambda: Lorekin().span("A").then(text="B").color(color="aqua").build(), [("A", None, ""), ("B", "aqua", "")]),
    (lambda: Lorekin.parse("§cX").span("Y").build(), [("X", "red", ""), ("Y", None, "")]),
]


@pytest.mark.parametrize("build, expected", BUILDS)
def test_builder_chains(build, expected):
    assert spans_view(build()) == expected


def test_empty_span_build_is_empty():
    text = Lorekin().span("").build()
    assert text.is_empty() and len(text.spans()) == 1


BUILDER_CALLS = [
    ("color", lambda b: b.color("red")),
    ("bold", lambda b: b.bold()),
    ("italic", lambda b: b.italic()),
    ("underlined", lambda b: b.underlined()),
    ("strikethrough", lambda b: b.strikethrough()),
    ("obfuscated", lambda b: b.obfuscated()),
    ("then", lambda b: b.then("B")),
]


@pytest.mark.parametrize("name, call", BUILDER_CALLS)
def test_each_method_spends_the_receiver(name, call):
    builder = Lorekin().span("A")
    result = call(builder)
    assert type(result) is SpanBuilder and result is not builder
    # The receiver is spent: building it gives an empty text; the result holds the work.
    spent = builder.build()
    assert type(spent) is Lorekin and spent.spans() == [] and spent.is_empty()
    assert [s.text for s in result.build().spans()][0] == "A"


@pytest.mark.parametrize("name, call", BUILDER_CALLS)
def test_spent_builders_return_spent_builders(name, call):
    builder = Lorekin().span("A")
    builder.build()
    again = call(builder)
    assert type(again) is SpanBuilder and again is not builder
    assert call(again).build().spans() == []


def test_spent_by_bold_then_build_is_empty():
    b = Lorekin().span("A")
    bold = b.bold()
    assert b.build().spans() == []
    assert spans_view(bold.build()) == [("A", None, "bold")]


def test_build_twice():
    b = Lorekin().span("A")
    assert spans_view(b.build()) == [("A", None, "")]
    assert b.build().spans() == []


@pytest.mark.parametrize("call", [lambda b: b.color(5), lambda b: b.then(5), lambda b: b.color(None),
                                  lambda b: b.then(b"x"), lambda b: b.then(), lambda b: b.color("a", "b")])
def test_failed_call_leaves_builder_live(call):
    builder = Lorekin().span("A").color("red")
    with pytest.raises(TypeError):
        call(builder)
    assert spans_view(builder.build()) == [("A", "red", "")]


def test_color_type_error_message():
    with pytest.raises(TypeError) as info:
        Lorekin().span("A").color(5)
    assert str(info.value).startswith("argument 'color': 'int' object cannot be converted to '")


def test_builder_does_not_change_its_source():
    source = Lorekin.parse("§aX")
    source.span("Y").bold().build()
    assert spans_view(source) == [("X", "green", "")]


def test_reusing_a_chain_link():
    base = Lorekin().span("A")
    left = base.then("L")
    right = base.then("R")  # base is spent: right is spent too
    assert spans_view(left.build()) == [("A", None, ""), ("L", None, "")]
    assert right.build().spans() == []
