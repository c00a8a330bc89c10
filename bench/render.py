"""lorekin's render against Pillow and pycairo drawing the same text with the same generated
regular face, and render on eight threads against one.

Run by hand after `pip install .`:  python bench/render.py  (bench/run.py takes its rows too)
Generates the modern regular face into a temporary folder (fonts/build_faces.py), then times,
in this one process, best of several repeats with both sides alternating:
  - a 200 x 40 tooltip line with shadow,
  - a 5-line 400 x 200 block,
  - the cold start: a new FontSystem and its first render, against Pillow's font load and first
    draw,
  - render_tooltip of the 5-line block at scale 2 against Pillow drawing the same picture: the
    background with its widened sides, the border rows (Pillow is given the border colours
    already blended over the background, which favours it) and the text with shadows at size
    24 on the tooltip's line positions,
  - render_text of a two-line MOTD fitted with padding over an opaque background, against
    Pillow measuring the lines, filling a new image and drawing text and shadows,
  - eight threads sharing one FontSystem rendering 20,000 tooltips, against one thread.
Pillow and pycairo draw span by span with the face's own advances, the shadow as a first pass
in the shadow colour, one twelfth of the size right and down, like lorekin. pycairo finds the
face through fontconfig: a private configuration (FONTCONFIG_FILE, set before cairo loads)
lists only the folder of the generated face; no hinting, grey antialiasing, unhinted metrics.
pycairo is optional: without it its rows are left out.
"""

import io
import os
import subprocess
import sys
import tempfile
from pathlib import Path

from PIL import Image, ImageDraw, ImageFont

from lorekin import FontSystem, LayoutOptions, Lorekin, render, render_text, render_tooltip
from timing import best_pair, threads_pair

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


MOTD = "§aA friendly survival server §7[1.21]\n§6Events every weekend §8- §bplay.example.net"


def pillow_blend(src, dst):
    """Straight-alpha source-over of two RGBA tuples, as the tooltip's border is laid down."""
    a, d = src[3], dst[3]
    out = a + (255 - a) * d // 255
    return tuple((s * a + t * (255 - a) * d // 255) // out for s, t in zip(src[:3], dst[:3])) + (out,)


def pillow_lines(font, spans, draw, x, baselines, offset):
    placed = []
    pens = {}
    for line, text, rgb, shade in spans:
        pen = pens.get(line, 0.0)
        placed.append((x + pen, baselines[line], text, rgb, shade))
        pens[line] = pen + font.getlength(text)
    for px, y, text, _, shade in placed:
        draw.text((px + offset, y + offset), text, fill=shade + (255,), font=font, anchor="ls")
    for px, y, text, rgb, _ in placed:
        draw.text((px, y), text, fill=rgb + (255,), font=font, anchor="ls")


def pillow_tooltip(font, spans, lines, scale):
    """The tooltip picture drawn with Pillow: same geometry and colours as render_tooltip."""
    d = scale
    widths = {}
    for line, text, _, _ in spans:
        widths[line] = widths.get(line, 0.0) + font.getlength(text)
    text_w = int(max(widths.values()) + 0.999)
    text_h = d * (8 + (2 + 10 * (lines - 1) if lines > 1 else 0))
    w, h = text_w + 8 * d, text_h + 8 * d  # the text 4 design pixels in from each side
    image = Image.new("RGBA", (w, h), (0, 0, 0, 0))
    draw = ImageDraw.Draw(image)
    bg = (0x10, 0x00, 0x10, 0xF0)
    for box in [(d, d, w - d, h - d), (d, 0, w - d, d), (d, h - d, w - d, h), (0, d, d, h - d),
                (w - d, d, w, h - d)]:
        draw.rectangle((box[0], box[1], box[2] - 1, box[3] - 1), fill=bg)
    top, bottom = (0x50, 0x00, 0xFF, 0x50), (0x28, 0x00, 0x7F, 0x50)
    draw.rectangle((d, d, w - d - 1, 2 * d - 1), fill=pillow_blend(top, bg))
    draw.rectangle((d, h - 2 * d, w - d - 1, h - d - 1), fill=pillow_blend(bottom, bg))
    rows = h - 4 * d
    for r in range(rows):
        t = (r + 0.5) / rows
        c = pillow_blend(tuple(round(a + (b - a) * t) for a, b in zip(top, bottom)), bg)
        draw.rectangle((d, 2 * d + r, 2 * d - 1, 2 * d + r), fill=c)
        draw.rectangle((w - 2 * d, 2 * d + r, w - d - 1, 2 * d + r), fill=c)
    baselines = [4 * d + 7 * d + (0 if i == 0 else 2 * d + 10 * d * i) for i in range(lines)]
    pillow_lines(font, spans, draw, 4 * d, baselines, d)
    return image


def pillow_png(image):
    """Pillow's default PNG save, into memory."""
    out = io.BytesIO()
    image.save(out, "PNG")
    return out.getvalue()


def pillow_fitted(font, spans, lines, size, padding, background):
    """A fitted picture with Pillow: lines measured, a filled image, text over it."""
    widths = {}
    for line, text, _, _ in spans:
        widths[line] = widths.get(line, 0.0) + font.getlength(text)
    offset = size / 12
    w = int(max(widths.values()) + offset + 0.999) + 2 * padding
    h = int(lines * size - (lines - 1) + offset + 0.999) + 2 * padding
    image = Image.new("RGBA", (w, h), background)
    draw = ImageDraw.Draw(image)
    baselines = [padding + 0.75 * size + i * (size - 1) for i in range(lines)]
    pillow_lines(font, spans, draw, padding, baselines, offset)
    return image


def cairo_setup(folder):
    """Points fontconfig at `folder` alone; returns the cairo module, or None without pycairo.
    Must run before cairo first looks up a font in this process."""
    conf = Path(folder) / "fonts.conf"
    conf.write_text(f"<?xml version='1.0'?><fontconfig><dir>{folder}</dir>"
                    f"<cachedir>{folder}/cache</cachedir></fontconfig>")
    os.environ["FONTCONFIG_FILE"] = str(conf)
    try:
        import cairo
    except ImportError:
        return None
    return cairo


def family_name(path):
    from fontTools.ttLib import TTFont

    return TTFont(path)["name"].getDebugName(1)


class CairoPeer:
    def __init__(self, cairo, family):
        self.cairo = cairo
        self.family = family
        options = cairo.FontOptions()
        options.set_antialias(cairo.ANTIALIAS_GRAY)
        options.set_hint_style(cairo.HINT_STYLE_NONE)
        options.set_hint_metrics(cairo.HINT_METRICS_OFF)
        self.options = options

    def render(self, spans, width, height, shadow):
        cairo = self.cairo
        surface = cairo.ImageSurface(cairo.FORMAT_ARGB32, width, height)
        ctx = cairo.Context(surface)
        ctx.select_font_face(self.family)
        ctx.set_font_size(SIZE)
        ctx.set_font_options(self.options)
        offset = SIZE / 12
        passes = [(offset, 3)] if shadow else []
        passes.append((0.0, 2))
        for shift, colour in passes:
            line_seen = -1
            for span in spans:
                line = span[0]
                if line != line_seen:
                    ctx.move_to(shift, 0.75 * SIZE + line * (SIZE - 1) + shift)
                    line_seen = line
                r, g, b = span[colour]
                ctx.set_source_rgb(r / 255, g / 255, b / 255)
                ctx.show_text(span[1])
        surface.flush()
        return surface


def threads_row(fs, rich, options, total=20000, threads=8, repeats=9):
    """(seconds for `total` tooltips on `threads` threads, on one thread)."""
    return threads_pair(lambda: render(fs, rich, 200, 40, options), total, threads, repeats)


def prefix_row(fs, spans=100_000):
    """(seconds for a wrapped text of `spans` spans into 512 x 512, seconds for the shortest
    prefix of it that gives the same pixels): what the lines below the image cost."""
    from scale import span_text
    options = LayoutOptions(8).with_max_width(512)
    full = Lorekin.parse(span_text(spans))
    want = render(fs, full, 512, 512, options).data()
    low, high = 1, spans  # the shortest prefix drawing `want` lies in (low, high]
    while high - low > 1:
        mid = (low + high) // 2
        same = render(fs, Lorekin.parse(span_text(mid)), 512, 512, options).data() == want
        low, high = (low, mid) if same else (mid, high)
    prefix = Lorekin.parse(span_text(high))
    return best_pair(lambda: render(fs, full, 512, 512, options),
                     lambda: render(fs, prefix, 512, 512, options))


def ink(image_bytes):
    return sum(1 for a in image_bytes[3::4] if a)


def run():
    """(operation, lorekin seconds, Pillow seconds, target ratio) per timed case."""
    rows = []
    with tempfile.TemporaryDirectory() as folder:
        path = make_face(folder)
        cairo = cairo_setup(folder)
        peer = CairoPeer(cairo, family_name(path)) if cairo else None
        font = ImageFont.truetype(path, SIZE, layout_engine=ImageFont.Layout.BASIC)
        fs = FontSystem.modern()
        cases = [
            # (name, text, width, height, shadow, target against Pillow, against pycairo)
            ("render: tooltip 200x40, shadow", TOOLTIP, 200, 40, True, 50, 7),
            ("render: 5-line block 400x200", BLOCK, 400, 200, False, 3, 5),
        ]
        for name, text, width, height, shadow, target, cairo_target in cases:
            rich = Lorekin.parse(text)
            options = LayoutOptions(SIZE).with_shadow(shadow)
            spans = pillow_spans(text)
            ours = lambda: render(fs, rich, width, height, options)
            theirs = lambda: pillow_render(font, spans, width, height, shadow)
            # Both must draw about the same amount of ink before they are timed.
            a, b = ink(ours().data()), ink(theirs().tobytes())
            assert 0.7 < a / b < 1.4, (name, a, b)
            rows.append((name, *best_pair(ours, theirs), target))
            if peer is not None:
                cairo_draw = lambda: peer.render(spans, width, height, shadow)
                c = ink(bytes(cairo_draw().get_data()))
                assert 0.7 < a / c < 1.4, (name, a, c)
                t_ours, t_cairo = best_pair(ours, cairo_draw)
                rows.append((name, t_ours, "pycairo", t_cairo, cairo_target))

        rich = Lorekin.parse(TOOLTIP)
        options = LayoutOptions(SIZE).with_shadow(True)
        spans = pillow_spans(TOOLTIP)
        cold_ours = lambda: render(FontSystem.modern(), rich, 200, 40, options)
        cold_theirs = lambda: pillow_render(
            ImageFont.truetype(path, SIZE, layout_engine=ImageFont.Layout.BASIC), spans, 200, 40, True)
        rows.append(("render: cold start (new font + 1st)", *best_pair(cold_ours, cold_theirs), 35))

        # The compositions: text at size 24 (scale 2), a crisp size, on both sides.
        font24 = ImageFont.truetype(path, 24, layout_engine=ImageFont.Layout.BASIC)
        block_rich, block_spans = Lorekin.parse(BLOCK), pillow_spans(BLOCK)
        lines = BLOCK.count("\n") + 1
        tip_ours = lambda: render_tooltip(fs, block_rich, scale=2)
        tip_theirs = lambda: pillow_tooltip(font24, block_spans, lines, 2)
        a, b = tip_ours(), tip_theirs()
        # lorekin spaces are 0.4 of the size, the face's own space a little less.
        assert abs(a.width - b.width) <= 16 and a.height == b.height, (a.width, a.height, b.size)
        rows.append(("render_tooltip: 5 lines, scale 2", *best_pair(tip_ours, tip_theirs), 3))
        # The same pictures as PNG files, each side with its default compression.
        tip_png_ours = lambda: tip_ours().to_png()
        tip_png_theirs = lambda: pillow_png(tip_theirs())
        rows.append(("render_tooltip + to_png: 5 lines, scale 2",
                     *best_pair(tip_png_ours, tip_png_theirs), 10))

        motd_rich, motd_spans = Lorekin.parse(MOTD), pillow_spans(MOTD)
        motd_options = LayoutOptions(24).with_shadow(True)
        fit_ours = lambda: render_text(fs, motd_rich, motd_options, padding=8,
                                       background=(32, 32, 32, 255))
        fit_theirs = lambda: pillow_fitted(font24, motd_spans, 2, 24, 8, (32, 32, 32, 255))
        a, b = fit_ours(), fit_theirs()
        assert abs(a.width - b.width) <= 16 and abs(a.height - b.height) <= 2, (a.width, a.height, b.size)
        rows.append(("render_text: fitted MOTD, background", *best_pair(fit_ours, fit_theirs), 3))
        full, prefix = prefix_row(fs)  # ratio >= 0.5: the whole costs at most twice its prefix
        rows.append(("render: 100,000 spans wrapped into 512x512", full, "visible prefix", prefix,
                     0.5))
        many, one = threads_row(fs, rich, options)
        rows.append(("render: 20,000 tooltips, 8 threads vs 1", many, "1 thread", one, 4))
    return rows


def main():
    print(f"{'operation':40} {'lorekin':>10} {'peer':>10} {'peer time':>10} {'ratio':>8}  target")
    for row in run():
        name, t_ours, *rest = row
        peer, t_theirs, target = rest if isinstance(rest[0], str) else (PEER, *rest)
        ratio = t_theirs / t_ours
        goal = f">= {target}x {'ok' if ratio >= target else 'MISSED'}"
        print(f"{name:40} {t_ours * 1e6:8.1f}us {peer:>10} {t_theirs * 1e6:8.1f}us {ratio:7.1f}x  {goal}")


if __name__ == "__main__":
    main()
