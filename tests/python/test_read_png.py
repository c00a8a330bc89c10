"""read_png: every colour type and bit depth against its samples and Pillow, our own files
back exactly, broken and hostile files as ValueError; the server entry's PNG icons."""

import base64
import io
import pathlib
import struct
import zlib

import pytest
from PIL import Image

import lorekin
from lorekin import FontSystem, LayoutOptions, Lorekin, read_png, render, render_server_entry, render_tooltip
from pngs import case, chunk, every_case

CORPUS = pathlib.Path(__file__).resolve().parents[2] / "fuzz" / "corpus" / "png"


@pytest.fixture(scope="module")
def fs():
    return FontSystem.modern()


def pillow_rgba(png):
    with Image.open(io.BytesIO(png)) as image:
        image.load()
        return image.convert("RGBA").tobytes()


@pytest.mark.parametrize("color,depth,interlace,transparent", list(every_case()))
def test_every_colour_type_and_depth_decodes_to_its_samples(color, depth, interlace, transparent):
    png, expected = case(color, depth, interlace=interlace, transparent=transparent)
    result = read_png(png)
    assert (result.width, result.height) == (13, 11)
    assert result.data() == expected
    # Pillow agrees wherever it converts to 8-bit RGBA itself: not 16-bit grey, which it
    # keeps as 32-bit integers and clips, nor colour keys of 16-bit samples or of 2- and
    # 4-bit grey, which it compares with the samples after scaling them to 8 bits.
    pillow_keys = not transparent or depth in (1, 8) or color == 3
    if pillow_keys and (depth != 16 or color != 0):
        assert result.data() == pillow_rgba(png)


def test_pillow_written_files_read_as_pillow_reads_them():
    base = Image.frombytes("RGBA", (23, 9), bytes(range(256)) * 3 + bytes(23 * 9 * 4 - 768))
    for mode in ("RGBA", "RGB", "LA", "L", "P", "1"):
        image = base.convert(mode)
        buffer = io.BytesIO()
        image.save(buffer, "PNG", **({"transparency": 3} if mode == "P" else {}))
        assert read_png(buffer.getvalue()).data() == pillow_rgba(buffer.getvalue()), mode


def test_our_png_files_read_back_exactly(fs):
    text = Lorekin.parse("§6§lA Minecraft Server\n§7Survival §c❤ §e§oCome and play")
    result = render(fs, text, 200, 60, LayoutOptions(17.5).with_shadow(True))
    assert len(set(result.data()[3::4])) > 10  # blended edges
    # A tooltip has few enough colours for palette=True to write a palette image.
    tooltip = render_tooltip(fs, text, scale=2)
    for image in (result, tooltip):
        for level in range(10):
            for palette in (False, True):
                back = read_png(image.to_png(compress_level=level, palette=palette))
                assert (back.width, back.height, back.data()) == (image.width, image.height, image.data())
    assert tooltip.to_png(palette=True)[25] == 3
    # Any bytes-like object; the result is a RenderResult like any other.
    back = read_png(memoryview(bytearray(result.to_png())))
    assert back.to_png() == result.to_png()


def header_png(width, height, idat=zlib.compress(b"\0\0"), depth=1, color=0):
    """A PNG of the given header over the given image data (as the header says or not)."""
    head = struct.pack(">IIBBBBB", width, height, depth, color, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", head) + chunk(b"IDAT", idat) + chunk(b"IEND", b"")


GOOD, _ = case(6, 8, seed=4)


def with_crc_broken(png, kind):
    at = png.index(kind) + 4  # the chunk's data
    (length,) = struct.unpack(">I", png[at - 8 : at - 4])
    return png[: at + length] + bytes(b ^ 0xFF for b in png[at + length : at + length + 4]) + png[at + length + 4 :]


BROKEN = [
    ("empty", b"", "invalid PNG: no PNG signature"),
    ("text", b"GIF89a" + bytes(40), "invalid PNG: no PNG signature"),
    ("signature only", GOOD[:8], "invalid PNG: the data ends early"),
    ("cut in IHDR", GOOD[:20], "invalid PNG: the data ends early"),
    ("cut in IDAT", GOOD[: len(GOOD) // 2], "invalid PNG: "),
    ("IHDR checksum", with_crc_broken(GOOD, b"IHDR"), "invalid PNG: invalid chunk checksum"),
    ("IDAT checksum", with_crc_broken(GOOD, b"IDAT"), "invalid PNG: invalid chunk checksum"),
    ("bit depth 3", header_png(1, 1, depth=3), "invalid PNG: invalid bit depth"),
    ("16-bit palette", header_png(1, 1, depth=16, color=3), "invalid PNG: invalid bit depth"),
    ("colour type 7", header_png(1, 1, depth=8, color=7), "invalid PNG: invalid color type"),
    ("corrupt stream", header_png(4, 4, b"\x78\x9c" + bytes(range(40))), "invalid PNG: "),
    ("short stream", header_png(64, 64, zlib.compress(bytes(10))), "invalid PNG: "),
    ("width past 4096", header_png(4097, 1), r"cannot read a 4097 x 1 PNG: width and height are at most 4096"),
    ("a bomb's header", header_png(1 << 20, 1 << 20, zlib.compress(bytes(1 << 20))),
     r"cannot read a 1048576 x 1048576 PNG"),
]


@pytest.mark.parametrize("what,data,message", BROKEN, ids=[b[0] for b in BROKEN])
def test_broken_and_hostile_files_raise_value_error(what, data, message):
    with pytest.raises(ValueError, match=message.replace("(", r"\(")):
        read_png(data)


def test_a_bomb_within_the_limits_costs_only_its_image():
    # 4096 x 4096 zeros deflate to 17 KB; inflated they are the largest image allowed.
    rows = zlib.compress(bytes(4096 * 4097), 9)
    assert len(rows) < 100_000
    result = read_png(header_png(4096, 4096, rows, depth=8))
    assert (result.width, result.height) == (4096, 4096)


def test_the_fuzzers_seeds_read_or_raise_value_error():
    seeds = sorted(CORPUS.iterdir())
    assert seeds
    read = 0
    for seed in seeds:
        data = seed.read_bytes()
        if data.startswith(b"data:"):
            continue  # the data URL seeds: through the server entry's icon below
        try:
            result = read_png(data)
        except ValueError:
            continue
        read += 1
        assert read_png(result.to_png()).data() == result.data()
    assert read > 0


def test_read_png_takes_bytes_like_objects_only():
    with pytest.raises(TypeError, match="argument 'data'"):
        read_png("not bytes")


def test_server_entry_icons_as_png_bytes_and_data_urls(fs):
    icon = render(fs, Lorekin.parse("§c#"), 64, 64, LayoutOptions(60))
    png = icon.to_png()
    url = "data:image/png;base64," + base64.b64encode(png).decode("ascii")
    name, motd = Lorekin.parse("Server"), Lorekin.parse("motd")
    expected = render_server_entry(fs, name, motd, icon=icon).data()
    broken_lines = "\n".join(url[i : i + 76] for i in range(0, len(url), 76))  # as old servers send
    for given in (png, bytearray(png), url, broken_lines, icon.data()):
        assert render_server_entry(fs, name, motd, icon=given).data() == expected
    # A PNG of another size is scaled as a RenderResult of that size.
    small = render(fs, Lorekin.parse("§a#"), 16, 16, LayoutOptions(14))
    assert (render_server_entry(fs, name, motd, icon=small.to_png()).data()
            == render_server_entry(fs, name, motd, icon=small).data())


@pytest.mark.parametrize("icon,error,message", [
    (b"\x89PNG\r\n\x1a\n" + bytes(30), ValueError, "invalid PNG: "),
    ("data:image/png;base64,iVBO!", ValueError, r"invalid base64 in the data URL at offset 26"),
    ("data:image/jpeg;base64,AAAA", ValueError, "expected a PNG data URL"),
    ("data:image/png;base64,AAAA", ValueError, "invalid PNG: no PNG signature"),
    (b"\0" * 10, ValueError, r"expected 64 x 64 RGBA pixels \(16384 bytes\), got 10 bytes"),
    (5, TypeError, "argument 'icon': 'int' object cannot be converted to 'RenderResult, bytes or str'"),
])
def test_server_entry_icon_errors(fs, icon, error, message):
    with pytest.raises(error, match=message):
        render_server_entry(fs, Lorekin(), Lorekin(), icon=icon)
