"""Reads lorekin's glyph sources (fonts/src) and decides which glyph each face gets.

Sources, by grid:
  100 units a pixel  src/latin/*.txt       our own designs (ASCII, Latin-1, punctuation, ...)
                     src/latin/marks.txt   our diacritic marks, composed onto our base letters
                     src/misc-fixed/*.txt  glyphs adapted from the public-domain misc-fixed 6x10
                     src/runes/*.txt       the Enchanting and Illager alphabets
  50 units a pixel   src/unifont/*.hex     GNU Unifont (everything else)

Pixel text format: see the header of src/latin/ascii.txt.
"""

from __future__ import annotations

import glob
import os
from typing import NamedTuple

import compose

HERE = os.path.dirname(os.path.abspath(__file__))
SRC = os.path.join(HERE, "src")

COPYRIGHT = ("Latin and rune designs by the lorekin authors; glyphs from the public-domain "
             "misc-fixed 6x10 font; glyphs from GNU Unifont by Roman Czyborra, Paul Hardy "
             "and others")
LICENSE_NOTE = ("Contains GNU Unifont glyphs: GNU GPL 2 or later with the GNU font embedding "
                "exception (or SIL OFL 1.1). See fonts/src/unifont/LICENSE.")

# The legacy edition gives these six one more pixel of advance than the modern one.
LEGACY_WIDER = {ord(c): 100 for c in "\"'(){}"}

# Characters that the legacy edition draws from our own 100-unit designs: ASCII, Latin-1 and
# the other characters of Windows code page 1252.
LEGACY_OWN = set(range(0x20, 0x7F)) | set(range(0xA0, 0x100)) | {
    0x20AC, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160, 0x2039,
    0x0152, 0x017D, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0x02DC, 0x2122,
    0x0161, 0x203A, 0x0153, 0x017E, 0x0178,
}

# Blocks the legacy edition leaves out: every Plane 0 block first published in Unicode 5.0 or
# later, plus the CJK ideographs appended from Unicode 5.1 on. (first, last, block, version)
LEGACY_OMITS = [
    (0x07C0, 0x07FF, "NKo", "5.0"),
    (0x0800, 0x083F, "Samaritan", "5.2"),
    (0x0840, 0x085F, "Mandaic", "6.0"),
    (0x0860, 0x086F, "Syriac Supplement", "10.0"),
    (0x0870, 0x089F, "Arabic Extended-B", "14.0"),
    (0x08A0, 0x08FF, "Arabic Extended-A", "6.1"),
    (0x18B0, 0x18FF, "Unified Canadian Aboriginal Syllabics Extended", "5.2"),
    (0x1A20, 0x1AAF, "Tai Tham", "5.2"),
    (0x1AB0, 0x1AFF, "Combining Diacritical Marks Extended", "7.0"),
    (0x1B00, 0x1B7F, "Balinese", "5.0"),
    (0x1B80, 0x1BBF, "Sundanese", "5.1"),
    (0x1BC0, 0x1BFF, "Batak", "6.0"),
    (0x1C00, 0x1C4F, "Lepcha", "5.1"),
    (0x1C50, 0x1C7F, "Ol Chiki", "5.1"),
    (0x1C80, 0x1C8F, "Cyrillic Extended-C", "9.0"),
    (0x1C90, 0x1CBF, "Georgian Extended", "11.0"),
    (0x1CC0, 0x1CCF, "Sundanese Supplement", "6.1"),
    (0x1CD0, 0x1CFF, "Vedic Extensions", "5.2"),
    (0x2C60, 0x2C7F, "Latin Extended-C", "5.0"),
    (0x2DE0, 0x2DFF, "Cyrillic Extended-A", "5.1"),
    (0x9FBC, 0x9FFF, "CJK Unified Ideographs added from 5.1 on", "5.1"),
    (0xA4D0, 0xA4FF, "Lisu", "5.2"),
    (0xA500, 0xA63F, "Vai", "5.1"),
    (0xA640, 0xA69F, "Cyrillic Extended-B", "5.1"),
    (0xA6A0, 0xA6FF, "Bamum", "5.2"),
    (0xA720, 0xA7FF, "Latin Extended-D", "5.0"),
    (0xA830, 0xA83F, "Common Indic Number Forms", "5.2"),
    (0xA840, 0xA87F, "Phags-pa", "5.0"),
    (0xA880, 0xA8DF, "Saurashtra", "5.1"),
    (0xA8E0, 0xA8FF, "Devanagari Extended", "5.2"),
    (0xA900, 0xA92F, "Kayah Li", "5.1"),
    (0xA930, 0xA95F, "Rejang", "5.1"),
    (0xA960, 0xA97F, "Hangul Jamo Extended-A", "5.2"),
    (0xA980, 0xA9DF, "Javanese", "5.2"),
    (0xA9E0, 0xA9FF, "Myanmar Extended-B", "7.0"),
    (0xAA00, 0xAA5F, "Cham", "5.1"),
    (0xAA60, 0xAA7F, "Myanmar Extended-A", "5.2"),
    (0xAA80, 0xAADF, "Tai Viet", "5.2"),
    (0xAAE0, 0xAAFF, "Meetei Mayek Extensions", "6.1"),
    (0xAB00, 0xAB2F, "Ethiopic Extended-A", "6.0"),
    (0xAB30, 0xAB6F, "Latin Extended-E", "7.0"),
    (0xAB70, 0xABBF, "Cherokee Supplement", "8.0"),
    (0xABC0, 0xABFF, "Meetei Mayek", "5.2"),
    (0xD7B0, 0xD7FF, "Hangul Jamo Extended-B", "5.2"),
]

ZWNJ = 0x200C
RUNE_EXTRA = {"enchanting": "", "illager": "0123456789!,-.?"}

SOURCE_ORDER = {"latin": 0, "fixed": 1, "enchanting": 2, "illager": 3, "uni": 4, "upper": 5}


class Bitmap(NamedTuple):
    rows: tuple  # row masks, top row first; bit c is column c
    top: int  # y of the top edge of row 0, in pixels above the baseline
    width: int  # columns of the drawing
    unit: int  # font units per pixel
    advance: int  # font units


def glyph_name(cp):
    return f"uni{cp:04X}" if cp <= 0xFFFF else f"u{cp:05X}"


def grid_unit(key):
    return 50 if key[0] in ("uni", "upper") else 100


def sort_key(key):
    source, cp = key
    return SOURCE_ORDER[source], -1 if cp == ".notdef" else cp


class FaceEntry(NamedTuple):
    """One built-in face. The one list of them, FACES below, is what the generator builds, the
    C++ face table is generated from and the tests iterate."""

    name: str  # file stem: <name>.ttf
    family: str
    subfamily: str
    edition: str | None  # "legacy" or "modern" for the text faces
    style: str  # regular, bold, italic or bolditalic
    # The embedded collection holds the upright faces only; an italic face is its upright face
    # drawn with every point moved by x += y / 5, exactly the shear its standalone file has.
    upright: str  # the collection face it draws from (itself if upright)

    @property
    def slanted(self):
        return self.upright != self.name


_SUBFAMILIES = {"regular": "Regular", "bold": "Bold", "italic": "Italic",
                "bolditalic": "Bold Italic"}
_UPRIGHT = {"regular": "regular", "bold": "bold", "italic": "regular", "bolditalic": "bold"}

FACES = tuple(
    [FaceEntry(f"{ed}-{st}", f"Lorekin {ed.capitalize()}", _SUBFAMILIES[st], ed, st,
              f"{ed}-{_UPRIGHT[st]}")
     for ed in ("legacy", "modern") for st in _SUBFAMILIES]
    + [FaceEntry(rune, f"Lorekin {rune.capitalize()}", "Regular", None, "regular", rune)
       for rune in ("enchanting", "illager")])
FACE_NAMES = [f.name for f in FACES]
FACES_TEXT = [f.name for f in FACES if f.edition is not None]
FACE_BY_NAME = {f.name: f for f in FACES}
# Faces of the embedded collection, in collection order.
COLLECTION = [f.name for f in FACES if not f.slanted]


def face_names(face):
    entry = FACE_BY_NAME[face]
    return entry.family, entry.subfamily


# ---------------------------------------------------------------------------------------------
# Pixel text files


def parse_pixels(path, unit=100):
    """Returns {code point or name: Bitmap} for one pixel text file."""
    glyphs = {}
    header = None
    block = []

    def finish():
        if header is None:
            return
        if not block:
            raise ValueError(f"{path}: {header} has no rows")
        glyphs[header] = rows_to_bitmap(block, unit, f"{path}: {header}")

    with open(path, encoding="utf-8") as f:
        for lineno, line in enumerate(f, 1):
            line = line.rstrip("\n")
            if not line.strip() or line.startswith(";"):
                continue
            word = line.split()[0]
            if word.startswith("U+") or word in (".notdef", ".null"):
                finish()
                header = word if word.startswith(".") else int(word[2:], 16)
                if header in glyphs:
                    raise ValueError(f"{path}:{lineno}: {line} appears twice")
                block = []
                continue
            if header is None:
                raise ValueError(f"{path}:{lineno}: rows before a glyph header")
            block.append(line.strip())
    finish()
    return glyphs


def rows_to_bitmap(lines, unit, where):
    """Turns "#"/"." rows with an optional "-" baseline row into a Bitmap."""
    above = len(lines)
    body = []
    for line in lines:
        if set(line) == {"-"}:
            above = len(body)
            continue
        if not set(line) <= {"#", "."}:
            raise ValueError(f"{where}: bad row {line!r}")
        body.append(line)
    width = len(body[0])
    if any(len(r) != width for r in body):
        raise ValueError(f"{where}: rows of unequal width")
    rows = tuple(sum(1 << c for c, ch in enumerate(r) if ch == "#") for r in body)
    return Bitmap(rows, above, width, unit, (width + 1) * unit)


def bitmap_to_rows(bitmap):
    """The inverse of rows_to_bitmap, for writing pixel text."""
    out = []
    for i, r in enumerate(bitmap.rows):
        if i == bitmap.top and i > 0:
            out.append("-" * bitmap.width)
        out.append("".join("#" if r >> c & 1 else "." for c in range(bitmap.width)))
    if bitmap.top == 0:
        out.insert(0, "-" * bitmap.width)
    return out


# ---------------------------------------------------------------------------------------------
# Unifont .hex

_REV = bytes(int(f"{b:08b}"[::-1], 2) for b in range(256))


def parse_hex(path):
    glyphs = {}
    with open(path, encoding="ascii") as f:
        for line in f:
            if line.startswith("#") or not line.strip():
                continue
            cp, bits = line.strip().split(":")
            glyphs[int(cp, 16)] = bits
    return glyphs


def decode_hex(bits):
    """Unifont cell: 16 rows, 8 or 16 columns; row 0 spans y = 650..700, row 15 -100..-50."""
    raw = bytes.fromhex(bits)
    if len(raw) == 16:
        rows = tuple(_REV[b] for b in raw)
        width = 8
    else:
        rows = tuple(_REV[raw[i]] | _REV[raw[i + 1]] << 8 for i in range(0, 32, 2))
        width = 16
    right = max(r.bit_length() for r in rows)
    advance = right * 50 + 100 if right else width * 50
    return Bitmap(rows, 14, width, 50, advance)


def decode(item):
    """Item (from Catalog.item, picklable) -> Bitmap."""
    if item[0] == "hex":
        return decode_hex(item[1])
    return item[1]


# ---------------------------------------------------------------------------------------------


def with_capitals(face, runes):
    """Adds each missing capital rune: the lower-case rune with a mark one empty row above it,
    a bar over its width (Enchanting) or two dots over its outer columns (Illager)."""
    runes = dict(runes)
    for lower in range(0x61, 0x7B):
        upper = lower - 0x20
        if upper in runes or lower not in runes:
            continue
        px = compose.to_pixels(runes[lower])
        width = max(x for x, _ in px) + 1
        y = max(y for _, y in px) + 2
        marks = range(width) if face == "enchanting" else {0, width - 1}
        runes[upper] = compose.from_pixels(px | {(x, y) for x in marks})
    return runes


class Catalog:
    """All glyph sources, read once."""

    def __init__(self):
        self.latin = {}
        for path in sorted(glob.glob(os.path.join(SRC, "latin", "*.txt"))):
            if os.path.basename(path) == "marks.txt":
                continue
            for k, v in parse_pixels(path).items():
                if k in self.latin:
                    raise ValueError(f"{path}: {k} is defined in two files")
                self.latin[k] = v
        marks_path = os.path.join(SRC, "latin", "marks.txt")
        if os.path.exists(marks_path):
            for cp, bitmap in compose.compose_all(self.latin, marks_path).items():
                self.latin.setdefault(cp, bitmap)
        self.fixed = {}
        for path in sorted(glob.glob(os.path.join(SRC, "misc-fixed", "*.txt"))):
            self.fixed.update(parse_pixels(path))
        self.uni = parse_hex(os.path.join(SRC, "unifont", "unifont-bmp.hex"))
        self.upper = parse_hex(os.path.join(SRC, "unifont", "unifont-upper.hex"))
        self.rune_sets = {
            name: with_capitals(name, parse_pixels(os.path.join(SRC, "runes", f"{name}.txt")))
            for name in RUNE_EXTRA
        }

    def item(self, key):
        source, cp = key
        if source == "uni":
            return ("hex", self.uni[cp])
        if source == "upper":
            return ("hex", self.upper[cp])
        if source == "latin":
            return ("px", self.latin[cp])
        if source == "fixed":
            return ("px", self.fixed[cp])
        return ("px", self.rune_sets[source][cp])

    def repertoire(self, edition):
        """{code point: source key} of one edition of the text face."""
        latin_cps = [cp for cp in self.latin if cp != ".notdef"]
        if edition == "legacy":
            omitted = set()
            for first, last, _, _ in LEGACY_OMITS:
                omitted.update(range(first, last + 1))
            chars = {cp: ("uni", cp) for cp in self.uni if cp not in omitted}
            chars.update({cp: ("latin", cp) for cp in latin_cps if cp in LEGACY_OWN})
            return chars
        chars = {cp: ("uni", cp) for cp in self.uni}
        chars.update({cp: ("fixed", cp) for cp in self.fixed})
        chars.update({cp: ("latin", cp) for cp in latin_cps})
        chars.update({cp: ("upper", cp) for cp in self.upper})
        return chars

    def runes(self, face):
        """{code point: source key} of the Enchanting or Illager face (ZWNJ maps to None)."""
        glyphs = self.rune_sets[face]
        wanted = [0x20, ZWNJ] + list(range(0x41, 0x5B)) + list(range(0x61, 0x7B)) + [
            ord(c) for c in RUNE_EXTRA[face]]
        chars = {}
        for cp in wanted:
            if cp == 0x20:
                chars[cp] = ("latin", 0x20)
            elif cp == ZWNJ:
                chars[cp] = None
            else:
                if cp not in glyphs:
                    raise ValueError(f"{face}: no rune for U+{cp:04X}")
                chars[cp] = (face, cp)
        extra = set(glyphs) - set(wanted)
        if extra:
            raise ValueError(f"{face}: unexpected runes {sorted(extra)}")
        return chars

