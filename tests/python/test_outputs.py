"""Legacy dialects (read_legacy, write_legacy) and the HTML and ANSI writers."""

import html
import re

import pytest
from hypothesis import given, strategies as st

from helpers import FLAGS, build_text, spans_view
import lorekin
from lorekin import Lorekin

NAMES = [name for name, _, _ in lorekin.named_colors()]

# (code character, legacy text as servers and configs write it, spans_view)
MOTDS = [
    ("§", "§c§lPterodactyl§r §b§lMinecraft§r Server",
     [("Pterodactyl", "red", "bold"), (" ", None, ""), ("Minecraft", "aqua", "bold"), (" Server", None, "")]),
    ("&", "&6&lHypixel Network &7[1.8-1.21]\n&e&lSUMMER EVENT &7- &bNow live!",
     [("Hypixel Network ", "gold", "bold"), ("[1.8-1.21]\n", "gray", ""), ("SUMMER EVENT ", "yellow", "bold"),
      ("- ", "gray", ""), ("Now live!", "aqua", "")]),
    ("&", "&x&F&F&0&0&0&0G&x&f&f&8&0&0&0r&#FFFF00a&#00ff00d &lbold", [
        ("G", (255, 0, 0), ""), ("r", (255, 128, 0), ""), ("a", (255, 255, 0), ""),
        ("d ", (0, 255, 0), ""), ("bold", (0, 255, 0), "bold")]),
    ("§", "§x§f§f§a§5§0§0Orange §fwhite", [("Orange ", (255, 165, 0), ""), ("white", "white", "")]),
    # an incomplete hex form is read as the codes it holds
    ("§", "§x§f§fab", [("ab", "white", "")]),
    ("&", "&#12345 left", [("&#12345 left", None, "")]),  # "#" is a code only with six digits
    ("&", "&lA&", [("A&", None, "bold")]),  # a final lone code character stays text
    ("&", "§cnot a code &cbut this", [("§cnot a code ", None, ""), ("but this", "red", "")]),
    ("€", "€aeuro€Rreset", [("euro", "green", ""), ("reset", None, "")]),
]


@pytest.mark.parametrize("code, text, expected", MOTDS)
def test_read_legacy_reads_dialects(code, text, expected):
    read = Lorekin.read_legacy(text, code_char=code)
    assert spans_view(read) == expected
    if code != "§" and "§" in read.plain_text():  # the game would apply it: refused
        with pytest.raises(ValueError, match="would read as a code$"):
            read.write_legacy(code_char=code)
        return
    assert spans_view(Lorekin.read_legacy(read.write_legacy(code_char=code), code_char=code)) == expected


# A code character other than the section sign is a code only before a code character.
@pytest.mark.parametrize("code, hex, text, expected", [
    ("&", True, "Tips & Tricks", [("Tips & Tricks", None, "")]),
    ("&", True, "AT&T", [("AT&T", None, "")]),
    ("&", True, "Tom && Jerry", [("Tom && Jerry", None, "")]),
    ("&", True, "&&cX&", [("&", None, ""), ("X&", "red", "")]),  # the second "&" is the code
    ("&", True, "R&D", [("R", None, "")]),  # d is a colour, as config tools convert it
    ("&", True, "&Lx &#12 &#GGGGGG &é", [("x &#12 &#GGGGGG &é", None, "bold")]),
    ("&", True, "&#1234567", [("7", (0x12, 0x34, 0x56), "")]),
    ("&", False, "&#123456", [("&#123456", None, "")]),
    ("&", True, "&xyz", [("yz", None, "")]),  # x is always a code, dropped without its form
    ("&", True, "§cX", [("§cX", None, "")]),
    ("€", True, "5€ off €aX", [("5€ off ", None, ""), ("X", "green", "")]),
    ("§", True, "a§ b§&c§", [("a", None, ""), ("b", None, ""), ("c§", None, "")]),  # the game's rule
])
def test_read_legacy_code_character_before_no_code_is_text(code, hex, text, expected):
    assert spans_view(Lorekin.read_legacy(text, code_char=code, hex=hex)) == expected


def test_writers_refuse_text_that_would_read_back_differently():
    def refused(text, code="&", hex=True):
        with pytest.raises(ValueError) as info:
            text.write_legacy(code_char=code, hex=hex)
        return str(info.value)

    # what reads back as text is written as it is
    assert Lorekin().span("A&").then("B").color("red").build().write_legacy(code_char="&") == "A&&cB"
    assert Lorekin().span("b§").build().write_legacy() == "b§"  # a final lone sign
    assert refused(Lorekin().span("ok").then("").then("é&cy").build()) == \
        "cannot write span 2 ('é&cy') as legacy text: its '&' at index 1 would read as a code"
    assert refused(Lorekin().span("§cX").build()) == \
        "cannot write span 0 ('§cX') as legacy text: its '§' at index 0 would read as a code"
    assert "'&' at index 0" in refused(Lorekin().span("&#123456").build())
    assert Lorekin().span("&#123456").build().write_legacy(code_char="&", hex=False) == "&#123456"
    assert "'§' at index 1" in refused(Lorekin().span("b§").then("c").build(), code="§")
    with pytest.raises(ValueError) as info:
        Lorekin().span("§cX").build().write_component()
    assert str(info.value) == ("cannot write span 0 ('§cX') as a component: the game reads its '§' "
                               "at index 0 as a code, and JSON text has no escape for it")
    # to_json, the older writer, keeps its fixed output
    assert Lorekin().span("§cX").build().to_json() == '{"text":"§cX"}'


def test_read_legacy_defaults_and_hex_off():
    text = "§x§f§f§0§0§0§0a§#00ff00b§lc"
    assert spans_view(Lorekin.read_legacy(text)) == [("a", (255, 0, 0), ""), ("b", (0, 255, 0), ""),
                                                    ("c", (0, 255, 0), "bold")]
    # without hex it reads exactly as parse does
    for sample in (text, "§c§lA§r B§", "&cx"):
        assert spans_view(Lorekin.read_legacy(sample, hex=False)) == spans_view(Lorekin.parse(sample))


@pytest.mark.parametrize("text, written", [
    ("§c§lPterodactyl§r §b§lMinecraft§r Server", "§c§lPterodactyl§r §b§lMinecraft§r Server"),
    ("§a§lA§oB§cC", "§a§lA§oB§cC"),  # flags are only added while they last
    ("§aA§aB", "§aA§aB"),  # same style: one code keeps the spans apart
    ("§lA§lB§rC§rD", "§lA§lB§rC§rD"),
    ("§c§lA§r§cB", "§c§lA§cB"),  # a colour code clears the flags: no reset needed
    ("§x§1§2§3§4§5§6A", "§x§1§2§3§4§5§6A"),
])
def test_write_legacy_writes_the_fewest_codes(text, written):
    assert Lorekin.read_legacy(text).write_legacy() == written


def test_write_legacy_dialects():
    rgb = Lorekin().span("a").color("#ff4040").bold().then("b").build()
    assert rgb.write_legacy(code_char="&") == "&x&f&f&4&0&4&0&la&rb"
    assert rgb.write_legacy(hex=False) == "§c§la§rb"  # the nearest named colour
    assert Lorekin().span("").then("").build().write_legacy() == ""
    with pytest.raises(ValueError, match="^code_char must be a single character$"):
        rgb.write_legacy(code_char="")
    with pytest.raises(ValueError, match="^code_char must be a single character$"):
        Lorekin.read_legacy("x", code_char="&&")
    with pytest.raises(TypeError, match=r"^argument 'hex': 'int' object cannot be converted to 'bool'$"):
        rgb.write_legacy(hex=1)
    with pytest.raises(TypeError, match=r"^argument 'code_char': 'int' object cannot be converted to 'str'$"):
        Lorekin.read_legacy("x", code_char=38)
    with pytest.raises(TypeError, match=r"takes 0 positional arguments but 1 was given"):
        rgb.write_legacy("&")


code_chars = st.sampled_from(["§", "&", "$", "€", "😀", "x", "#"])
rgb_colors = st.tuples(*[st.integers(0, 255)] * 3).map(lambda c: "#%02x%02x%02x" % c)


def span_parts(colors):
    return st.lists(st.tuples(st.text(st.characters(blacklist_categories=("Cs",)), max_size=6),
                              st.one_of(st.none(), colors), st.sets(st.sampled_from(FLAGS))), max_size=8)


@given(code_chars, span_parts(st.one_of(st.sampled_from(NAMES), rgb_colors)))
def test_write_legacy_round_trips_with_hex(code, parts):
    parts = [(t.replace(code, "").replace("§", ""), c, f) for t, c, f in parts]
    text = build_text(parts)
    back = Lorekin.read_legacy(text.write_legacy(code_char=code), code_char=code)
    assert spans_view(back) == [s for s in spans_view(text) if s[0]]


@given(code_chars, span_parts(st.sampled_from(NAMES)))
def test_write_legacy_round_trips_named_colours_without_hex(code, parts):
    parts = [(t.replace(code, "").replace("§", ""), c, f) for t, c, f in parts]
    text = build_text(parts)
    back = Lorekin.read_legacy(text.write_legacy(code_char=code, hex=False), code_char=code, hex=False)
    assert spans_view(back) == [s for s in spans_view(text) if s[0]]


# --- HTML ---------------------------------------------------------------------------------


def test_to_html():
    text = Lorekin.read_legacy("§c§l<b>x</b> & 'y'§r\n§kz§x§0§0§f§f§0§0§n§mw")
    assert text.to_html() == (
        '<span style="color:#ff5555;font-weight:bold">&lt;b&gt;x&lt;/b&gt; &amp; &#39;y&#39;</span>'
        '<span><br></span><span class="obfuscated">z</span>'
        '<span style="color:#00ff00;text-decoration:underline line-through">w</span>')
    assert Lorekin().to_html() == ""
    assert Lorekin.parse("§oi").to_html() == '<span style="font-style:italic">i</span>'


SPAN = re.compile(r'<span(?: class="obfuscated")?(?: style="([a-z0-9:#; -]*)")?>([^<>"\']*)</span>')
hostile = st.lists(st.one_of(st.sampled_from(list("<>\"'&;=/\n") + ["<script>", "onload=", "&amp;", "javascript:"]),
                             st.characters(blacklist_categories=("Cs",))), max_size=20).map("".join)


@given(st.lists(st.tuples(hostile, st.one_of(st.none(), st.sampled_from(NAMES), rgb_colors),
                          st.sets(st.sampled_from(FLAGS))), max_size=6))
def test_html_holds_no_tag_or_attribute_from_the_input(parts):
    text = build_text(parts)
    out = text.to_html()
    # The whole output is our own spans, each holding only escaped text and <br>.
    pieces = SPAN.findall(out.replace("<br>", "\n"))
    assert "".join(SPAN.sub("", out.replace("<br>", "\n"))) == ""
    assert [html.unescape(body) for _, body in pieces] == [s.text for s in text.spans() if s.text]


# --- ANSI ---------------------------------------------------------------------------------

ESC = "\x1b"


@pytest.mark.parametrize("colors, expected", [
    ("truecolor", f"{ESC}[0;38;2;255;85;85;1mA{ESC}[0;38;2;18;52;86mB{ESC}[0mC{ESC}[0m"),
    ("256", f"{ESC}[0;38;5;203;1mA{ESC}[0;38;5;23mB{ESC}[0mC{ESC}[0m"),
    ("16", f"{ESC}[0;91;1mA{ESC}[0;90mB{ESC}[0mC{ESC}[0m"),
])
def test_to_ansi(colors, expected):
    text = Lorekin.read_legacy("§c§lA§#123456B§rC")
    assert text.to_ansi(colors=colors) == expected
    assert text.to_ansi() == text.to_ansi(colors="truecolor")


def test_to_ansi_details():
    assert Lorekin.parse("plain").to_ansi() == "plain"
    assert Lorekin().to_ansi() == ""
    # every flag; a span in the style already shown writes no sequence
    assert Lorekin.parse("§k§l§m§n§oa§ob").to_ansi(colors="16") == f"{ESC}[0;1;3;4;9;5mab{ESC}[0m"
    # text cannot send the terminal sequences of its own
    assert Lorekin.parse(f"a{ESC}[2Jb\x07\tc\n\x9b").to_ansi() == "a\ufffd[2Jb\ufffd\tc\n\ufffd"
    with pytest.raises(ValueError, match="^colors must be 'truecolor', '256' or '16'$"):
        Lorekin.parse("x").to_ansi(colors="8")
    with pytest.raises(TypeError, match=r"^argument 'colors': 'int' object cannot be converted to 'str'$"):
        Lorekin.parse("x").to_ansi(colors=256)
