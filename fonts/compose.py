"""Accented Latin letters: one of our base letters plus one of our marks (src/latin/marks.txt).

A letter is composed when its canonical Unicode decomposition is exactly a base letter we drew
and a mark we drew; letters drawn by hand in src/latin win over composed ones.
"""

from __future__ import annotations

import unicodedata

RANGES = [(0x00C0, 0x024F), (0x1E00, 0x1EFF)]

ABOVE = {0x0300, 0x0301, 0x0302, 0x0303, 0x0304, 0x0306, 0x0307, 0x0308, 0x0309, 0x030A,
         0x030B, 0x030C, 0x030F, 0x0311}
BELOW = {0x0323, 0x0326, 0x0327, 0x0328, 0x0331}
# Empty rows between the base's ink and the mark (above marks: 1, below marks: 0 otherwise).
GAP = {0x030A: 0, 0x0323: 1, 0x0331: 1}
# Marks that lean right sit right of centre when the centre falls between two columns.
LEAN_RIGHT = {0x0301, 0x030B}
# The i and j lose their dot under an above mark.
DOTLESS = {ord("i"): 0x0131, ord("j"): 0x0237}
# ď ľ ť Ľ write their caron as an apostrophe beside the letter, as the languages that use them do.
APOSTROPHE_CARON = {0x010F, 0x013D, 0x013E, 0x0165}
# ģ has its cedilla turned into a mark above the letter; the acute's shape serves.
MARK_OVERRIDE = {0x0123: 0x0301}


def to_pixels(bitmap):
    px = set()
    for i, row in enumerate(bitmap.rows):
        y = bitmap.top - 1 - i
        c = 0
        while row:
            if row & 1:
                px.add((c, y))
            row >>= 1
            c += 1
    return px


def from_pixels(px, unit=100):
    from glyph_sources import Bitmap

    x0 = min(x for x, _ in px)
    px = {(x - x0, y) for x, y in px}
    width = max(x for x, _ in px) + 1
    top = max(max(y for _, y in px) + 1, 0)
    bottom = min(min(y for _, y in px), 0)
    rows = tuple(sum(1 << x for x, yy in px if yy == y) for y in range(top - 1, bottom - 1, -1))
    return Bitmap(rows, top, width, unit, (width + 1) * unit)


def shorten(bitmap):
    """Drops one row of the doubled pair nearest the middle (the lower pair on a tie)."""
    rows = list(bitmap.rows)
    middle = (len(rows) - 1) / 2
    pairs = [i for i in range(len(rows) - 1) if rows[i] == rows[i + 1]]
    if not pairs:
        return None
    i = min(pairs, key=lambda k: (abs(k + 0.5 - middle), -k))
    del rows[i]
    return bitmap._replace(rows=tuple(rows), top=bitmap.top - 1)


def place_above(base_px, mark_px, mark, gap):
    width = max(x for x, _ in base_px) + 1
    top = max(y for _, y in base_px) + 1
    mw = max(x for x, _ in mark_px) + 1
    mlow = min(y for _, y in mark_px)
    dx = (width - mw + (1 if mark in LEAN_RIGHT else 0)) // 2
    dy = top + gap - mlow
    return base_px | {(x + dx, y + dy) for x, y in mark_px}


def place_below(base_px, mark_px, mark, gap):
    width = max(x for x, _ in base_px) + 1
    mw = max(x for x, _ in mark_px) + 1
    mhigh = max(y for _, y in mark_px)
    dx = width - mw if mark == 0x0328 else (width - mw) // 2
    dy = -1 - gap - mhigh
    return base_px | {(x + dx, y + dy) for x, y in mark_px}


def apostrophe(base_px):
    """The caron of ď ľ ť Ľ: two pixels at the cap height, one column right of the stem."""
    right = max(x for x, y in base_px if y in (5, 6))
    return base_px | {(right + 2, 5), (right + 2, 6)}


def compose_all(latin, marks_path):
    """Returns {code point: Bitmap} of the letters composed from `latin` and the marks file."""
    from glyph_sources import parse_pixels

    marks = parse_pixels(marks_path)
    short_caps = {k: v for k, v in marks.items() if k < 0x0300}
    out = {}
    for first, last in RANGES:
        for cp in range(first, last + 1):
            if cp in latin:
                continue
            parts = unicodedata.decomposition(chr(cp)).split()
            if len(parts) != 2 or parts[0].startswith("<"):
                continue
            base, mark = int(parts[0], 16), int(parts[1], 16)
            mark = MARK_OVERRIDE.get(cp, mark)
            if base not in latin or (mark not in marks and cp not in APOSTROPHE_CARON):
                continue
            if cp in APOSTROPHE_CARON:
                out[cp] = from_pixels(apostrophe(to_pixels(latin[base])))
                continue
            bitmap = latin[base]
            if mark in ABOVE:
                if base in DOTLESS:
                    bitmap = latin[DOTLESS[base]]
                elif unicodedata.category(chr(base)) == "Lu" and bitmap.top == 7:
                    bitmap = short_caps.get(base) or shorten(bitmap)
                    if bitmap is None:
                        raise ValueError(f"{marks_path}: needs a six-row U+{base:04X}")
                px = place_above(to_pixels(bitmap), to_pixels(marks[mark]), mark,
                                 GAP.get(mark, 1))
            elif mark in BELOW:
                base_px = to_pixels(bitmap)
                if min(y for _, y in base_px) < 0:
                    continue  # no room under a descender
                px = place_below(base_px, to_pixels(marks[mark]), mark, GAP.get(mark, 0))
            else:
                continue
            out[cp] = from_pixels(px)
    return out
