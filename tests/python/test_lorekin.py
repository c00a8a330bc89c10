"""The rich-text class: parsing legacy text and JSON, writing it back, combining texts."""

import pytest

from helpers import FLAGS, spans_view
from lorekin import Lorekin, SpanBuilder, Span

ALL_FLAGS = ",".join(FLAGS)


# --- the empty text and the special methods ---------------------------------------------------


def test_empty_text():
    t = Lorekin()
    assert str(t) == "" and repr(t) == "Lorekin('')" and len(t) == 0
    assert t.is_empty() is True
    assert t.spans() == []
    assert t.to_json() == '{"text":""}'
    assert t.to_legacy() == "" and t.plain_text() == ""
    assert not t


def test_constructor_takes_nothing():
    with pytest.raises(TypeError):
        Lorekin("x")
    assert type(Lorekin()) is Lorekin
    assert Lorekin() is not Lorekin()


@pytest.mark.parametrize(
    "text, plain, length",
    [
        ("§cit's", "it's", 4),
        ("§aé", "é", 1),
        ("§c😀§l€", "😀€", 2),
        ("a\\b\"c'", "a\\b\"c'", 6),
        ("line\nbreak", "line\nbreak", 10),
        ("§c", "", 0),
    ],
)
def test_str_repr_len(text, plain, length):
    t = Lorekin.parse(text)
    assert str(t) == plain == t.plain_text()
    assert repr(t) == f"Lorekin('{plain}')"
    assert len(t) == length
    assert bool(t) is (length > 0)


def test_len_counts_code_points_across_spans():
    t = Lorekin().span("é").then("").then("😀x").build()
    assert len(t) == 3 and bool(t)
    assert not Lorekin().span("").then("").build()


def test_equality_is_identity():
    a, b = Lorekin.parse("x"), Lorekin.parse("x")
    assert a != b and a == a


# --- the legacy parser ------------------------------------------------------------------------

PARSES = [
    ("", []),
    ("Hello", [("Hello", None, "")]),
    ("§cRed §lBold", [("Red ", "red", ""), ("Bold", "red", "bold")]),
    ("§lBold§cRed", [("Bold", None, "bold"), ("Red", "red", "")]),
    ("§c§lX", [("X", "red", "bold")]),
    ("§l§cX", [("X", "red", "")]),
    ("§lX§rY", [("X", None, "bold"), ("Y", None, "")]),
    ("§CX§LY", [("X", "red", ""), ("Y", "red", "bold")]),
    ("a§zb", [("a", None, ""), ("b", None, "")]),
    ("a§", [("a§", None, "")]),
    ("§", [("§", None, "")]),
    ("§c", []),
    ("§c§l", []),
    ("§r", []),
    ("a§§b", [("a", None, ""), ("b", None, "")]),
    ("&cRed", [("&cRed", None, "")]),
    ("§x§f§f§0§0§0§0Hi", [("Hi", "black", "")]),
    ("§k§l§m§n§oX", [("X", None, ALL_FLAGS)]),
    ("§lA§oB§rC", [("A", None, "bold"), ("B", None, "bold,italic"), ("C", None, "")]),
    ("§aé§b€", [("é", "green", ""), ("€", "aqua", "")]),
    ("x§é", [("x", None, "")]),
    ("§9a§ab", [("a", "blue", ""), ("b", "green", "")]),
]


@pytest.mark.parametrize("text, expected", PARSES)
def test_parse(text, expected):
    assert spans_view(Lorekin.parse(text)) == expected


def test_parse_by_keyword():
    assert spans_view(Lorekin.parse(text="§ax")) == [("x", "green", "")]


# --- to_legacy and is_empty --------------------------------------------------------------------

LEGACY = [
    (lambda: Lorekin.parse("§cRed §lBold"), "§cRed §c§lBold"),
    (lambda: Lorekin().span("X").bold().then("Y").build(), "§lXY"),
    (lambda: Lorekin.parse_json('{"text":"Hi","color":"#010203","italic":true}'), "§oHi"),
    (lambda: Lorekin().span("T").color("red").bold().italic().underlined().strikethrough().obfuscated().build(),
     "§c§l§o§n§m§kT"),
    (lambda: Lorekin(), ""),
    (lambda: Lorekin().span("").color("gold").bold().build(), "§6§l"),
    (lambda: Lorekin.parse_json('{"text":"a§§b"}'), "a§§b"),
]


@pytest.mark.parametrize("make, legacy", LEGACY)
def test_to_legacy(make, legacy):
    assert make().to_legacy() == legacy


def test_to_legacy_loses_a_plain_span_after_a_formatted_one():
    written = Lorekin().span("X").bold().then("Y").build().to_legacy()
    assert spans_view(Lorekin.parse(written)) == [("XY", None, "bold")]


@pytest.mark.parametrize(
    "make, empty",
    [
        (lambda: Lorekin(), True),
        (lambda: Lorekin().span("").then("").build(), True),
        (lambda: Lorekin().span("").then("x").build(), False),
        (lambda: Lorekin.parse("§c§l"), True),
        (lambda: Lorekin.parse("a"), False),
        (lambda: Lorekin.parse_json('{"translate":""}'), True),
    ],
)
def test_is_empty(make, empty):
    assert make().is_empty() is empty


# --- the JSON reader ----------------------------------------------------------------------

JSON_READS = [
    ('"Hello"', [("Hello", None, "")]),
    ('"§6Gold"', [("Gold", "gold", "")]),
    ('"§cHi"', [("Hi", "red", "")]),
    ("42", []), ("true", []), ("null", []), ("{}", []), ("[]", []),
    ('{"text":""}', []), ('{"text":5}', []), ('{"extra":"x"}', []),
    ('{"translate":""}', [("", None, "")]),
    ('{"translate":"k"}', [("k", None, "")]),
    ('{"text":"a","color":"#ff8000"}', [("a", (255, 128, 0), "")]),
    ('{"text":"a","color":"#12345"}', [("a", None, "")]),
    ('{"text":"a","color":"#zzzzzz"}', [("a", None, "")]),
    ('{"text":"a","color":"ff8000"}', [("a", None, "")]),
    ('{"text":"a","color":"pink"}', [("a", None, "")]),
    ('{"text":"a","color":5}', [("a", None, "")]),
    ('{"text":"a","color":"DARK_GREY"}', [("a", "dark_gray", "")]),
    ('{"text":"a","bold":"true"}', [("a", None, "")]),
    ('{"bold":true,"extra":[{"text":"x","bold":false},"y"]}', [("x", None, ""), ("y", None, "bold")]),
    ('[{"text":"a","color":"red"},"b"]', [("a", "red", ""), ("b", None, "")]),
    ('{"extra":["b"],"translate":"k","text":"a"}', [("a", None, ""), ("k", None, ""), ("b", None, "")]),
    ('{"text":"§lHi"}', [("§lHi", None, "")]),
    ('{"text":"§cHi","bold":true}', [("Hi", "red", "bold")]),
    ('{"color":"gold","text":"A§9B"}', [("A", "gold", ""), ("B", "blue", "")]),
    ('{"text":"a","text":"b"}', [("b", None, "")]),
    ('{"text":"a"} \t\n ', [("a", None, "")]),
    ('{"text":"\\u00e9\\ud83d\\ude00\\n"}', [("é😀\n", None, "")]),
    ('{"color":"red","extra":[{"color":"#010203","extra":[{"text":"deep","italic":true}]}]}',
     [("deep", (1, 2, 3), "italic")]),
    ("[" * 127 + '"x"' + "]" * 127, [("x", None, "")]),
]


@pytest.mark.parametrize("json, expected", JSON_READS)
def test_parse_json(json, expected):
    assert spans_view(Lorekin.parse_json(json)) == expected


JSON_ERRORS = [
    ("", "EOF while parsing a value at line 1 column 0"),
    ("   ", "EOF while parsing a value at line 1 column 3"),
    ("x", "expected value at line 1 column 1"),
    ("§cHi", "expected value at line 1 column 1"),
    ("{} x", "trailing characters at line 1 column 4"),
    ("[1,]", "trailing comma at line 1 column 4"),
    ('"a\tb"', "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"),
    ("[1", "EOF while parsing a list at line 1 column 2"),
    ('{"a":1', "EOF while parsing an object at line 1 column 6"),
    ('"abc', "EOF while parsing a string at line 1 column 4"),
    ('{"a" 1}', "expected `:` at line 1 column 6"),
    ("[1 2]", "expected `,` or `]` at line 1 column 4"),
    ('{"a":1 "b":2}', "expected `,` or `}` at line 1 column 8"),
    ("{1:2}", "key must be a string at line 1 column 2"),
    ('{\n"text":\n}', "expected value at line 3 column 1"),
    ("[" * 128 + "]" * 128, "recursion limit exceeded at line 1 column 128"),
]


@pytest.mark.parametrize("json, message", JSON_ERRORS)
def test_parse_json_errors(json, message):
    with pytest.raises(ValueError) as info:
        Lorekin.parse_json(json)
    assert type(info.value) is ValueError
    assert str(info.value) == "invalid JSON: " + message


def test_parse_json_by_keyword():
    assert Lorekin.parse_json(json='{"text":"a"}').to_json() == '{"text":"a"}'


# --- the JSON writer -----------------------------------------------------------------------

JSON_WRITES = [
    (lambda: Lorekin(), '{"text":""}'),
    (lambda: Lorekin().span("").build(), '{"text":""}'),
    (lambda: Lorekin.parse("Hi"), '{"text":"Hi"}'),
    (lambda: Lorekin.parse("§c§lHi"), '{"text":"Hi","color":"red","bold":true}'),
    (lambda: Lorekin().span("x").color("#ff8000").obfuscated().italic().build(),
     '{"text":"x","color":"#ff8000","italic":true,"obfuscated":true}'),
    (lambda: Lorekin().span("x").obfuscated().strikethrough().underlined().italic().bold().build(),
     '{"text":"x","bold":true,"italic":true,"underlined":true,"strikethrough":true,"obfuscated":true}'),
    (lambda: Lorekin.parse("§6A§rB"), '[{"text":""},{"text":"A","color":"gold"},{"text":"B"}]'),
    (lambda: Lorekin.parse('say "hi"'), '{"text":"say \\"hi\\""}'),
    (lambda: Lorekin.parse("C:\\x"), '{"text":"C:\\\\x"}'),
    (lambda: Lorekin.parse("\\n"), '{"text":"\\\\n"}'),
    (lambda: Lorekin.parse("a\nb"), '{"text":"a\\nb"}'),
    (lambda: Lorekin().span("").bold().build(), '{"text":"","bold":true}'),
    (lambda: Lorekin().span("x").color("#FF5555").build(), '{"text":"x","color":"#ff5555"}'),
    (lambda: Lorekin.parse("§aé€😀"), '{"text":"é€😀","color":"green"}'),
]


@pytest.mark.parametrize("make, json", JSON_WRITES)
def test_to_json(make, json):
    assert make().to_json() == json


def test_empty_bold_span_reads_back_as_nothing():
    assert Lorekin.parse_json(Lorekin().span("").bold().build().to_json()).spans() == []


# --- concat and span ---------------------------------------------------------------------------


def test_concat():
    a, b = Lorekin.parse(text="a"), Lorekin.parse("§cb")
    joined = a.concat(other=b)
    assert type(joined) is Lorekin and joined is not a and joined is not b
    assert joined.plain_text() == "ab"
    assert spans_view(joined) == [("a", None, ""), ("b", "red", "")]
    assert spans_view(a) == [("a", None, "")] and spans_view(b) == [("b", "red", "")]


def test_concat_with_itself_repeats_the_spans():
    a = Lorekin.parse("§lx")
    assert spans_view(a.concat(a)) == [("x", None, "bold"), ("x", None, "bold")]
    assert spans_view(a) == [("x", None, "bold")]


def test_concat_keeps_neighbouring_spans_apart():
    assert len(Lorekin.parse("a").concat(Lorekin.parse("b")).spans()) == 2


@pytest.mark.parametrize("other", ["b", None, 1])
def test_concat_rejects_non_lorekin(other):
    with pytest.raises(TypeError):
        Lorekin().concat(other)


def test_span_seeds_a_builder():
    t = Lorekin.parse("§aA§lB")
    builder = t.span("x")
    assert type(builder) is SpanBuilder
    built = builder.build()
    assert spans_view(built) == [("A", "green", ""), ("B", "green", "bold"), ("x", None, "")]
    assert spans_view(t) == [("A", "green", ""), ("B", "green", "bold")]
    assert built is not t


def test_spans_returns_span_objects():
    spans = Lorekin.parse("§ca§rb").spans()
    assert type(spans) is list and all(type(s) is Span for s in spans)
