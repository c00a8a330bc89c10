"""Text for the web: to_html's links and titles, html_document, stylesheet and web_font, what
hostile input can and cannot reach in their markup, and pages shown by a real browser next to
the renderer's pictures."""

import io
import json
import os
import shutil
import subprocess
import sys
import tempfile
from html.parser import HTMLParser

import numpy as np
import pytest
from fontTools.ttLib import TTFont
from hypothesis import HealthCheck, given, settings
from hypothesis import strategies as st
from PIL import Image

import lorekin
from helpers import skip_under_sanitizers

Lorekin = lorekin.Lorekin


def component(text="x", **members):
    return Lorekin.read_component(json.dumps({"text": text, **members}))


def link(url):
    return {"clickEvent": {"action": "open_url", "value": url}}


def hover(text):
    return {"hoverEvent": {"action": "show_text", "contents": text}}


# --- to_html ----------------------------------------------------------------------------------


def test_to_html_options_are_keyword_only_and_off_by_default():
    text = component("<b>", color="gold", **link("https://example.com/"), **hover("hi"))
    plain = '<span style="color:#ffaa00">&lt;b&gt;</span>'
    assert text.to_html() == text.to_html(links=False, titles=False) == plain
    with pytest.raises(TypeError):
        text.to_html(True)
    with pytest.raises(TypeError):
        text.to_html(links=1)
    assert text.to_html(titles=True) == '<span style="color:#ffaa00" title="hi">&lt;b&gt;</span>'
    assert text.to_html(links=True) == (
        '<a href="https://example.com/" rel="noopener nofollow ugc">' + plain + "</a>")


@pytest.mark.parametrize("url, linked", [
    ("https://example.com/a?b=1&c='2'", True),
    ("HTTP://EXAMPLE.COM", True),
    ("javascript:alert(1)", False),
    (" javascript:alert(1)", False),
    ("https:", False),
    ("https://x y", False),
    ("https://x\ty", False),
    ("data:text/html,<script>", False),
    ("//example.com", False),
    ("ftp://example.com", False),
    ("jav\nascript:https://x", False),
])
def test_links_only_for_http_and_https(url, linked):
    html = component("go", **link(url)).to_html(links=True)
    assert ("<a " in html) == linked
    if linked:
        assert 'href="' + url.replace("&", "&amp;").replace("'", "&#39;") + '"' in html


def test_new_clicks_and_other_actions():
    modern = component("go", click_event={"action": "open_url", "url": "https://a.example"})
    assert 'href="https://a.example"' in modern.to_html(links=True)
    command = component("go", clickEvent={"action": "run_command", "value": "https://x"})
    assert "<a" not in command.to_html(links=True)
    item = component("go", hoverEvent={"action": "show_item", "contents": {"id": "stone"}})
    assert "title" not in item.to_html(titles=True)
    nested = component("go", **hover({"text": "a", "extra": [{"text": "\nb", "color": "red"}]}))
    assert 'title="a&#10;b"' in nested.to_html(titles=True)


# --- hostile input ----------------------------------------------------------------------------

HOSTILE = ['"', "'", "<", ">", "&", "javascript:", "</style>", "</script>", "<script>", "\u2028",
           "\n", " ", "a", "§", "{style}", "\\", "https://", "}", ";", "*/", "url(", "中"]
hostile = st.lists(st.sampled_from(HOSTILE), max_size=8).map("".join)
colours = st.one_of(st.sampled_from(["red", "#12ab3F", "</style>", "#fff;x:y", "red\"", ""]),
                    hostile)


class Markup(HTMLParser):
    """Every tag, attribute and piece of text of a document, and the texts of style and script."""

    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.tags, self.attrs, self.text, self.raw, self.open = [], [], [], {}, None

    def handle_starttag(self, tag, attrs):
        self.tags.append(tag)
        self.attrs.extend(attrs)
        self.open = tag
        if tag == "br":
            self.text.append("\n")

    def handle_endtag(self, tag):
        self.open = None

    def handle_data(self, data):
        if self.open in ("style", "script", "title"):
            self.raw[self.open] = self.raw.get(self.open, "") + data
        else:
            self.text.append(data)


def parse(markup):
    parser = Markup()
    parser.feed(markup)
    parser.close()
    return parser


def hostile_text(text, url, tip, font, colour, shadow):
    return component(text, color=colour, font=font, shadow_color=shadow, **link(url), **hover(tip))


def check_attributes(attrs, allowed):
    for name, value in attrs:
        assert name in allowed
        if name == "href":
            assert value.lower().startswith(("http://", "https://"))
            assert not any(c <= " " for c in value)
        if name in ("class", "rel"):
            assert all(c.isalnum() or c in " -" for c in value), value
        if name == "style":
            assert all(c.isalnum() or c in "#:;- " for c in value), value


@settings(max_examples=150, deadline=None, suppress_health_check=[HealthCheck.too_slow])
@given(hostile, hostile, hostile, hostile, colours, st.integers(-2**31, 2**31 - 1))
def test_hostile_components_stay_text_in_to_html(text, url, tip, font, colour, shadow):
    t = hostile_text(text, url, tip, font, colour, shadow)
    markup = parse(t.to_html(links=True, titles=True))
    assert set(markup.tags) <= {"span", "a", "br"}
    check_attributes(markup.attrs, {"class", "style", "title", "href", "rel"})
    assert "".join(markup.text) == t.plain_text()
    shown_tip = component(tip).plain_text()
    assert [v for n, v in markup.attrs if n == "title"] == [shown_tip] * len(t.spans())


SCRIPT = parse(lorekin.html_document(Lorekin.parse("§ka"))).raw["script"]


@settings(max_examples=40, deadline=None, suppress_health_check=[HealthCheck.too_slow])
@given(hostile, hostile, hostile, hostile, colours, st.integers(-2**31, 2**31 - 1), hostile)
def test_hostile_components_stay_text_in_pages(text, url, tip, font, colour, shadow, title):
    t = hostile_text(text, url, tip, font, colour, shadow)
    obfuscated = Lorekin.parse("§k" + text)
    page = lorekin.html_document([t, obfuscated], title=title, nonce="n0nce+/=")
    markup = parse(page)
    assert set(markup.tags) <= {"html", "head", "meta", "title", "style", "body", "div", "span",
                                "a", "br", "script"}
    assert markup.tags.count("style") == 1 and markup.tags.count("script") <= 1
    check_attributes(markup.attrs, {"class", "title", "href", "rel", "aria-hidden", "charset",
                                    "nonce", "data-lk-o", "data-lk-g", "data-lk-groups"})
    assert all(v == "n0nce+/=" for n, v in markup.attrs if n == "nonce")
    assert markup.raw.get("script", SCRIPT) == SCRIPT
    css = markup.raw["style"]
    assert "<" not in css and "\\" not in css and "javascript" not in css
    for name, value in markup.attrs:
        if name == "data-lk-groups":
            assert all(isinstance(s, str) for s in json.loads(value))
    # Both copies of each text (shadow and main) hold its plain text and nothing else.
    shown = "".join(markup.text).replace("\n", "")
    expected = t.plain_text() * 2 + obfuscated.plain_text() * 2
    assert shown == expected.replace("\n", "")
    assert markup.raw.get("title", "") == title


def test_page_arguments():
    text = Lorekin.parse("x")
    for kwargs, message in [
        ({"scale": 0}, "scale must be between 1 and 64, not 0"),
        ({"scale": 65}, "scale must be between 1 and 64, not 65"),
        ({"line_height": 0}, "line_height must be between 1 and 64, not 0"),
        ({"edition": "beta"}, "edition must be 'modern' or 'legacy', not 'beta'"),
        ({"background": "red"}, "background must be a colour written '#rrggbb', not 'red'"),
        ({"nonce": "a b"}, "nonce must be letters, digits and '+/=-_' only, not 'a b'"),
        ({"nonce": ""}, "nonce must be letters, digits and '+/=-_' only, not ''"),
    ]:
        with pytest.raises(ValueError) as error:
            lorekin.html_document(text, **kwargs)
        assert str(error.value) == message
    with pytest.raises(TypeError):
        lorekin.html_document([text, "x"])
    with pytest.raises(TypeError):
        lorekin.html_document(text, 2)
    assert lorekin.html_document([]).startswith("<!DOCTYPE html>")
    page = lorekin.html_document((t for t in [text]), background="#0A0b0C", line_height=10)
    assert "html{background:#0a0b0c}" in page and "line-height:20px" in page


def test_stylesheet_urls_and_inline_faces():
    css = lorekin.stylesheet(scale=3, font_url="/f/lorekin-{style}.ttf")
    for style in ("regular", "bold", "italic", "bold_italic", "enchanting", "illager"):
        assert f'url("/f/lorekin-{style}.ttf")' in css
    assert "font-size:36px" in css and "line-height:27px" in css and "color:#ffffff" in css
    assert "data:font/ttf;base64," in lorekin.stylesheet()
    for bad in ['a"b', "a'b", "a)b\n", "a\\b", "</style>", "a b"]:
        with pytest.raises(ValueError, match="font_url must hold"):
            lorekin.stylesheet(font_url=bad)


def test_web_font_is_a_truetype_subset_by_game_metrics():
    regular = TTFont(io.BytesIO(lorekin.web_font(text="Ai 中")))
    assert regular.sfntVersion == "\0\1\0\0" and "glyf" in regular
    cmap = regular.getBestCmap()
    assert sorted(cmap) == sorted(map(ord, "Ai 中"))
    fs = lorekin.FontSystem.modern()
    advance = {c: regular["hmtx"][cmap[ord(c)]] for c in "Ai 中"}
    for c in "Ai中":  # a design pixel is 100 font units; width rounds half pixels up
        assert 100 * fs.width(c) - 50 <= advance[c][0] <= 100 * fs.width(c)
    assert advance["A"] == (600, 0) and advance["i"] == (200, 0) and advance[" "] == (400, 0)
    assert regular["hhea"].ascent == 700 and regular["hhea"].descent == -200
    bold = TTFont(io.BytesIO(lorekin.web_font(style="bold", text="A ")))
    assert bold["hmtx"]["A"][0] == 700 and bold["hmtx"]["space"][0] == 500
    italic = TTFont(io.BytesIO(lorekin.web_font(style="italic", text="l")))
    glyph = italic["glyf"]["l"]
    glyph.recalcBounds(italic["glyf"])
    assert glyph.xMax > TTFont(io.BytesIO(lorekin.web_font(text="l")))["glyf"]["l"].xMax
    runes = TTFont(io.BytesIO(lorekin.web_font(style="enchanting", text="ab中")))
    assert sorted(runes.getBestCmap()) == [ord("a"), ord("b")]
    with pytest.raises(ValueError, match="style must be"):
        lorekin.web_font(style="Bold")
    with pytest.raises(TypeError):
        lorekin.web_font("modern")


def test_cli_page_and_links(tmp_path):
    run = [sys.executable, "-m", "lorekin", "html"]
    page = subprocess.run([*run, "--page", "--title", "T", "§6Gold"], capture_output=True,
                          text=True, encoding="utf-8", timeout=60)
    assert page.returncode == 0, page.stderr
    assert page.stdout == lorekin.html_document(Lorekin.parse("§6Gold"), title="T")
    source = json.dumps({"text": "go", **link("https://x.example")})
    linked = subprocess.run([*run, "--links", source], capture_output=True, text=True,
                            encoding="utf-8", timeout=60)
    assert linked.stdout.startswith('<a href="https://x.example"')
    plain = subprocess.run([*run, "§6Gold"], capture_output=True, text=True, encoding="utf-8",
                           timeout=60)
    assert plain.stdout == Lorekin.parse("§6Gold").to_html() + "\n"


# --- in a browser -----------------------------------------------------------------------------

# tests/run.sh runs the suites with a PATH of the virtualenv alone; Debian's chromium is a
# script that needs the system's tools beside it.
BROWSER_PATH = os.pathsep.join([os.environ.get("PATH", ""), "/usr/bin", "/bin"])
CHROMIUM = shutil.which("chromium", path=BROWSER_PATH) or shutil.which("chromium-browser",
                                                                        path=BROWSER_PATH)
browser = pytest.mark.skipif(
    CHROMIUM is None, reason="no chromium on the PATH (tests/run.sh installs Debian's chromium)")
BACKGROUND = (0x1E, 0x1E, 0x1E)
NONCE = "Zm9vYmFy"
CSP = ("<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; "
       f"style-src 'nonce-{NONCE}'; script-src 'nonce-{NONCE}'; font-src data:\">")


def screenshot(page, width, height):
    """The page as headless Chromium shows it, font smoothing off where it allows, one launch."""
    page = page.replace("<head>", "<head>" + CSP, 1)  # a strict policy: the page must not need more
    with tempfile.TemporaryDirectory() as folder:
        path = os.path.join(folder, "page.html")
        shot = os.path.join(folder, "shot.png")
        with open(path, "w", encoding="utf-8") as f:
            f.write(page)
        command = [CHROMIUM, "--headless", "--no-sandbox", "--disable-gpu", "--hide-scrollbars",
                   "--force-device-scale-factor=1", "--disable-lcd-text",
                   "--disable-font-subpixel-positioning", "--font-render-hinting=none",
                   "--force-color-profile=srgb", "--user-data-dir=" + os.path.join(folder, "u"),
                   f"--window-size={width},{height}", "--screenshot=" + shot]
        done = subprocess.run([*command, "file://" + path], capture_output=True, timeout=120,
                              env={**os.environ, "PATH": BROWSER_PATH})
        if not os.path.exists(shot):
            pytest.fail(f"chromium wrote no screenshot: {done.stderr.decode(errors='replace')}")
        with Image.open(shot) as image:
            return np.asarray(image.convert("RGB")).astype(np.int16)


# Colours, bold, italic, shadows (the game's and a run's own), decorations, non-Latin scripts
# and the runes, each a block of the page.
PAGE_TEXTS = [
    "§6Gold §lbold§r §cred §9blue §x plain",
    "x §nunder§r and §mstrike§r §e§n§mboth§r end",
    "x §oitalic§r §l§obold italic§r done",
    "中文 Жук Ελλάδα ★ ♠ ☃ עברית",
    "two\n§alines",
]
RUNES = ('["",{"text":"runes ","color":"aqua"},{"text":"abc xyz","font":"minecraft:alt"},'
         '{"text":" illager ","font":"minecraft:illageralt"},'
         '{"text":"own shadow","shadow_color":-16776961}]')


def page_texts():
    return [Lorekin.parse(t) for t in PAGE_TEXTS] + [Lorekin.read_component(RUNES)]


def block_tops(texts, scale, line_height=9):
    """Where the page puts each text's block: 4 design pixels of padding round the page and
    between blocks, 9 per line; and the page's height."""
    pad, tops, top = 4 * scale, [], 4 * scale
    for text in texts:
        tops.append(top)
        top += (text.plain_text().count("\n") + 1) * line_height * scale + pad
    return tops, top


def expected_page(texts, scale, line_height, width, height):
    """Each text as render draws it with LayoutOptions.game(scale), placed by render_text's
    padding where the page puts its block, over the page's background."""
    fs = lorekin.FontSystem.modern()
    options = lorekin.LayoutOptions.game(scale, line_height=line_height)
    pad = 4 * scale
    out = np.zeros((height, width, 3), np.int16)
    out[:] = BACKGROUND
    tops, _ = block_tops(texts, scale, line_height)
    for text, top in zip(texts, tops):
        rows = (text.plain_text().count("\n") + 1) * line_height * scale + 2 * pad
        image = lorekin.render_text(fs, text, options, width=width, height=rows, padding=pad,
                                    background=(*BACKGROUND, 255))
        pixels = np.frombuffer(image.to_bytes(), np.uint8).reshape(rows, width, 4)[:, :, :3]
        area = out[top - pad:top - pad + rows]
        ink = np.any(pixels[:area.shape[0]] != BACKGROUND, axis=2)
        area[ink] = pixels[:area.shape[0]][ink]
    return out


def differences(got, want, tolerance=0):
    """The pixels of two pictures more than `tolerance` apart in some channel, by position."""
    differ = np.argwhere(np.abs(got - want).max(axis=2) > tolerance)
    return [f"({x},{y}) page {tuple(map(int, got[y, x]))} render {tuple(map(int, want[y, x]))}"
            for y, x in differ]


@browser
@skip_under_sanitizers("headless Chromium under the preloaded sanitizer runtime is not reliable")
@pytest.mark.parametrize("scale, line_height", [(2, 9), (4, 10)])  # chat, tooltips
def test_pages_look_as_render_draws(scale, line_height):
    texts = page_texts()
    width = 180 * scale
    _, height = block_tops(texts, scale, line_height)
    page = lorekin.html_document(texts, scale=scale, line_height=line_height, nonce=NONCE)
    got = screenshot(page, width, height)
    want = expected_page(texts, scale, line_height, width, height)
    differ = differences(got, want)
    share = 1 - len(differ) / (width * height)
    print(f"scale {scale}, lines {line_height} apart: {share:.4%} of {width}x{height} pixels the same")
    assert share >= 0.99, f"{share:.4%} agree; they differ at {', '.join(differ)}"
    # The rest are the edges of the sheared italic outlines, which the browser's rasterizer
    # covers a few levels differently.
    far = differences(got, want, tolerance=16)
    assert not far, f"differences of more than 16 levels at {', '.join(far)}"


@browser
@skip_under_sanitizers("headless Chromium under the preloaded sanitizer runtime is not reliable")
def test_obfuscated_text_changes_only_where_it_is():
    scale = 2
    prefix = "§6Still §lhere§r "
    text = Lorekin.parse(prefix + "§b§kmagic words§r §nstays")
    page = lorekin.html_document(text, scale=scale, nonce=NONCE)
    width, height = 300, 9 * scale + 8 * scale
    # Each load shows the script's first frame, the stand-ins drawn at random: two loads are
    # two frames.
    first = screenshot(page, width, height)
    later = screenshot(page, width, height)
    changed = np.argwhere(np.any(first != later, axis=2))
    assert len(changed) > 0, "the obfuscated glyphs did not change"
    fs = lorekin.FontSystem.modern()
    pad = 4 * scale
    start = pad + fs.width(prefix) * scale
    end = pad + fs.width(prefix + "magic words") * scale + scale
    outside = [(x, y) for y, x in changed if not start <= x < end]
    assert not outside, f"changed outside the obfuscated glyphs ({start} to {end}): {outside}"
