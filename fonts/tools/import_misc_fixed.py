"""One-off import of glyphs from the public-domain misc-fixed 6x10 font.

Run once by a developer (not by the build) on a Debian machine with `xfonts-base` installed;
the output, fonts/src/misc-fixed/6x10.txt, is committed. It reads the PCF file directly (a
small reader for the uncompressed-table PCF layout that X servers use), keeps the blocks listed
in BLOCKS, trims each glyph to its ink (ink starts at x = 0; advance = ink width + one pixel)
and writes the glyphs in lorekin's pixel text format. Box drawing, block elements and braille
are trimmed to the ink of their whole block instead, so that their parts stay aligned and dot
patterns stay distinguishable.

Usage: python fonts/tools/import_misc_fixed.py
"""

import gzip
import os
import struct
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, ".."))

from glyph_sources import Bitmap, bitmap_to_rows  # noqa: E402

PCF = "/usr/share/fonts/X11/misc/6x10.pcf.gz"
OUT = os.path.join(HERE, "..", "src", "misc-fixed", "6x10.txt")

# (first, last, name, trimmed per block)
BLOCKS = [
    (0x0180, 0x024F, "Latin Extended-B", False),
    (0x0250, 0x02AF, "IPA Extensions", False),
    (0x02B0, 0x02FF, "Spacing Modifier Letters", False),
    (0x0370, 0x03FF, "Greek and Coptic", False),
    (0x0400, 0x04FF, "Cyrillic", False),
    (0x0500, 0x052F, "Cyrillic Supplement", False),
    (0x0530, 0x058F, "Armenian", False),
    (0x05D0, 0x05EA, "Hebrew letters", False),
    (0x10A0, 0x10FF, "Georgian", False),
    (0x16A0, 0x16FF, "Runic", False),
    (0x1E00, 0x1EFF, "Latin Extended Additional", False),
    (0x1F00, 0x1FFF, "Greek Extended", False),
    (0x2010, 0x205E, "General Punctuation", False),
    (0x2070, 0x209F, "Superscripts and Subscripts", False),
    (0x20A0, 0x20CF, "Currency Symbols", False),
    (0x2100, 0x214F, "Letterlike Symbols", False),
    (0x2150, 0x218F, "Number Forms", False),
    (0x2190, 0x21FF, "Arrows", False),
    (0x2200, 0x22FF, "Mathematical Operators", False),
    (0x2300, 0x23FF, "Miscellaneous Technical", False),
    (0x2400, 0x243F, "Control Pictures", False),
    (0x2460, 0x24FF, "Enclosed Alphanumerics", False),
    (0x2500, 0x257F, "Box Drawing", True),
    (0x2580, 0x259F, "Block Elements", True),
    (0x25A0, 0x25FF, "Geometric Shapes", False),
    (0x2600, 0x26FF, "Miscellaneous Symbols", False),
    (0x2700, 0x27BF, "Dingbats", False),
    (0x27C0, 0x27EF, "Miscellaneous Mathematical Symbols-A", False),
    (0x27F0, 0x27FF, "Supplemental Arrows-A", False),
    (0x2800, 0x28FF, "Braille Patterns", True),
    (0x2900, 0x297F, "Supplemental Arrows-B", False),
    (0x2A00, 0x2AFF, "Supplemental Mathematical Operators", False),
    (0xFB00, 0xFB06, "Latin ligatures", False),
    (0xFFFD, 0xFFFD, "Replacement character", False),
]

HEADER = """\
; Glyphs adapted from the misc-fixed 6x10 font ({source}, Debian package xfonts-base).
; misc-fixed is in the public domain: "Public domain font.  Share and enjoy."
; Converted once by fonts/tools/import_misc_fixed.py: trimmed to their ink (to the ink of
; their whole block for box drawing, block elements and braille) and written in lorekin's
; pixel text format (see src/latin/ascii.txt). Edit freely; the converter is not run again.
; Blocks: {blocks}.
"""


def read_pcf(path):
    """Returns {code point: (rows, ascent, width)}: rows top first, bit c = column c."""
    data = gzip.open(path).read()
    assert data[:4] == b"\x01fcp"
    (count,) = struct.unpack_from("<i", data, 4)
    tables = {}
    for i in range(count):
        ttype, fmt, _, offset = struct.unpack_from("<iiii", data, 8 + 16 * i)
        tables[ttype] = (fmt, offset)

    def table(ttype):
        fmt, offset = tables[ttype]
        assert struct.unpack_from("<i", data, offset)[0] == fmt
        return fmt, offset + 4, ">" if fmt & 4 else "<"

    fmt, pos, e = table(1 << 2)  # metrics
    metrics = []
    if fmt & 0x100:  # compressed: five bytes biased by 0x80
        (n,) = struct.unpack_from(e + "h", data, pos)
        pos += 2
        for i in range(n):
            metrics.append(tuple(b - 0x80 for b in data[pos + 5 * i:pos + 5 * i + 5]))
    else:
        (n,) = struct.unpack_from(e + "i", data, pos)
        pos += 4
        for i in range(n):
            metrics.append(struct.unpack_from(e + "hhhhh", data, pos + 12 * i))

    fmt, pos, e = table(1 << 3)  # bitmaps
    pad = 1 << (fmt & 3)
    msb_first = bool(fmt & 8)
    assert (fmt >> 4) & 3 == 0, "scan units other than bytes are not handled"
    (n,) = struct.unpack_from(e + "i", data, pos)
    offsets = struct.unpack_from(e + f"{n}i", data, pos + 4)
    base = pos + 4 + 4 * n + 16

    fmt, pos, e = table(1 << 5)  # encodings
    min2, max2, min1, max1, _ = struct.unpack_from(e + "5h", data, pos)
    cols = max2 - min2 + 1
    count = cols * (max1 - min1 + 1)
    indices = struct.unpack_from(e + f"{count}H", data, pos + 10)

    glyphs = {}
    for k, index in enumerate(indices):
        if index == 0xFFFF:
            continue
        cp = (min1 + k // cols) << 8 | (min2 + k % cols)
        lsb, rsb, _, ascent, descent = metrics[index]
        width = rsb - lsb
        stride = (width + 7) // 8
        stride = (stride + pad - 1) // pad * pad
        rows = []
        for r in range(ascent + descent):
            start = base + offsets[index] + r * stride
            value = 0
            for c in range(width):
                byte = data[start + c // 8]
                bit = (byte >> (7 - c % 8)) & 1 if msb_first else (byte >> (c % 8)) & 1
                value |= bit << c
            rows.append(value)
        # Shift by the left side bearing so that columns count from the pen position.
        rows = [r << lsb if lsb >= 0 else r >> -lsb for r in rows]
        glyphs[cp] = (rows, ascent, max(width + lsb, 0))
    return glyphs


def trim(rows, ascent, first, last, vertical):
    """Keeps columns first..last and, if vertical, only the rows from the top ink row to the
    bottom ink row, extended to the baseline when the ink floats above or below it."""
    width = last - first + 1
    mask = (1 << width) - 1
    rows = [(r >> first) & mask for r in rows]
    if vertical:
        inked = [i for i, r in enumerate(rows) if r]
        lo = min(inked[0], ascent)  # keep the row just above the baseline
        hi = max(inked[-1], ascent - 1)
        rows = rows[lo:hi + 1]
        ascent -= lo
    bottom = ascent - len(rows)  # y of the lower edge of the last row
    if bottom > 0:
        rows += [0] * bottom
    top = max(ascent, 0)
    if ascent < 0:
        rows = [0] * -ascent + rows
    return Bitmap(tuple(rows), top, width, 100, (width + 1) * 100)


def ink_columns(rows):
    ink = 0
    for r in rows:
        ink |= r
    if not ink:
        return None
    return (ink & -ink).bit_length() - 1, ink.bit_length() - 1


def main():
    glyphs = read_pcf(PCF)
    out = [HEADER.format(source=PCF, blocks=", ".join(b[2] for b in BLOCKS))]
    total = 0
    for first, last, name, per_block in BLOCKS:
        cps = [cp for cp in range(first, last + 1) if cp in glyphs]
        inked = [cp for cp in cps if ink_columns(glyphs[cp][0])]
        if not inked:
            continue
        out.append(f"; {name}\n")
        if per_block:
            lo = min(ink_columns(glyphs[cp][0])[0] for cp in inked)
            hi = max(ink_columns(glyphs[cp][0])[1] for cp in inked)
        # A block trimmed as a whole keeps its blank cells (the empty braille pattern).
        for cp in cps if per_block else inked:
            rows, ascent, _ = glyphs[cp]
            a, b = (lo, hi) if per_block else ink_columns(rows)
            bitmap = trim(rows, ascent, a, b, not per_block)
            out.append(f"U+{cp:04X} {chr(cp)}\n" + "\n".join(bitmap_to_rows(bitmap)) + "\n")
            total += 1
    os.makedirs(os.path.dirname(OUT), exist_ok=True)
    with open(OUT, "w", encoding="utf-8") as f:
        f.write("\n".join(out))
    print(f"{OUT}: {total} glyphs")


if __name__ == "__main__":
    main()
