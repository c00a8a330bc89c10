"""PNG files of every colour type and bit depth, written here sample by sample (Pillow writes
only some of them, and no interlaced ones), with the RGBA each must decode to; and a reader
of a PNG's chunks."""

import random
import struct
import zlib

SIGNATURE = b"\x89PNG\r\n\x1a\n"
# Channels per colour type, and the bit depths each allows.
CHANNELS = {0: 1, 2: 3, 3: 1, 4: 2, 6: 4}
DEPTHS = {0: (1, 2, 4, 8, 16), 2: (8, 16), 3: (1, 2, 4, 8), 4: (8, 16), 6: (8, 16)}
# Adam7's passes: first column and row, then the steps across and down.
ADAM7 = ((0, 0, 8, 8), (4, 0, 8, 8), (0, 4, 4, 8), (2, 0, 4, 4), (0, 2, 2, 4), (1, 0, 2, 2), (0, 1, 1, 2))


def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))


def chunks(png):
    """(type, data) of every chunk after the signature; each CRC is checked."""
    assert png[:8] == SIGNATURE
    out, at = [], 8
    while at < len(png):
        (length,) = struct.unpack(">I", png[at : at + 4])
        kind, data = png[at + 4 : at + 8], png[at + 8 : at + 8 + length]
        (crc,) = struct.unpack(">I", png[at + 8 + length : at + 12 + length])
        assert crc == zlib.crc32(kind + data), kind
        out.append((kind.decode("ascii"), data))
        at += 12 + length
    return out


def _row_bytes(pixels, depth):
    values = [v for px in pixels for v in px]
    if depth == 16:
        return b"".join(struct.pack(">H", v) for v in values)
    if depth == 8:
        return bytes(values)
    per_byte = 8 // depth
    out = bytearray()
    for i in range(0, len(values), per_byte):
        group = values[i : i + per_byte]
        byte = 0
        for j, v in enumerate(group):
            byte |= v << (8 - depth * (j + 1))
        out.append(byte)
    return bytes(out)


def _scanlines(rows, depth, interlace):
    """The image data before deflating: each row with filter byte 0 (None), by pass when
    interlaced."""
    if not interlace:
        return b"".join(b"\0" + _row_bytes(row, depth) for row in rows)
    out = b""
    height, width = len(rows), len(rows[0])
    for x0, y0, dx, dy in ADAM7:
        for y in range(y0, height, dy):
            pixels = rows[y][x0::dx]
            if pixels:
                out += b"\0" + _row_bytes(pixels, depth)
    return out


def write_png(rows, color, depth, *, interlace=False, palette=None, trns=None, extra=()):
    """A PNG of `rows` (lists of pixel tuples of samples at `depth`); palette: (r, g, b)
    entries; trns: the tRNS chunk's data; extra: (type, data) chunks before IDAT."""
    height, width = len(rows), len(rows[0])
    out = SIGNATURE + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, depth, color, 0, 0, int(interlace)))
    if palette is not None:
        out += chunk(b"PLTE", b"".join(bytes(entry) for entry in palette))
    if trns is not None:
        out += chunk(b"tRNS", trns)
    for kind, data in extra:
        out += chunk(kind, data)
    out += chunk(b"IDAT", zlib.compress(_scanlines(rows, depth, interlace)))
    return out + chunk(b"IEND", b"")


def _to8(v, depth):
    return v >> 8 if depth == 16 else v * 255 // ((1 << depth) - 1)


def case(color, depth, *, interlace=False, transparent=False, width=13, height=11, seed=0):
    """(png, rgba bytes it must decode to) for a seeded random image; `transparent` adds tRNS
    (a key colour that occurs in the image, or a palette's alphas)."""
    rng = random.Random(seed * 100 + color * 20 + depth)
    top = (1 << depth) - 1
    palette = trns = None
    if color == 3:
        n = min(1 << depth, 20)
        palette = [tuple(rng.randrange(256) for _ in range(3)) for _ in range(n)]
        rows = [[(rng.randrange(n),) for _ in range(width)] for _ in range(height)]
        alphas = [rng.randrange(256) for _ in range(n // 2)] if transparent else []
        trns = bytes(alphas) if transparent else None
        rgba = [
            (*palette[i], alphas[i] if i < len(alphas) else 255) for row in rows for (i,) in row
        ]
    else:
        channels = CHANNELS[color]
        rows = [[tuple(rng.randrange(top + 1) for _ in range(channels)) for _ in range(width)] for _ in range(height)]
        key = rows[height // 2][width // 2][:3] if transparent else None
        if transparent:
            trns = b"".join(struct.pack(">H", v) for v in key)
        rgba = []
        for row in rows:
            for px in row:
                if color in (0, 4):
                    g = _to8(px[0], depth)
                    rgb = (g, g, g)
                else:
                    rgb = tuple(_to8(v, depth) for v in px[:3])
                if color in (4, 6):
                    a = _to8(px[-1], depth)
                else:
                    a = 0 if transparent and px[:3] == key else 255
                rgba.append((*rgb, a))
    png = write_png(rows, color, depth, interlace=interlace, palette=palette, trns=trns)
    return png, bytes(v for px in rgba for v in px)


def every_case():
    """Every colour type and bit depth, plain and interlaced, with tRNS where it may be."""
    for color, depths in DEPTHS.items():
        for depth in depths:
            for interlace in (False, True):
                for transparent in (False, True) if color in (0, 2, 3) else (False,):
                    yield color, depth, interlace, transparent
