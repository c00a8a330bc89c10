"""Round trips and agreement with small reference implementations, over generated text."""

import re

import pytest
from hypothesis import given, strategies as st

from helpers import FLAGS, spans_view
import lorekin
from lorekin import Lorekin

NAMES = [name for name, _, _ in lorekin.named_colors()]
COLOR_CODES = "0123456789abcdef"
FLAG_CODES = {"k": "obfuscated", "l": "bold", "m": "strikethrough", "n": "underlined", "o": "italic"}

# Text rich in section signs and code characters, with non-ASCII and astral characters and
# control characters; never a lone surrogate (which cannot reach the core).
scalar = st.characters(blacklist_categories=("Cs",))
legacy_char = st.one_of(st.sampled_from("§§§0aAcfFklLmnoOrRxz &\n\"\\'é€😀"), scalar)
legacy_text = st.text(legacy_char, max_size=40)


def ends_in_lone_section_sign(s):
    i = 0
    while i < len(s):
        if s[i] == "§":
            if i == len(s) - 1:
                return True
            i += 2
        else:
            i += 1
    return False


def reference_parse(s):
    """The legacy parser, written plainly."""
    spans, buf, color, flags = [], "", None, set()
    i = 0
    while i < len(s):
        c = s[i]
        if c != "§" or i == len(s) - 1:
            buf += c
            i += 1
            continue
        code = s[i + 1]
        i += 2
        if buf:
            spans.append((buf, color, ",".join(f for f in FLAGS if f in flags)))
            buf = ""
        k = code.lower() if "A" <= code <= "Z" else code
        if k == "r":
            color, flags = None, set()
        elif k in COLOR_CODES:
            color, flags = NAMES[COLOR_CODES.index(k)], set()
        elif k in FLAG_CODES:
            flags.add(FLAG_CODES[k])
    if buf:
        spans.append((buf, color, ",".join(f for f in FLAGS if f in flags)))
    return spans


@given(legacy_text)
def test_parse_agrees_with_reference(s):
    assert spans_view(Lorekin.parse(s)) == reference_parse(s)


@given(legacy_text)
def test_plain_text_is_strip_codes(s):
    plain = Lorekin.parse(s).plain_text()
    if ends_in_lone_section_sign(s):
        assert plain == lorekin.strip_codes(s) + "§"
    else:
        assert plain == lorekin.strip_codes(s)


@given(legacy_text)
def test_strip_codes_agrees_with_regex(s):
    stripped = lorekin.strip_codes(s)
    assert stripped == re.sub("§.?", "", s, flags=re.S)
    assert "§" not in stripped


@given(legacy_text)
def test_count_visible_chars_is_length_of_stripped(s):
    assert lorekin.count_visible_chars(s) == len(lorekin.strip_codes(s))


@given(legacy_text)
def test_len_and_truth_follow_plain_text(s):
    t = Lorekin.parse(s)
    assert len(t) == len(t.plain_text())
    assert bool(t) is (t.plain_text() != "")
    assert t.is_empty() is (t.plain_text() == "")


# Spans as the builder makes them: (text, colour or None, set flags).
color_choice = st.one_of(
    st.none(),
    st.sampled_from(NAMES),
    st.tuples(*[st.integers(0, 255)] * 3).map(lambda rgb: "#%02x%02x%02x" % rgb),
)
flag_choice = st.lists(st.sampled_from(FLAGS), unique=True).map(lambda fs: [f for f in FLAGS if f in fs])


def build(spans):
    if not spans:
        return Lorekin()
    builder = None
    for text, color, flags in spans:
        builder = Lorekin().span(text) if builder is None else builder.then(text)
        if color is not None:
            builder = builder.color(color)
        for flag in flags:
            builder = getattr(builder, flag)()
    return builder.build()


def expected_view(spans):
    def color_view(color):
        if color is None or not color.startswith("#"):
            return color
        return tuple(int(color[i : i + 2], 16) for i in (1, 3, 5))

    return [(text, color_view(color), ",".join(flags)) for text, color, flags in spans]


# Texts that hold no legacy colour code: no hexadecimal digit anywhere, section signs allowed.
json_safe_char = st.one_of(
    st.sampled_from("§§klmnoxz \n\t\"\\/'é€😀\x00\x1f\x7f"),
    scalar.filter(lambda c: c.lower() not in COLOR_CODES),
)
json_safe_text = st.text(json_safe_char, min_size=1, max_size=20)


@given(st.lists(st.tuples(json_safe_text, color_choice, flag_choice), max_size=6))
def test_json_round_trip(spans):
    t = build(spans)
    assert spans_view(t) == expected_view(spans)
    assert spans_view(Lorekin.parse_json(t.to_json())) == expected_view(spans)


plain_text = st.text(scalar.filter(lambda c: c != "§"), min_size=1, max_size=20)


@given(
    st.one_of(st.none(), st.sampled_from(NAMES)),
    flag_choice,
    plain_text,
    st.lists(st.tuples(plain_text, st.sampled_from(NAMES), flag_choice), max_size=5),
)
def test_legacy_round_trip_with_named_colours(first_color, first_flags, first_text, rest):
    # Holds when every span after the first has a named colour: its colour code resets the
    # flags that the span before it set.
    spans = [(first_text, first_color, first_flags)] + rest
    t = build(spans)
    assert spans_view(Lorekin.parse(t.to_legacy())) == expected_view(spans)


@given(st.lists(st.tuples(plain_text | st.just(""), color_choice, flag_choice), max_size=6))
def test_legacy_keeps_plain_text(spans):
    t = build(spans)
    assert Lorekin.parse(t.to_legacy()).plain_text() == t.plain_text()


@given(legacy_text, legacy_text)
def test_concat_appends_spans(a, b):
    ta, tb = Lorekin.parse(a), Lorekin.parse(b)
    assert spans_view(ta.concat(tb)) == spans_view(ta) + spans_view(tb)
    assert ta.concat(tb).plain_text() == ta.plain_text() + tb.plain_text()


# --- the writers never write what reads back differently -------------------------------------

# Code characters of every kind: the section sign, the usual "&", a multi-byte one, and ones
# that are code characters or hex digits themselves.
code_chars = st.sampled_from(["§", "&", "€", "a", "x", "#"])
writer_char = st.one_of(st.sampled_from("&&&§§€#0aAcfFklrxXz #123456é"), scalar)
writer_text = st.text(writer_char, max_size=12)
named_choice = st.one_of(st.none(), st.sampled_from(NAMES))


def refused_at(text, error, allowed):
    """Checks that a writer's refusal names a span whose text holds one of `allowed` at the
    index it names."""
    message = str(error)
    span = int(re.match(r"cannot write span (\d+) ", message).group(1))
    index = int(re.findall(r" at index (\d+) ", message)[-1])
    assert text.spans()[span].text[index] in allowed, message


@given(code_chars, st.data())
def test_write_legacy_reads_back_or_refuses(code, data):
    hex = data.draw(st.booleans())
    spans = data.draw(st.lists(st.tuples(writer_text, color_choice if hex else named_choice,
                                         flag_choice), max_size=6))
    t = build(spans)
    try:
        written = t.write_legacy(code_char=code, hex=hex)
    except ValueError as e:
        refused_at(t, e, (code, "§"))
        return
    back = Lorekin.read_legacy(written, code_char=code, hex=hex)
    assert spans_view(back) == [s for s in spans_view(t) if s[0]]


@given(code_chars, st.booleans(), st.text(writer_char, max_size=40))
def test_read_legacy_writes_back_or_refuses(code, hex, s):
    t = Lorekin.read_legacy(s, code_char=code, hex=hex)
    try:
        written = t.write_legacy(code_char=code, hex=hex)
    except ValueError as e:
        refused_at(t, e, (code, "§"))
        return
    assert spans_view(Lorekin.read_legacy(written, code_char=code, hex=hex)) == spans_view(t)


@given(st.lists(st.tuples(writer_text, color_choice, flag_choice), max_size=6))
def test_write_component_reads_back_or_refuses_section_signs(spans):
    t = build(spans)
    holders = [i for i, s in enumerate(t.spans()) if "§" in s.text]
    if holders:
        with pytest.raises(ValueError, match=f"^cannot write span {holders[0]} ") as info:
            t.write_component()
        refused_at(t, info.value, ("§",))
        return
    back = Lorekin.read_component(t.write_component())
    assert spans_view(back) == [s for s in spans_view(t) if s[0]]
