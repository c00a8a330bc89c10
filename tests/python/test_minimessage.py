"""MiniMessage reading: the reference's own cases (../shared/corpus/minimessage, compared as the
text runs with their inherited style, as its README says), strict mode's refusals, the bounds
on hostile input, and strip_minimessage."""

import json
import os
import pathlib
import time

import pytest

from lorekin import Component, strip_minimessage

ROOT = pathlib.Path(__file__).resolve().parents[2]
# ../shared/corpus from the project root (a worktree's root is one level further down).
CORPUS = next((p / "shared" / "corpus" / "minimessage" for p in (ROOT.parent, ROOT.parent.parent)
               if (p / "shared" / "corpus" / "minimessage").is_dir()), ROOT / "no-corpus")
STYLE = ("color", "shadow_color", "bold", "italic", "underlined", "strikethrough", "obfuscated",
         "font", "insertion", "click_event", "hover_event")


def runs(tree):
    """The runs a tree shows: each content (text joined with its neighbours of the same style)
    with its whole inherited style; empty texts left out. Nested components (arguments,
    separators, hover texts) as runs too."""
    out = []

    def walk(c, inherited):
        if isinstance(c, str):
            c = {"text": c}
        if isinstance(c, list):
            head = dict(c[0]) if isinstance(c[0], dict) else {"text": c[0]}
            c = {**head, "_children": c[1:]}
        style = dict(inherited)
        style.update({k: normal(c[k]) for k in STYLE if k in c})
        content = {k: normal(v) for k, v in c.items() if k not in STYLE and k != "_children"}
        if content != {"text": ""}:
            key = json.dumps(style, sort_keys=True)
            if out and set(content) == {"text"} == set(out[-1][0]) and out[-1][1] == key:
                out[-1][0]["text"] += content["text"]
            else:
                out.append([content, key])
        for child in c.get("_children", []):
            walk(child, style)

    walk(tree, {})
    return out


def normal(value):
    if isinstance(value, dict):
        return {k: runs(v) if k in ("contents", "name", "separator") and not isinstance(v, str)
                else normal(v) for k, v in value.items()}
    if isinstance(value, list):
        return [runs(v) if isinstance(v, (dict, list)) else v for v in value]
    return value


def read_runs(text, strict=False):
    return runs(Component.from_minimessage(text, strict=strict).to_object())


def corpus_cases():
    path = CORPUS / "cases.jsonl"
    if not path.is_file():
        return [pytest.param(None, marks=pytest.mark.skip(reason="no corpus in ../shared"))]
    lines = path.read_text(encoding="utf-8").splitlines()
    return [pytest.param(json.loads(line), id=f"{i}") for i, line in enumerate(lines) if line]


@pytest.mark.parametrize("case", corpus_cases())
def test_reads_as_the_reference(case):
    if case.get("error"):
        with pytest.raises(ValueError):
            Component.from_minimessage(case["input"], strict=case["strict"])
        return
    expected = runs(Component.from_json(json.dumps(case["expected"])).to_object())
    assert read_runs(case["input"], case["strict"]) == expected, case["input"]


@pytest.mark.parametrize(
    "text, strict, message",
    [
        ("<red>a<reset>b", True, "character 6, <reset>: not allowed in strict mode"),
        ("<red>a<green>b</red>", True, "character 6, <green>: not closed before </red>"),
        ("x<bold>y", True, "character 1, <bold>: not closed"),
        ("<click:run_command>x</click>", True, "character 0, <click:run_command>: arguments"),
        ("Hello \u00a7cfriends", False, "character 6, \u00a7c: legacy formatting codes"),
        ("<hover:show_text:'<b>a<reset>'>x</hover>", True, "character 0, <reset>: not allowed"),
    ],
)
def test_errors_name_the_place_and_the_tag(text, strict, message):
    with pytest.raises(ValueError) as info:
        Component.from_minimessage(text, strict=strict)
    assert str(info.value).startswith(message)
    assert "\n" not in str(info.value)


@pytest.mark.parametrize(
    "text, expected",
    [
        # What strict refuses, lenient reads.
        ("<red>a<reset>b", [("a", "red"), ("b", None)]),
        ("<red>a<green>b</red>c", [("a", "red"), ("b", "green"), ("c", None)]),
        ("<click:run_command>x</click>", [("<click:run_command>x</click>", None)]),
        # Names in any case, aliases, the closing tag of another alias closes nothing.
        ("<GREY>a</grey><Dark_Grey>b", [("a", "gray"), ("b", "dark_gray")]),
        ("<b>x</bold>", [("x</bold>", None)]),
        # A section sign before what is no code is text.
        ("a\u00a7 b\u00a7", [("a\u00a7 b\u00a7", None)]),
    ],
)
def test_lenient_reading(text, expected):
    got = [(r[0].get("text"), json.loads(r[1]).get("color")) for r in read_runs(text)]
    assert got == expected


@pytest.mark.parametrize(
    "text, json_text",
    [
        ("<sprite:block/stone>", '{"object":"atlas","sprite":"minecraft:block/stone"}'),
        ("<sprite:blocks:block/stone>",
         '{"object":"atlas","atlas":"minecraft:blocks","sprite":"minecraft:block/stone"}'),
        ("<head:Notch:false>", '{"object":"player","player":{"name":"Notch"},"hat":false}'),
        ("<tr_or:a.b:'Fallback'>", '{"translate":"a.b","fallback":"Fallback"}'),
        ("<shadow:red>x", '{"text":"x","shadow_color":1090475349}'),  # a quarter opaque
        ("<key:key.jump>after", '[{"keybind":"key.jump"},"after"]'),
        ("<transition:red>ab", '{"text":"ab","color":"red"}'),
        ("<gradient:red>x", '"<gradient:red>x"'),  # a gradient of one colour is no tag
        ("<pride:nope>x", '"<pride:nope>x"'),
        ("<pride>abcdef", '["",{"text":"a","color":"#e50000"},{"text":"b","color":"#ff8d00"},'
         '{"text":"c","color":"#ffee00"},{"text":"d","color":"#028121"},'
         '{"text":"e","color":"#004cff"},{"text":"f","color":"#770088"}]'),
    ],
)
def test_other_tags(text, json_text):
    assert Component.from_minimessage(text) == Component.from_json(json_text)


@pytest.mark.parametrize(
    "text",
    [
        "<red>" * 10_000 + "deep",
        "<" * 1_000_000,
        "<hover:show_text:'" + "x" * 100_000,
        "<a:'" * 50_000,
        '<a:"<b:\'' * 30_000,
        "<gradient:red:blue:red>" + "x" * 1_000_000,
        "<rainbow>" + "\U0001f600" * 300_000,
        "<rainbow:!>" * 399 + "x" * 1_000_000,
        "\\" * 1_000_001 + "<red>x",
    ],
    ids=["deep", "lt", "quote", "quotes", "mixed-quotes", "gradient", "rainbow", "nested-rainbows",
         "backslashes"],
)
def test_hostile_input_is_bounded(text):
    start = time.perf_counter()
    try:
        c = Component.from_minimessage(text)
    except ValueError as e:
        assert "nested deeper than 400" in str(e)
        return
    # Runs of one colour share a component: a long gradient is a few thousand, not a million.
    assert len(c.children) < 5000
    # A hang is what this catches, not a speed: the sanitizers' instrumented module may take
    # many times as long (399 nested rainbows over 1 MB took 26 s there, 1 s without).
    if not os.environ.get("LOREKIN_SANITIZED"):
        assert time.perf_counter() - start < 20


def test_gradient_of_a_megabyte_keeps_every_character():
    c = Component.from_minimessage("<gradient:red:blue>" + "x" * 1_000_000)
    assert len(c.plain_text()) == 1_000_000
    assert c.children[0].color.name == "red" and c.children[-1].color.name == "blue"


@pytest.mark.parametrize(
    "text, expected",
    [
        ("<yellow>TEST<green> nested</green>Test", "TEST nestedTest"),
        ("<rainbow>a</rainbow> <unknown>b</unknown>", "a <unknown>b</unknown>"),
        ("\\<red>not a tag \\\\", "<red>not a tag \\"),
        ("<hover:show_text:'<red>x'>y <lang:k>", "y "),
        ("a\u00a7cb", "a\u00a7cb"),
        ("<red is open", "<red is open"),
    ],
)
def test_strip(text, expected):
    assert strip_minimessage(text) == expected
