"""RenderResult.to_png and save: files that Pillow and zlib read back pixel for pixel, palette
images, and the errors."""

import io
import json
import random
import struct
import zlib

import numpy as np

import pytest
from PIL import Image

from lorekin import FontSystem, LayoutOptions, Lorekin, render, render_tooltip


@pytest.fixture(scope="module")
def fs():
    return FontSystem.modern()


def text_image(fs):
    motd = "§6§lA Minecraft Server\n§7Survival §8| §b1.20 §c❤ §e§oCome and play"
    return render(fs, Lorekin.parse(motd), 400, 200, LayoutOptions(24).with_shadow(True))


def random_image(fs):
    """Seeded noise of colours and coverages: random characters in random RGB colours at a size
    that is not a multiple of 12, so that edges blend to many alpha values."""
    rng = random.Random(7)
    parts = ["".join(chr(rng.randrange(0x21, 0x250)) for _ in range(12)) for _ in range(8)]
    spans = [{"text": p, "color": f"#{rng.randrange(1 << 24):06X}"} for p in parts]
    text = Lorekin.parse_json(json.dumps({"text": "", "extra": spans}))
    return render(fs, text, 97, 61, LayoutOptions(13.7).with_shadow(True).with_max_width(90))


def tooltip_image(fs):
    """Scale 2: every row drawn twice, which the encoder filters Up."""
    return render_tooltip(fs, Lorekin.parse("§6Golden Apple\n§7Restores §c❤❤ §7and more"), scale=2)


def colours(result):
    return len(set(np.frombuffer(result.data(), dtype="<u4").tolist()))


def chunks_of(png):
    """The chunks of a PNG as (type, body), checking the signature and every CRC with zlib."""
    assert png[:8] == b"\x89PNG\r\n\x1a\n"
    pos, chunks = 8, []
    while pos < len(png):
        (length,) = struct.unpack(">I", png[pos : pos + 4])
        kind, body = png[pos + 4 : pos + 8], png[pos + 8 : pos + 8 + length]
        assert struct.unpack(">I", png[pos + 8 + length : pos + 12 + length])[0] == zlib.crc32(kind + body)
        chunks.append((kind, body))
        pos += 12 + length
    assert chunks[0][0] == b"IHDR" and chunks[-1] == (b"IEND", b"")
    return chunks


def zlib_decoded(png):
    """(colour type, filter types used, RGBA bytes) of one of our files, decoded with zlib: rows
    filtered None or Up, 8-bit RGBA or 8-bit palette indices through PLTE and tRNS."""
    chunks = chunks_of(png)
    width, height, depth, colour, *rest = struct.unpack(">IIBBBBB", chunks[0][1])
    assert depth == 8 and colour in (3, 6) and rest == [0, 0, 0]
    unit = 4 if colour == 6 else 1
    raw = np.frombuffer(zlib.decompress(b"".join(b for k, b in chunks if k == b"IDAT")), np.uint8)
    rows = raw.reshape(height, width * unit + 1)
    filters = set(rows[:, 0].tolist())
    assert filters <= {0, 2}
    out = rows[:, 1:].copy()
    for y in range(1, height):
        if rows[y, 0] == 2:
            out[y] += out[y - 1]
    if colour == 3:
        body = dict(chunks)
        plte = np.frombuffer(body[b"PLTE"], np.uint8).reshape(-1, 3)
        alpha = np.full(len(plte), 255, np.uint8)
        trns = np.frombuffer(body.get(b"tRNS", b""), np.uint8)
        alpha[: len(trns)] = trns
        assert len(set(map(bytes, np.column_stack([plte, alpha])))) == len(plte)  # each colour once
        out = np.column_stack([plte, alpha])[out.reshape(-1)]
    return colour, filters, out.tobytes()


def decoded(png):
    with Image.open(io.BytesIO(png)) as image:
        assert image.format == "PNG" and image.mode == "RGBA"
        return image.size, image.tobytes()


@pytest.mark.parametrize("make", [text_image, random_image])
def test_pillow_reads_back_every_pixel_at_each_level(fs, make):
    result = make(fs)
    assert len(set(result.data()[3::4])) > 10  # blended edges, not only opaque and empty
    sizes = {}
    for level in (0, 6, 9):
        png = result.to_png(compress_level=level)
        assert decoded(png) == ((result.width, result.height), result.data()), level
        sizes[level] = len(png)
    assert result.to_png() == result.to_png(compress_level=6)
    assert sizes[9] <= sizes[6] < sizes[0]


@pytest.mark.parametrize("make", [text_image, random_image, tooltip_image])
@pytest.mark.parametrize("palette", [False, True])
def test_every_level_reads_back_through_zlib_and_pillow(fs, make, palette):
    result = make(fs)
    indexed = palette and colours(result) <= 256
    for level in range(10):
        png = result.to_png(compress_level=level, palette=palette)
        colour, filters, pixels = zlib_decoded(png)
        assert (colour, pixels) == (3 if indexed else 6, result.data()), level
        with Image.open(io.BytesIO(png)) as image:
            assert image.mode == ("P" if indexed else "RGBA")
            assert image.convert("RGBA").tobytes() == result.data(), level
        if make is tooltip_image:
            assert filters == {0, 2}  # the repeated rows
    if not palette:
        assert result.to_png(palette=False) == result.to_png()


def test_palette_images_are_exact_and_smaller_and_many_colours_stay_rgba(fs):
    few, many = text_image(fs), random_image(fs)
    assert colours(few) <= 256 < colours(many)
    png = few.to_png(palette=True)
    body = dict(chunks_of(png))
    assert len(body[b"PLTE"]) == 3 * colours(few)
    assert 0 < len(body[b"tRNS"]) < colours(few)  # opaque colours need no entry
    assert len(png) < len(few.to_png())
    # Past 256 colours the file is the RGBA one, byte for byte.
    for level in (1, 6):
        assert many.to_png(palette=True, compress_level=level) == many.to_png(compress_level=level)


@pytest.mark.parametrize("width, height", [(1, 1), (300, 1), (1, 300), (5000, 3)])
def test_edge_sizes_read_back(fs, width, height):
    result = render(fs, Lorekin.parse("§cA§9b"), width, height, LayoutOptions(12).with_shadow(True))
    for level in (0, 1, 6, 9):
        for palette in (False, True):
            png = result.to_png(compress_level=level, palette=palette)
            assert zlib_decoded(png)[2] == result.data(), (level, palette)
            with Image.open(io.BytesIO(png)) as image:
                assert image.size == (width, height)
                assert image.convert("RGBA").tobytes() == result.data()


def test_save_writes_the_default_png_to_str_and_path_like(fs, tmp_path):
    result = text_image(fs)
    target = tmp_path / "out.png"
    target.write_bytes(b"old content, longer than nothing")
    result.save(target)
    assert target.read_bytes() == result.to_png()
    result.save(path=str(tmp_path / "str.png"))
    assert (tmp_path / "str.png").read_bytes() == result.to_png()


@pytest.mark.parametrize(
    "kwargs, error, message",
    [
        ({"compress_level": 10}, ValueError, "compress_level must be between 0 and 9, not 10"),
        ({"compress_level": -1}, ValueError, "compress_level must be between 0 and 9, not -1"),
        ({"compress_level": 2**70}, ValueError, f"compress_level must be between 0 and 9, not {2**70}"),
        ({"compress_level": 6.0}, TypeError, "argument 'compress_level': 'float' object cannot be converted to 'int'"),
        ({"level": 6}, TypeError, "RenderResult.to_png() got an unexpected keyword argument 'level'"),
        ({"palette": 1}, TypeError, "argument 'palette': 'int' object cannot be converted to 'bool'"),
        ({"palette": None}, TypeError, "argument 'palette': 'NoneType' object cannot be converted to 'bool'"),
    ],
)
def test_to_png_rejects_bad_arguments(fs, kwargs, error, message):
    with pytest.raises(error) as info:
        text_image(fs).to_png(**kwargs)
    assert str(info.value) == message


def test_to_png_takes_the_level_by_keyword_only(fs):
    with pytest.raises(TypeError, match=r"^RenderResult\.to_png\(\) takes no positional arguments$"):
        text_image(fs).to_png(6)


@pytest.mark.parametrize("width, height", [(0, 5), (5, 0), (0, 0)])
def test_empty_images_raise_and_write_no_file(fs, tmp_path, width, height):
    empty = render(fs, Lorekin.parse("x"), width, height, LayoutOptions(12))
    message = f"cannot write a {width} x {height} image as PNG: PNG needs at least one pixel"
    with pytest.raises(ValueError) as info:
        empty.to_png()
    assert str(info.value) == message
    with pytest.raises(ValueError):
        empty.save(tmp_path / "empty.png")
    assert not (tmp_path / "empty.png").exists()


def test_save_failures_are_open_s_os_errors(fs, tmp_path):
    result = text_image(fs)
    for path, error in [(tmp_path / "missing" / "x.png", FileNotFoundError), (tmp_path, IsADirectoryError)]:
        with pytest.raises(error) as ours:
            result.save(path)
        with pytest.raises(error) as builtin:
            open(path, "wb")
        assert str(ours.value) == str(builtin.value)
        assert ours.value.filename == str(path)
    with pytest.raises(TypeError, match="expected str, bytes or os.PathLike object, not int"):
        result.save(3)  # never taken as a file descriptor
