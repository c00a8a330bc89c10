"""encode_animation, save_animation and RenderResult.to_webp: APNG and WebP that Pillow plays
back frame by frame, the APNG's chunks, and the errors."""

import io
import struct
import zlib

import pytest
from PIL import Image

from lorekin import (FontSystem, LayoutOptions, Lorekin, encode_animation, read_png, render,
                     render_text, render_tooltip, save_animation)
from pngs import SIGNATURE, chunk, chunks


@pytest.fixture(scope="module")
def fs():
    return FontSystem.modern()


@pytest.fixture(scope="module")
def frames(fs):
    """A tooltip-like text with obfuscated runs: six frames, seeds 0 to 5."""
    text = Lorekin.parse("§5§lEnchanted §kBook§r\n§7Sharpness §kV §r§9+7")
    base = LayoutOptions(24).with_shadow(True)
    return [render_text(fs, text, base.with_obfuscation(seed), padding=4, background=(16, 0, 16, 240))
            for seed in range(6)]


def played(data):
    """Every frame Pillow composes, as RGBA bytes, and the file's info."""
    with Image.open(io.BytesIO(data)) as image:
        shown = []
        for i in range(image.n_frames):
            image.seek(i)
            shown.append(image.convert("RGBA").tobytes())
        return shown, dict(image.info)


@pytest.mark.parametrize("format", ["png", "webp"])
def test_pillow_plays_back_every_frame_exactly(frames, format):
    data = encode_animation(frames, delay_ms=70, loop=2, format=format)
    shown, info = played(data)
    assert shown == [f.data() for f in frames]
    assert len(set(shown)) == len(frames)  # the obfuscated runs change in every frame
    assert info["loop"] == 2
    if format == "png":
        assert info["duration"] == 70
    # Frames come from any iterable; translucent pixels survive as they are.
    assert encode_animation(iter(frames), delay_ms=70, loop=2, format=format) == data
    assert min(frames[0].data()[3::4]) == 240  # the translucent background


def test_apng_chunks_and_each_frames_stream(frames):
    data = encode_animation(frames, delay_ms=120)
    kinds = [kind for kind, _ in chunks(data)]
    assert kinds[:4] == ["IHDR", "acTL", "fcTL", "IDAT"] and kinds[-1] == "IEND"
    parts = chunks(data)
    assert struct.unpack(">II", parts[1][1]) == (len(frames), 0)  # frames, played forever
    width, height = frames[0].width, frames[0].height
    canvas = bytearray(frames[0].data())
    sequence, seen = 0, []
    for i, (kind, body) in enumerate(parts):
        if kind != "fcTL":
            continue
        seq, w, h, x, y, num, den, dispose, blend = struct.unpack(">IIIIIHHBB", body)
        assert (seq, num, den, dispose, blend) == (sequence, 120, 1000, 0, 0)
        assert x + w <= width and y + h <= height
        sequence += 1
        stream = b""
        for kind2, body2 in parts[i + 1 :]:
            if kind2 == "fcTL" or kind2 == "IEND":
                break
            if kind2 == "fdAT":
                assert struct.unpack(">I", body2[:4])[0] == sequence
                sequence += 1
                body2 = body2[4:]
            stream += body2
        assert len(zlib.decompress(stream)) == h * (1 + 4 * w)  # rows of RGBA, filter bytes
        # The frame's stream as a PNG of its own: its pixels, whatever the rows' filters.
        head = struct.pack(">IIBBBBB", w, h, 8, 6, 0, 0, 0)
        part = read_png(SIGNATURE + chunk(b"IHDR", head) + chunk(b"IDAT", stream) + chunk(b"IEND", b""))
        for r in range(h):
            start = ((y + r) * width + x) * 4
            canvas[start : start + 4 * w] = part.data()[r * 4 * w : (r + 1) * 4 * w]
        seen.append(bytes(canvas))
    assert seen == [f.data() for f in frames]
    # Only the changed rectangles are stored after the first frame: smaller than whole frames.
    assert len(data) < 0.7 * sum(len(f.to_png()) for f in frames)


def test_a_single_frame_and_repeated_frames(fs):
    still = render(fs, Lorekin.parse("§aA"), 20, 14, LayoutOptions(12))
    for format in ("png", "webp"):
        shown, _ = played(encode_animation([still], format=format))
        assert shown == [still.data()]
    # APNG keeps a repeated frame as a frame of its own (one unchanged pixel).
    shown, _ = played(encode_animation([still, still, still]))
    assert shown == [still.data()] * 3


def test_to_webp_is_lossless(frames, fs):
    for image in (frames[0], render(fs, Lorekin.parse("§c§lx"), 1, 1, LayoutOptions(12))):
        with Image.open(io.BytesIO(image.to_webp())) as read:
            assert read.format == "WEBP"
            assert read.convert("RGBA").tobytes() == image.data()


def test_save_animation_picks_the_format_from_the_name(frames, tmp_path):
    for name, magic in (("a.png", b"\x89PNG"), ("b.APNG", b"\x89PNG"), ("c.webp", b"RIFF")):
        save_animation(tmp_path / name, frames[:2], delay_ms=90)
        data = (tmp_path / name).read_bytes()
        assert data.startswith(magic), name
        assert played(data)[0] == [f.data() for f in frames[:2]]
    expected = encode_animation(frames[:2], delay_ms=90, format="webp")
    assert (tmp_path / "c.webp").read_bytes() == expected
    save_animation(str(tmp_path / "d.png").encode(), frames[:1])
    assert (tmp_path / "d.png").read_bytes() == encode_animation(frames[:1])


def test_save_animation_errors_leave_files_alone(frames, tmp_path):
    target = tmp_path / "old.png"
    target.write_bytes(b"old")
    with pytest.raises(ValueError, match=r"cannot tell the format of '.*x\.gif': expected a name "
                                         r"ending in \.png, \.apng or \.webp"):
        save_animation(tmp_path / "x.gif", frames)
    with pytest.raises(ValueError, match="at least one frame"):
        save_animation(target, [])
    assert target.read_bytes() == b"old"
    with pytest.raises(OSError):
        save_animation(tmp_path / "missing" / "x.png", frames)
    assert sorted(p.name for p in tmp_path.iterdir()) == ["old.png"]


def test_errors(frames, fs):
    other = render(fs, Lorekin.parse("x"), 3, 4, LayoutOptions(12))
    wide = render(fs, Lorekin(), 16384, 1, LayoutOptions(12))
    empty = render(fs, Lorekin(), 0, 5, LayoutOptions(12))
    cases = [
        (([],), {}, ValueError, "an animation needs at least one frame"),
        (([frames[0], frames[1], other],), {}, ValueError,
         rf"every frame must have the first frame's size, not 3 x 4 \(frame 2\)"),
        ((frames,), {"delay_ms": 0}, ValueError, "delay_ms must be between 1 and 65535, not 0"),
        ((frames,), {"delay_ms": 1 << 70}, ValueError, f"delay_ms must be between 1 and 65535, not {1 << 70}"),
        ((frames,), {"loop": -1}, ValueError, "loop must be between 0 and 65535, not -1"),
        ((frames,), {"format": "gif"}, ValueError, "format must be 'png' or 'webp', not 'gif'"),
        ((frames,), {"format": "PNG"}, ValueError, "format must be 'png' or 'webp', not 'PNG'"),
        (([wide],), {"format": "webp"}, ValueError,
         "cannot write a 16384 x 1 image as WebP: width and height are 1 to 16383"),
        (([empty],), {}, ValueError, "cannot write a 0 x 5 image as PNG"),
        (([frames[0]] * 10001,), {}, ValueError, "an animation has at most 10000 frames, not 10001"),
        (([frames[0], "x"],), {}, TypeError, "argument 'frames': item 1 is 'str', not a RenderResult"),
        ((5,), {}, TypeError, "argument 'frames'"),
        ((frames,), {"delay_ms": 1.5}, TypeError, "argument 'delay_ms'"),
        ((frames, 50), {}, TypeError, "positional argument"),
    ]
    for args, kwargs, error, message in cases:
        with pytest.raises(error, match=message):
            encode_animation(*args, **kwargs)
    assert len(encode_animation([wide])) > 0  # APNG takes what WebP cannot
    with pytest.raises(ValueError, match="cannot write a 0 x 5 image as WebP"):
        empty.to_webp()


def test_a_tooltip_animates_only_where_it_is_obfuscated(fs):
    # The compositions draw §k as its letters for now: the frames are equal, and APNG keeps
    # each as one unchanged pixel.
    tip = render_tooltip(fs, Lorekin.parse("§bName"), scale=1)
    data = encode_animation([tip] * 5)
    assert len(data) < len(tip.to_png()) + 5 * 120
