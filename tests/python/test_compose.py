"""Decorations, stand-ins, layout_size and the compositions: render_text, render_tooltip and
render_server_entry. Sizes are multiples of 12, where one design pixel is size / 12 pixels."""

import numpy as np
import pytest

import lorekin
from lorekin import FontSystem, LayoutOptions, Lorekin, render, render_server_entry, render_text, render_tooltip

WHITE = (255, 255, 255, 255)


@pytest.fixture(scope="module")
def fs():
    return FontSystem.modern()


def px(result):
    return np.asarray(result)


def ink_columns(image, row, color=WHITE):
    return [x for x in range(image.shape[1]) if tuple(image[row, x]) == color]


# --- LayoutOptions ------------------------------------------------------------------------------


def test_defaults_stay_byte_identical(fs):
    text = Lorekin.parse("§n§mstruck §kobf§r plain")
    base = LayoutOptions(24).with_shadow(True)
    plain = render(fs, text, 300, 30, base).data()
    assert render(fs, text, 300, 30, base.with_decorations(False)).data() == plain
    assert render(fs, text, 300, 30, base.with_obfuscation(None)).data() == plain


def test_underline_and_strikethrough_rows(fs):
    # Size 24: design pixel 2, baseline 18. "x" is 12 pixels of advance.
    under = px(render(fs, Lorekin.parse("§nx"), 40, 30, LayoutOptions(24).with_decorations(True)))
    assert ink_columns(under, 20) == list(range(0, 12))  # one design pixel left is clipped at 0
    assert ink_columns(under, 21) == list(range(0, 12))
    assert ink_columns(under, 22) == []
    struck = px(render(fs, Lorekin.parse("§mx"), 40, 30, LayoutOptions(24).with_decorations(True)))
    plain = px(render(fs, Lorekin.parse("x"), 40, 30, LayoutOptions(24)))
    changed = sorted({y for y, x in zip(*np.nonzero((struck != plain).any(axis=2)))})
    assert changed == [12, 13]  # the middle row of the x-height, only


def test_seeded_obfuscation(fs):
    text = Lorekin.parse("§kHello world")
    base = LayoutOptions(24).with_shadow(True)
    frame = lambda seed: render(fs, text, 300, 30, base.with_obfuscation(seed)).data()  # noqa: E731
    assert frame(1) == frame(1)
    assert frame(1) != frame(2)
    assert frame(-1) == frame(2**64 - 1)  # taken modulo 2**64
    assert frame(1) != render(fs, text, 300, 30, base).data()
    # Stand-ins keep every advance: the block's size does not change.
    assert fs.layout_size(text, base.with_obfuscation(5)) == fs.layout_size(text, base)


@pytest.mark.parametrize("seed, error", [(1.5, TypeError), ("1", TypeError)])
def test_obfuscation_seed_types(seed, error):
    with pytest.raises(error, match="argument 'seed'"):
        LayoutOptions(12).with_obfuscation(seed)


# --- layout_size --------------------------------------------------------------------------------


def test_layout_size_counts_bold_wrapping_and_shadow(fs):
    bold = Lorekin.parse("§lBold end")
    options = LayoutOptions(24)
    width, height = fs.layout_size(bold, options)
    assert width > fs.measure("Bold end", 24)  # measure ignores bold; the layout does not
    assert height == 24
    assert fs.layout_size(bold, options.with_shadow(True)) == (width + 2, height + 2)
    wrapped = fs.layout_size(Lorekin.parse("aaa bbb ccc"), options.with_max_width(60))
    assert wrapped[1] == 3 * 24 - 2  # three lines, one pixel closer each
    # The whole text fits an image of that size: nothing is cut.
    image = px(render(fs, bold, width, height, options))
    bigger = px(render(fs, bold, width + 10, height + 10, options))
    assert bigger[:, width:].sum() == 0 and bigger[height:].sum() == 0
    assert (image == bigger[:height, :width]).all()


# --- render_text --------------------------------------------------------------------------------


@pytest.mark.parametrize("padding", [0, 7])
def test_fitted_size_is_layout_size_plus_padding(fs, padding):
    text = Lorekin.parse("§6Two\n§lline MOTD")
    options = LayoutOptions(24).with_shadow(True)
    width, height = fs.layout_size(text, options)
    image = render_text(fs, text, options, padding=padding, background=(1, 2, 3, 255))
    assert (image.width, image.height) == (width + 2 * padding, height + 2 * padding)
    assert tuple(px(image)[0, 0]) == (1, 2, 3, 255)
    only_height = render_text(fs, text, options, height=100)
    assert (only_height.width, only_height.height) == (width, 100)


def test_centring_within_one_pixel(fs):
    text = Lorekin.parse("Hi")
    options = LayoutOptions(24)
    width, height = fs.layout_size(text, options)
    image = px(render_text(fs, text, options, width=101, height=61, halign="center", valign="middle"))
    ys, xs = np.nonzero(image[:, :, 3])
    # The ink's margins against the block's own margins inside its box.
    alone = px(render(fs, text, width, height, options))
    ays, axs = np.nonzero(alone[:, :, 3])
    left = xs.min() - axs.min()
    right = (101 - width) - left
    top = ys.min() - ays.min()
    bottom = (61 - height) - top
    assert abs(left - right) <= 1 and abs(top - bottom) <= 1
    shifted = np.zeros_like(image)
    shifted[top : top + height, left : left + width] = alone
    assert (image == shifted).all()


def test_right_bottom_and_background(fs):
    text = Lorekin.parse("§cX")
    options = LayoutOptions(12)
    width, height = fs.layout_size(text, options)
    image = px(render_text(fs, text, options, width=50, height=40, padding=3, halign="right",
                           valign="bottom", background=[0, 0, 0, 255]))
    ys, xs = np.nonzero((image[:, :, :3] != 0).any(axis=2))
    assert xs.max() < 50 - 3 and ys.max() < 40 - 3
    assert xs.min() >= 50 - 3 - width and ys.min() >= 40 - 3 - height
    assert (image[:, :, 3] == 255).all()


@pytest.mark.parametrize(
    "kwargs, error, message",
    [
        ({"halign": "middle"}, ValueError, "halign must be 'left', 'center' or 'right', not 'middle'"),
        ({"valign": "center"}, ValueError, "valign must be 'top', 'middle' or 'bottom', not 'center'"),
        ({"background": (1, 2, 3)}, ValueError, "argument 'background': expected 4 values"),
        ({"background": (1, 2, 3, 256)}, ValueError, "channel values are 0 to 255"),
        ({"background": "red"}, TypeError, "argument 'background'"),
        ({"width": -1}, OverflowError, "out of range"),
        ({"padding": None}, TypeError, "argument 'padding'"),
    ],
)
def test_render_text_argument_errors(fs, kwargs, error, message):
    with pytest.raises(error, match=message.replace("(", r"\(").replace(")", r"\)")):
        render_text(fs, Lorekin.parse("x"), LayoutOptions(12), **kwargs)


def test_keyword_only_parameters(fs):
    with pytest.raises(TypeError, match=r"render_text\(\) takes 3 positional arguments but 4 were given"):
        render_text(fs, Lorekin.parse("x"), LayoutOptions(12), 10)
    with pytest.raises(TypeError, match=r"render_tooltip\(\) takes 2 positional arguments but 3 were given"):
        render_tooltip(fs, Lorekin.parse("x"), 2)


# --- render_tooltip -----------------------------------------------------------------------------


def over(src, dst):
    """Integer source-over of a straight-alpha colour at full coverage."""
    a, d = src[3], dst[3]
    out_a = a + (255 - a) * d // 255
    rgb = [min((s * a + t * (255 - a) * d // 255) // out_a, 255) for s, t in zip(src[:3], dst[:3])]
    return (*rgb, out_a)


def test_tooltip_corners_border_and_text(fs):
    image = px(render_tooltip(fs, Lorekin.parse("E"), scale=2))
    h, w = image.shape[:2]
    assert (w, h) == (12 + 16, 16 + 16)  # as the game draws it: (w + 8) x (h + 8) design pixels
    bg = (0x10, 0x00, 0x10, 0xF0)
    top, bottom = over((0x50, 0x00, 0xFF, 0x50), bg), over((0x28, 0x00, 0x7F, 0x50), bg)
    for x, y in [(0, 0), (1, 1), (w - 1, 0), (w - 2, 1), (0, h - 1), (w - 1, h - 1)]:
        assert image[y, x, 3] == 0, (x, y)  # rounded corners
    assert tuple(image[0, 2]) == bg and tuple(image[2, 0]) == bg and tuple(image[h - 1, w - 3]) == bg
    assert tuple(image[2, 2]) == top and tuple(image[3, w - 3]) == top
    assert tuple(image[h - 3, 2]) == bottom and tuple(image[h - 4, w - 4]) == bottom
    side = [tuple(image[y, 2]) for y in range(4, h - 4)]
    assert all(a[2] >= b[2] for a, b in zip(side, side[1:]))  # blue fades downwards
    assert tuple(image[7, 7]) == bg  # 2 design pixels clear inside the border
    assert tuple(image[8, 8]) == WHITE  # the text's first capital pixel, at (4, 4) design pixels


def test_tooltip_title_gap_and_scale(fs):
    one = render_tooltip(fs, Lorekin.parse("E"), scale=1)
    three = render_tooltip(fs, Lorekin.parse("E\nE\nE"), scale=1)
    assert three.height == one.height + 2 + 20
    tops = [y for y in range(three.height) if tuple(px(three)[y, 4]) == WHITE and tuple(px(three)[y - 1, 4]) != WHITE]
    assert tops == [4, 16, 26]
    with pytest.raises(ValueError, match="scale must be between 1 and 64, not 0"):
        render_tooltip(fs, Lorekin.parse("E"), scale=0)
    backed = px(render_tooltip(fs, Lorekin.parse("E"), scale=1, background=(9, 9, 9, 255)))
    assert tuple(backed[0, 0]) == (9, 9, 9, 255)


# --- render_server_entry ------------------------------------------------------------------------


def test_server_entry_layout(fs):
    icon = bytes([255, 0, 0, 255]) * (64 * 32) + bytes([0, 0, 255, 255]) * (64 * 32)  # red over blue
    entry = render_server_entry(fs, Lorekin.parse("Name"), Lorekin.parse("§7first\nsecond\nthird"),
                                icon=icon, status=Lorekin.parse("12/100"), scale=1)
    image = px(entry)
    assert (entry.width, entry.height) == (305, 36)
    assert tuple(image[2, 2]) == (255, 0, 0, 255) and tuple(image[33, 33]) == (0, 0, 255, 255)
    assert image[1, 1, 3] == 0 and image[2, 34, 3] == 0
    assert tuple(image[3, 37]) == WHITE  # the name's "N"
    grey = (0xAA, 0xAA, 0xAA, 255)
    assert grey in {tuple(p) for p in image[23:30, 37:80].reshape(-1, 4)}  # uncoloured line 2
    assert image[32:, 37:, 3].sum() == 0  # no third line
    assert image[:12, 302:, 3].sum() == 0 and image[:12, 290:302, 3].any()  # status at the margin
    # A RenderResult icon is scaled too; at scale 2 every icon pixel is 1 x 1 of 64.
    small = render(fs, Lorekin.parse("§cX"), 8, 8, LayoutOptions(8))
    bigger = px(render_server_entry(fs, Lorekin(), Lorekin(), icon=small, scale=2))
    assert (bigger[4:68, 4:68] == np.repeat(np.repeat(px(small), 8, axis=0), 8, axis=1)).all()
    backed = px(render_server_entry(fs, Lorekin(), Lorekin(), background=(9, 9, 9, 255))).copy()
    backed[4:68, 4:68] = (9, 9, 9, 255)  # the empty icon slot (below) aside
    assert (backed == (9, 9, 9, 255)).all()


@pytest.mark.parametrize(
    "kwargs, error, message",
    [
        ({"icon": b"\0" * 10}, ValueError, r"expected 64 x 64 RGBA pixels \(16384 bytes\), got 10 bytes"),
        ({"icon": 5}, TypeError, "argument 'icon'"),
        ({"status": "12/100"}, TypeError, "argument 'status'"),
        ({"scale": 65}, ValueError, "scale must be between 1 and 64, not 65"),
    ],
)
def test_server_entry_argument_errors(fs, kwargs, error, message):
    with pytest.raises(error, match=message):
        render_server_entry(fs, Lorekin(), Lorekin(), **kwargs)


# --- Sizes callers choose ------------------------------------------------------------------------

TOO_MANY = "the image would be {} pixels, more than max_pixels ({})"
MAX = 2**32 - 1


@pytest.mark.parametrize(
    "call, error, message",
    [
        (lambda fs, t: render_text(fs, t, LayoutOptions(float("inf"))), ValueError,
         TOO_MANY.format(f"{MAX} x {MAX}", 2**26)),
        (lambda fs, t: render_text(fs, t, LayoutOptions(1e30)), ValueError, "more than max_pixels"),
        (lambda fs, t: render_text(fs, t, LayoutOptions(12), padding=MAX), ValueError,
         "more than max_pixels"),
        (lambda fs, t: render_text(fs, t, LayoutOptions(12), width=MAX, height=MAX), ValueError,
         "more than max_pixels"),
        (lambda fs, t: render_text(fs, t, LayoutOptions(12), width=MAX, height=MAX, max_pixels=None),
         MemoryError, ""),
        (lambda fs, t: render_text(fs, t, LayoutOptions(12), width=4, height=4, max_pixels=15),
         ValueError, TOO_MANY.format("4 x 4", 15)),
        (lambda fs, t: render_text(fs, t, LayoutOptions(12), max_pixels=-1), OverflowError,
         "out of range"),
        (lambda fs, t: render_text(fs, t, LayoutOptions(12), max_pixels="1"), TypeError,
         "argument 'max_pixels'"),
        (lambda fs, t: render_tooltip(fs, Lorekin.parse("W" * 3000), scale=64), ValueError,
         TOO_MANY.format("1152512 x 1024", 2**26)),
        (lambda fs, t: render_server_entry(fs, t, t, max_pixels=610 * 72 - 1), ValueError,
         TOO_MANY.format("610 x 72", 610 * 72 - 1)),
    ],
)
def test_sizes_callers_choose_raise_ordinary_errors(fs, capfd, call, error, message):
    with pytest.raises(error) as info:
        call(fs, Lorekin.parse("x"))
    assert message in str(info.value)
    assert capfd.readouterr().err == ""  # no internal failure's report


def test_max_pixels_admits_images_up_to_the_limit(fs):
    t = Lorekin.parse("x")
    assert px(render_text(fs, t, LayoutOptions(12), width=4, height=4, max_pixels=16)).shape == (4, 4, 4)
    assert render_server_entry(fs, t, t, scale=64).width == 305 * 64  # every scale's entry fits
    assert render_tooltip(fs, t, max_pixels=None).height == 32


def test_new_names_follow_the_fourteen():
    assert lorekin.__all__[14:17] == ["render_text", "render_tooltip", "render_server_entry"]
