"""Plain views of rich text, so tests compare lists of tuples; a builder of texts from such
tuples; the sanitizer skip."""

import os

import pytest

FLAGS = ("bold", "italic", "underlined", "strikethrough", "obfuscated")


def build_text(parts):
    """A text built span by span after an empty first span, from tuples (text, colour or None,
    set of flag names[, font or None[, shadow (r, g, b, a) or None]]); a font also becomes the
    span's insertion."""
    from lorekin import Lorekin

    builder = Lorekin().span("")
    for text, c, flags, *extras in parts:
        font, shadow = (list(extras) + [None, None])[:2]
        builder = builder.then(text)
        if c is not None:
            builder = builder.color(c)
        for flag in FLAGS:
            if flag in flags:
                builder = getattr(builder, flag)()
        if font is not None:
            builder = builder.font(font).insertion(font)
        if shadow is not None:
            builder = builder.shadow_color(*shadow)
    return builder.build()


def color_view(color):
    """None, a colour name for a named colour, or an (r, g, b) tuple for an RGB colour."""
    if color is None:
        return None
    return color.name if color.is_named else color.rgb


def flags_view(style):
    """The set flags, comma-separated in declaration order; "" for the default style."""
    return ",".join(flag for flag in FLAGS if getattr(style, flag))


def spans_view(text):
    return [(s.text, color_view(s.color), flags_view(s.style)) for s in text.spans()]


def full_view(text):
    """spans_view with the properties only full components carry."""
    return [
        (s.text, color_view(s.color), flags_view(s.style), s.font, s.shadow_color, s.insertion,
         s.click_event, s.hover_event)
        for s in text.spans()
    ]


def skip_under_sanitizers(reason):
    """Skips a test where the module runs under sanitizers (tests/run.sh sets LOREKIN_SANITIZED)."""
    sanitizers = os.environ.get("LOREKIN_SANITIZED", "")
    return pytest.mark.skipif(bool(sanitizers), reason=f"under {sanitizers}: {reason}")
