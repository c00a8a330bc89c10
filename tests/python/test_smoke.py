"""A short check that an installed module works: it imports, draws, reads and writes a component
and writes a PNG. tests/run.sh runs only this file against the repaired wheel on the
interpreters between the oldest and the newest, in a virtualenv holding nothing but pytest, so
it uses the standard library alone (the PNG is decoded with zlib, not Pillow)."""

import re
import struct
import zlib

import pytest

import lorekin
from lorekin import FontSystem, LayoutOptions, Lorekin

RED = bytes((255, 85, 85))


@pytest.fixture(scope="module")
def image():
    fs = FontSystem.modern()
    text = Lorekin.parse("§cHi")
    width, height = fs.layout_size(text, LayoutOptions(24))
    return lorekin.render(fs, text, width, height, LayoutOptions(24))


def test_module_imports_with_its_version():
    assert re.fullmatch(r"\d+\.\d+\.\d+", lorekin.__version__)
    assert lorekin.strip_codes("§cHello §lworld") == "Hello world"


def test_render_draws_the_text_in_its_colour(image):
    pixels = image.data()
    assert len(pixels) == image.width * image.height * 4 > 0
    # At a multiple of 12 every edge is whole: pixels are clear or the text's red, and both occur.
    seen = {pixels[i : i + 4] for i in range(0, len(pixels), 4)}
    assert seen == {bytes(4), RED + b"\xff"}


def test_component_reads_and_writes_back():
    text = Lorekin.read_component(
        '{"translate":"greet","with":[{"text":"Steve","color":"gold","bold":true}]}',
        translations={"greet": "Hi %s!"},
    )

    def view(t):
        return [(s.text, s.color.name if s.color else None, s.style.bold) for s in t.spans()]

    expected = [("Hi ", None, False), ("Steve", "gold", True), ("!", None, False)]
    assert text.plain_text() == "Hi Steve!"
    assert view(text) == expected
    assert view(Lorekin.read_component(text.write_component())) == expected


def unfiltered(png):
    """(width, height, RGBA bytes) of an 8-bit RGBA PNG, checking each chunk's CRC."""
    assert png[:8] == b"\x89PNG\r\n\x1a\n"
    pos, chunks = 8, []
    while pos < len(png):
        (length,) = struct.unpack(">I", png[pos : pos + 4])
        kind, body = png[pos + 4 : pos + 8], png[pos + 8 : pos + 8 + length]
        (crc,) = struct.unpack(">I", png[pos + 8 + length : pos + 12 + length])
        assert zlib.crc32(kind + body) == crc, kind
        chunks.append((kind, body))
        pos += 12 + length
    assert chunks[0][0] == b"IHDR" and chunks[-1] == (b"IEND", b"")
    width, height, depth, colour, *_ = struct.unpack(">IIBBBBB", chunks[0][1])
    assert (depth, colour) == (8, 6)
    raw = zlib.decompress(b"".join(body for kind, body in chunks if kind == b"IDAT"))
    stride = width * 4
    assert len(raw) == height * (stride + 1)
    out, prior = bytearray(), bytearray(stride)
    for y in range(height):
        kind, row = raw[y * (stride + 1)], bytearray(raw[y * (stride + 1) + 1 : (y + 1) * (stride + 1)])
        for x in range(stride):
            a = row[x - 4] if x >= 4 else 0
            b, c = prior[x], prior[x - 4] if x >= 4 else 0
            if kind == 1:
                row[x] = (row[x] + a) & 255
            elif kind == 2:
                row[x] = (row[x] + b) & 255
            elif kind == 3:
                row[x] = (row[x] + (a + b) // 2) & 255
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                row[x] = (row[x] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
            else:
                assert kind == 0, kind
        out += row
        prior = row
    return width, height, bytes(out)


def test_png_holds_the_pixels(image, tmp_path):
    png = image.to_png()
    assert unfiltered(png) == (image.width, image.height, image.data())
    image.save(tmp_path / "hi.png")
    assert (tmp_path / "hi.png").read_bytes() == png
