"""RenderResult.to_png and save: files that Pillow reads back pixel for pixel, and the errors."""

import io
import json
import random

import pytest
from PIL import Image

from lorekin import FontSystem, LayoutOptions, Lorekin, render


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
