"""The lorekin command line: Minecraft text to PNG and WebP pictures and animations, HTML,
ANSI or plain text.

    lorekin render "§6Gold §lbold" -o gold.png --scale 3
    lorekin render $'§bDiamond Sword\\n§7Sharpness V' --tooltip -o sword.png
    lorekin render "§aA friendly server" --server "My Server" -o entry.png
    lorekin plain '{"text":"Hi","color":"red"}'
    echo "§cred" | lorekin ansi -
    lorekin html --page "§6Gold §kmagic" > page.html
    lorekin render "§6Gold" -o - | display
    lorekin render "§dMagic §kwords" --frames 20 --delay 50 -o magic.png

Installed as lorekin/__main__.py, so `python -m lorekin` runs it too. Every failure (malformed
JSON asked for with --json, a bad colour, input that is not UTF-8, an unwritable file or a full
or closed standard output) ends with a one-line message on standard error and exit status 2;
a reader that goes away early (a broken pipe) ends it with status 1.
"""

from __future__ import annotations

import argparse
import inspect
import os
import sys
from typing import TYPE_CHECKING, Callable, NoReturn, Sequence, TextIO

import lorekin
from lorekin import Lorekin

if TYPE_CHECKING:
    from _typeshed import SupportsWrite


class UsageError(Exception):
    """Bad input; the message is shown as it is."""


class OutputError(Exception):
    """Standard output cannot take what is written; status 1 for a broken pipe, else 2."""

    def __init__(self, message: str, status: int = 2) -> None:
        super().__init__(message)
        self.status = status


def _say(message: str, prog: str = "lorekin") -> None:
    """One line on standard error, if there is one."""
    if sys.stderr is not None:
        try:
            sys.stderr.write(f"{prog}: {message}\n")
            sys.stderr.flush()
        except (OSError, ValueError):
            pass


class _Parser(argparse.ArgumentParser):
    def error(self, message: str) -> NoReturn:
        # One line like every other failure; the usage is one --help away.
        _say(f"error: {message} (see {self.prog} --help)", self.prog)
        sys.exit(2)

    def print_help(self, file: SupportsWrite[str] | None = None) -> None:
        if file is not None:
            super().print_help(file)
        else:  # standard output, with its failures reported as any other output's
            _flush_stdout(lambda stream: stream.write(self.format_help()))


def _check_text(value: str, what: str) -> str:
    # Arguments come decoded with the locale, undecodable bytes as lone surrogates.
    try:
        value.encode("utf-8")
    except UnicodeEncodeError:
        raise UsageError(f"{what} is not UTF-8 text") from None
    return value


def _read_source(value: str) -> str:
    if value != "-":
        return _check_text(value, "TEXT")
    if sys.stdin is None:
        raise UsageError("cannot read standard input: it is closed")
    try:
        data = sys.stdin.buffer.read()
    except OSError as error:
        raise UsageError(f"cannot read standard input: {error.strerror or error}") from None
    # Minecraft text is UTF-8 whatever the locale; line ends as text mode reads them.
    try:
        text = data.decode("utf-8")
    except UnicodeDecodeError as error:
        raise UsageError(
            f"standard input is not UTF-8 text (byte 0x{data[error.start]:02x} at offset {error.start})"
        ) from None
    text = text.replace("\r\n", "\n").replace("\r", "\n")
    return text[:-1] if text.endswith("\n") else text  # one line typed or piped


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


# The module's own default, from its text signature, so that the two cannot drift apart.
DEFAULT_MAX_PIXELS = inspect.signature(lorekin.render_text).parameters["max_pixels"].default


def _pixel_limit(value: str) -> int:
    try:
        limit = int(value)
    except ValueError:
        limit = -1
    if limit < 0:
        raise argparse.ArgumentTypeError(f"expected a number of pixels (0: no limit), not {value!r}")
    return limit


def _render(args: argparse.Namespace, text: Lorekin, seed: int = 0) -> lorekin.RenderResult:
    fonts = lorekin.FontSystem.modern()
    max_pixels = args.max_pixels or None  # 0: no limit
    background = parse_color(args.background) if args.background is not None else None
    scale = args.scale
    if not 1 <= scale <= 64:
        raise UsageError(f"--scale: expected 1 to 64, not {scale}")
    if args.tooltip and args.server is not None:
        raise UsageError("--tooltip and --server draw different pictures: choose one")
    if args.tooltip:
        return lorekin.render_tooltip(fonts, text, scale=scale, background=background,
                                      max_pixels=max_pixels, frame=seed)
    if args.server is not None:
        name = read_text(_check_text(args.server, "--server"), args.input)
        status = (read_text(_check_text(args.status, "--status"), args.input)
                  if args.status is not None else None)
        return lorekin.render_server_entry(
            fonts, name, text, status=status, scale=scale, background=background,
            max_pixels=max_pixels, frame=seed,
        )
    # Sizes that are multiples of 12 put every design pixel on whole image pixels.
    options = lorekin.LayoutOptions(12 * scale).with_shadow(True).with_obfuscation(seed)
    if args.decorations:
        options = options.with_decorations(True)
    align = "center" if args.center else "left"
    options = options.with_align(align)
    return lorekin.render_text(
        fonts, text, options, padding=2 * scale, background=background, halign=align,
        max_pixels=max_pixels,
    )


OUTPUTS = (".png", ".apng", ".webp")
MAX_FRAMES = 10000  # the module's own limit


def _check_output(args: argparse.Namespace) -> None:
    # The format comes from the name; a file named .jpg holding PNG bytes would mislead.
    path = args.output
    if path != "-" and not path.lower().endswith(OUTPUTS):
        raise UsageError(f"-o: expected FILE.png, FILE.apng, FILE.webp or -, not {path!r}")
    if not 1 <= args.frames <= MAX_FRAMES:
        raise UsageError(f"--frames: expected 1 to {MAX_FRAMES}, not {args.frames}")


def _flush_stdout(write: Callable[[TextIO], object] | None = None) -> None:
    """Flushes standard output, after write(stream) if given; failures as OutputError."""
    if sys.stdout is None:
        raise OutputError("cannot write to standard output: it is closed")
    try:
        if write is not None:
            write(sys.stdout)
        sys.stdout.flush()
    except BrokenPipeError:
        _discard_stdout()
        raise OutputError("cannot write to standard output: the reader has gone (broken pipe)", 1) from None
    except OSError as error:
        _discard_stdout()
        raise OutputError(f"cannot write to standard output: {error.strerror or error}") from None
    except UnicodeEncodeError:
        raise OutputError(
            f"standard output ({sys.stdout.encoding}) cannot show this text; "
            "set PYTHONIOENCODING=utf-8"
        ) from None


def _discard_stdout() -> None:
    # What is still buffered goes to the null device, so that the interpreter's own flush at
    # exit does not fail a second time with a traceback.
    try:
        null = os.open(os.devnull, os.O_WRONLY)
        os.dup2(null, sys.stdout.fileno())
        os.close(null)
    except (OSError, ValueError):
        pass


def _write_text(out: str) -> None:
    _flush_stdout(lambda stream: stream.write(out if out.endswith("\n") else out + "\n"))


def _write_picture(frames: list[lorekin.RenderResult], path: str, delay: int) -> None:
    """One picture as PNG or WebP, several as an animation (APNG or WebP); .apng is always
    an animation, of one frame if so."""
    animated = len(frames) > 1 or path.lower().endswith(".apng")
    try:
        if path == "-":
            data = (lorekin.encode_animation(frames, delay_ms=delay) if animated
                    else frames[0].to_png())
            _flush_stdout(lambda stream: (stream.flush(), stream.buffer.write(data)))
        elif animated:
            lorekin.save_animation(path, frames, delay_ms=delay)
        elif path.lower().endswith(".webp"):
            webp = frames[0].to_webp()
            with open(path, "wb") as file:
                file.write(webp)
        else:
            frames[0].save(path)
    except OSError as error:
        raise UsageError(f"cannot write {path!r}: {error.strerror or error}") from None


MAX_STATUS_BYTES = 1 << 24  # far past any server's answer (a favicon is a few KB)


def _read_status(path: str) -> str:
    """The status response's text from a file or standard input, as UTF-8 JSON."""
    if path == "-":
        if sys.stdin is None:
            raise UsageError("cannot read standard input: it is closed")
        source, stream = "standard input", sys.stdin.buffer
        data = stream.read(MAX_STATUS_BYTES + 1)
    else:
        source = repr(_check_text(path, "FILE"))
        try:
            with open(path, "rb") as file:
                data = file.read(MAX_STATUS_BYTES + 1)
        except OSError as error:
            raise UsageError(f"cannot read {source}: {error.strerror or error}") from None
    if len(data) > MAX_STATUS_BYTES:
        raise UsageError(f"{source} is larger than {MAX_STATUS_BYTES} bytes: no status response is")
    try:
        return data.decode("utf-8")
    except UnicodeDecodeError as error:
        raise UsageError(
            f"{source} is not UTF-8 text (byte 0x{data[error.start]:02x} at offset {error.start})"
        ) from None


def _render_status(args: argparse.Namespace, response: str, frame: int) -> lorekin.RenderResult:
    if not 1 <= args.scale <= 64:
        raise UsageError(f"--scale: expected 1 to 64, not {args.scale}")
    background = parse_color(args.background) if args.background is not None else None
    name = _check_text(args.name, "--name") if args.name is not None else None
    try:
        return lorekin.render_status(
            lorekin.FontSystem.modern(), response, name=name, ping=args.ping,
            incompatible=args.incompatible, scale=args.scale, background=background,
            max_pixels=args.max_pixels or None, frame=frame,
        )
    except ValueError as error:
        raise UsageError(str(error).replace("max_pixels", "--max-pixels")) from None


def run(argv: Sequence[str] | None = None) -> int:
    try:
        return _run(argv)
    except OutputError as error:
        _say(str(error))
        return error.status


def _run(argv: Sequence[str] | None) -> int:
    parser = _Parser(prog="lorekin", description="Minecraft formatted text on the command line.")
    parser.add_argument("--version", action="store_true", help="show the version and exit")
    # Not required here: the missing command is reported after unknown options, which name the
    # actual mistake.
    commands = parser.add_subparsers(dest="command", metavar="COMMAND")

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
    render.add_argument("-o", "--output", required=True, metavar="FILE",
                        help="the file to write: FILE.png, FILE.apng (an animation) or FILE.webp; "
                             "- writes PNG to standard output")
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
    render.add_argument("--max-pixels", type=_pixel_limit, default=DEFAULT_MAX_PIXELS, metavar="N",
                        help=f"refuse a picture of more than N pixels (default {DEFAULT_MAX_PIXELS}; "
                             "0: no limit)")
    render.add_argument("--frames", type=int, default=1, metavar="N",
                        help="draw N frames, obfuscated (\u00a7k) text changing in each, as an "
                             "animation (default 1: a still picture)")
    render.add_argument("--delay", type=int, default=50, metavar="MS",
                        help="with --frames: milliseconds each frame shows (default 50)")
    status = commands.add_parser(
        "status", help="draw a server-list entry from a server's status response (JSON)")
    status.add_argument("file", metavar="FILE",
                        help="the status response's JSON; - reads standard input")
    status.add_argument("-o", "--output", required=True, metavar="FILE",
                        help="the file to write: FILE.png, FILE.apng (an animation) or FILE.webp; "
                             "- writes PNG to standard output")
    status.add_argument("--name", default=None, metavar="NAME",
                        help="the entry's name, legacy text (default: Minecraft Server)")
    status.add_argument("--ping", type=int, default=None, metavar="MS",
                        help="draw signal bars for this latency (negative: no connection)")
    status.add_argument("--incompatible", action="store_true",
                        help="show the version's name in place of the player count")
    status.add_argument("--scale", type=int, default=2, metavar="N",
                        help="image pixels per design pixel (default 2)")
    status.add_argument("--background", metavar="RRGGBBAA", help="fill the image first")
    status.add_argument("--max-pixels", type=_pixel_limit, default=DEFAULT_MAX_PIXELS, metavar="N",
                        help=f"refuse a picture of more than N pixels (default {DEFAULT_MAX_PIXELS}; "
                             "0: no limit)")
    status.add_argument("--frames", type=int, default=1, metavar="N",
                        help="draw N frames, obfuscated (\u00a7k) text changing in each")
    status.add_argument("--delay", type=int, default=50, metavar="MS",
                        help="with --frames: milliseconds each frame shows (default 50)")
    html = commands.add_parser("html", help="write the text as HTML")
    add_input(html)
    html.add_argument("--page", action="store_true",
                      help="a whole page that looks like the game (faces, shadow, animation)")
    html.add_argument("--scale", type=int, default=2, metavar="N",
                      help="with --page: CSS pixels per design pixel (default 2)")
    html.add_argument("--edition", choices=("modern", "legacy"), default="modern",
                      help="with --page: the edition whose faces the page uses (default modern)")
    html.add_argument("--title", help="with --page: the page's title")
    html.add_argument("--links", action="store_true",
                      help="http and https click events as links, hover texts as titles")
    for name, what in (("ansi", "ANSI terminal colours"), ("plain", "plain text")):
        add_input(commands.add_parser(name, help=f"write the text as {what}"))

    args, unknown = parser.parse_known_args(argv)
    if unknown:
        parser.error(f"unrecognized arguments: {' '.join(unknown)}")
    if args.version:
        _write_text(f"lorekin {lorekin.__version__}")
        return 0
    if args.command is None:
        parser.error("the following arguments are required: COMMAND")
    try:
        if args.command == "status":
            _check_output(args)
            response = _read_status(args.file)
            frames = [_render_status(args, response, frame) for frame in range(args.frames)]
            _write_picture(frames, args.output, args.delay)
            return 0
        if args.command == "render":
            _check_output(args)
            if args.status is not None and args.server is None:
                raise UsageError("--status needs --server")
        text = read_text(_read_source(args.text), args.input)
        if args.command == "render":
            try:
                frames = [_render(args, text, seed) for seed in range(args.frames)]
                _write_picture(frames, args.output, args.delay)
            except ValueError as error:  # the module names its keyword; here it is the option
                shown = str(error).replace("max_pixels", "--max-pixels")
                raise UsageError(shown.replace("delay_ms", "--delay")) from None
        elif args.command == "plain":
            _write_text(text.plain_text())
        elif args.command == "html" and args.page:
            _write_text(lorekin.html_document(text, scale=args.scale, edition=args.edition,
                                              title=args.title))
        elif args.command == "html":
            _write_text(text.to_html(links=args.links, titles=args.links))
        else:
            _write_text(text.to_html() if args.command == "html" else text.to_ansi())
    except UsageError as error:
        _say(str(error))
        return 2
    except MemoryError:
        _say("out of memory")
        return 2
    except (ValueError, TypeError, OverflowError, UnicodeError) as error:
        _say(str(error))
        return 2
    return 0


def main() -> NoReturn:
    sys.exit(run())


if __name__ == "__main__":
    main()
