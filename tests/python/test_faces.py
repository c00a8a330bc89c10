"""The ten generated TrueType faces: metrics, repertoires, outlines and the bold/italic rules.

Reads the faces from $LOREKIN_FACES_DIR (a build's <build>/fonts folder); without it the
generator writes them into a temporary folder first.
"""

from __future__ import annotations

import os
import struct
import subprocess
import sys
from pathlib import Path

import pytest
from hypothesis import given, settings
from hypothesis import strategies as st

ttLib = pytest.importorskip("fontTools.ttLib")

from helpers import skip_under_sanitizers  # noqa: E402

pytestmark = skip_under_sanitizers("the face generator is pure Python, no sanitized code runs")

ROOT = Path(__file__).resolve().parents[2]
GENERATOR = ROOT / "fonts" / "build_faces.py"
sys.path.insert(0, str(ROOT / "fonts"))
import glyph_sources  # noqa: E402
import outline as tracer  # noqa: E402

STYLES = ["regular", "bold", "italic", "bolditalic"]
TEXT_FACES = glyph_sources.FACES_TEXT
FACES = glyph_sources.FACE_NAMES
UPPER = list(range(0x10330, 0x1034B)) + [
    0x1F30A, 0x1F356, 0x1F3A3, 0x1F3F9, 0x1F480, 0x1F4A7, 0x1F525, 0x1F531, 0x1F5E1, 0x1F6E1,
    0x1F9EA, 0x1FA93, 0x1FAA3]


@pytest.fixture(scope="session")
def faces_dir(tmp_path_factory):
    given = os.environ.get("LOREKIN_FACES_DIR")
    if given:
        return Path(given)
    out = tmp_path_factory.mktemp("faces")
    subprocess.run([sys.executable, str(GENERATOR), "--out", str(out), "--quiet"], check=True)
    return out


@pytest.fixture(scope="session")
def face(faces_dir):
    cache = {}

    def load(name):
        if name not in cache:
            cache[name] = ttLib.TTFont(str(faces_dir / f"{name}.ttf"))
        return cache[name]

    return load


def glyph_of(font, cp):
    return font.getBestCmap().get(cp, ".notdef")


def advance(font, cp):
    return font["hmtx"][glyph_of(font, cp)][0]


def outline(font, cp):
    """(points, contour end indices) of the glyph for a code point."""
    glyf = font["glyf"]
    g = glyf[glyph_of(font, cp) if cp is not None else ".notdef"]
    if g.numberOfContours == 0:
        return [], []
    coords, ends, _ = g.getCoordinates(glyf)
    return list(coords), list(ends)


def contours(points, ends):
    start = 0
    for end in ends:
        yield points[start:end + 1]
        start = end + 1


def ink(font, cp, unit):
    """The set of inked pixels (column, row above the baseline) that the outline covers,
    found by the non-zero winding rule at each pixel centre."""
    points, ends = outline(font, cp)
    if not points:
        return set()
    xs = [x for x, _ in points]
    ys = [y for _, y in points]
    found = set()
    for row in range(min(ys) // unit, max(ys) // unit):
        cy = row * unit + unit / 2
        for col in range(min(xs) // unit, max(xs) // unit + 1):
            cx = col * unit + unit / 2
            winding = 0
            for c in contours(points, ends):
                for (x1, y1), (x2, y2) in zip(c, c[1:] + c[:1]):
                    if (y1 <= cy) != (y2 <= cy):
                        x = x1 + (cy - y1) * (x2 - x1) / (y2 - y1)
                        if x > cx:
                            winding += 1 if y2 > y1 else -1
            if winding:
                found.add((col, row))
    return found


def source_pixels(bitmap):
    px = set()
    for i, r in enumerate(bitmap.rows):
        for c in range(bitmap.width):
            if r >> c & 1:
                px.add((c, bitmap.top - 1 - i))
    return px


def raw_metrics(font):
    """[(advance, lsb, xMin or None)] for every glyph, read straight from the tables."""
    n = font["maxp"].numGlyphs
    hmtx = font.reader["hmtx"]
    loca = struct.unpack(f">{n + 1}L", font.reader["loca"])
    glyf = font.reader["glyf"]
    out = []
    for i in range(n):
        adv, lsb = struct.unpack_from(">Hh", hmtx, 4 * i)
        xmin = struct.unpack_from(">h", glyf, loca[i] + 2)[0] if loca[i + 1] > loca[i] else None
        out.append((adv, lsb, xmin))
    return out


# ---------------------------------------------------------------------------------------------


@pytest.mark.parametrize("name", FACES)
def test_line_metrics_and_tables(face, name):
    font = face(name)
    os2 = font["OS/2"]
    assert font["head"].unitsPerEm == 1200
    assert (font["hhea"].ascent, font["hhea"].descent, font["hhea"].lineGap) == (900, -200, 0)
    assert (os2.sTypoAscender, os2.sTypoDescender, os2.sTypoLineGap) == (900, -200, 0)
    assert (os2.usWinAscent, os2.usWinDescent) == (900, 200)
    assert font["post"].formatType == 3.0
    assert font.getGlyphOrder()[0] == ".notdef"
    assert font["maxp"].numGlyphs < 65536


@pytest.mark.parametrize("name", FACES)
def test_every_lsb_is_the_outline_xmin_and_advances_are_on_the_grid(face, name):
    for adv, lsb, xmin in raw_metrics(face(name)):
        assert lsb == (xmin if xmin is not None else 0)
        assert adv % 50 == 0


@pytest.mark.parametrize("name", FACES)
def test_glyph_0_is_a_hollow_box(face, name):
    font = face(name)
    bold = name.endswith(("-bold", "-bolditalic"))
    assert font["hmtx"][".notdef"][0] == (700 if bold else 600)
    if "italic" in name:
        return
    box = {(c, r) for c in range(5) for r in range(7) if c in (0, 4) or r in (0, 6)}
    if bold:
        box |= {(c + 1, r) for c, r in box}
    assert ink(font, None, 100) == box


ADVANCES = [  # code point, regular/italic advance, bold advance
    (ord("A"), 600, 700), (ord("i"), 200, 300), (ord("l"), 300, 400), (ord(" "), 400, 500),
    (0x4E00, 850, 900), (0x1F600, 600, 700),  # U+1F600 is in no map: glyph 0
]


@pytest.mark.parametrize("name", TEXT_FACES)
@pytest.mark.parametrize("cp,regular,bold", ADVANCES)
def test_advances(face, name, cp, regular, bold):
    expected = bold if name.endswith(("-bold", "-bolditalic")) else regular
    assert advance(face(name), cp) == expected


SAMPLE = ["A", "g", "§", "é", "Ő", "ß", "@", "Ж", "Ω", "─", "⠕", "\u4e00", "\u9f98", "\uac00",
          "\u0e01", "\U00010330", "\U0001f525"]


@pytest.mark.parametrize("edition", ["legacy", "modern"])
@pytest.mark.parametrize("ch", SAMPLE)
def test_bold_is_the_pixels_or_their_copy_one_step_right(face, edition, ch):
    regular, bold = face(f"{edition}-regular"), face(f"{edition}-bold")
    cp = ord(ch)
    if glyph_of(regular, cp) == ".notdef":
        pytest.skip("not in this edition")
    unit = advance(bold, cp) - advance(regular, cp)
    assert unit in (50, 100)
    px = ink(regular, cp, unit)
    assert px
    assert ink(bold, cp, unit) == px | {(c + 1, r) for c, r in px}


@pytest.mark.parametrize("edition", ["legacy", "modern"])
@pytest.mark.parametrize("ch", SAMPLE)
def test_italic_is_the_upright_outline_sheared(face, edition, ch):
    cp = ord(ch)
    for upright, slanted in (("regular", "italic"), ("bold", "bolditalic")):
        a, b = face(f"{edition}-{upright}"), face(f"{edition}-{slanted}")
        assert advance(a, cp) == advance(b, cp)
        points, ends = outline(a, cp)
        assert outline(b, cp) == ([(x + y // 5, y) for x, y in points], ends)


@pytest.mark.parametrize("ch", SAMPLE + [" "])
def test_outlines_are_the_source_pixels_with_corner_points_only(face, ch):
    cp = ord(ch)
    font = face("modern-regular")
    catalog = _catalog()
    key = catalog.repertoire("modern")[cp]
    bitmap = glyph_sources.decode(catalog.item(key))
    assert ink(font, cp, bitmap.unit) == source_pixels(bitmap)
    assert advance(font, cp) == bitmap.advance
    points, ends = outline(font, cp)
    area = 0
    for c in contours(points, ends):
        edges = list(zip(c, c[1:] + c[:1]))
        for (p, q), (_, r) in zip(edges, edges[1:] + edges[:1]):
            # Edges alternate between horizontal and vertical: no collinear points.
            assert (p[0] == q[0]) != (q[0] == r[0])
        area += sum(x1 * y2 - x2 * y1 for (x1, y1), (x2, y2) in edges) / 2
    # Clockwise outer contours and counter-clockwise holes add up to minus the ink area.
    assert area == -len(source_pixels(bitmap)) * bitmap.unit ** 2


_CATALOG = []


def _catalog():
    if not _CATALOG:
        _CATALOG.append(glyph_sources.Catalog())
    return _CATALOG[0]


@pytest.mark.parametrize("style", STYLES)
@pytest.mark.parametrize("ch", "\"'(){}AaZ0.,")
def test_legacy_widens_six_punctuation_marks(face, style, ch):
    diff = advance(face(f"legacy-{style}"), ord(ch)) - advance(face(f"modern-{style}"), ord(ch))
    assert diff == (100 if ch in "\"'(){}" else 0)


def test_character_maps_of_the_editions(face):
    modern, legacy = face("modern-regular"), face("legacy-regular")
    tables = {(t.platformID, t.platEncID): t for t in modern["cmap"].tables}
    assert tables[(3, 1)].format == 4 and tables[(3, 10)].format == 12
    above = sorted(cp for cp in tables[(3, 10)].cmap if cp > 0xFFFF)
    assert above == UPPER
    assert all(cp <= 0xFFFF for t in legacy["cmap"].tables for cp in t.cmap)
    assert [t.format for t in legacy["cmap"].tables] == [4]
    legacy_chars, modern_chars = set(legacy.getBestCmap()), set(tables[(3, 1)].cmap)
    assert 53_000 < len(legacy_chars) < 54_500 and 56_500 < len(modern_chars) < 57_500
    assert legacy_chars < modern_chars
    # Vai (Unicode 5.1) is left out of the legacy edition.
    assert 0xA500 in modern_chars and 0xA500 not in legacy_chars
    assert not any(cp < 0x20 or 0x7F <= cp <= 0x9F for cp in modern_chars)


@pytest.mark.parametrize("ch,legacy_grid", [("A", 100), ("é", 100), ("€", 100), ("Ő", 50),
                                            ("Ω", 50), ("Ж", 50), ("\u4e00", 50)])
def test_legacy_draws_only_latin_1_and_a_few_more_on_the_100_grid(face, ch, legacy_grid):
    modern_grid = 100 if ord(ch) < 0x4E00 else 50
    for name, grid in (("legacy-regular", legacy_grid), ("modern-regular", modern_grid)):
        points, _ = outline(face(name), ord(ch))
        on_100 = all(x % 100 == 0 and y % 100 == 0 for x, y in points)
        # A Unifont glyph has at least one edge off the 100 grid in these samples.
        assert on_100 == (grid == 100), name


@pytest.mark.parametrize("name,count,extra", [("enchanting", 56, ""),
                                              ("illager", 71, "0123456789!,-.?")])
def test_rune_faces(face, name, count, extra):
    font = face(name)
    letters = [chr(c) for c in range(0x41, 0x5B)] + [chr(c) for c in range(0x61, 0x7B)]
    assert font["maxp"].numGlyphs == count
    assert set(font.getBestCmap()) == {ord(c) for c in letters + list(extra)} | {0x20, 0x200C}
    assert advance(font, ord("a")) == 600
    assert advance(font, 0x200C) == 0
    assert advance(font, ord("A")) >= 200
    # Every letter has its own outline.
    shapes = [tuple(outline(font, ord(c))[0]) for c in letters]
    assert len(set(shapes)) == len(shapes)


def test_generation_is_deterministic(tmp_path):
    runs = []
    for k in range(2):
        out = tmp_path / str(k)
        subprocess.run([sys.executable, str(GENERATOR), "--out", str(out), "--quiet",
                        "--faces", "enchanting,illager", "--jobs", str(k + 1)], check=True)
        runs.append([(out / f"{n}.ttf").read_bytes() for n in ("enchanting", "illager")])
    assert runs[0] == runs[1]


def winding_pixels(contours_, width, top, height):
    """Pixels whose centre the contours wind around (non-zero rule), by horizontal rays."""
    px = set()
    for y in range(top - height, top):
        for x in range(width):
            w = 0
            for c in contours_:
                for (x1, y1), (x2, y2) in zip(c, c[1:] + c[:1]):
                    if x1 == x2 and min(y1, y2) <= y < max(y1, y2) and x1 > x:
                        w += 1 if y2 > y1 else -1
            if w:
                px.add((x, y))
    return px


@settings(max_examples=300, deadline=None)
@given(st.lists(st.integers(0, 255), min_size=1, max_size=9), st.integers(-3, 10))
def test_tracing_any_bitmap_gives_back_its_pixels(rows, top):
    # Random 8-column bitmaps: checkerboards, holes and corner-touching pixels included.
    found = tracer.trace(rows, top)
    want = {(c, top - 1 - i) for i, r in enumerate(rows) for c in range(8) if r >> c & 1}
    assert winding_pixels(found, 9, top, len(rows)) == want
    area = 0
    for c in found:
        edges = list(zip(c, c[1:] + c[:1]))
        for (p, q), (_, r) in zip(edges, edges[1:] + edges[:1]):
            assert (p[0] == q[0]) != (p[1] == q[1])  # straight, axis-parallel edges
            assert (p[0] == q[0]) != (q[0] == r[0])  # turning at every point
        area += sum(x1 * y2 - x2 * y1 for (x1, y1), (x2, y2) in edges) / 2
    assert area == -len(want)  # ink on the right: clockwise outside, counter-clockwise holes
    data = tracer.encode(found, 50, True)[0]
    assert len(data) % 4 == 0 and (data == b"") == (not want)
