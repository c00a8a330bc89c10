"""RenderResult.to_png against Pillow's default PNG save and against fpng, on the pictures users
make: the 5-line block of bench/render.py at 400 x 200, and the same lines with a MOTD below at
size 40 in a 1200 x 400 text picture: to_png() (level 6) against Pillow's save,
to_png(compress_level=1) against fpng's default. And the block as a tooltip at scale 2 (132
colours): to_png(palette=True) against Pillow's save of the same RGBA pixels.

Run by hand after `pip install .` and `pip install pillow fpng-py`:  python bench/png.py
(bench/run.py takes its rows too). Both sides alternate within every repeat of the timing
(bench/timing.py); pin the process to one core (taskset -c N) for steadier figures. Each row's
name gives both files' sizes: the goals hold only where lorekin's file is no larger. Every file
is decoded and checked pixel for pixel first. fpng is optional: without it its rows are left
out.
"""

import io

from PIL import Image

from lorekin import FontSystem, LayoutOptions, Lorekin, render, render_tooltip
from render import BLOCK
from timing import best_pair

PEER = "Pillow"  # for bench/run.py
MOTD = "§6§lA Minecraft Server §r§7- §bNow on 1.20!\n§7Survival §8| §aCreative §8| §cPvP §e§oCome and play"


def tooltip():
    return render_tooltip(FontSystem.modern(), Lorekin.parse(BLOCK), scale=2)


def pictures():
    fs = FontSystem.modern()
    return [
        ("400x200", render(fs, Lorekin.parse(BLOCK), 400, 200, LayoutOptions(16).with_shadow(True))),
        ("1200x400", render(fs, Lorekin.parse(BLOCK + "\n" + MOTD), 1200, 400,
                            LayoutOptions(40).with_shadow(True))),
    ]


def pillow_save(result):
    image = Image.frombuffer("RGBA", (result.width, result.height), result, "raw", "RGBA", 0, 1)
    out = io.BytesIO()
    image.save(out, "PNG")  # Pillow's defaults: zlib level 6, its adaptive filter choice
    return out.getvalue()


def check(png, result):
    with Image.open(io.BytesIO(png)) as decoded:
        assert decoded.convert("RGBA").tobytes() == result.data()
    return len(png)


def kb(size):
    return f"{size / 1000:.1f} KB"


def run():
    """(operation, lorekin seconds, peer, peer seconds, target ratio) per timed case."""
    try:
        import fpng_py
    except ImportError:
        fpng_py = None
    rows = []
    for name, result in pictures():
        ours = lambda: result.to_png()
        pillow = lambda: pillow_save(result)
        size_ours, size_pillow = check(ours(), result), check(pillow(), result)
        t_ours, t_pillow = best_pair(ours, pillow)
        rows.append((f"to_png: {name} text ({kb(size_ours)}; {kb(size_pillow)})", t_ours, PEER,
                     t_pillow, 3))
        if fpng_py is not None:
            raw, w, h = result.data(), result.width, result.height
            fast = lambda: result.to_png(compress_level=1)
            fpng = lambda: fpng_py.fpng_encode_image_to_memory(raw, w, h, 4)
            size_ours, size_fpng = check(fast(), result), check(fpng(), result)
            t_ours, t_fpng = best_pair(fast, fpng)
            rows.append((f"to_png level 1: {name} ({kb(size_ours)}; {kb(size_fpng)})", t_ours,
                         "fpng", t_fpng, 0.5))
    tip = tooltip()
    palette = lambda: tip.to_png(palette=True)
    pillow = lambda: pillow_save(tip)
    size_ours, size_pillow = check(palette(), tip), check(pillow(), tip)
    t_ours, t_pillow = best_pair(palette, pillow)
    rows.append((f"to_png(palette=True): tooltip {tip.width}x{tip.height} ({kb(size_ours)}; "
                 f"{kb(size_pillow)})", t_ours, PEER, t_pillow, None))
    return rows


def main():
    print(f"{'operation':52} {'lorekin':>10} {'peer':>8} {'peer time':>10} {'ratio':>7}  target")
    for name, t_ours, peer, t_theirs, target in run():
        ratio = t_theirs / t_ours
        goal = "" if target is None else f">= {target}x {'ok' if ratio >= target else 'MISSED'}"
        print(f"{name:52} {t_ours * 1e6:8.1f}us {peer:>8} {t_theirs * 1e6:8.1f}us {ratio:6.2f}x  {goal}")


if __name__ == "__main__":
    main()
