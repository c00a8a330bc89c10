"""Every public callable of the module, fed arbitrary arguments.

Whatever comes in (wrong types and counts, unknown keywords, lone surrogates, huge, negative
and non-finite numbers, numpy scalars, objects whose conversions raise, spent builders, objects
of the module's other classes), a call either succeeds with a result of the right kind or
raises one of the exceptions the API documents for that call; the interpreter never crashes.
"""

import copy
import ctypes
import json
import math
import operator
import pickle
import subprocess
import sys
import weakref

import numpy as np
import pytest
from hypothesis import HealthCheck, assume, given, settings, strategies as st

import lorekin
from helpers import skip_under_sanitizers
from lorekin import (
    Color,
    FontFamily,
    FontSystem,
    LayoutOptions,
    Lorekin,
    RenderResult,
    Span,
    SpanBuilder,
    Style,
)

FONTS = {"legacy": FontSystem.legacy(), "modern": FontSystem.modern()}


def _internal_failure_type():
    try:
        lorekin.render(FONTS["modern"], Lorekin(), 2**32 - 1, 2**32 - 1, LayoutOptions(1))
    except BaseException as e:  # noqa: B036 - InternalFailure is a BaseException
        return type(e)
    raise AssertionError("an image of 2**66 bytes was made")


InternalFailure = _internal_failure_type()

# Images up to this many bytes are made and read back; from here up to the address space
# (2**48 bytes, which no allocation can get) sizes are skipped so that no example commits
# gigabytes. Beyond that, MemoryError and then InternalFailure "capacity overflow" are checked.
SMALL_IMAGE = 2**22
NO_ALLOCATION = 2**48


# --- awkward objects --------------------------------------------------------------------------


class Boom(Exception):
    """Raised by the conversions of the objects below; must come out unchanged."""


class IndexBoom:
    def __index__(self):
        raise Boom("index")


class FloatBoom:
    def __float__(self):
        raise Boom("float")


class FloatNotFloat:
    def __float__(self):
        return "1.0"


class IndexNotInt:
    def __index__(self):
        return 1.5


class HugeIndex:
    def __index__(self):
        return 2**100


class FloatAndIndex:
    def __float__(self):
        return 12.0

    def __index__(self):
        return 3


class EqBoom:
    def __eq__(self, other):
        raise Boom("eq")

    __hash__ = None


class StrSub(str):
    pass


class IntSub(int):
    pass


class FloatSub(float):
    pass


class BoolBoom:
    def __bool__(self):
        raise Boom("bool")


# Looks like a numpy boolean by name (the module accepts those for `shadow` without importing
# numpy); its truth test raises.
FakeNumpyBool = type("bool_", (), {"__module__": "numpy", "__bool__": BoolBoom.__bool__})


class MetaModuleBoom(type):
    @property
    def __module__(cls):
        raise Boom("module")


class ModuleBoom(metaclass=MetaModuleBoom):
    pass


EVIL_TYPES = (IndexBoom, FloatBoom, EqBoom, BoolBoom, FakeNumpyBool)

# --- strategies -------------------------------------------------------------------------------

surrogate = st.characters(min_codepoint=0xD800, max_codepoint=0xDFFF)
legacy_char = st.one_of(
    st.sampled_from("§§§0aAcfFklLmnoOrRxz &\n\t\x00\x7f\x85\"\\'{}[]é€😀\U0010ffff"),
    st.characters(blacklist_categories=("Cs",)),
)
clean_texts = st.text(legacy_char, max_size=24)
with_surrogate = st.builds(lambda a, c, b: a + c + b, clean_texts, surrogate, clean_texts)
# One text in eight holds a lone surrogate, which no text parameter can take.
texts = st.integers(0, 7).flatmap(lambda k: with_surrogate if k == 0 else clean_texts)
components = st.recursive(
    st.one_of(clean_texts, st.fixed_dictionaries({"text": clean_texts})),
    lambda inner: st.one_of(
        st.lists(inner, max_size=3),
        st.fixed_dictionaries(
            {"text": clean_texts},
            optional={
                "color": st.sampled_from(["red", "GOLD", "#00ff7f", "#12345", "reset", 5]),
                "bold": st.one_of(st.booleans(), st.none()),
                "italic": st.booleans(),
                "obfuscated": st.booleans(),
                "extra": st.lists(inner, max_size=3),
            },
        ),
    ),
    max_leaves=6,
)
json_texts = st.one_of(
    components.map(json.dumps),
    components.map(lambda c: json.dumps(c, ensure_ascii=False)),
    st.sampled_from(
        [
            '{"text":"a","color":"red","bold":true,"extra":["b",{"text":"c","color":"#123456"}]}',
            '["", {"text":"x"}, "y"]',
            '"§cHi"',
            '{"translate":"chat.type","with":["a"]}',
            "[" * 200 + "]" * 200,
            '{"text":"\\ud800"}',
            '{"text":1e999}',
            "",
            "nul\x00l",
        ]
    ),
    texts,
)

edge_ints = st.sampled_from(
    [0, 1, 2, -1, 2**31 - 1, 2**31, 2**32 - 1, 2**32, -(2**31), 2**62, 2**63 - 1, 2**63,
     -(2**63), -(2**63) - 1, 2**64, 2**100, -(2**100), 10**400, True, False]
)
ints = st.one_of(st.integers(-3, 12), edge_ints, st.integers())
floats = st.one_of(
    st.floats(),
    st.sampled_from([math.nan, math.inf, -math.inf, -0.0, 5e-324, 1e-45, 3.4028235e38,
                     3.4028236e38, 1e39, 1e308, -1e308, 1e6]),
)
numpy_scalars = st.sampled_from(
    [np.float32("nan"), np.float64("inf"), np.float16(8), np.int64(-1), np.int8(7),
     np.uint64(2**64 - 1), np.uint32(2**32 - 1), np.bool_(True), np.bool_(False),
     np.str_("§ax"), np.bytes_(b"ab"), np.complex64(1j), np.datetime64("2020-01-01")]
)
awkward = st.sampled_from(
    [None, b"", b"\xa7c", bytearray(b"x"), memoryview(b"y"), [], (), {}, set(), object(),
     "", "§", "\ud800", StrSub("§cx"), IntSub(5), FloatSub(2.5), 1j, math.nan,
     IndexBoom(), FloatBoom(), FloatNotFloat(), IndexNotInt(), HugeIndex(), FloatAndIndex(),
     EqBoom(), BoolBoom(), FakeNumpyBool(), ModuleBoom(), int, str, Lorekin, FontFamily,
     lorekin, print, ...]
)


def _color(kind):
    text = {"named": "§4x", "rgb": '{"text":"x","color":"#FF8000"}'}[kind]
    parsed = Lorekin.parse(text) if kind == "named" else Lorekin.parse_json(text)
    return parsed.spans()[0].color


def _builder(live, text, chain):
    b = Lorekin.parse(text).span("x")
    for step in chain:
        b = getattr(b, step)() if step != "then" else b.then("y")
    if not live:
        b.bold()  # spends b
    return b


def _options(size, align, shadow, width, spacing):
    o = LayoutOptions(size).with_align(align).with_shadow(shadow).with_line_spacing(spacing)
    return o.with_max_width(width) if width is not None else o


def _result(w, h, family):
    return lorekin.render_family(FONTS["modern"], "Ab", w, h, 8, family)


families = st.sampled_from([FontFamily.Minecraft, FontFamily.Enchanting, FontFamily.Illager])
comparands = st.one_of(families, ints, texts, st.none(), st.sampled_from([np.int64(2), 2.0, HugeIndex()]))
lorekins = st.one_of(
    st.builds(Lorekin.parse, clean_texts),
    st.builds(Lorekin.parse_json, st.sampled_from(['{"text":"a","color":"#010203"}', '["", "b"]'])),
    st.builds(Lorekin),
)
font_systems = st.one_of(
    st.sampled_from(list(FONTS.values())), st.builds(FontSystem.legacy), st.builds(FontSystem.modern)
)
layout_options = st.builds(
    _options,
    st.one_of(st.integers(0, 40), floats),
    st.sampled_from(["left", "center", "right", "Center", "", "\x00"]),
    st.booleans(),
    st.one_of(st.none(), st.integers(0, 40), floats),
    st.one_of(st.integers(-3, 4), floats),
)
builders = st.builds(
    _builder,
    st.booleans(),
    clean_texts,
    st.lists(st.sampled_from(["bold", "italic", "underlined", "strikethrough", "obfuscated", "then"]),
             max_size=3),
)
spans = lorekins.filter(lambda t: t.spans()).map(lambda t: t.spans()[0])
colors = st.sampled_from(["named", "rgb"]).map(_color)
styles = spans.map(lambda s: s.style)
results = st.builds(_result, st.integers(0, 6), st.integers(0, 6), families)

trees = st.sampled_from([
    lorekin.Component.text("a", bold=False, children=["b"]),
    lorekin.Component.translatable("k", ["x", 1], hover_event=lorekin.HoverEvent.show_text("h")),
    lorekin.Component.from_json('{"nbt":"p","block":"1 2 3"}'),
    lorekin.ClickEvent("custom", "ns:id", {"a": 1}),
    lorekin.HoverEvent.show_item("minecraft:apple", 2),
])

module_objects = st.one_of(
    lorekins, builders, spans, colors, styles, families, font_systems, layout_options, results, trees
)

anything = st.one_of(texts, ints, floats, numpy_scalars, awkward, module_objects)

# Image sides: small ones mostly, plus every edge of the 32-bit range and beyond it.
sides = st.one_of(st.integers(0, 6), edge_ints, st.integers(0, 2**32 - 1))

# --- the callables ----------------------------------------------------------------------------

# Parameter kinds decide which exceptions a call may raise besides TypeError.
STR, FLOAT, U32, BOOL, OBJ, JSON = "str", "float", "u32", "bool", "obj", "json"


class Target:
    def __init__(self, name, func, params=(), returns=object, extra=(), receiver=None, owner=None):
        self.name = name
        self.owner = owner  # the class of a method's receiver
        self.func = func  # called as func(*args, **kwargs); for methods args[0] is the receiver
        self.params = params  # ((name, kind, plausible strategy), ...), receiver excluded
        self.returns = returns
        self.extra = tuple(extra)
        self.receiver = receiver  # strategy of proper receivers for a method, else None

    def __repr__(self):
        return self.name


def p(name, kind, strategy):
    return (name, kind, strategy)


TEXT = lambda name: p(name, STR, texts)  # noqa: E731
numeric_scalars = st.sampled_from(
    [np.float32("nan"), np.float64("-inf"), np.float16(8), np.int64(-1), np.uint64(2**64 - 1),
     np.bool_(True), FloatSub(1.5), IntSub(3), FloatAndIndex()]
)
SIZE = lambda name: p(name, FLOAT, st.one_of(floats, ints, numeric_scalars))  # noqa: E731
RENDER_EXTRA = (OverflowError, MemoryError, InternalFailure)

FUNCTIONS = [
    Target("strip_codes", lorekin.strip_codes, (TEXT("text"),), str),
    Target("count_visible_chars", lorekin.count_visible_chars, (TEXT("text"),), int),
    Target("named_colors", lorekin.named_colors, (), list),
    Target(
        "render",
        lorekin.render,
        (p("font_system", OBJ, font_systems), p("text", OBJ, lorekins), p("width", U32, sides),
         p("height", U32, sides), p("options", OBJ, layout_options)),
        RenderResult,
        RENDER_EXTRA,
    ),
    Target(
        "render_family",
        lorekin.render_family,
        (p("font_system", OBJ, font_systems), TEXT("text"), p("width", U32, sides),
         p("height", U32, sides), SIZE("size"), p("family", OBJ, families)),
        RenderResult,
        RENDER_EXTRA,
    ),
    Target("Lorekin", Lorekin, (), Lorekin),
    Target("Lorekin.parse", Lorekin.parse, (TEXT("text"),), Lorekin),
    Target("Lorekin.parse_json", Lorekin.parse_json, (p("json", JSON, json_texts),), Lorekin,
           (ValueError,)),
    Target("LayoutOptions", LayoutOptions, (SIZE("size"),), LayoutOptions, (OverflowError,)),
    Target("FontSystem.legacy", FontSystem.legacy, (), FontSystem),
    Target("FontSystem.modern", FontSystem.modern, (), FontSystem),
] + [
    # No constructor: every call raises TypeError.
    Target(cls.__name__, cls, (), type(None))
    for cls in (SpanBuilder, Span, Color, Style, FontFamily, FontSystem, RenderResult)
]


def method(cls, name, receiver, params=(), returns=object, extra=()):
    return Target(f"{cls.__name__}.{name}", getattr(cls, name), params, returns, extra, receiver,
                  cls)


def prop(cls, name, receiver, returns):
    descriptor = cls.__dict__[name]
    return Target(f"{cls.__name__}.{name}", descriptor.__get__, (), returns, (), receiver, cls)


METHODS = [
    method(Lorekin, "plain_text", lorekins, (), str),
    method(Lorekin, "to_legacy", lorekins, (), str),
    method(Lorekin, "to_json", lorekins, (), str),
    method(Lorekin, "spans", lorekins, (), list),
    method(Lorekin, "is_empty", lorekins, (), bool),
    method(Lorekin, "concat", lorekins, (p("other", OBJ, lorekins),), Lorekin),
    method(Lorekin, "span", lorekins, (TEXT("text"),), SpanBuilder),
    method(Lorekin, "__len__", lorekins, (), int),
    method(Lorekin, "__str__", lorekins, (), str),
    method(Lorekin, "__repr__", lorekins, (), str),
    method(SpanBuilder, "color", builders, (TEXT("color"),), SpanBuilder),
    method(SpanBuilder, "then", builders, (TEXT("text"),), SpanBuilder),
    method(SpanBuilder, "build", builders, (), Lorekin),
    *[method(SpanBuilder, flag, builders, (), SpanBuilder)
      for flag in ("bold", "italic", "underlined", "strikethrough", "obfuscated")],
    prop(Span, "text", spans, str),
    prop(Span, "color", spans, (Color, type(None))),
    prop(Span, "style", spans, Style),
    method(Span, "__repr__", spans, (), str),
    *[prop(Color, name, colors, int) for name in ("r", "g", "b")],
    prop(Color, "rgb", colors, tuple),
    prop(Color, "name", colors, (str, type(None))),
    prop(Color, "code", colors, (str, type(None))),
    prop(Color, "is_named", colors, bool),
    method(Color, "to_hex", colors, (), str),
    method(Color, "__repr__", colors, (), str),
    *[prop(Style, name, styles, bool)
      for name in ("bold", "italic", "underlined", "strikethrough", "obfuscated")],
    method(Style, "__repr__", styles, (), str),
    method(FontFamily, "__int__", families, (), int),
    method(FontFamily, "__repr__", families, (), str),
    *[method(FontFamily, op, families, (p("other", OBJ, comparands),), object)
      for op in ("__eq__", "__ne__", "__lt__")],
    method(FontSystem, "measure", font_systems, (TEXT("text"), SIZE("size")), float,
           (OverflowError,)),
    method(FontSystem, "measure_family", font_systems,
           (TEXT("text"), SIZE("size"), p("family", OBJ, families)), float, (OverflowError,)),
    method(FontSystem, "ascent_ratio", font_systems, (), float),
    method(LayoutOptions, "with_align", layout_options, (TEXT("align"),), LayoutOptions),
    method(LayoutOptions, "with_shadow", layout_options,
           (p("shadow", BOOL, st.one_of(st.booleans(), st.sampled_from([np.bool_(True)]))),),
           LayoutOptions),
    method(LayoutOptions, "with_max_width", layout_options, (SIZE("width"),), LayoutOptions,
           (OverflowError,)),
    method(LayoutOptions, "with_line_spacing", layout_options, (SIZE("spacing"),), LayoutOptions,
           (OverflowError,)),
    method(RenderResult, "data", results, (), bytes),
    method(RenderResult, "to_bytes", results, (), bytes),
    prop(RenderResult, "width", results, int),
    prop(RenderResult, "height", results, int),
]

TARGETS = FUNCTIONS + METHODS
PARAM_NAMES = sorted(
    {name for t in TARGETS for name, _, _ in t.params} | {"self", "txt", "x", "", "a b", "§"}
)
NO_CONSTRUCTOR = {"SpanBuilder", "Span", "Color", "Style", "FontFamily", "FontSystem",
                  "RenderResult"}


# --- binding a generated call to the parameters it would fill ---------------------------------


def bound(target, args, kwargs):
    """Parameter name -> value, as the call would bind them (when it binds at all)."""
    values = dict(zip((name for name, _, _ in target.params), args))
    for name, _, _ in target.params:
        if name in kwargs:
            values.setdefault(name, kwargs[name])
    return values


def as_int(value):
    if type(value) in (int, bool, IntSub) or isinstance(value, np.integer):
        return int(value)
    if isinstance(value, (HugeIndex, FloatAndIndex)):
        return operator.index(value)
    return None


def image_bytes(target, args, kwargs):
    """The byte count of the image a render call asks for, or None."""
    if target.extra != RENDER_EXTRA:
        return None
    values = bound(target, args, kwargs)
    w, h = as_int(values.get("width")), as_int(values.get("height"))
    if w is None or h is None:
        return None
    return w * h * 4


def has_surrogate(value):
    return isinstance(value, str) and any(0xD800 <= ord(c) <= 0xDFFF for c in value)


# --- the properties ---------------------------------------------------------------------------


def check_call(target, args, kwargs):
    """Calls and checks the outcome; returns the exception type raised, or None."""
    size = image_bytes(target, args, kwargs)
    # Sizes that would make a real but huge image are left out (see SMALL_IMAGE).
    assume(size is None or size < SMALL_IMAGE or size >= NO_ALLOCATION or size < 0)
    values = list(args) + list(kwargs.values())
    allowed = {TypeError, *target.extra}
    if any(has_surrogate(v) for v in values):
        allowed.add(UnicodeEncodeError)
    if any(isinstance(v, EVIL_TYPES) for v in values):
        allowed.add(Boom)
    try:
        result = target.func(*args, **kwargs)
    except (KeyboardInterrupt, SystemExit):
        raise
    except BaseException as e:  # noqa: B036 - InternalFailure derives from BaseException
        kind = type(e)
        assert kind in allowed, f"{target.name}{args!r} {kwargs!r} raised {kind.__name__}: {e}"
        if kind is InternalFailure:
            assert str(e) == "capacity overflow"
            assert size is not None and size > 2**63 - 1
        if kind is MemoryError:
            assert size is not None and NO_ALLOCATION <= size <= 2**63 - 1
        if kind is ValueError:
            assert str(e).startswith("invalid JSON: ")
        return kind
    if target.owner is None or (args and isinstance(args[0], target.owner)):
        assert isinstance(result, target.returns), f"{target.name} returned {result!r}"
    if isinstance(result, RenderResult):
        assert len(result.data()) == result.width * result.height * 4
        assert size is None or size == len(result.data())
    return None


@st.composite
def arbitrary_calls(draw):
    """Any target, any number of arguments of any type, keyword names right and wrong."""
    target = draw(st.sampled_from(TARGETS))
    args = []
    if target.receiver is not None:
        args.append(draw(st.one_of(target.receiver, target.receiver, anything)))
    n = draw(st.integers(0, len(target.params) + 2))
    for i in range(n):
        plausible = target.params[i][2] if i < len(target.params) else anything
        args.append(draw(st.one_of(plausible, anything)))
    names = [name for name, _, _ in target.params] + PARAM_NAMES
    kwargs = draw(st.dictionaries(st.sampled_from(names), anything, max_size=3))
    return target, args, kwargs


@st.composite
def well_typed_calls(draw):
    """Any target with its own parameters filled by plausible values, by position or keyword."""
    target = draw(st.sampled_from(TARGETS))
    args = [draw(target.receiver)] if target.receiver is not None else []
    kwargs = {}
    # Slot wrappers (__eq__ and the like) take their arguments by position only.
    by_keyword = 0 if "__" in target.name else draw(st.integers(0, len(target.params)))
    for i, (name, _, strategy) in enumerate(target.params):
        value = draw(strategy)
        if i < len(target.params) - by_keyword:
            args.append(value)
        else:
            kwargs[name] = value
    return target, args, kwargs


FAST = settings(max_examples=1000, deadline=None, suppress_health_check=list(HealthCheck))


@FAST
@given(arbitrary_calls())
def test_arbitrary_arguments_raise_only_documented_errors(call):
    check_call(*call)


@FAST
@given(well_typed_calls())
def test_well_typed_calls_fail_only_for_documented_values(call):
    target, args, kwargs = call
    kind = check_call(target, args, kwargs)
    if target.name in NO_CONSTRUCTOR:
        assert kind is TypeError
    else:
        assert kind is not TypeError, f"{target.name}{args!r} {kwargs!r}: TypeError"


# Operations of the object protocol on the module's objects, with an arbitrary second operand.
def set_class_attribute(cls, name, value):
    """setattr on a class: TypeError from 3.10, where extension classes can be immutable. 3.9
    has no immutable extension classes, so there the set succeeds and is undone at once, so
    that later tests see the class as it was."""
    had = name in vars(cls)
    saved = vars(cls).get(name)
    setattr(cls, name, value)
    if had:
        setattr(cls, name, saved)
    else:
        delattr(cls, name)


SPECIALS = {
    "repr": (lambda x, y: repr(x), ()),
    "str": (lambda x, y: str(x), ()),
    "bool": (lambda x, y: bool(x), ()),
    "hash": (lambda x, y: hash(x), ()),
    # int() reads a bytes-like object (a RenderResult) as digits: an image is no number.
    "int": (lambda x, y: int(x), (ValueError,)),
    "len": (lambda x, y: len(x), ()),
    "iter": (lambda x, y: iter(x), ()),
    "eq": (lambda x, y: x == y, (Boom,)),
    "ne": (lambda x, y: y != x, (Boom,)),
    "lt": (lambda x, y: x < y, ()),
    "ge": (lambda x, y: y >= x, ()),
    "add": (lambda x, y: x + y, ()),
    "format": (lambda x, y: format(x, y) if isinstance(y, str) else format(x), ()),
    "copy": (lambda x, y: copy.copy(x), ()),
    "deepcopy": (lambda x, y: copy.deepcopy(x), ()),
    "pickle": (lambda x, y: pickle.dumps(x), ()),
    "weakref": (lambda x, y: weakref.ref(x), ()),
    "vars": (lambda x, y: vars(x), ()),
    "sizeof": (lambda x, y: x.__sizeof__(), ()),
    "dir": (lambda x, y: dir(x), ()),
    "init": (lambda x, y: x.__init__(y), ()),
    "getattr": (lambda x, y: getattr(x, y) if isinstance(y, str) else getattr(x, "nope"),
                (AttributeError,)),
    "setattr": (lambda x, y: setattr(x, "text" if isinstance(y, str) else "r", y),
                (AttributeError,)),
    "delattr": (lambda x, y: delattr(x, "width"), (AttributeError,)),
    "set class attribute": (lambda x, y: set_class_attribute(type(x), "Minecraft", y), ()),
    "subclass": (lambda x, y: type("Sub", (type(x),), {}), ()),
    "new": (lambda x, y: type(x).__new__(type(x)), ()),
    "new of another class": (lambda x, y: type(x).__new__(y if isinstance(y, type) else int), ()),
    "memoryview": (lambda x, y: memoryview(x).tobytes(), ()),
    "numpy": (lambda x, y: np.asarray(x).sum() if isinstance(x, RenderResult) else
              np.frombuffer(x, np.uint8), ()),
    "writable buffer": (lambda x, y: np.frombuffer(x, np.uint8).setflags(write=True)
                        if isinstance(x, RenderResult) else memoryview(x), (ValueError,)),
}


@FAST
@given(st.sampled_from(sorted(SPECIALS)), module_objects, anything)
def test_object_protocol_raises_only_type_errors(name, x, y):
    operation, extra = SPECIALS[name]
    allowed = {TypeError, *extra}
    try:
        operation(x, y)
    except (KeyboardInterrupt, SystemExit):
        raise
    except BaseException as e:  # noqa: B036
        # numpy before 2.1 answers an operator with an object it does not know by a TypeError
        # of its own (UFuncTypeError), from its side of the operator.
        numpys = isinstance(e, TypeError) and type(e).__module__.startswith("numpy")
        assert type(e) in allowed or numpys, f"{name}({x!r}, {y!r}) raised {type(e).__name__}: {e}"
    # Whatever happened, the object is intact.
    repr(x)
    assert x == x


@pytest.mark.parametrize(
    "call, kind",
    [
        (lambda: lorekin.render(FONTS["modern"], Lorekin(), 2**31, 2**29, LayoutOptions(1)),
         MemoryError),
        (lambda: lorekin.render_family(FONTS["legacy"], "a", 2**31, 2**30, 1, FontFamily.Illager),
         InternalFailure),
        (lambda: lorekin.render(FONTS["modern"], Lorekin(), 2**32 - 1, 2**32 - 1,
                                LayoutOptions(1)), InternalFailure),
        (lambda: lorekin.render(FONTS["modern"], Lorekin(), 2**32, 1, LayoutOptions(1)),
         OverflowError),
        (lambda: lorekin.render(FONTS["modern"], Lorekin(), 1, 2**64, LayoutOptions(1)),
         OverflowError),
        (lambda: lorekin.render(FONTS["modern"], Lorekin(), HugeIndex(), 1, LayoutOptions(1)),
         OverflowError),
        (lambda: lorekin.render(FONTS["modern"], Lorekin(), IndexBoom(), 1, LayoutOptions(1)),
         Boom),
        (lambda: LayoutOptions(10**400), OverflowError),
        (lambda: LayoutOptions(FloatBoom()), Boom),
        (lambda: LayoutOptions(1).with_shadow(FakeNumpyBool()), Boom),
        (lambda: lorekin.strip_codes(StrSub("\udfff")), UnicodeEncodeError),
        (lambda: Lorekin.parse_json("\ud83d\ude00"), UnicodeEncodeError),
    ],
)
def test_edge_cases_raise_their_documented_errors(call, kind):
    with pytest.raises(kind):
        call()


OUT_OF_MEMORY = """
import resource
from lorekin import FontSystem, LayoutOptions, Lorekin
text = Lorekin.parse("W" * 20_000_000)
with open("/proc/self/statm") as f:
    used = int(f.read().split()[0]) * resource.getpagesize()
resource.setrlimit(resource.RLIMIT_AS, (used + (256 << 20), resource.getrlimit(resource.RLIMIT_AS)[1]))
try:
    FontSystem.modern().layout_size(text, LayoutOptions(12))  # 20 million glyphs: gigabytes
except BaseException as e:
    print(type(e).__name__)
"""


@pytest.mark.skipif(sys.platform != "linux", reason="RLIMIT_AS and /proc/self/statm")
@skip_under_sanitizers("the sanitizers' allocator reserves its own address space")
def test_memory_running_out_inside_the_core_is_memory_error():
    done = subprocess.run([sys.executable, "-c", OUT_OF_MEMORY], capture_output=True, text=True,
                          timeout=120)
    assert (done.stdout, done.stderr) == ("MemoryError\n", "")  # no internal failure's report


def test_passthrough_and_rewrapped_conversion_errors():
    # A conversion's own TypeError is reported under the parameter's name.
    with pytest.raises(TypeError, match="^argument 'size': "):
        LayoutOptions(FloatNotFloat())
    with pytest.raises(TypeError, match="^argument 'width': "):
        lorekin.render(FONTS["modern"], Lorekin(), IndexNotInt(), 1, LayoutOptions(1))
    with pytest.raises(TypeError, match="^argument 'shadow': 'ModuleBoom' object cannot be"):
        LayoutOptions(1).with_shadow(ModuleBoom())
    # Objects with both conversions: size takes the float, width the index.
    r = lorekin.render(FONTS["modern"], Lorekin.parse("a"), FloatAndIndex(), 2,
                       LayoutOptions(FloatAndIndex()))
    assert (r.width, r.height) == (3, 2)


class PyBuffer(ctypes.Structure):
    _fields_ = [
        ("buf", ctypes.c_void_p), ("obj", ctypes.py_object), ("len", ctypes.c_ssize_t),
        ("itemsize", ctypes.c_ssize_t), ("readonly", ctypes.c_int), ("ndim", ctypes.c_int),
        ("format", ctypes.c_char_p), ("shape", ctypes.POINTER(ctypes.c_ssize_t)),
        ("strides", ctypes.POINTER(ctypes.c_ssize_t)),
        ("suboffsets", ctypes.POINTER(ctypes.c_ssize_t)), ("internal", ctypes.c_void_p),
    ]


GET_BUFFER = ctypes.pythonapi.PyObject_GetBuffer
GET_BUFFER.argtypes = [ctypes.py_object, ctypes.POINTER(PyBuffer), ctypes.c_int]
RELEASE_BUFFER = ctypes.pythonapi.PyBuffer_Release
RELEASE_BUFFER.argtypes = [ctypes.POINTER(PyBuffer)]
WRITABLE, FORMAT, ND, STRIDES, F_CONTIGUOUS = 0x1, 0x4, 0x8, 0x18, 0x58


PY_BUF_READ = 0x100  # a memoryview constant, not a buffer request


@pytest.mark.parametrize("width, height", [(0, 0), (0, 3), (1, 1), (3, 2)])
def test_every_buffer_request_gives_a_consistent_view_or_buffer_error(width, height):
    image = lorekin.render_family(FONTS["modern"], "Ab", width, height, 8, FontFamily.Minecraft)
    count = sys.getrefcount(image)
    for flags in range(0x200):  # every combination of the request bits, sensible or not
        view = PyBuffer()
        if flags == PY_BUF_READ and sys.version_info >= (3, 13):
            # From 3.13 the interpreter refuses this memoryview constant before asking the object.
            with pytest.raises(SystemError):
                GET_BUFFER(image, ctypes.byref(view), flags)
            continue
        try:
            GET_BUFFER(image, ctypes.byref(view), flags)
        except BufferError:
            assert flags & WRITABLE or (flags & F_CONTIGUOUS) == F_CONTIGUOUS
            continue
        try:
            assert not flags & WRITABLE
            assert view.obj is image and view.readonly == 1 and view.itemsize == 1
            assert view.len == width * height * 4
            assert ctypes.string_at(view.buf, view.len) == image.data()
            assert view.format == (b"B" if flags & FORMAT else None)
            if flags & ND:
                assert view.ndim == 3 and view.shape[:3] == [height, width, 4]
            else:
                assert view.ndim == 1 and not view.shape
            if (flags & STRIDES) == STRIDES:
                assert view.strides[:3] == [width * 4, 4, 1]
            assert not view.suboffsets
        finally:
            RELEASE_BUFFER(ctypes.byref(view))
    assert sys.getrefcount(image) == count
