"""The lorekin command line: Minecraft text to PNG pictures, HTML, ANSI or plain text.

    lorekin render "§6Gold §lbold" -o gold.png --scale 3
    lorekin render $'§bDiamond Sword\\n§7Sharpness V' --tooltip -o sword.png
    lorekin render "§aA friendly server" --server "My Server" -o entry.png
    lorekin plain '{"text":"Hi","color":"red"}'
    echo "§cred" | lorekin ansi -

Bad input (malformed JSON asked for with --json, a bad colour, an unwritable file) ends with a
one-line message on standard error and exit status 2.
"""

from __future__ import annotations

import argparse
import sys
from typing import NoReturn, Sequence

import lorekin
from lorekin import Lorekin

class UsageError(Exception):
    """Bad input; the message is shown as it is."""


class _Parser(argparse.ArgumentParser):
    def error(self, message: str) -> NoReturn:
        self.print_usage(sys.stderr)
        self.exit(2, f"{self.prog}: error: {message}\n")


def _read_source(value: str) -> str:
    if value != "-":
        return value
    data = sys.stdin.read()
    return data[:-1] if data.endswith("\n") else data  # one line typed or piped


def read_text(source: str, mode: str | None) -> Lorekin:
    """The text as the chosen input form reads it; by default JSON if it parses, else legacy."""
    if mode == "legacy":
        return Lorekin.read_legacy(source)
    if mode == "ampersand":
        return Lorekin.read_legacy(source, code_char="&")
    try:
        return Lorekin.read_component(source)
    except ValueError as error:
        if mode == "json":
            raise UsageError(str(error)) from None
        return Lorekin.read_legacy(source)


def parse_color(value: str) -> tuple[int, int, int, int]:
    """RRGGBBAA (or RRGGBB, opaque), with or without a leading #."""
    digits = value[1:] if value.startswith("#") else value
    if len(digits) not in (6, 8) or not all(c in "0123456789abcdefABCDEF" for c in digits):
        raise UsageError(f"--background: expected RRGGBBAA in hexadecimal, not {value!r}")
    if len(digits) == 6:
        digits += "ff"
    r, g, b, a = (int(digits[i : i + 2], 16) for i in range(0, 8, 2))
    return r, g, b, a


def _render(args: argparse.Namespace, text: Lorekin) -> lorekin.RenderResult:
    fonts = lorekin.FontSystem.modern()
    background = parse_color(args.background) if args.background is not None else None
    scale = args.scale
    if not 1 <= scale <= 64:
        raise UsageError(f"--scale: expected 1 to 64, not {scale}")
    if args.tooltip and args.server is not None:
        raise UsageError("--tooltip and --server draw different pictures: choose one")
    if args.tooltip:
        return lorekin.render_tooltip(fonts, text, scale=scale, background=background)
    if args.server is not None:
        name = read_text(args.server, args.input)
        status = read_text(args.status, args.input) if args.status is not None else None
        return lorekin.render_server_entry(
            fonts, name, text, status=status, scale=scale, background=background
        )
    # Sizes that are multiples of 12 put every design pixel on whole image pixels.
    options = lorekin.LayoutOptions(12 * scale).with_shadow(True).with_obfuscation(0)
    if args.decorations:
        options = options.with_decorations(True)
    align = "center" if args.center else "left"
    options = options.with_align(align)
    return lorekin.render_text(
        fonts, text, options, padding=2 * scale, background=background, halign=align
    )


def _write_text(out: str) -> None:
    sys.stdout.write(out)
    if not out.endswith("\n"):
        sys.stdout.write("\n")


def run(argv: Sequence[str] | None = None) -> int:
    parser = _Parser(prog="lorekin", description="Minecraft formatted text on the command line.")
    commands = parser.add_subparsers(dest="command", required=True, metavar="COMMAND")

    def add_input(sub: argparse.ArgumentParser) -> None:
        sub.add_argument("text", metavar="TEXT", help="the text; - reads standard input")
        form = sub.add_mutually_exclusive_group()
        form.add_argument("--json", dest="input", action="store_const", const="json",
                          help="a JSON text component")
        form.add_argument("--legacy", dest="input", action="store_const", const="legacy",
                          help="legacy text with § codes")
        form.add_argument("--ampersand", dest="input", action="store_const", const="ampersand",
                          help="legacy text with & codes (server configs)")

    render = commands.add_parser("render", help="draw the text into a PNG file")
    add_input(render)
    render.add_argument("-o", "--output", required=True, metavar="FILE.png")
    render.add_argument("--scale", type=int, default=2, metavar="N",
                        help="image pixels per design pixel (text size 12 x N; default 2)")
    render.add_argument("--tooltip", action="store_true", help="draw an item tooltip")
    render.add_argument("--server", metavar="NAME",
                        help="draw a server-list entry with this name; TEXT is the MOTD")
    render.add_argument("--status", metavar="TEXT",
                        help="with --server: the right-aligned status, such as 12/100")
    render.add_argument("--background", metavar="RRGGBBAA", help="fill the image first")
    render.add_argument("--center", action="store_true", help="centre the lines")
    render.add_argument("--decorations", action="store_true",
                        help="draw underlines and strikethroughs")
    for name, what in (("html", "HTML"), ("ansi", "ANSI terminal colours"), ("plain", "plain text")):
        add_input(commands.add_parser(name, help=f"write the text as {what}"))

    args = parser.parse_args(argv)
    try:
        text = read_text(_read_source(args.text), args.input)
        if args.command == "render":
            if args.status is not None and args.server is None:
                raise UsageError("--status needs --server")
            _render(args, text).save(args.output)
        elif args.command == "plain":
            _write_text(text.plain_text())
        else:
            _write_text(text.to_html() if args.command == "html" else text.to_ansi())
    except UsageError as error:
        print(f"lorekin: {error}", file=sys.stderr)
        return 2
    except OSError as error:
        print(f"lorekin: cannot write {args.output!r}: {error.strerror or error}", file=sys.stderr)
        return 2
    except (ValueError, TypeError, OverflowError, UnicodeError, MemoryError) as error:
        print(f"lorekin: {error}", file=sys.stderr)
        return 2
    return 0


def main() -> NoReturn:
    sys.exit(run())


if __name__ == "__main__":
    main()
