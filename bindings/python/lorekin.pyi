"""Minecraft formatted text: legacy codes, JSON components, colours."""

from typing import final

__all__ = [
    "Lorekin",
    "SpanBuilder",
    "Span",
    "Color",
    "Style",
    "strip_codes",
    "count_visible_chars",
    "named_colors",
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
