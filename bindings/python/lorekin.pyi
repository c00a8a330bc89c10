"""Minecraft formatted text: legacy codes, JSON components, colours, measuring, rendering."""

import os
from typing import (
    Any,
    ClassVar,
    Generic,
    Iterable,
    Literal,
    Mapping,
    Protocol,
    Sequence,
    SupportsFloat,
    SupportsIndex,
    TypeVar,
    final,
    overload,
)

__version__: str

__all__ = [
    "Lorekin",
    "SpanBuilder",
    "Span",
    "Color",
    "Style",
    "strip_codes",
    "count_visible_chars",
    "named_colors",
    "FontFamily",
    "FontSystem",
    "LayoutOptions",
    "RenderResult",
    "render",
    "render_family",
    "render_text",
    "render_tooltip",
    "render_server_entry",
    "render_status",
    "read_png",
    "encode_animation",
    "save_animation",
    "Component",
    "ClickEvent",
    "HoverEvent",
    "LATEST",
    "render_many",
    "html_document",
    "stylesheet",
    "web_font",
    "strip_minimessage",
    "escape_minimessage",
]

@final
class Lorekin:
    """Rich text: an ordered list of styled spans. Never changes once made."""

    def __new__(cls) -> Lorekin: ...
    @staticmethod
    def parse(text: str) -> Lorekin:
        """Reads a legacy string with section-sign (U+00A7) codes."""
    @staticmethod
    def parse_json(json: str) -> Lorekin:
        """Reads a JSON text component; raises ValueError "invalid JSON: ..." on bad JSON."""
    def plain_text(self) -> str: ...
    def to_legacy(self) -> str: ...
    def to_json(self) -> str: ...
    def spans(self) -> list[Span]:
        """New Span objects, copies of the text's spans, in order."""
    def is_empty(self) -> bool:
        """True when no span holds any text."""
    def concat(self, other: Lorekin) -> Lorekin: ...
    def span(self, text: str) -> SpanBuilder:
        """A builder holding this text's spans, then a new plain span with `text`."""
    def __len__(self) -> int:
        """Code points of the plain text."""
    @staticmethod
    def read_component(
        json: str,
        *,
        translations: Mapping[str, str] | None = None,
        keybinds: Mapping[str, str] | None = None,
    ) -> Lorekin:
        """Reads a JSON text component as the game shows it: translations filled from
        `translations` (else "fallback", else the key) with the "with" arguments, keybinds from
        `keybinds`, scores and selectors as text, arrays as a parent and its children, codes in
        literal text acting. Raises ValueError as parse_json does; only the values looked up
        are checked to be str."""
    def write_component(self) -> str:
        """JSON that read_component reads back to the same spans (empty spans left out).
        Raises ValueError naming the span when a span's text holds a section sign: the game
        applies codes in component text and JSON has no escape for the sign, so no component
        shows it as written."""
    @staticmethod
    def read_legacy(text: str, *, code_char: str = "\u00a7", hex: bool = True) -> Lorekin:
        """Reads legacy text whose codes start with code_char (any one character), with the
        RGB forms x (code_char x, then six code_char digit pairs) and # (code_char #rrggbb).
        The section sign and the character after it are always a code, as in the game. Any
        other code_char is a code only before 0-9, a-f, k-o, r, x (either case) or, with hex,
        # and six hex digits, as config tools convert it; elsewhere it is text ("Tips & Tricks",
        "AT&T" and a final "&" stay as written)."""
    def write_legacy(self, *, code_char: str = "\u00a7", hex: bool = True) -> str:
        """Legacy text with the fewest codes that read_legacy reads back to the same spans;
        without hex, RGB colours become the nearest named colour. A code_char in a text that
        reads back as text is written as it is; legacy text has no escape, so a span holding
        one that would read as a code ("&c"), or any section sign when code_char is another
        character (the game applies it once the codes are converted), raises ValueError
        naming the span."""
    def to_html(self, *, links: bool = False, titles: bool = False) -> str:
        """One <span> per non-empty span; text escaped, line feeds as <br>. links=True makes a
        span whose click event opens an http or https URL a link to it (<a href="..."
        rel="noopener nofollow ugc">; any other scheme or action stays plain text);
        titles=True gives a span whose hover event shows text that text, plain, as its
        title. Both off: the same output as ever."""
    def to_ansi(self, *, colors: Literal["truecolor", "256", "16"] = "truecolor") -> str:
        """Text with SGR escape sequences, reset at the end; control characters become U+FFFD."""
    def to_component(self) -> Component:
        """A tree of text components that resolves to the same spans; a span holding a section
        sign is refused with write_component's ValueError."""

@final
class SpanBuilder:
    """Builds rich text span by span. Each method spends the builder it is called on and
    returns a new one; a spent builder returns spent builders (build: an empty Lorekin)."""

    def color(self, color: str) -> SpanBuilder:
        """A colour name or "#rrggbb"; text that is no colour leaves the colour unchanged."""
    def bold(self) -> SpanBuilder: ...
    def italic(self) -> SpanBuilder: ...
    def underlined(self) -> SpanBuilder: ...
    def strikethrough(self) -> SpanBuilder: ...
    def obfuscated(self) -> SpanBuilder: ...
    def font(self, name: str) -> SpanBuilder:
        """The font's resource name, as written ("minecraft:alt")."""
    def shadow_color(
        self, r: SupportsIndex, g: SupportsIndex, b: SupportsIndex, a: SupportsIndex
    ) -> SpanBuilder:
        """Channels 0 to 255 (else OverflowError)."""
    def insertion(self, text: str) -> SpanBuilder: ...
    def then(self, text: str) -> SpanBuilder:
        """Finishes the current span and starts a plain one holding `text`."""
    def build(self) -> Lorekin: ...

@final
class Span:
    @property
    def text(self) -> str: ...
    @property
    def color(self) -> Color | None: ...
    @property
    def style(self) -> Style: ...
    @property
    def font(self) -> str | None: ...
    @property
    def shadow_color(self) -> tuple[int, int, int, int] | None:
        """(r, g, b, a), each 0 to 255."""
    @property
    def insertion(self) -> str | None: ...
    @property
    def click_event(self) -> str | None:
        """The component's click event as compact JSON text."""
    @property
    def hover_event(self) -> str | None:
        """The component's hover event as compact JSON text."""

@final
class Color:
    @property
    def r(self) -> int: ...
    @property
    def g(self) -> int: ...
    @property
    def b(self) -> int: ...
    @property
    def rgb(self) -> tuple[int, int, int]: ...
    @property
    def name(self) -> str | None:
        """The name of a named colour, None for an RGB colour."""
    @property
    def code(self) -> str | None:
        """The code character of a named colour, None for an RGB colour."""
    @property
    def is_named(self) -> bool: ...
    def to_hex(self) -> str:
        """"#" and six upper-case hexadecimal digits."""

@final
class Style:
    @property
    def bold(self) -> bool: ...
    @property
    def italic(self) -> bool: ...
    @property
    def underlined(self) -> bool: ...
    @property
    def strikethrough(self) -> bool: ...
    @property
    def obfuscated(self) -> bool: ...

def strip_codes(text: str) -> str:
    """`text` without its section-sign codes (a final lone section sign goes too)."""

def count_visible_chars(text: str) -> int:
    """The number of code points strip_codes keeps."""

def named_colors() -> list[tuple[str, str, tuple[int, int, int]]]:
    """(name, code, (r, g, b)) for the sixteen named colours, black first."""

@final
class FontFamily:
    """The glyph family that render_family and measure_family draw with."""

    Minecraft: ClassVar[FontFamily]
    Enchanting: ClassVar[FontFamily]
    Illager: ClassVar[FontFamily]
    def __int__(self) -> int: ...
    def __eq__(self, other: object) -> bool:
        """Equal to the same member, or to its value (0, 1, 2) as an int."""
    def __ne__(self, other: object) -> bool: ...
    __hash__: ClassVar[None]  # type: ignore[assignment]

@final
class FontSystem:
    """One edition of the built-in faces. Faces load on first use and are shared by every
    FontSystem of the edition in the process, with their glyph cache."""

    @staticmethod
    def legacy() -> FontSystem: ...
    @staticmethod
    def modern() -> FontSystem: ...
    def measure(self, text: str, size: SupportsFloat | SupportsIndex) -> float:
        """Width in pixels; section-sign codes and control characters add nothing."""
    def measure_family(
        self, text: str, size: SupportsFloat | SupportsIndex, family: FontFamily
    ) -> float:
        """Width in pixels in one family's face; section signs are measured like any character."""
    def ascent_ratio(self) -> float: ...
    def layout_size(self, text: Lorekin, options: LayoutOptions) -> tuple[int, int]:
        """(width, height) in whole pixels of the block render lays out: bold and other
        styles, wrapping and line spacing as render does, plus the shadow's offset (size / 12)
        when shadows are on; each rounded up, and the width widened to the ink of italic
        glyphs that lean past their advance. An image of this size holds the whole text."""
    def width(self, text: Lorekin | str) -> int:
        """The game's width of a text in design pixels (a str is read as legacy text): the sum
        of its advances by game metrics (LayoutOptions.game), bold included, codes skipped,
        the widest line for several lines. "A A" is 16, "\u00a7lA A" 19, "Hello World" 55. A
        glyph drawn on the 50-unit grid may advance half a design pixel; the sum is rounded
        up."""
    def fit(self, text: Lorekin | str, width: SupportsFloat | SupportsIndex) -> list[Lorekin]:
        """The text broken into lines of at most width design pixels (FontSystem.width) as the
        game breaks them: at its line feeds, before a word that would overflow (the spaces
        there belong to neither line), and inside a word too wide for a line of its own, one
        glyph a line at least. Every line keeps its runs' styles; an empty line is an empty
        Lorekin."""
    @staticmethod
    def from_resource_pack(
        path: str | bytes | os.PathLike[str] | os.PathLike[bytes],
        *,
        base: FontSystem | None = None,
        uniform: bool = False,
        jp: bool = False,
    ) -> FontSystem:
        """A font system drawing with the fonts a resource pack (a folder or a .zip) defines
        in assets/<namespace>/font/*.json, as the game reads them: bitmap, space, ttf, unihex
        and reference providers, filters matched against uniform and jp. A run whose font the
        pack defines (no font: minecraft:default) draws the pack's glyphs, and whatever the
        pack lacks draws as base (default FontSystem.modern(); a base read from packs puts its
        packs under this one). Takes its place everywhere a FontSystem goes: render,
        layout_size, width, fit, the compositions. A pack that cannot be read (a file outside
        it, a missing file, malformed JSON, a reference cycle, too large) is a ValueError
        naming the file and, for JSON, the line and column; the zip's files read may expand
        to 512 MiB in all, a sheet to 8192 texels a side, a glyph to 512 x 512."""
    @staticmethod
    def from_resource_packs(
        paths: Sequence[str | bytes | os.PathLike[str] | os.PathLike[bytes]],
        *,
        base: FontSystem | None = None,
        uniform: bool = False,
        jp: bool = False,
    ) -> FontSystem:
        """from_resource_pack over several packs, the first the highest as the game's pack
        screen lists them: every pack's definition of a font is combined, the higher pack's
        providers first."""
    def fonts(self) -> list[str]:
        """The font ids this system draws, sorted: the built-in minecraft:alt,
        minecraft:default, minecraft:illageralt and minecraft:uniform, and every id its packs
        define."""

@final
class LayoutOptions:
    """How render lays text out. Immutable: each with_* returns a changed copy."""

    def __new__(cls, size: SupportsFloat | SupportsIndex) -> LayoutOptions: ...
    @staticmethod
    def game(
        scale: SupportsFloat | SupportsIndex = 1, *, line_height: SupportsFloat | SupportsIndex = 9
    ) -> LayoutOptions:
        """Text as the game lays it out: one design pixel is scale pixels (size 12 * scale);
        a space advances 4 design pixels (5 in bold) and every other glyph its upright
        advance, its ink width plus one (bold one more); text drawn at y has its capitals on
        rows y to y + 6 and its descenders on y + 7, and a block is 8 design pixels tall for
        its first line; lines line_height design pixels apart (9 for chat, MOTDs and books, 10
        for tooltips and signs); shadows one design pixel right and down; decorations on;
        obfuscation with seed 0. Every part can be changed with the with_ methods."""
    def with_align(self, align: str) -> LayoutOptions:
        """"center" or "right"; any other string means left."""
    def with_shadow(self, shadow: bool) -> LayoutOptions:
        """Exactly True or False (or a numpy bool)."""
    def with_max_width(self, width: SupportsFloat | SupportsIndex) -> LayoutOptions:
        """Wrap lines at this many pixels."""
    def with_line_spacing(self, spacing: SupportsFloat | SupportsIndex) -> LayoutOptions:
        """Pixels between lines (default -1)."""
    def with_decorations(self, on: bool) -> LayoutOptions:
        """Draw underlined and struck-through runs with their lines, one design pixel
        (size / 12) thick: the underline one design pixel below the baseline, the strikethrough
        over the middle of the x-height, each from one design pixel left of a glyph to the end
        of its advance, in the run's colour, with a shadow when shadows are on. Off by default."""
    def with_obfuscation(self, seed: int | None) -> LayoutOptions:
        """Draw obfuscated runs as stand-in glyphs of the same advance from the same face,
        chosen from the seed (any int, taken modulo 2**64) and each glyph's place in the text:
        the same seed gives the same picture, another seed (say, a frame number) another.
        None, the default, draws the real glyphs."""

@final
class RenderResult:
    """An RGBA image: rows top to bottom, 4 bytes per pixel, not premultiplied. Supports the
    buffer protocol (read-only, shape height x width x 4), so numpy.asarray(result) and
    PIL.Image.frombuffer see the pixels without a copy."""

    @property
    def width(self) -> int: ...
    @property
    def height(self) -> int: ...
    def data(self) -> bytes:
        """A copy of the width * height * 4 bytes."""
    def to_bytes(self) -> bytes: ...
    def to_png(self, *, compress_level: SupportsIndex = 6, palette: bool = False) -> bytes:
        """The image as a PNG file: 8-bit RGBA (colour type 6), every pixel exactly as held.
        compress_level is deflate's effort, 0 (stored, fastest) to 9 (smallest); ValueError
        for other values. palette=True writes a palette image (colour type 3, 8-bit indices,
        tRNS for the translucent colours) where the image has at most 256 colours (RGBA
        values), pixel for pixel the same; RGBA otherwise. An image of width or height 0
        raises ValueError: PNG has no empty images. The interpreter lock is released while
        compressing."""
    def save(self, path: str | bytes | os.PathLike[str] | os.PathLike[bytes]) -> None:
        """Writes to_png() (level 6) to the file at path, replacing it. Failures to open or
        write raise OSError as open() does; an image that cannot be encoded raises before the
        file is touched."""
    def to_webp(self) -> bytes:
        """The image as a lossless WebP file, every pixel exactly as held (the colour under
        transparent pixels too). An image of width or height 0 or above 16383 raises
        ValueError: WebP holds 1 to 16383 pixels each way. The interpreter lock is released
        while compressing."""
    # The buffer protocol as type checkers model it on every version (memoryview, bytes,
    # numpy.asarray, PIL.Image.frombuffer take a collections.abc.Buffer); from 3.12 the
    # interpreter has the method too.
    def __buffer__(self, flags: int, /) -> memoryview: ...

def render(
    font_system: FontSystem,
    text: Lorekin,
    width: SupportsIndex,
    height: SupportsIndex,
    options: LayoutOptions,
) -> RenderResult:
    """Draws rich text into a new width x height image, top-left corner at (0, 0).

    width and height lie in 0 to 4294967295 (else OverflowError); an image of more than
    2**63 - 1 bytes raises InternalFailure "capacity overflow". Any size is accepted: only the
    part of each glyph inside the image is rasterized, sizes of 0 or less and NaN draw nothing,
    and sizes too large for the rasterizer draw nothing."""

def render_family(
    font_system: FontSystem,
    text: str,
    width: SupportsIndex,
    height: SupportsIndex,
    size: SupportsFloat | SupportsIndex,
    family: FontFamily,
) -> RenderResult:
    """Draws one line of plain text in one family's face, white with coverage as alpha; codes
    are drawn, not read. Sizes behave as for render."""

def render_text(
    font_system: FontSystem,
    text: Lorekin,
    options: LayoutOptions,
    *,
    width: SupportsIndex | None = None,
    height: SupportsIndex | None = None,
    padding: SupportsIndex = 0,
    background: tuple[int, int, int, int] | list[int] | None = None,
    halign: str = "left",
    valign: str = "top",
    max_pixels: SupportsIndex | None = 67108864,
    seed: int | None = None,
    frame: SupportsIndex = 0,
) -> RenderResult:
    """Draws rich text into an image fitted to it or of a given size.

    width and height None fit the image to font_system.layout_size(text, options) plus padding
    on each side, and the ink of an italic descender that leans left of a line's start (a
    pixel or so, drawn inside the image rather than clipped). The block is placed inside the padding by halign ("left", "center", "right")
    and valign ("top", "middle", "bottom"), at whole pixels; other names raise ValueError.
    background (r, g, b, a), ints 0 to 255, fills the image first and the text is composited
    over it; None leaves it transparent. A block larger than the image is clipped.

    An image of more than max_pixels pixels (width * height; default 2**26, 256 MiB of RGBA)
    raises ValueError before anything is drawn; None sets no limit, and an image too large
    to allocate then raises MemoryError. render_tooltip and render_server_entry take the same
    max_pixels.

    Obfuscated runs are always drawn as stand-ins, as the game draws them: chosen from seed
    (any int, modulo 2**64; None, the default: the options' seed, else 0), and frame (an int
    from 0) gives the next picture of the same animation, frame 0 being the seed's own.
    render_tooltip and render_server_entry take the same seed (default 0) and frame."""

def render_tooltip(
    font_system: FontSystem,
    text: Lorekin,
    *,
    scale: SupportsIndex = 2,
    background: tuple[int, int, int, int] | list[int] | None = None,
    max_pixels: SupportsIndex | None = 67108864,
    seed: int | None = 0,
    frame: SupportsIndex = 0,
) -> RenderResult:
    """An item tooltip as the game draws it, one design pixel being scale pixels (1 to 64, else
    ValueError): text by LayoutOptions.game(scale, line_height=10), with its top-left corner
    at (4, 4) design pixels and 2 more after the first line (the title); the image (w + 8) x
    (h + 8) design pixels, w the widest line's FontSystem.width and h 8 for one line, 10 per
    line for more; background ARGB F0100010 with rounded corners, a 1-design-pixel border
    shading from ARGB 505000FF at the top to 5028007F at the bottom, and 2 design pixels
    between border and text. Lines are the text's line feeds; uncoloured text is white;
    obfuscated runs are drawn from seed and frame as for render_text. background (r, g, b, a), when given, fills the image first;
    the rounded corners and the translucent colours show it. max_pixels as for render_text:
    a long text at a large scale raises ValueError rather than making gigabytes."""

def render_server_entry(
    font_system: FontSystem,
    name: Lorekin,
    motd: Lorekin,
    *,
    icon: RenderResult | bytes | bytearray | memoryview | str | None = None,
    status: Lorekin | None = None,
    scale: SupportsIndex = 2,
    background: tuple[int, int, int, int] | list[int] | None = None,
    max_pixels: SupportsIndex | None = 67108864,
    ping: SupportsIndex | None = None,
    seed: int | None = 0,
    frame: SupportsIndex = 0,
) -> RenderResult:
    """A multiplayer-list entry, 305 x 36 design pixels (scale pixels each, 1 to 64): a 32 x 32
    icon slot (icon: a RenderResult, a PNG file as bytes or as a "data:image/png;base64,"
    str (a server's favicon), of any size, or 64 x 64 RGBA pixels as other bytes; scaled with
    nearest neighbour; a broken PNG raises ValueError as read_png; None draws the empty slot,
    a dark square in a lighter frame), the name (uncoloured text white), up to two lines of the
    MOTD below it, wrapped to the room (uncoloured text grey AAAAAA), all by game metrics,
    obfuscated runs drawn from seed and frame as for render_text, and the status (for example
    "12/100", uncoloured text grey) right-aligned on the name's line. ping, the latency in
    milliseconds, adds signal bars (10 x 8 design pixels at x 292) graded as the game grades
    it: five bars below 150, four below 300, three below 600, two below 1000, one above, none
    and a red cross for a negative value (no connection); the status then ends 2 design
    pixels left of them. None, the default, draws no bars. background (r, g, b, a) fills the
    image first; without it the rest is transparent. max_pixels as for render_text (every
    scale's entry fits the default: 19520 x 2304 at 64)."""

def render_status(
    font_system: FontSystem,
    status: str | Mapping[str, Any],
    *,
    name: Lorekin | str | None = None,
    ping: SupportsIndex | None = None,
    incompatible: bool = False,
    translations: Mapping[str, str] | None = None,
    keybinds: Mapping[str, str] | None = None,
    scale: SupportsIndex = 2,
    background: tuple[int, int, int, int] | list[int] | None = None,
    max_pixels: SupportsIndex | None = 67108864,
    seed: int | None = 0,
    frame: SupportsIndex = 0,
) -> RenderResult:
    """A server's multiplayer-list entry (render_server_entry) from its status response: the
    JSON text a server answers a status request with, or its decoded dict. The description
    is read as Component.from_object reads it and resolved with translations and keybinds;
    the players show as the list shows them ("5/100", digits grey and the slash dark grey;
    "???" dark grey without a count); with incompatible=True the version's name (red)
    replaces the count and the signal bars are crossed out; the favicon (a 64 x 64 PNG data
    URL) fills the icon slot. The response is outside input: a missing part, or one of the
    wrong shape, shows as the list shows a missing one, and a missing or broken favicon
    draws the empty slot. Only status text that is not JSON raises ValueError, as
    parse_json does. name (a Lorekin, or a str read as legacy text) defaults to "Minecraft
    Server", the game's default; ping, scale, background, max_pixels, seed and frame as for
    render_server_entry."""

def read_png(data: bytes | bytearray | memoryview) -> RenderResult:
    """Decodes a PNG file (libspng, made for untrusted input) into 8-bit straight RGBA: every
    colour type and bit depth, interlaced or not, palettes and tRNS transparency applied,
    16-bit samples cut to their high byte; no gamma correction. Any broken or hostile file
    raises ValueError "invalid PNG: ..." (a bad signature or checksum, a truncated stream);
    an image wider or taller than 4096 pixels raises ValueError before any decoding. Every
    file to_png writes reads back exactly. The interpreter lock is released while decoding."""

def encode_animation(
    frames: Iterable[RenderResult],
    *,
    delay_ms: SupportsIndex = 50,
    loop: SupportsIndex = 0,
    format: Literal["png", "webp"] = "png",
) -> bytes:
    """An animated image of the frames, each shown delay_ms milliseconds (1 to 65535), played
    loop times (0 to 65535; 0: forever). format "png" is APNG (every frame after the first
    stored as the rectangle where it changed; a viewer without animation shows the first
    frame), "webp" lossless animated WebP (a frame equal to the one before is merged into it,
    shown as long); every pixel of every frame plays back exactly.
    ValueError for no frames, more than 10000, frames of different sizes, values out of
    range, another format, and the format's size limits (as to_png and to_webp). The
    interpreter lock is released while encoding."""

def save_animation(
    path: str | bytes | os.PathLike[str] | os.PathLike[bytes],
    frames: Iterable[RenderResult],
    *,
    delay_ms: SupportsIndex = 50,
    loop: SupportsIndex = 0,
) -> None:
    """Writes encode_animation() to the file at path, replacing it, in the format its name
    ends with: .png or .apng for APNG, .webp for WebP (any case; another ending raises
    ValueError). Failures to open or write raise OSError as open() does; frames that cannot
    be encoded raise before the file is touched."""

_Constructor = TypeVar("_Constructor")
_Field = TypeVar("_Field")

class _ContentField(Generic[_Constructor, _Field]):
    # Component.text is the constructor, component.text the field.
    @overload
    def __get__(self, obj: None, owner: type[Any], /) -> _Constructor: ...
    @overload
    def __get__(self, obj: Component, owner: type[Any], /) -> _Field: ...

class _TextConstructor(Protocol):
    def __call__(
        self,
        text: str,
        *,
        children: Iterable[Component | str] = (),
        color: Color | str | None = None,
        shadow_color: tuple[int, int, int, int] | int | None = None,
        bold: bool | None = None,
        italic: bool | None = None,
        underlined: bool | None = None,
        strikethrough: bool | None = None,
        obfuscated: bool | None = None,
        font: str | None = None,
        insertion: str | None = None,
        click_event: ClickEvent | None = None,
        hover_event: HoverEvent | None = None,
    ) -> Component:
        """A text component. Style keywords (every constructor): color (a Color, a name or "#rrggbb"), shadow_color ((r, g, b, a) or packed ARGB), the five flags (True, False, or None for not set), font, insertion, click_event, hover_event; children: components or strs (as text components)."""

class _KeybindConstructor(Protocol):
    def __call__(
        self,
        key: str,
        *,
        children: Iterable[Component | str] = (),
        color: Color | str | None = None,
        shadow_color: tuple[int, int, int, int] | int | None = None,
        bold: bool | None = None,
        italic: bool | None = None,
        underlined: bool | None = None,
        strikethrough: bool | None = None,
        obfuscated: bool | None = None,
        font: str | None = None,
        insertion: str | None = None,
        click_event: ClickEvent | None = None,
        hover_event: HoverEvent | None = None,
    ) -> Component:
        """A keybind component: the key bound to `key` ("key.jump") as the player has it."""

class _NbtConstructor(Protocol):
    def __call__(
        self,
        path: str,
        *,
        block: str | None = None,
        entity: str | None = None,
        storage: str | None = None,
        interpret: bool | None = None,
        plain: bool | None = None,
        separator: Component | str | None = None,
        children: Iterable[Component | str] = (),
        color: Color | str | None = None,
        shadow_color: tuple[int, int, int, int] | int | None = None,
        bold: bool | None = None,
        italic: bool | None = None,
        underlined: bool | None = None,
        strikethrough: bool | None = None,
        obfuscated: bool | None = None,
        font: str | None = None,
        insertion: str | None = None,
        click_event: ClickEvent | None = None,
        hover_event: HoverEvent | None = None,
    ) -> Component:
        """An nbt component: the NBT at `path` of exactly one of a block (its position, "1 2 3"), an entity (a selector) or a storage (its id); ValueError for none or several."""

class _SpriteConstructor(Protocol):
    def __call__(
        self,
        sprite: str,
        *,
        atlas: str | None = None,
        fallback: Component | str | None = None,
        children: Iterable[Component | str] = (),
        color: Color | str | None = None,
        shadow_color: tuple[int, int, int, int] | int | None = None,
        bold: bool | None = None,
        italic: bool | None = None,
        underlined: bool | None = None,
        strikethrough: bool | None = None,
        obfuscated: bool | None = None,
        font: str | None = None,
        insertion: str | None = None,
        click_event: ClickEvent | None = None,
        hover_event: HoverEvent | None = None,
    ) -> Component:
        """An object component showing a sprite of an atlas (the game's default when None); `fallback` is what versions before 1.21.9 show."""

@final
class Component:
    """A Minecraft text component as the game holds it: the content of one of seven kinds, its
    own style (each member set or not, an explicit False kept) and children, which inherit the
    style. An immutable value: ==, hash, pickle and copy work by value; the repr is the Python
    that makes it. Fields of another kind than the component's are None.

    Components share their parts, so a small tree can stand for a vast one (each of
    `c = c.with_children((c, c))` doubles what it writes out). Writing, resolving, repr and
    pickle refuse a tree that writes out to more than 2**26 nodes and text bytes, each shared
    part counted where it stands, with a ValueError; no text a game sends comes near it.
    Comparing and hashing visit each distinct node once. Trees nest at most 512 levels."""

    text: ClassVar[_ContentField[_TextConstructor, str | None]]
    keybind: ClassVar[_ContentField[_KeybindConstructor, str | None]]
    nbt: ClassVar[_ContentField[_NbtConstructor, str | None]]
    sprite: ClassVar[_ContentField[_SpriteConstructor, str | None]]
    @staticmethod
    def translatable(
        key: str,
        args: Iterable[Component | str | int | float | bool] = (),
        *,
        fallback: str | None = None,
        children: Iterable[Component | str] = (),
        color: Color | str | None = None,
        shadow_color: tuple[int, int, int, int] | int | None = None,
        bold: bool | None = None,
        italic: bool | None = None,
        underlined: bool | None = None,
        strikethrough: bool | None = None,
        obfuscated: bool | None = None,
        font: str | None = None,
        insertion: str | None = None,
        click_event: ClickEvent | None = None,
        hover_event: HoverEvent | None = None,
    ) -> Component:
        """A translatable component: the translation of `key` (else `fallback`, else the key) with its %s and %1$s filled from `args`."""
    @staticmethod
    def score(
        name: str,
        objective: str,
        *,
        value: str | None = None,
        children: Iterable[Component | str] = (),
        color: Color | str | None = None,
        shadow_color: tuple[int, int, int, int] | int | None = None,
        bold: bool | None = None,
        italic: bool | None = None,
        underlined: bool | None = None,
        strikethrough: bool | None = None,
        obfuscated: bool | None = None,
        font: str | None = None,
        insertion: str | None = None,
        click_event: ClickEvent | None = None,
        hover_event: HoverEvent | None = None,
    ) -> Component:
        """A score component: the score of `name` (a player name or a selector) in `objective`; `value` is the resolved value older servers sent along."""
    @staticmethod
    def selector(
        pattern: str,
        *,
        separator: Component | str | None = None,
        children: Iterable[Component | str] = (),
        color: Color | str | None = None,
        shadow_color: tuple[int, int, int, int] | int | None = None,
        bold: bool | None = None,
        italic: bool | None = None,
        underlined: bool | None = None,
        strikethrough: bool | None = None,
        obfuscated: bool | None = None,
        font: str | None = None,
        insertion: str | None = None,
        click_event: ClickEvent | None = None,
        hover_event: HoverEvent | None = None,
    ) -> Component:
        """A selector component: the names of the entities `pattern` selects, joined by `separator` (the game's ", " when None)."""
    @staticmethod
    def player(
        name: str | None = None,
        *,
        id: str | tuple[int, int, int, int] | None = None,
        texture: str | None = None,
        hat: bool | None = None,
        fallback: Component | str | None = None,
        children: Iterable[Component | str] = (),
        color: Color | str | None = None,
        shadow_color: tuple[int, int, int, int] | int | None = None,
        bold: bool | None = None,
        italic: bool | None = None,
        underlined: bool | None = None,
        strikethrough: bool | None = None,
        obfuscated: bool | None = None,
        font: str | None = None,
        insertion: str | None = None,
        click_event: ClickEvent | None = None,
        hover_event: HoverEvent | None = None,
    ) -> Component:
        """An object component showing a player's head, given by name, id (a UUID, kept lower-case and hyphenated as show_entity keeps one) or skin texture (at least one; ValueError otherwise); `fallback` is what versions before 1.21.9 show."""
    @staticmethod
    def from_json(json: str, *, strict: bool = False) -> Component:
        """Reads JSON text of any game version. Syntax errors raise ValueError as parse_json
        does. Lenient by default, passing over members of the wrong shape as the game does; with
        strict, one raises ValueError naming where and why ('$.extra[2].color: "blurple" is not
        a colour')."""
    @staticmethod
    def from_object(value: object, *, strict: bool = False) -> Component:
        """Reads decoded JSON (dict, list, tuple, str, int, float, bool, None) as from_json reads
        json.dumps(value), without writing it. In both modes TypeError for another type or a key
        that is not a str, and ValueError for what JSON cannot hold (nan, infinities, ints beyond
        a double, nesting deeper than 127), each naming where ("argument 'value': $.extra[1]:
        ...")."""
    @staticmethod
    def from_legacy(text: str, *, code_char: str = "\u00a7", hex: bool = True) -> Component:
        """Legacy text as a tree: one text child per run, each stating its whole style, under an
        empty text root."""
    @staticmethod
    def from_minimessage(text: str, *, strict: bool = False) -> Component:
        """Reads MiniMessage ("<gold>Welcome <bold>back</bold>!") with every standard tag and
        alias, names in any case. Lenient by default: an unknown or invalid tag is text, an
        unclosed tag closes at the end, a closing tag closes back to its opener. With strict,
        <reset>, a closing tag that skips open tags, an unclosed tag and a standard tag with
        arguments it cannot take raise ValueError. In both modes so do legacy section-sign
        codes (§c) and tags nested more than 400 deep; the message names the character's
        position and the tag, in one line ("character 27, <reset>: not allowed in strict
        mode"). Gradients, rainbows, transitions and pride flags colour each character as the
        reference reader does (a colour equal to one of the sixteen becomes that named colour).
        The tree is compacted: runs of one style are joined, wrappers without style left out."""
    def to_json(self, *, version: str = "26.1") -> str:
        """JSON text for the game version that reads it ("1.8", "1.16.5", "1.21.4", "1.21.5",
        "26.1"; ValueError for another text), in the shortest form that reads back. What the
        version cannot hold is written as it can (an RGB colour as the nearest named one before
        1.16, an object as its fallback before 1.21.9) or left out. ValueError for a tree that
        writes out to more than 2**26 nodes and text bytes (see Component)."""
    def to_object(self, *, version: str = "26.1") -> Any:
        """to_json's value decoded, as json.loads would give it, with its limit."""
    def to_legacy(self, *, code_char: str = "\u00a7", hex: bool = True) -> str:
        """The resolved text as legacy codes, by Lorekin.write_legacy's rules and with its
        refusals, and resolve's limit."""
    def to_minimessage(self, *, strict: bool = False) -> str:
        """MiniMessage that reads back to the same text runs (each run's text or content with
        its whole inherited style; MiniMessage keeps no tree shape), in the fewest tags: runs of
        one style share their tags, a tag is overridden from above rather than closed when a
        later run sets the member again, and a closing tag comes only where the next run lacks
        the member or closing reveals the value it needs. Tags always nest; with strict, every
        tag opened is closed, as a strict reader requires. Text is escaped only where it would
        read as a tag; a newline is written <br>. Per-character colours are written as they
        are, never as a gradient. What MiniMessage lacks but the game shows alike is written as
        shown (a str, int, float or bool translation argument as text); what only servers or
        old versions use is left out (a score's value, nbt's plain and a false interpret, an
        object's fallback). ValueError "cannot write as MiniMessage: ..." for what would change
        what the text does: show_dialog and custom clicks, item data components, a show_entity
        id that is no UUID, a head given by a skin texture, by both name and id or by a name
        shaped as a UUID, a section sign before a code character, which MiniMessage refuses as a
        legacy code, and a text ending in a section sign before one of the same style, which
        MiniMessage would join so that the sign acts; and for a tree over the size limit (see
        Component)."""
    def plain_text(
        self,
        *,
        translations: Mapping[str, str] | None = None,
        keybinds: Mapping[str, str] | None = None,
    ) -> str:
        """resolve()'s plain text, with its limit."""
    def resolve(
        self,
        *,
        translations: Mapping[str, str] | None = None,
        keybinds: Mapping[str, str] | None = None,
    ) -> Lorekin:
        """The spans the game shows, by read_component's rules: translations and keybinds looked
        up, scores and selectors as text, style inherited, codes in literal text acting.
        ValueError for a tree that writes out to more than 2**26 nodes and text bytes (see
        Component)."""
    def with_children(self, children: Iterable[Component | str]) -> Component:
        """The component with these children instead of its own."""
    def append(self, child: Component | str) -> Component:
        """The component with one more child at the end; the others are shared, not copied."""
    def with_style(
        self,
        *,
        color: Color | str | None = None,
        shadow_color: tuple[int, int, int, int] | int | None = None,
        bold: bool | None = None,
        italic: bool | None = None,
        underlined: bool | None = None,
        strikethrough: bool | None = None,
        obfuscated: bool | None = None,
        font: str | None = None,
        insertion: str | None = None,
        click_event: ClickEvent | None = None,
        hover_event: HoverEvent | None = None,
    ) -> Component:
        """The component with the style members given changed (None: not set)."""
    def with_color(self, color: Color | str | None) -> Component:
        """The component with this colour (a Color, a name or "#rrggbb"; None: not set)."""
    def with_shadow_color(self, shadow_color: tuple[int, int, int, int] | int | None) -> Component:
        """The component with this shadow colour ((r, g, b, a) or packed ARGB; None: not set)."""
    def with_bold(self, bold: bool | None) -> Component:
        """The component with bold set (True, False) or not set (None)."""
    def with_italic(self, italic: bool | None) -> Component:
        """The component with italic set (True, False) or not set (None)."""
    def with_underlined(self, underlined: bool | None) -> Component:
        """The component with underlined set (True, False) or not set (None)."""
    def with_strikethrough(self, strikethrough: bool | None) -> Component:
        """The component with strikethrough set (True, False) or not set (None)."""
    def with_obfuscated(self, obfuscated: bool | None) -> Component:
        """The component with obfuscated set (True, False) or not set (None)."""
    def with_font(self, font: str | None) -> Component:
        """The component with this font ("minecraft:alt"; None: not set)."""
    def with_insertion(self, insertion: str | None) -> Component:
        """The component with this insertion (None: not set)."""
    def with_click_event(self, click_event: ClickEvent | None) -> Component:
        """The component with this click event (None: not set)."""
    def with_hover_event(self, hover_event: HoverEvent | None) -> Component:
        """The component with this hover event (None: not set)."""
    @property
    def kind(self) -> Literal["text", "translatable", "keybind", "score", "selector", "nbt", "object"]:
        """The content's kind."""
    @property
    def key(self) -> str | None:
        """A translatable's key."""
    @property
    def args(self) -> tuple[Component | str | int | float | bool, ...]:
        """A translatable's arguments (empty for other kinds)."""
    @property
    def fallback(self) -> str | Component | None:
        """A translatable's fallback text (str) or an object's fallback component."""
    @property
    def name(self) -> str | None:
        """A score's holder: a player name or a selector."""
    @property
    def objective(self) -> str | None:
        """A score's objective."""
    @property
    def value(self) -> str | None:
        """A score's resolved value, when given."""
    @property
    def pattern(self) -> str | None:
        """A selector's pattern."""
    @property
    def separator(self) -> Component | None:
        """A selector's or nbt's separator, when given."""
    @property
    def source(self) -> Literal["block", "entity", "storage"] | None:
        """Where an nbt component reads from."""
    @property
    def target(self) -> str | None:
        """An nbt source's block position, entity selector or storage id."""
    @property
    def interpret(self) -> bool | None:
        """An nbt's interpret, when given."""
    @property
    def plain(self) -> bool | None:
        """An nbt's plain, when given."""
    @property
    def object(self) -> Literal["atlas", "player"] | None:
        """An object's kind: an atlas sprite or a player's head."""
    @property
    def atlas(self) -> str | None:
        """An atlas object's atlas, when given."""
    @property
    def player_name(self) -> str | None:
        """A player object's name, when given."""
    @property
    def player_id(self) -> str | None:
        """A player object's UUID, when given."""
    @property
    def player_texture(self) -> str | None:
        """A player object's skin texture, when given."""
    @property
    def hat(self) -> bool | None:
        """A player object's hat, when given."""
    @property
    def color(self) -> Color | None:
        """The component's own colour, or None when not set."""
    @property
    def shadow_color(self) -> tuple[int, int, int, int] | None:
        """The own shadow colour (r, g, b, a), or None."""
    @property
    def bold(self) -> bool | None:
        """True or False when set, None when inherited."""
    @property
    def italic(self) -> bool | None:
        """True or False when set, None when inherited."""
    @property
    def underlined(self) -> bool | None:
        """True or False when set, None when inherited."""
    @property
    def strikethrough(self) -> bool | None:
        """True or False when set, None when inherited."""
    @property
    def obfuscated(self) -> bool | None:
        """True or False when set, None when inherited."""
    @property
    def font(self) -> str | None:
        """The own font, or None."""
    @property
    def insertion(self) -> str | None:
        """The own insertion, or None."""
    @property
    def click_event(self) -> ClickEvent | None:
        """The own click event, or None."""
    @property
    def hover_event(self) -> HoverEvent | None:
        """The own hover event, or None."""
    @property
    def children(self) -> tuple[Component, ...]:
        """The children, sharing their trees."""
    def __eq__(self, other: object) -> bool: ...
    def __hash__(self) -> int: ...
    def __reduce__(self) -> tuple[Any, ...]: ...
    def __copy__(self) -> Component: ...
    def __deepcopy__(self, memo: object, /) -> Component: ...

@final
class ClickEvent:
    """What clicking a component does: ClickEvent("open_url", "https://..."), likewise
    open_file, run_command, suggest_command, copy_to_clipboard; ClickEvent("change_page", 3);
    ClickEvent("show_dialog", "ns:id" or an inline dialog dict); ClickEvent("custom", "ns:id",
    payload=any JSON value). ValueError for another action or a payload on another action."""

    def __new__(
        cls,
        action: Literal[
            "open_url",
            "open_file",
            "run_command",
            "suggest_command",
            "change_page",
            "copy_to_clipboard",
            "show_dialog",
            "custom",
        ],
        value: str | int | dict[str, Any],
        payload: object = None,
    ) -> ClickEvent: ...
    @property
    def action(self) -> str:
        """The action's name."""
    @property
    def value(self) -> str | int | dict[str, Any]:
        """The url, path, command, text, dialog or custom id; the page as an int."""
    @property
    def payload(self) -> Any:
        """A custom event's payload, decoded, or None."""
    def __eq__(self, other: object) -> bool: ...
    def __hash__(self) -> int: ...
    def __reduce__(self) -> tuple[Any, ...]: ...
    def __copy__(self) -> ClickEvent: ...
    def __deepcopy__(self, memo: object, /) -> ClickEvent: ...

@final
class HoverEvent:
    """What hovering over a component shows: made by show_text, show_item or show_entity."""

    @staticmethod
    def show_text(text: Component | str) -> HoverEvent:
        """A text (a str is a text component)."""
    @staticmethod
    def show_item(
        id: str,
        count: SupportsIndex = 1,
        components: dict[str, Any] | None = None,
        tag: str | None = None,
    ) -> HoverEvent:
        """An item ("minecraft:diamond"), its count (1 to 2147483647), its data components (what
        1.20.5 and later read) and its SNBT tag (what older versions read)."""
    @staticmethod
    def show_entity(
        id: str, uuid: str | tuple[int, int, int, int], name: Component | str | None = None
    ) -> HoverEvent:
        """An entity: its type ("minecraft:pig"), its UUID and its name. The UUID is kept as
        from_json keeps one, lower-case and hyphenated, whether given hyphenated or as 32 digits
        in either case, or as the game's four signed 32-bit ints; anything else is a ValueError."""
    @property
    def action(self) -> Literal["show_text", "show_item", "show_entity"]:
        """The action's name."""
    @property
    def text(self) -> Component | None:
        """show_text's text."""
    @property
    def id(self) -> str | None:
        """The item's or entity type's id."""
    @property
    def count(self) -> int | None:
        """The item's count."""
    @property
    def components(self) -> dict[str, Any] | None:
        """The item's data components, when given."""
    @property
    def tag(self) -> str | None:
        """The item's SNBT tag, when given."""
    @property
    def uuid(self) -> str | None:
        """The entity's UUID."""
    @property
    def name(self) -> Component | None:
        """The entity's name, when given."""
    def __eq__(self, other: object) -> bool: ...
    def __hash__(self) -> int: ...
    def __reduce__(self) -> tuple[Any, ...]: ...
    def __copy__(self) -> HoverEvent: ...
    def __deepcopy__(self, memo: object, /) -> HoverEvent: ...

LATEST: str
"""The latest game version the writers know, the default of to_json's version."""

@overload
def render_many(
    font_system: FontSystem,
    texts: Iterable[Lorekin],
    options: LayoutOptions,
    *,
    width: SupportsIndex | None = None,
    height: SupportsIndex | None = None,
    threads: SupportsIndex | None = None,
    png: Literal[False] = False,
) -> list[RenderResult]: ...
@overload
def render_many(
    font_system: FontSystem,
    texts: Iterable[Lorekin],
    options: LayoutOptions,
    *,
    width: SupportsIndex | None = None,
    height: SupportsIndex | None = None,
    threads: SupportsIndex | None = None,
    png: Literal[True],
) -> list[bytes]: ...
def render_many(
    font_system: FontSystem,
    texts: Iterable[Lorekin],
    options: LayoutOptions,
    *,
    width: SupportsIndex | None = None,
    height: SupportsIndex | None = None,
    threads: SupportsIndex | None = None,
    png: bool = False,
) -> list[RenderResult] | list[bytes]:
    """Renders every text as render(font_system, text, width, height, options) would, in one
    call: the same images, in the texts' order, drawn on up to threads threads at once (1 to
    1024, else ValueError; None: the processors this process may run on) while the
    interpreter lock is released. width or height None fits that side of each image to
    font_system.layout_size(text, options). png=True returns each image's to_png() bytes
    instead. The first text in order whose render or to_png would raise decides what this
    raises; every item of texts must be a Lorekin (else TypeError)."""

def html_document(
    texts: Lorekin | Iterable[Lorekin],
    *,
    scale: SupportsIndex = 2,
    edition: Literal["modern", "legacy"] = "modern",
    background: str = "#1e1e1e",
    line_height: SupportsIndex = 9,
    title: str | None = None,
    nonce: str | None = None,
) -> str:
    """A complete page showing each text as a block, as render() draws it with
    LayoutOptions.game(scale, line_height): the faces inline as TrueType subsets of the
    characters used, uncoloured text white, the game's shadow (colour divided by four, one
    design pixel right and down), underlines and strikethroughs, obfuscated text animated by a
    small inline script, http and https click events as links and show_text hovers as titles.
    scale is CSS pixels per design pixel (1 to 64), line_height design pixels from baseline to
    baseline (1 to 64; from 7 on, each line's baseline sits 7 under its top, as the game's),
    background '#rrggbb'; title is the page's <title>. With nonce, the
    page's one <style> and one <script> carry it and the markup holds no style attribute, so it
    works under "default-src 'none'; style-src 'nonce-N'; script-src 'nonce-N'; font-src
    data:" (nonce: letters, digits and +/=-_ only). ValueError for any argument out of range."""

def stylesheet(
    *,
    scale: SupportsIndex = 2,
    edition: Literal["modern", "legacy"] = "modern",
    font_url: str | None = None,
) -> str:
    """CSS that makes to_html() output inside an element of class "lorekin" look like the
    game: the faces, 12 x scale px with lines 9 design pixels apart, uncoloured text white and
    the shadow. Each face comes from font_url with "{style}" replaced by its web_font style
    name (e.g. "/fonts/lorekin-{style}.ttf"), or without font_url inline as a subset of Basic
    Latin and Latin-1. font_url may hold no control character, space, quote, backslash or
    angle bracket (ValueError)."""

def web_font(
    *,
    edition: Literal["modern", "legacy"] = "modern",
    style: Literal["regular", "bold", "italic", "bold_italic", "enchanting", "illager"] = "regular",
    text: str | None = None,
) -> bytes:
    """A TrueType font (not WOFF2: no compressor beyond HarfBuzz is needed, every browser reads
    it, and a subset is small) of one built-in face holding the characters of text (every
    character of the face when None), subset by HarfBuzz and laid out by game metrics: each
    glyph's ink starts at its pen, advances are the game's, the italic styles hold the
    sheared outlines, and the line metrics put a baseline 7 design pixels under the top of a
    line 9 tall."""

def strip_minimessage(text: str) -> str:
    """The text with every tag of a standard MiniMessage name removed and the escapes (\\< and
    \\\\) resolved; unknown tags stay as written. Legacy codes are kept, not refused."""

def escape_minimessage(text: str) -> str:
    """The text escaped so that MiniMessage reads it back as itself: a '<' that would start a
    tag as \\<, a backslash before '<' or a backslash doubled; nothing else changes. ValueError
    for text holding a section sign before a code character, which MiniMessage refuses as a
    legacy code and cannot escape."""
