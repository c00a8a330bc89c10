"""Render a legacy-formatted Minecraft string into a PNG.

    python examples/render.py "§6Gold §lbold§r and §baqua" -o banner.png --scale 3

Text is drawn at 12 x scale pixels: at multiples of 12 every design pixel of the faces lands on
whole image pixels, so edges stay crisp. The image is sized with layout_size and written with
save(); nothing but lorekin is needed.
"""

from __future__ import annotations

import argparse

import lorekin

DEFAULT_TEXT = "§6lorekin §7renders §cMinecraft §atext\n§lbold §oitalic §r§bwith a shadow"


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("text", nargs="?", default=DEFAULT_TEXT, help="legacy string (§ codes)")
    parser.add_argument("-o", "--output", default="lorekin.png", help="PNG file to write")
    parser.add_argument("--scale", type=int, default=2, help="image pixels per design pixel")
    parser.add_argument("--shadow", action=argparse.BooleanOptionalAction, default=True)
    parser.add_argument("--wrap", type=float, default=None, help="wrap width in pixels")
    parser.add_argument("--align", choices=["left", "center", "right"], default="left")
    parser.add_argument("--legacy", action="store_true", help="use the legacy font edition")
    args = parser.parse_args()

    fonts = lorekin.FontSystem.legacy() if args.legacy else lorekin.FontSystem.modern()
    text = lorekin.Lorekin.parse(args.text.replace("\\n", "\n"))
    options = (
        lorekin.LayoutOptions(12 * args.scale)
        .with_shadow(args.shadow)
        .with_align(args.align)
        .with_decorations(True)
    )
    if args.wrap is not None:
        options = options.with_max_width(args.wrap)

    # An image exactly the size of the block as render lays it out: bold, wrapping and the
    # shadow included, so nothing is cut off.
    width, height = fonts.layout_size(text, options)
    image = lorekin.render(fonts, text, width, height, options)
    image.save(args.output)
    print(f"wrote {args.output} ({image.width} x {image.height})")


if __name__ == "__main__":
    main()
