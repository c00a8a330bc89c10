"""One-off import of the GNU Unifont glyphs that lorekin uses.

Run once by a developer (not by the build) on a Debian machine with the packages `unifont` and
`fonts-unifont` installed; the output is committed under fonts/src/unifont/:

  unifont-bmp.hex    every Plane 0 glyph of /usr/share/unifont/unifont.hex except the C0 and
                     C1 control characters, copied line for line
  unifont-upper.hex  the 40 glyphs lorekin takes from above Plane 0 (Gothic and a few
                     pictographs), read from /usr/share/fonts/opentype/unifont/unifont_upper.otf
                     and written back as .hex lines

Usage: python fonts/tools/import_unifont.py
"""

import os
import sys

from fontTools.pens.pointInsidePen import PointInsidePen
from fontTools.ttLib import TTFont

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "..", "src", "unifont")
BMP_HEX = "/usr/share/unifont/unifont.hex"
UPPER_OTF = "/usr/share/fonts/opentype/unifont/unifont_upper.otf"

# Gothic, then the pictographs: water wave, meat on bone, fishing pole, bow and arrow, skull,
# droplet, fire, trident, dagger, shield, test tube, axe, bucket.
UPPER = list(range(0x10330, 0x1034B)) + [
    0x1F30A, 0x1F356, 0x1F3A3, 0x1F3F9, 0x1F480, 0x1F4A7, 0x1F525, 0x1F531, 0x1F5E1, 0x1F6E1,
    0x1F9EA, 0x1FA93, 0x1FAA3,
]

HEADER = """\
# GNU Unifont glyphs used by lorekin, in Unifont's own .hex format: "CODEPOINT:BITMAP", one
# glyph a line, the bitmap 16 rows of 8 or 16 pixels, top row first, as hex digits.
# Source: {source} (GNU Unifont {version}, Debian package {package}).
# Copyright: 1998-2019 Roman Czyborra, Paul Hardy, Qianqian Fang, Jungshik Shin,
#   Luis Alejandro Gonzalez Miranda, Andrew Miller, David Corbett, Johnnie Weaver and others.
# Licence: GNU GPL version 2 or later, with the GNU font embedding exception (see LICENSE in
#   this folder); upstream also offers the glyphs under the SIL Open Font License 1.1.
# Lines starting with "#" are comments and are not part of the Unifont format.
"""


def is_control(cp):
    return cp < 0x20 or 0x7F <= cp <= 0x9F


def import_bmp():
    lines = []
    with open(BMP_HEX, encoding="ascii") as f:
        for line in f:
            line = line.strip()
            if line and not is_control(int(line.split(":")[0], 16)):
                lines.append(line)
    path = os.path.join(OUT, "unifont-bmp.hex")
    with open(path, "w", encoding="ascii") as f:
        f.write(HEADER.format(source=BMP_HEX, version="15.0.01", package="unifont"))
        f.write("\n".join(lines) + "\n")
    print(f"{path}: {len(lines)} glyphs")


def import_upper():
    font = TTFont(UPPER_OTF)
    cmap = font.getBestCmap()
    glyphs = font.getGlyphSet()
    upem = font["head"].unitsPerEm
    px = upem // 16  # 16 pixel rows per em
    top = font["hhea"].ascent
    lines = []
    for cp in UPPER:
        name = cmap[cp]
        width = glyphs[name].width // px
        assert width in (8, 16), (hex(cp), width)
        bits = ""
        for row in range(16):
            y = top - row * px - px / 2
            value = 0
            for col in range(width):
                pen = PointInsidePen(glyphs, (col * px + px / 2, y))
                glyphs[name].draw(pen)
                value = (value << 1) | int(pen.getResult())
            bits += f"{value:0{width // 4}X}"
        lines.append(f"{cp:05X}:{bits}")
    path = os.path.join(OUT, "unifont-upper.hex")
    with open(path, "w", encoding="ascii") as f:
        f.write(HEADER.format(source=UPPER_OTF, version="15.0.01", package="fonts-unifont"))
        f.write("\n".join(lines) + "\n")
    print(f"{path}: {len(lines)} glyphs")


if __name__ == "__main__":
    os.makedirs(OUT, exist_ok=True)
    import_bmp()
    import_upper()
    sys.exit(0)
