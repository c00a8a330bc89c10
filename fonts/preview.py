"""Draws preview sheets of the built-in faces (a development tool, not part of the module).

    python fonts/preview.py --faces DIR --out DIR [--scale N]

DIR holds the generated .ttf files (for example build/<name>/fonts after a build, or the
output of build_faces.py). Writes into --out:
  latin.png     our own 100-unit designs in the four modern styles and legacy regular
  fixed.png     the glyphs adapted from misc-fixed 6x10 (modern regular)
  runes.png     the Enchanting and Illager alphabets
  unifont.png   a sample of the 50-unit Unifont glyphs in every text face
"""

from __future__ import annotations

import argparse
import os
import sys

from PIL import Image, ImageDraw, ImageFont

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

import glyph_sources as sources  # noqa: E402

INK = (20, 20, 20)
PAPER = (250, 248, 240)
GRID = (215, 210, 195)
LABEL = (150, 60, 40)


def font(faces_dir, name, size):
    return ImageFont.truetype(os.path.join(faces_dir, f"{name}.ttf"), size)


def grid_sheet(title, chars, faces, faces_dir, scale, per_row=32):
    """One cell per character and face; each cell shows the glyph at `scale` pixels a step."""
    size = 12 * scale
    cell_w, cell_h = 11 * scale, 14 * scale
    label_font = ImageFont.load_default()
    rows = (len(chars) + per_row - 1) // per_row
    band = cell_h * len(faces) + 14
    img = Image.new("RGB", (60 + per_row * cell_w, 24 + rows * band), PAPER)
    draw = ImageDraw.Draw(img)
    draw.text((4, 4), title, fill=LABEL, font=label_font)
    fonts = [font(faces_dir, f, size) for f in faces]
    for r in range(rows):
        y0 = 24 + r * band
        line = chars[r * per_row:(r + 1) * per_row]
        draw.text((4, y0 + 2), f"U+{line[0]:04X}", fill=LABEL, font=label_font)
        for k, f in enumerate(fonts):
            draw.text((4, y0 + 14 + k * cell_h + cell_h // 3), faces[k][:10], fill=GRID,
                      font=label_font)
            for i, cp in enumerate(line):
                x = 60 + i * cell_w
                y = y0 + 12 + k * cell_h
                draw.rectangle((x, y, x + cell_w - 1, y + cell_h - 1), outline=GRID)
                # Baseline 10 steps below the cell top: room for accents above.
                draw.text((x + scale, y + 10 * scale), chr(cp), font=f, fill=INK, anchor="ls")
    return img


def text_sheet(lines, faces, faces_dir, size):
    label_font = ImageFont.load_default()
    line_h = int(size * 1.25)
    img = Image.new("RGB", (1500, 10 + len(faces) * (len(lines) * line_h + 20)), PAPER)
    draw = ImageDraw.Draw(img)
    y = 6
    for face in faces:
        f = font(faces_dir, face, size)
        draw.text((4, y), face, fill=LABEL, font=label_font)
        y += 14
        for text in lines:
            draw.text((8, y + int(size * 0.75)), text, font=f, fill=INK, anchor="ls")
            y += line_h
        y += 6
    return img


UNIFONT_SAMPLE = [
    "Hello, world! 0123456789 §aGreen ÀÉÎÕÜ çñß",
    "一丁七万丈三上下不与丐丑专且 日本語のテキスト かなカナ",
    "한국어 텍스트 조선말 ㄱㄴㄷ",
    "العربية עברית ไทย हिन्दी বাংলা",
    "ΑΒΓΔ αβγδ АБВГД абвгд ☺☻♥♦♣♠ ←↑→↓ ⠁⠃⠉",
    "𐌰𐌱𐌲𐌳𐌴𐌵𐌶𐌷𐌸𐌹𐌺 🌊🍖🎣🏹💀💧🔥🔱🗡🛡🧪🪓🪣",
]


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--faces", required=True, help="folder with the generated .ttf files")
    parser.add_argument("--out", required=True, help="folder for the PNG sheets")
    parser.add_argument("--scale", type=int, default=3, help="screen pixels per font pixel")
    args = parser.parse_args(argv)
    os.makedirs(args.out, exist_ok=True)
    catalog = sources.Catalog()

    latin = sorted(cp for cp in catalog.latin if cp != ".notdef")
    styles = ["modern-regular", "modern-bold", "modern-italic", "modern-bolditalic",
              "legacy-regular"]
    grid_sheet("Our designs (100-unit grid)", latin, styles, args.faces,
               args.scale).save(os.path.join(args.out, "latin.png"))
    fixed = sorted(cp for cp in catalog.fixed if cp not in catalog.latin)
    grid_sheet("Adapted from misc-fixed 6x10", fixed, ["modern-regular"], args.faces,
               args.scale, per_row=48).save(os.path.join(args.out, "fixed.png"))
    runes = [cp for cp in range(0x41, 0x7B) if chr(cp).isalpha()]
    runes += [ord(c) for c in "0123456789!,-.?"]
    grid_sheet("Enchanting and Illager (digits and marks: Illager only)", runes,
               ["enchanting", "illager", "modern-regular"], args.faces,
               args.scale, per_row=26).save(os.path.join(args.out, "runes.png"))
    text_sheet(UNIFONT_SAMPLE, sources.FACES_TEXT, args.faces, 8 * args.scale).save(
        os.path.join(args.out, "unifont.png"))
    print("wrote latin.png, fixed.png, runes.png, unifont.png to", args.out)
    return 0


if __name__ == "__main__":
    sys.exit(main())
