"""lorekin's render against Pillow drawing the same text with the same generated regular face.

Run by hand after `pip install .`:  python bench/render.py  (bench/run.py takes its rows too)
Generates the modern regular face into a temporary folder (fonts/build_faces.py), then times,
in this one process, best of several repeats with both sides alternating:
  - a 200 x 40 tooltip line with shadow,
  - a 5-line 400 x 200 block,
  - the cold start: a new FontSystem and its first render, against Pillow's font load and first
    draw,
  - RenderResult.to_png of the 400 x 200 block against Pillow's PNG save of the same pixels, both
    at compression level 6.
Pillow draws span by span with the face's own advances, the shadow as a first pass in the
shadow colour, one twelfth of the size right and down, like lorekin.
"""

import io
import subprocess
import sys
import tempfile
from pathlib import Path

from PIL import Image, ImageDraw, ImageFont

from lorekin import FontSystem, LayoutOptions, Lorekin, render
from timing import best_pair

ROOT = Path(__file__).resolve().parents[1]
PEER = "Pillow"  # for bench/run.py
SIZE = 16

TOOLTIP = "§bDiamond Sword §7(§a+7 §7Attack Damage)"
BLOCK = "\n".join([
    "§6§oExcalibur",
    "§7When in Main Hand:",
    "§2 7 Attack Damage §81.6 Attack Speed",
    "§9Sharpness V, Unbreaking III, Mending",
    "§8minecraft:diamond_sword (#0276)",
])


def make_face(folder):
    subprocess.run([sys.executable, str(ROOT / "fonts" / "build_faces.py"), "--out", folder,
                    "--faces", "modern-regular", "--quiet"], check=True)
    return str(Path(folder) / "modern-regular.ttf")


def pillow_spans(text):
    """(line, text, rgb, shadow rgb) per span, from lorekin's own parse so both draw the same."""
    spans = []
    line = 0
    for span in Lorekin.parse(text).spans():
        rgb = span.color.rgb if span.color is not None else (255, 255, 255)
        shadow = tuple(c // 4 for c in rgb)
        for k, piece in enumerate(span.text.split("\n")):
            line += k > 0
            if piece:
                spans.append((line, piece, rgb, shadow))
    return spans


def pillow_render(font, spans, width, height, shadow):
    image = Image.new("RGBA", (width, height), (0, 0, 0, 0))
    draw = ImageDraw.Draw(image)
    offset = SIZE / 12
    pens = {}
    placed = []
    for line, text, rgb, shade in spans:
        x = pens.get(line, 0.0)
        placed.append((x, 0.75 * SIZE + line * (SIZE - 1), text, rgb, shade))
        pens[line] = x + font.getlength(text)
    if shadow:
        for x, y, text, _, shade in placed:
            draw.text((x + offset, y + offset), text, fill=shade + (255,), font=font, anchor="ls")
    for x, y, text, rgb, _ in placed:
        draw.text((x, y), text, fill=rgb + (255,), font=font, anchor="ls")
    return image


def pillow_png(result):
    image = Image.frombuffer("RGBA", (result.width, result.height), result, "raw", "RGBA", 0, 1)
    out = io.BytesIO()
    image.save(out, "PNG", compress_level=6)
    return out.getvalue()


def ink(image_bytes):
    return sum(1 for a in image_bytes[3::4] if a)


def run():
    """(operation, lorekin seconds, Pillow seconds, target ratio) per timed case."""
    rows = []
    with tempfile.TemporaryDirectory() as folder:
        path = make_face(folder)
        font = ImageFont.truetype(path, SIZE, layout_engine=ImageFont.Layout.BASIC)
        fs = FontSystem.modern()
        cases = [
            ("render: tooltip 200x40, shadow", TOOLTIP, 200, 40, True, 3),
            ("render: 5-line block 400x200", BLOCK, 400, 200, False, 3),
        ]
        for name, text, width, height, shadow, target in cases:
            rich = Lorekin.parse(text)
            options = LayoutOptions(SIZE).with_shadow(shadow)
            spans = pillow_spans(text)
            ours = lambda: render(fs, rich, width, height, options)
            theirs = lambda: pillow_render(font, spans, width, height, shadow)
            # Both must draw about the same amount of ink before they are timed.
            a, b = ink(ours().data()), ink(theirs().tobytes())
            assert 0.7 < a / b < 1.4, (name, a, b)
            rows.append((name, *best_pair(ours, theirs), target))

        rich = Lorekin.parse(TOOLTIP)
        options = LayoutOptions(SIZE).with_shadow(True)
        spans = pillow_spans(TOOLTIP)
        cold_ours = lambda: render(FontSystem.modern(), rich, 200, 40, options)
        cold_theirs = lambda: pillow_render(
            ImageFont.truetype(path, SIZE, layout_engine=ImageFont.Layout.BASIC), spans, 200, 40, True)
        rows.append(("render: cold start (new font + 1st)", *best_pair(cold_ours, cold_theirs), 2))

        block = render(fs, Lorekin.parse(BLOCK), 400, 200, LayoutOptions(SIZE).with_shadow(True))
        png_ours = lambda: block.to_png(compress_level=6)
        png_theirs = lambda: pillow_png(block)
        # Both files must hold the same pixels.
        for png in (png_ours(), png_theirs()):
            with Image.open(io.BytesIO(png)) as decoded:
                assert decoded.tobytes() == block.data()
        rows.append(("to_png: 400x200 text, level 6", *best_pair(png_ours, png_theirs), 1))
    return rows


def main():
    print(f"{'operation':36} {'lorekin':>10} {'Pillow':>10} {'ratio':>8}  target")
    for name, t_ours, t_theirs, target in run():
        ratio = t_theirs / t_ours
        goal = f">= {target}x {'ok' if ratio >= target else 'MISSED'}"
        print(f"{name:36} {t_ours * 1e6:8.1f}us {t_theirs * 1e6:8.1f}us {ratio:7.1f}x  {goal}")


if __name__ == "__main__":
    main()
