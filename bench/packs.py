"""Resource-pack fonts: loading a generated pack, and drawing with its bitmap fonts.

Run by hand after `pip install .`:  python bench/packs.py  (bench/run.py takes its rows too)
Writes a pack into a temporary folder, as a zip: minecraft:default as 16 x 16-cell sheets of
8 x 8 texels (ASCII and the private-use block U+E000 to U+E0FF, drawn here), and ns:uni, a
unihex provider over a 60,000-glyph .hex zip. Times, best of several repeats with both sides
alternating:
  - FontSystem.from_resource_pack of the zip, against reading the same files with Python's
    zipfile, json and Pillow (every sheet decoded, every .hex line parsed into rows), the
    least a tool reading a pack in Python does before it can draw anything;
  - render of the tooltip line at game metrics, scale 2, with the pack's bitmap default font,
    against the same with the built-in faces (target: the pack within 1.5 x).
"""

import io
import json
import random
import sys
import tempfile
import zipfile
from pathlib import Path

from PIL import Image

from lorekin import FontSystem, LayoutOptions, Lorekin, render
from timing import best_pair

PEER = "zipfile + json + Pillow"  # for bench/run.py

TOOLTIP = "§bDiamond Sword §7(§a+7 §7Attack Damage)"


def sheet(chars, seed):
    """A 128 x 128 sheet: 16 x 16 cells of 8 x 8 texels, each glyph some columns of noise."""
    rng = random.Random(seed)
    img = Image.new("RGBA", (128, 128), (0, 0, 0, 0))
    for i, ch in enumerate(chars):
        if ch == "\0":
            continue
        cx, cy = (i % 16) * 8, (i // 16) * 8
        width = rng.randint(2, 6)
        for x in range(width):
            for y in range(8):
                if rng.random() < 0.6:
                    img.putpixel((cx + x, cy + y), (255, 255, 255, 255))
    out = io.BytesIO()
    img.save(out, "PNG")
    return out.getvalue()


def hex_zip(count):
    rng = random.Random(7)
    lines = []
    cp = 0x4E00
    for _ in range(count):
        while 0xD800 <= cp < 0xE000:
            cp += 1
        digits = 64 if rng.random() < 0.7 else 32
        lines.append(f"{cp:04X}:" + "".join(rng.choice("0123456789ABCDEF") for _ in range(digits)))
        cp += 1
    out = io.BytesIO()
    with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr("glyphs.hex", "\n".join(lines) + "\n")
    return out.getvalue()


def write_pack(folder):
    ascii_rows = ["".join(chr(c) if 32 <= c < 127 else "\0" for c in range(r * 16, r * 16 + 16))
                  for r in range(16)]
    pua_rows = ["".join(chr(0xE000 + r * 16 + c) for c in range(16)) for r in range(16)]
    files = {
        "assets/minecraft/textures/font/ascii.png": sheet("".join(ascii_rows), 1),
        "assets/minecraft/textures/font/icons.png": sheet("".join(pua_rows), 2),
        "assets/minecraft/font/default.json": json.dumps({"providers": [
            {"type": "space", "advances": {" ": 4}},
            {"type": "bitmap", "file": "font/ascii.png", "ascent": 7, "chars": ascii_rows},
            {"type": "bitmap", "file": "font/icons.png", "ascent": 7, "chars": pua_rows},
        ]}),
        "assets/minecraft/font/uni.zip": hex_zip(60000),
        "assets/ns/font/uni.json": json.dumps({"providers": [
            {"type": "unihex", "hex_file": "minecraft:font/uni.zip"}]}),
    }
    path = Path(folder) / "pack.zip"
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        for name, data in files.items():
            z.writestr(name, data)
    return str(path)


def python_read(path):
    """The files of the pack as a Python reader takes them in: definitions, sheets, glyph rows."""
    glyphs = {}
    with zipfile.ZipFile(path) as z:
        for name in z.namelist():
            if not (name.endswith(".json") and "/font/" in name):
                continue
            for p in json.loads(z.read(name))["providers"]:
                ns = name.split("/")[1]
                if p["type"] == "bitmap":
                    where, _, file = p["file"].rpartition(":")
                    img = Image.open(io.BytesIO(z.read(f"assets/{where or ns}/textures/{file}")))
                    img.load()
                    glyphs[name + p["file"]] = img.convert("RGBA")
                elif p["type"] == "unihex":
                    where, _, file = p["hex_file"].rpartition(":")
                    with zipfile.ZipFile(io.BytesIO(z.read(f"assets/{where}/{file}"))) as hz:
                        for member in hz.namelist():
                            for line in hz.read(member).decode().splitlines():
                                cp, _, digits = line.partition(":")
                                step = len(digits) // 16
                                glyphs[int(cp, 16)] = [int(digits[i:i + step], 16)
                                                       for i in range(0, len(digits), step)]
    return glyphs


def run():
    with tempfile.TemporaryDirectory() as folder:
        path = write_pack(folder)
        fs = FontSystem.from_resource_pack(path)
        assert "ns:uni" in fs.fonts() and len(python_read(path)) > 60000
        rows = [("load pack: 2 sheets + 60,000-glyph unihex zip",
                 *best_pair(lambda: FontSystem.from_resource_pack(path),
                            lambda: python_read(path), repeats=5), 10)]
        text = Lorekin.parse(TOOLTIP)
        options = LayoutOptions.game(2)
        builtin = FontSystem.modern()
        assert fs.width(text) != builtin.width(text)  # the pack's glyphs are the ones drawn
        ours, faces = best_pair(lambda: render(fs, text, 440, 24, options),
                                lambda: render(builtin, text, 440, 24, options))
        # The peer here is our own built-in faces: the pack within 1.5 x of them.
        rows.append(("render: tooltip line, pack bitmap font, scale 2", ours, "built-in faces",
                     faces, 1 / 1.5))
        return rows


def main():
    for name, ours, *rest in run():
        peer, theirs, target = rest if isinstance(rest[0], str) else (PEER, *rest)
        print(f"{name}: {ours * 1e6:.1f} us, {peer} {theirs * 1e6:.1f} us, "
              f"ratio {theirs / ours:.2f} (target {target:.2f})")


if __name__ == "__main__":
    sys.path.insert(0, str(Path(__file__).resolve().parent))
    main()
