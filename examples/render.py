"""Render a legacy-formatted Minecraft string into a PNG.

    python examples/render.py "§6Gold §lbold§r and §baqua" -o banner.png --shadow

Uses only the standard library besides lorekin: the PNG is written with zlib.
"""

from __future__ import annotations

import argparse
import struct
import zlib

import lorekin

DEFAULT_TEXT = "§6lorekin §7renders §cMinecraft §atext\n§lbold §oitalic §r§bwith a shadow"


def write_png(path: str, width: int, height: int, rgba: bytes) -> None:
    """Writes 8-bit RGBA pixels (rows top to bottom) as a PNG file."""

    def chunk(kind: bytes, data: bytes) -> bytes:
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

    stride = width * 4
    # Each row is prefixed by filter type 0 (none).
    raw = b"".join(b"\x00" + rgba[y * stride : (y + 1) * stride] for y in range(height))
    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n")
        f.write(chunk(b"IHDR", header))
        f.write(chunk(b"IDAT", zlib.compress(raw, 9)))
        f.write(chunk(b"IEND", b""))


def fill_background(pixels: bytearray, rgb: bytes) -> None:
    """Composites straight-alpha RGBA pixels over an opaque colour, in place."""
    for i in range(0, len(pixels), 4):
        a = pixels[i + 3]
        for c in range(3):
            pixels[i + c] = (pixels[i + c] * a + rgb[c] * (255 - a)) // 255
        pixels[i + 3] = 255


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("text", nargs="?", default=DEFAULT_TEXT, help="legacy string (§ codes)")
    parser.add_argument("-o", "--output", default="lorekin.png", help="PNG file to write")
    parser.add_argument("--size", type=float, default=16.0, help="font size in pixels")
    parser.add_argument("--shadow", action=argparse.BooleanOptionalAction, default=True)
    parser.add_argument("--wrap", type=float, default=None, help="wrap width in pixels")
    parser.add_argument("--align", choices=["left", "center", "right"], default="left")
    parser.add_argument("--legacy", action="store_true", help="use the legacy font edition")
    parser.add_argument("--padding", type=int, default=4, help="border in pixels")
    parser.add_argument("--background", default=None, metavar="RRGGBB",
                        help="opaque background colour (default: transparent)")
    args = parser.parse_args()

    fonts = lorekin.FontSystem.legacy() if args.legacy else lorekin.FontSystem.modern()
    text = lorekin.Lorekin.parse(args.text.replace("\\n", "\n"))
    options = lorekin.LayoutOptions(args.size).with_shadow(args.shadow).with_align(args.align)
    if args.wrap is not None:
        options = options.with_max_width(args.wrap)

    # Draw on a generous canvas, then crop to the pixels that were drawn: the widest line
    # bounds the width, and wrapping adds at most one line per wrap width of text.
    plain = text.plain_text()
    lines = plain.split("\n")
    widest = max(fonts.measure(line, args.size) for line in lines)
    rows = len(lines)
    if args.wrap is not None:
        rows += int(fonts.measure(plain, args.size) // max(args.wrap, 1.0)) + 1
        widest = min(widest, args.wrap) + args.size
    width = int(widest + args.size) + 1
    height = int(rows * args.size + args.size) + 1

    image = lorekin.render(fonts, text, width, height, options)
    data = image.data()
    drawn = [(x, y) for y in range(height) for x in range(width) if data[(y * width + x) * 4 + 3]]
    if not drawn:
        drawn = [(0, 0)]
    x0, x1 = min(x for x, _ in drawn), max(x for x, _ in drawn) + 1
    y0, y1 = min(y for _, y in drawn), max(y for _, y in drawn) + 1
    pad = args.padding
    out_w, out_h = (x1 - x0) + 2 * pad, (y1 - y0) + 2 * pad
    pixels = bytearray(out_w * out_h * 4)
    for y in range(y0, y1):
        start = ((y - y0 + pad) * out_w + pad) * 4
        pixels[start : start + (x1 - x0) * 4] = data[(y * width + x0) * 4 : (y * width + x1) * 4]
    if args.background is not None:
        fill_background(pixels, bytes.fromhex(args.background))
    write_png(args.output, out_w, out_h, bytes(pixels))
    print(f"wrote {args.output} ({out_w} x {out_h})")


if __name__ == "__main__":
    main()
