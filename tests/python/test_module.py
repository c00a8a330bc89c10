"""The module object, its text functions and the binding conventions every call follows."""

import importlib.util
import inspect
import sys

import pytest

import lorekin
from lorekin import Color, Lorekin, Span, SpanBuilder, Style

TEXT_NAMES = [
    "Lorekin",
    "SpanBuilder",
    "Span",
    "Color",
    "Style",
    "strip_codes",
    "count_visible_chars",
    "named_colors",
]
RENDER_NAMES = ["FontFamily", "FontSystem", "LayoutOptions", "RenderResult", "render", "render_family"]
CLASSES = [Lorekin, SpanBuilder, Span, Color, Style]


def sample_span():
    return Lorekin.parse("§4x").spans()[0]


def sample_builder():
    return Lorekin().span("A")


# --- the module object --------------------------------------------------------------------


def test_all_lists_the_text_names_first_in_order():
    names = list(lorekin.__all__)
    assert names[:8] == TEXT_NAMES
    # The rendering names follow, all or none, once the rendering API registers them; names
    # added later come after the fourteen.
    assert names[8:14] in ([], RENDER_NAMES)
    assert {"render_text", "render_tooltip", "render_server_entry"} <= set(names[14:])
    for name in names:
        assert hasattr(lorekin, name)


def test_public_attributes_are_exactly_all():
    public = {n for n in vars(lorekin) if not n.startswith("_")}
    assert public == set(lorekin.__all__)


def test_module_docstring_is_empty():
    assert lorekin.__doc__ == ""


def test_internal_failure_is_not_a_module_attribute():
    assert not hasattr(lorekin, "InternalFailure")


def test_second_initialisation_returns_the_same_module():
    spec = importlib.util.find_spec("lorekin")
    assert importlib.util.module_from_spec(spec) is lorekin


def test_reimport_after_removal_returns_the_same_module(monkeypatch):
    monkeypatch.delitem(sys.modules, "lorekin")
    again = importlib.import_module("lorekin")
    assert again is lorekin


def test_sub_interpreter_import_is_refused():
    interpreters = pytest.importorskip("_xxsubinterpreters")
    interp = interpreters.create()
    try:
        with pytest.raises(interpreters.RunFailedError) as info:
            interpreters.run_string(interp, "import lorekin")
    finally:
        interpreters.destroy(interp)
    message = str(info.value)
    assert "ImportError" in message
    # From 3.12 the interpreter itself may refuse the module before it is initialised.
    assert "sub-interpreters are not supported" in message or "does not support loading in subinterpreters" in message
    # The first interpreter keeps its module.
    assert lorekin.strip_codes("§ax") == "x"


# --- strip_codes and count_visible_chars -------------------------------------------------------

STRIP_CASES = [
    ("", "", 0),
    ("Hello", "Hello", 5),
    ("§cHello §lworld", "Hello world", 11),
    ("a§", "a", 1),
    ("§", "", 0),
    ("§aé", "é", 1),
    ("a§§b", "ab", 2),
    ("§§§", "", 0),
    ("§zx", "x", 1),
    ("&cRed", "&cRed", 5),
    ("é§é€", "é€", 2),  # the code character may be any character
    ("日本§c語", "日本語", 3),
    ("§c😀§😀x", "😀x", 2),  # astral characters count once
    ("a\x00§\x00b", "a\x00b", 3),
    ("§x§f§f§0§0§0§0Hi", "Hi", 2),
]


@pytest.mark.parametrize("text, stripped, visible", STRIP_CASES)
def test_strip_and_count(text, stripped, visible):
    assert lorekin.strip_codes(text) == stripped
    assert lorekin.count_visible_chars(text) == visible


@pytest.mark.parametrize("text", ["a" * 5000 + "§c" + "b" * 5000, "é" * 3000 + "§l", "€§r" * 3000, "😀§a" * 2000])
def test_strip_long_texts(text):
    # Longer than the stack buffer used for short texts.
    expected = text.replace("§c", "").replace("§l", "").replace("§r", "").replace("§a", "")
    assert lorekin.strip_codes(text) == expected
    assert lorekin.count_visible_chars(text) == len(expected)


@pytest.mark.parametrize("text", ["§éa", "§ca", "x§€y", "ascii only"])
def test_strip_result_is_a_canonical_str(text):
    # The result must compare and hash like any str with the same characters, whatever
    # storage width the input needed.
    stripped = lorekin.strip_codes(text)
    rebuilt = "".join(list(stripped))
    assert type(stripped) is str
    assert stripped == rebuilt and hash(stripped) == hash(rebuilt)
    assert stripped.isascii() == all(ord(c) < 128 for c in stripped)


def test_strip_codes_accepts_str_subclasses_and_returns_str():
    class Text(str):
        pass

    result = lorekin.strip_codes(Text("§cHi"))
    assert result == "Hi" and type(result) is str
    assert lorekin.count_visible_chars(Text("§cHi")) == 2


def test_strip_codes_by_keyword():
    assert lorekin.strip_codes(text="§cHi") == "Hi"
    assert lorekin.count_visible_chars(text="§cHi") == 2


LONE_SURROGATE_CALLS = [
    lambda s: lorekin.strip_codes(s),
    lambda s: lorekin.count_visible_chars(s),
    lambda s: Lorekin.parse(s),
    lambda s: Lorekin.parse_json('"' + s + '"'),
    lambda s: Lorekin().span(s),
    lambda s: sample_builder().then(s),
    lambda s: sample_builder().color(s),
]


@pytest.mark.parametrize("text", ["\ud800", "a\udfff", "€\ud83d", "😀\udc00"])
@pytest.mark.parametrize("call", LONE_SURROGATE_CALLS)
def test_lone_surrogates_raise_unicode_encode_error(call, text):
    with pytest.raises(UnicodeEncodeError):
        call(text)


def test_failed_surrogate_conversion_leaves_builder_live():
    builder = sample_builder()
    with pytest.raises(UnicodeEncodeError):
        builder.then("\ud800")
    assert [s.text for s in builder.build().spans()] == ["A"]


# --- named_colors ---------------------------------------------------------------------------

NAMED = [
    ("black", "0", (0, 0, 0)),
    ("dark_blue", "1", (0, 0, 170)),
    ("dark_green", "2", (0, 170, 0)),
    ("dark_aqua", "3", (0, 170, 170)),
    ("dark_red", "4", (170, 0, 0)),
    ("dark_purple", "5", (170, 0, 170)),
    ("gold", "6", (255, 170, 0)),
    ("gray", "7", (170, 170, 170)),
    ("dark_gray", "8", (85, 85, 85)),
    ("blue", "9", (85, 85, 255)),
    ("green", "a", (85, 255, 85)),
    ("aqua", "b", (85, 255, 255)),
    ("red", "c", (255, 85, 85)),
    ("light_purple", "d", (255, 85, 255)),
    ("yellow", "e", (255, 255, 85)),
    ("white", "f", (255, 255, 255)),
]


def test_named_colors_contents():
    colors = lorekin.named_colors()
    assert type(colors) is list
    assert colors == NAMED
    assert all(type(entry) is tuple and type(entry[2]) is tuple for entry in colors)


def test_named_colors_returns_a_new_list_each_call():
    first = lorekin.named_colors()
    first.clear()
    assert len(lorekin.named_colors()) == 16


def test_named_colors_takes_no_arguments():
    with pytest.raises(TypeError, match="takes no arguments"):
        lorekin.named_colors(1)
    with pytest.raises(TypeError):
        lorekin.named_colors(x=1)


@pytest.mark.parametrize("name, code, rgb", NAMED)
def test_named_colors_agree_with_parsed_colours(name, code, rgb):
    color = Lorekin.parse("§" + code + "x").spans()[0].color
    assert (color.name, color.code, color.rgb) == (name, code, rgb)


# --- argument binding ----------------------------------------------------------------------

BINDING_ERRORS = [
    (lambda: lorekin.strip_codes(), "strip_codes() missing 1 required positional argument: 'text'"),
    (lambda: lorekin.strip_codes("a", "b"), "strip_codes() takes 1 positional arguments but 2 were given"),
    (lambda: lorekin.strip_codes("a", "b", "c"), "strip_codes() takes 1 positional arguments but 3 were given"),
    (lambda: lorekin.strip_codes("a", text="b"), "strip_codes() got multiple values for argument 'text'"),
    (lambda: lorekin.strip_codes(txt="a"), "strip_codes() got an unexpected keyword argument 'txt'"),
    (lambda: lorekin.strip_codes(text="a", txt="b"), "strip_codes() got an unexpected keyword argument 'txt'"),
    (lambda: lorekin.count_visible_chars(), "count_visible_chars() missing 1 required positional argument: 'text'"),
    (lambda: lorekin.count_visible_chars("a", "b"), "count_visible_chars() takes 1 positional arguments but 2 were given"),
    (lambda: Lorekin("x"), "Lorekin.__new__() takes 0 positional arguments but 1 was given"),
    (lambda: Lorekin("x", "y"), "Lorekin.__new__() takes 0 positional arguments but 2 were given"),
    (lambda: Lorekin(text="x"), "Lorekin.__new__() got an unexpected keyword argument 'text'"),
    (lambda: Lorekin.parse(), "Lorekin.parse() missing 1 required positional argument: 'text'"),
    (lambda: Lorekin.parse("a", "b"), "Lorekin.parse() takes 1 positional arguments but 2 were given"),
    (lambda: Lorekin.parse(json="a"), "Lorekin.parse() got an unexpected keyword argument 'json'"),
    (lambda: Lorekin.parse_json(text="a"), "Lorekin.parse_json() got an unexpected keyword argument 'text'"),
    (lambda: Lorekin.parse_json("a", json="b"), "Lorekin.parse_json() got multiple values for argument 'json'"),
    (lambda: Lorekin().concat(), "Lorekin.concat() missing 1 required positional argument: 'other'"),
    (lambda: Lorekin().concat(Lorekin(), Lorekin()), "Lorekin.concat() takes 1 positional arguments but 2 were given"),
    (lambda: Lorekin().span(), "Lorekin.span() missing 1 required positional argument: 'text'"),
    (lambda: sample_builder().then(), "SpanBuilder.then() missing 1 required positional argument: 'text'"),
    (lambda: sample_builder().then("a", "b"), "SpanBuilder.then() takes 1 positional arguments but 2 were given"),
    (lambda: sample_builder().then("a", text="b"), "SpanBuilder.then() got multiple values for argument 'text'"),
    (lambda: sample_builder().color(colour="red"), "SpanBuilder.color() got an unexpected keyword argument 'colour'"),
    (lambda: sample_builder().color(), "SpanBuilder.color() missing 1 required positional argument: 'color'"),
]


@pytest.mark.parametrize("call, message", BINDING_ERRORS)
def test_binding_messages(call, message):
    with pytest.raises(TypeError) as info:
        call()
    assert str(info.value) == message


def test_keyword_checks_run_before_missing_and_in_order():
    # The first bad keyword is reported, before any missing argument.
    with pytest.raises(TypeError, match=r"^Lorekin\.span\(\) got an unexpected keyword argument 'a'$"):
        Lorekin().span(a=1, b=2)


class Name(str):
    """A keyword name of a str subclass: bound by the interpreter's comparison, not in place."""


@pytest.mark.parametrize(
    "keywords, message",
    [
        # Names compared by length and bytes: a prefix, a longer name, the same length, non-ASCII.
        ({"translation": {}}, "got an unexpected keyword argument 'translation'"),
        ({"translationss": {}}, "got an unexpected keyword argument 'translationss'"),
        ({"translatioms": {}}, "got an unexpected keyword argument 'translatioms'"),
        ({"translatiöns": {}}, "got an unexpected keyword argument 'translatiöns'"),
        ({Name("keybind"): {}}, "got an unexpected keyword argument 'keybind'"),
        ({"json": '"b"'}, "got multiple values for argument 'json'"),
        ({Name("json"): '"b"'}, "got multiple values for argument 'json'"),
    ],
)
def test_keyword_names_matched_exactly(keywords, message):
    with pytest.raises(TypeError) as info:
        Lorekin.read_component('"a"', **keywords)
    assert str(info.value) == "Lorekin.read_component() " + message


def test_keyword_names_of_a_str_subclass_bind():
    given = Lorekin.read_component(**{Name("json"): '{"translate":"k","with":["x"]}', Name("translations"): {"k": "%s!"}})
    assert given.plain_text() == "x!"


@pytest.mark.parametrize(
    "value, type_name",
    [(5, "int"), (None, "NoneType"), (b"x", "bytes"), (1.5, "float"), (["a"], "list"), (Lorekin(), "Lorekin")],
)
@pytest.mark.parametrize(
    "call, param",
    [
        (lambda v: lorekin.strip_codes(v), "text"),
        (lambda v: lorekin.count_visible_chars(v), "text"),
        (lambda v: Lorekin.parse(v), "text"),
        (lambda v: Lorekin.parse_json(v), "json"),
        (lambda v: Lorekin().span(v), "text"),
        (lambda v: sample_builder().then(v), "text"),
        (lambda v: sample_builder().color(v), "color"),
    ],
)
def test_text_conversion_message(call, param, value, type_name):
    with pytest.raises(TypeError) as info:
        call(value)
    assert str(info.value) == f"argument '{param}': '{type_name}' object cannot be converted to 'str'"


def test_conversion_names_the_qualified_type():
    class Outer:
        class Inner:
            pass

    with pytest.raises(TypeError) as info:
        lorekin.strip_codes(Outer.Inner())
    assert str(info.value) == (
        "argument 'text': 'test_conversion_names_the_qualified_type.<locals>.Outer.Inner' "
        "object cannot be converted to 'str'"
    )


@pytest.mark.parametrize("value, type_name", [("b", "str"), (5, "int"), (None, "NoneType"), (Color, "type")])
def test_class_conversion_message(value, type_name):
    with pytest.raises(TypeError) as info:
        Lorekin().concat(value)
    assert str(info.value) == f"argument 'other': '{type_name}' object cannot be converted to 'Lorekin'"


def test_other_classes_are_not_lorekin():
    with pytest.raises(TypeError, match="'SpanBuilder' object cannot be converted to 'Lorekin'"):
        Lorekin().concat(sample_builder())


# --- class objects ----------------------------------------------------------------------------


@pytest.mark.parametrize("cls", [SpanBuilder, Span, Color, Style])
def test_no_constructor(cls):
    with pytest.raises(TypeError) as info:
        cls()
    assert str(info.value) == f"No constructor defined for {cls.__name__}"
    with pytest.raises(TypeError, match=f"^No constructor defined for {cls.__name__}$"):
        cls(1, x=2)


@pytest.mark.parametrize("cls", CLASSES)
def test_classes_are_final(cls):
    with pytest.raises(TypeError, match="is not an acceptable base type"):
        type("Sub", (cls,), {})


@pytest.mark.parametrize("cls", CLASSES)
def test_class_names_and_module(cls):
    assert cls.__module__ == "builtins"
    assert cls.__qualname__ == cls.__name__
    assert repr(cls) == f"<class '{cls.__name__}'>"
    assert cls.__mro__ == (cls, object)


@pytest.mark.parametrize("cls", CLASSES)
def test_class_docs(cls):
    assert cls.__doc__ == ""
    assert cls.__text_signature__ == ("()" if cls is Lorekin else None)


INSTANCES = [
    lambda: Lorekin(),
    sample_builder,
    sample_span,
    lambda: sample_span().color,
    lambda: sample_span().style,
]


@pytest.mark.parametrize("make", INSTANCES)
def test_instances_have_no_dict_or_weakref(make):
    obj = make()
    assert not hasattr(obj, "__dict__")
    with pytest.raises(AttributeError):
        obj.anything = 1
    with pytest.raises(TypeError):
        import weakref

        weakref.ref(obj)


@pytest.mark.parametrize("make", INSTANCES)
def test_identity_equality_and_hash(make):
    a, b = make(), make()
    assert a == a and not (a != a)
    assert a != b and not (a == b)
    assert hash(a) == hash(a)
    with pytest.raises(TypeError):
        a < b  # noqa: B015


# --- signatures of every function and method --------------------------------------------------

SIGNATURES = [
    (lorekin.strip_codes, "(text)"),
    (lorekin.count_visible_chars, "(text)"),
    (lorekin.named_colors, "()"),
    (Lorekin.parse, "(text)"),
    (Lorekin.parse_json, "(json)"),
    (Lorekin.plain_text, "($self)"),
    (Lorekin.to_legacy, "($self)"),
    (Lorekin.to_json, "($self)"),
    (Lorekin.spans, "($self)"),
    (Lorekin.is_empty, "($self)"),
    (Lorekin.concat, "($self, other)"),
    (Lorekin.span, "($self, text)"),
    (SpanBuilder.color, "($self, color)"),
    (SpanBuilder.bold, "($self)"),
    (SpanBuilder.italic, "($self)"),
    (SpanBuilder.underlined, "($self)"),
    (SpanBuilder.strikethrough, "($self)"),
    (SpanBuilder.obfuscated, "($self)"),
    (SpanBuilder.then, "($self, text)"),
    (SpanBuilder.build, "($self)"),
    (Color.to_hex, "($self)"),
]


@pytest.mark.parametrize("function, signature", SIGNATURES, ids=lambda x: getattr(x, "__qualname__", x))
def test_text_signature_and_no_docstring(function, signature):
    assert function.__text_signature__ == signature
    assert function.__doc__ is None


def test_inspect_sees_keyword_parameters():
    params = inspect.signature(Lorekin.concat).parameters
    assert list(params) == ["self", "other"]
    assert params["other"].kind is inspect.Parameter.POSITIONAL_OR_KEYWORD
    assert list(inspect.signature(Lorekin.parse).parameters) == ["text"]
    assert list(inspect.signature(Lorekin).parameters) == []


def test_static_methods_work_from_instances():
    assert Lorekin().parse("§cx").plain_text() == "x"
    assert isinstance(inspect.getattr_static(Lorekin, "parse"), staticmethod)
