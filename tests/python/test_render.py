"""The rendering API: font systems, measuring, layout options, render and render_family.

Expected images are built independently of the renderer: glyph coverage from render_family
(white, coverage as alpha, no blending) or from a larger render cropped, colours from the integer
source-over formula below, designs from the pixel sources in fonts/src.
"""

import ctypes
import math
from pathlib import Path

import numpy as np
import pytest
from hypothesis import given, settings
from hypothesis import strategies as st

import lorekin
from lorekin import FontFamily, FontSystem, LayoutOptions, Lorekin, RenderResult, render, render_family

ASCII_SOURCE = Path(__file__).resolve().parents[2] / "fonts" / "src" / "latin" / "ascii.txt"
NAN, INF = float("nan"), float("inf")


@pytest.fixture(scope="module")
def fs():
    return FontSystem.modern()


def pixels(result):
    return np.asarray(result)


def draw(fs, legacy, width, height, options):
    return pixels(render(fs, Lorekin.parse(legacy), width, height, options))


def coverage(fs, ch, width, height, size):
    """A glyph's coverage at pen 0 on the first baseline, as render_family places it."""
    return coverage_rgba(fs, ch, width, height, size)[:, :, 3]


def coverage_rgba(fs, ch, width, height, size):
    return pixels(render_family(fs, ch, width, height, size, FontFamily.Minecraft))


def composite(image, cov, rgb):
    """Source-over of colour rgb at alpha 255 with per-pixel coverage cov, every division
    rounded down; a channel that the rounded-down alpha cannot hold stays at 255."""
    a = cov.astype(np.int64) * 255 // 255
    d = image[:, :, 3].astype(np.int64)
    i = 255 - a
    out_a = np.maximum(a + i * d // 255, 1)
    out = image.copy()
    for c, s in enumerate(rgb):
        t = image[:, :, c].astype(np.int64)
        out[:, :, c] = np.where(a > 0, np.minimum((s * a + t * i * d // 255) // out_a, 255), t)
    out[:, :, 3] = np.where(a > 0, out_a, d)
    return out


def shifted(plane, dx, dy):
    """plane moved right by dx and down by dy, zeros coming in."""
    out = np.zeros_like(plane)
    h, w = plane.shape[:2]
    out[max(dy, 0):h + min(dy, 0), max(dx, 0):w + min(dx, 0)] = plane[max(-dy, 0):h - max(dy, 0),
                                                                      max(-dx, 0):w - max(dx, 0)]
    return out


def design(cp):
    """The rows of a glyph in the ASCII pixel source, top row first, as 0/1 lists."""
    lines = ASCII_SOURCE.read_text(encoding="utf-8").splitlines()
    start = next(i for i, line in enumerate(lines) if line.split()[:1] == [f"U+{cp:04X}"])
    rows = []
    for line in lines[start + 1:]:
        if not line.strip() or line.startswith(";"):
            break
        rows.append([1 if c == "#" else 0 for c in line.strip()])
    return rows


# --- the typical request ----------------------------------------------------------------------


def test_typical_request_glyph_and_shadow(fs):
    img = draw(fs, "§cHello §lworld", 200, 40, LayoutOptions(16).with_shadow(True))
    assert img.shape == (40, 200, 4)
    # "H" at pen 0 on baseline 12; its shadow 16/12 px right and down lands one whole pixel
    # further each way (truncation). "e" starts at pen 8, so columns 0..7 hold only these two.
    cov = coverage(fs, "H", 200, 40, 16)
    expected = composite(np.zeros((40, 200, 4), np.uint8), shifted(cov, 1, 1), (63, 21, 21))
    expected = composite(expected, cov, (255, 85, 85))
    assert np.array_equal(img[:, :8], expected[:, :8])
    assert {tuple(p) for p in img[:, :8].reshape(-1, 4)} >= {(255, 85, 85, 255), (63, 21, 21, 255)}


def test_typical_request_bold_world_uses_the_bold_face(fs):
    o = LayoutOptions(16).with_shadow(True)
    bold = draw(fs, "§cHello §lworld", 200, 40, o)
    plain = draw(fs, "§cHello world", 200, 40, o)
    # "w" starts at pen 38.4 in both; alone at pen 0 it lands 38 columns further left.
    w = slice(38, 47)
    assert np.array_equal(bold[:, w], draw(fs, "§c§lw", 200, 40, o)[:, :9])
    assert not np.array_equal(bold[:, w], plain[:, w])
    assert np.array_equal(bold[:, :38], plain[:, :38])
    # Five bold glyphs, each one grid step (4/3 px) wider.
    last_ink = [np.nonzero(img[:, :, 3].any(axis=0))[0].max() for img in (bold, plain)]
    assert last_ink[0] - last_ink[1] >= 6


# --- render_family ----------------------------------------------------------------------------


def test_render_family_a_pixel_for_pixel(fs):
    img = pixels(render_family(fs, "A", 20, 20, 12, FontFamily.Minecraft))
    rows = design(ord("A"))
    assert len(rows) == 7 and len(rows[0]) == 5
    expected = np.zeros((20, 20, 4), np.uint8)
    top = 9 - len(rows)  # bottom row on row 8, just above the baseline at 9
    for r, row in enumerate(rows):
        for c, ink in enumerate(row):
            if ink:
                expected[top + r, c] = 255
    assert np.array_equal(img, expected)


@pytest.mark.parametrize("family", [FontFamily.Enchanting, FontFamily.Illager])
def test_rune_families_share_one_face_across_editions(family):
    legacy, modern = FontSystem.legacy(), FontSystem.modern()
    img = render_family(legacy, "abc", 40, 20, 12, family).data()
    assert img == render_family(modern, "abc", 40, 20, 12, family).data()
    assert any(img)
    assert img != render_family(modern, "abc", 40, 20, 12, FontFamily.Minecraft).data()


@pytest.mark.parametrize(
    "text, same_as",
    [
        ("a\nb", "ab"),  # a line feed is a control character: skipped, no new line
        ("a\tb\x85", "ab"),
        ("\x00", ""),
    ],
)
def test_render_family_skips_control_characters(fs, text, same_as):
    line = lambda t: render_family(fs, t, 40, 20, 12, FontFamily.Minecraft).data()
    assert line(text) == line(same_as)


def test_render_family_draws_section_signs(fs):
    code = pixels(render_family(fs, "§a", 40, 20, 12, FontFamily.Minecraft))
    sign = pixels(render_family(fs, "§", 40, 20, 12, FontFamily.Minecraft))
    advance = int(fs.measure_family("§", 12, FontFamily.Minecraft))
    assert sign.any() and np.array_equal(code[:, :advance], sign[:, :advance])
    assert np.array_equal(code[:, advance:], coverage_rgba(fs, "a", 40, 20, 12)[:, :40 - advance])


# --- measuring --------------------------------------------------------------------------------


@pytest.mark.parametrize(
    "edition, text, size, width",
    [
        ("modern", "A A", 16, 22.399999618530273),
        ("modern", "", 16, 0.0),
        ("modern", "§lA", 16, 8.0),
        ("modern", "§aA", 16, 8.0),
        ("modern", "A§", 16, 8.0),
        ("modern", "§§A", 16, 8.0),
        ("modern", "\tA\n", 16, 8.0),
        ("modern", " ", 16, 6.400000095367432),
        ("modern", "i", 16, 2.6666667461395264),
        ("legacy", "\U0001F600", 16, 8.0),  # unmapped: glyph 0, 600 units
        ("legacy", "(", 12, 5.0),  # the six legacy glyphs advance one step more
        ("modern", "(", 12, 4.0),
        ("modern", "A", 0, 0.0),
        ("modern", "A", -16, -8.0),
        ("modern", " ", -16, -6.400000095367432),
        ("modern", "A", 1e39, INF),  # rounded to a 32-bit float first
    ],
)
def test_measure(edition, text, size, width):
    assert getattr(FontSystem, edition)().measure(text, size) == width


@pytest.mark.parametrize(
    "text, family, width",
    [
        ("§a", FontFamily.Minecraft, 16.0),  # the section sign is measured too
        ("a", FontFamily.Enchanting, 8.0),
        ("a", FontFamily.Illager, 8.0),
        ("a\nb", FontFamily.Minecraft, 16.0),
        ("", FontFamily.Enchanting, 0.0),
    ],
)
def test_measure_family(fs, text, family, width):
    assert fs.measure_family(text, 16, family) == width
    assert fs.measure_family(text=text, size=16, family=family) == width


def test_measure_nan_size_is_nan(fs):
    assert math.isnan(fs.measure("A", NAN))


@pytest.mark.parametrize("edition", ["legacy", "modern"])
def test_ascent_ratio(edition):
    assert getattr(FontSystem, edition)().ascent_ratio() == 0.75


def test_font_systems_are_new_objects():
    assert FontSystem.legacy() is not FontSystem.legacy()
    assert FontSystem.modern() is not FontSystem.modern()
    assert type(FontSystem.modern()) is FontSystem


@pytest.mark.parametrize("cls", [FontSystem, FontFamily, RenderResult])
def test_no_constructor(cls):
    with pytest.raises(TypeError) as info:
        cls()
    assert str(info.value) == f"No constructor defined for {cls.__name__}"


# --- FontFamily -------------------------------------------------------------------------------


@pytest.mark.parametrize(
    "left, right, equal",
    [
        (FontFamily.Illager, 2, True),
        (FontFamily.Illager, FontFamily.Illager, True),
        (FontFamily.Minecraft, 0, True),
        (FontFamily.Minecraft, FontFamily.Enchanting, False),
        (FontFamily.Enchanting, True, True),  # anything usable as an index
        (FontFamily.Enchanting, 1.0, False),  # a float is not: identity
        (FontFamily.Minecraft, "Minecraft", False),
        (FontFamily.Minecraft, None, False),
        (FontFamily.Illager, 2**70, False),
    ],
)
def test_family_equality(left, right, equal):
    assert (left == right) is equal and (left != right) is not equal
    assert (right == left) is equal


@pytest.mark.parametrize("op", ["__lt__", "__le__", "__gt__", "__ge__"])
@pytest.mark.parametrize("other", [FontFamily.Illager, 2])
def test_family_has_no_ordering(op, other):
    assert getattr(FontFamily.Minecraft, op)(other) is NotImplemented
    with pytest.raises(TypeError):
        FontFamily.Minecraft < other


@pytest.mark.parametrize("name, value", [("Minecraft", 0), ("Enchanting", 1), ("Illager", 2)])
def test_family_members(name, value):
    member = getattr(FontFamily, name)
    assert member is getattr(FontFamily, name)
    assert int(member) == value and type(member) is FontFamily
    assert repr(member) == str(member) == f"FontFamily.{name}"
    with pytest.raises(TypeError):
        hash(member)


# --- LayoutOptions ----------------------------------------------------------------------------

TWO_LINES = "§fAA\nA"  # line widths 16 and 8 at size 16


def line_rows(img):
    return img[:14], img[14:]  # first line on rows 2..11, second on 17..26


@pytest.mark.parametrize(
    "align, second_line_shift",
    [
        ("left", 0),
        ("centre", 0),
        ("Center", 0),
        ("RIGHT", 0),
        ("", 0),
        ("center", 4),  # (16 - 8) / 2 within the widest line, not the image
        ("right", 8),
    ],
)
def test_alignment(fs, align, second_line_shift):
    left = draw(fs, TWO_LINES, 100, 40, LayoutOptions(16))
    img = draw(fs, TWO_LINES, 100, 40, LayoutOptions(16).with_align(align))
    assert np.array_equal(line_rows(img)[0], line_rows(left)[0])
    assert np.array_equal(line_rows(img)[1], shifted(line_rows(left)[1], second_line_shift, 0))


@pytest.mark.parametrize(
    "change",
    [
        lambda o: o.with_align("center"),
        lambda o: o.with_shadow(True),
        lambda o: o.with_max_width(1),
        lambda o: o.with_line_spacing(30),
    ],
)
def test_options_never_change(fs, change):
    o = LayoutOptions(16)
    before = draw(fs, TWO_LINES + " A", 100, 60, o)
    changed = change(o)
    assert type(changed) is LayoutOptions and changed is not o
    assert np.array_equal(draw(fs, TWO_LINES + " A", 100, 60, o), before)
    assert not np.array_equal(draw(fs, TWO_LINES + " A", 100, 60, changed), before)


def test_options_have_no_readable_values():
    o = LayoutOptions(16)
    for name in ("size", "align", "shadow", "max_width", "line_spacing"):
        assert not hasattr(o, name)
    with pytest.raises(AttributeError):
        o.size = 3


@pytest.mark.parametrize("value", [1, 0, None, "yes", 1.0, np.int64(1)])
def test_with_shadow_is_strictly_boolean(value):
    with pytest.raises(TypeError) as info:
        LayoutOptions(16).with_shadow(value)
    assert str(info.value).startswith(
        f"argument 'shadow': '{type(value).__qualname__}' object cannot be converted to '")


@pytest.mark.parametrize("on", [True, False])
def test_with_shadow_accepts_numpy_booleans(fs, on):
    by_numpy = draw(fs, "A", 20, 20, LayoutOptions(16).with_shadow(np.bool_(on)))
    assert np.array_equal(by_numpy, draw(fs, "A", 20, 20, LayoutOptions(16).with_shadow(on)))


@pytest.mark.parametrize(
    "text, width, same_as",
    [
        ("AA AA", 20, "AA\nAA"),  # the space would overflow: dropped, the word moves down
        ("AA AA", 38.4, "AA AA"),  # exactly full: stays
        ("AB", 0, "A\nB"),  # every glyph on a line of its own
        ("AAAA", 17, "AA\nAA"),  # a word wider than the width breaks between characters
        ("AA AA", 1e30, "AA AA"),
        ("AA AA", INF, "AA AA"),
        ("AA AA", NAN, "AA AA"),  # no comparison with NaN overflows
        ("AA AA", -5, "A\nA\nA\nA"),
    ],
)
def test_with_max_width(fs, text, width, same_as):
    o = LayoutOptions(16)
    assert np.array_equal(draw(fs, text, 60, 80, o.with_max_width(width)), draw(fs, same_as, 60, 80, o))


@pytest.mark.parametrize("spacing, moved", [(5, 6), (-1, 0), (-6, -5), (0.5, 1)])
def test_with_line_spacing_moves_the_second_line(fs, spacing, moved):
    # Default spacing -1: the second baseline at 12 + 15; the first line never moves.
    default = draw(fs, "\nA", 20, 60, LayoutOptions(16))
    img = draw(fs, "\nA", 20, 60, LayoutOptions(16).with_line_spacing(spacing))
    assert np.array_equal(img, shifted(default, 0, moved))


def test_nan_line_spacing_is_harmless(fs):
    o = LayoutOptions(16).with_line_spacing(NAN)
    assert np.array_equal(draw(fs, "A", 20, 40, o), draw(fs, "A", 20, 40, LayoutOptions(16)))
    assert len(render(fs, Lorekin.parse("A\nB\nC"), 20, 40, o).data()) == 20 * 40 * 4


# --- sizes that must neither crash, hang nor over-allocate -----------------------------------


@pytest.mark.parametrize("size", [NAN, INF, -INF, 0, -16, -1e30, 1e39])
@pytest.mark.parametrize("shadow", [False, True])
def test_degenerate_sizes_draw_nothing(fs, size, shadow):
    o = LayoutOptions(size).with_shadow(shadow).with_line_spacing(NAN).with_max_width(NAN)
    assert not any(render(fs, Lorekin.parse("§cA§lB g\nÉ一"), 50, 30, o).data())
    assert not any(render_family(fs, "AB g", 50, 30, size, FontFamily.Minecraft).data())


@pytest.mark.parametrize("size", [1e6, 1e9, 3e38])
def test_huge_sizes_return_promptly(fs, size):
    # The glyph tops lie far below the image: nothing is visible, nothing is drawn.
    o = LayoutOptions(size).with_shadow(True)
    assert not any(render(fs, Lorekin.parse("§cAg§lW§o\u4e00"), 200, 40, o).data())
    assert not any(render_family(fs, "Ag\u4e00", 200, 40, size, FontFamily.Minecraft).data())


@pytest.mark.parametrize("size, visible", [(1e5, True), (2e5, True), (3e5, False)])
def test_huge_glyph_draws_exactly_its_visible_window(fs, size, visible):
    # The second line's baseline is put so that the image shows "A" at font units x 0..2.4,
    # y 390 and a little below, inside the ink of its left column ("#####", 300..400 units).
    # The whole bitmap would take gigabytes; the visible window is solid white. A glyph that
    # reaches more than 131,071 px from the pen is beyond the rasterizer's coordinate range
    # and draws nothing.
    baseline = 390 * size / 1200
    o = LayoutOptions(size).with_line_spacing(baseline - 0.75 * size - size)
    img = draw(fs, "\nA", 200, 40, o)
    assert np.all(img == 255) if visible else not img.any()


@pytest.mark.parametrize("text", ["AB", "§o\u4e00g", "§lW§r§cA"])
def test_size_2000_equals_a_larger_render_cropped(fs, text):
    o = LayoutOptions(2000).with_shadow(True)
    big = draw(fs, text, 2400, 1600, o)
    assert big[333:, :].any()
    assert np.array_equal(draw(fs, text, 400, 400, o), big[:400, :400])


def test_size_2000_glyph_top_matches_the_whole_glyph(fs):
    whole = coverage_rgba(fs, "A", 1100, 1600, 2000)
    assert np.array_equal(coverage_rgba(fs, "A", 400, 400, 2000), whole[:400, :400])
    uncoloured = draw(fs, "A", 400, 400, LayoutOptions(2000))  # white over transparent
    assert np.array_equal(uncoloured, whole[:400, :400])
    assert uncoloured[340:399, 170:399, 3].min() == 255  # well inside the top bar ".###."


# --- clipping ---------------------------------------------------------------------------------

CLIP_TEXT = "§6§ojAg§r§9Wq"  # italic j reaches a pixel left of its pen; size 12 keeps pixels whole
CLIP = LayoutOptions(12).with_shadow(True)


@pytest.mark.parametrize(
    "clipped, clipped_options, inside, inside_options, dx, dy",
    [
        # left: a leading space (4.8 px) moves every glyph 4 columns right
        (CLIP_TEXT, CLIP, "§r " + CLIP_TEXT, CLIP, -4, 0),
        # top: the second baseline at 5 instead of 9
        ("\n" + CLIP_TEXT, CLIP.with_line_spacing(-16), "\n" + CLIP_TEXT, CLIP.with_line_spacing(-12), 0, -4),
    ],
)
def test_left_and_top_edges_lose_what_lies_outside(fs, clipped, clipped_options, inside, inside_options, dx, dy):
    img = draw(fs, clipped, 60, 20, clipped_options)
    reference = draw(fs, inside, 60, 20, inside_options)
    assert img.any() and not np.array_equal(img, reference)
    assert np.array_equal(img, shifted(reference, dx, dy))


@given(width=st.integers(0, 60), height=st.integers(0, 30), size=st.sampled_from([12, 16, 21.5]))
@settings(max_examples=60, deadline=None)
def test_right_and_bottom_edges_crop(width, height, size):
    fs = FS
    o = LayoutOptions(size).with_shadow(True).with_line_spacing(-4)
    text = Lorekin.parse("§6§ojAg§r§9Wq\n§l§nMy")
    big = pixels(render(fs, text, 80, 50, o))
    assert np.array_equal(pixels(render(fs, text, width, height, o)), big[:height, :width])


def test_glyphs_wholly_outside_change_nothing(fs):
    o = LayoutOptions(16).with_line_spacing(1000)
    assert np.array_equal(draw(fs, "A\nB", 40, 40, o), draw(fs, "A", 40, 40, o))


# --- results and the buffer protocol ----------------------------------------------------------


@pytest.mark.parametrize("width, height", [(0, 0), (0, 7), (7, 0)])
def test_empty_images(fs, width, height):
    r = render(fs, Lorekin.parse("§cA"), width, height, LayoutOptions(16))
    assert (r.width, r.height, r.data(), r.to_bytes()) == (width, height, b"", b"")
    assert pixels(r).shape == (height, width, 4)
    f = render_family(fs, "A", width, height, 16, FontFamily.Minecraft)
    assert (f.width, f.height, f.data()) == (width, height, b"")


def test_empty_text_gives_transparent_black(fs):
    r = render(fs, Lorekin(), 4, 2, LayoutOptions(16))
    assert r.data() == bytes(32) == r.to_bytes()


def test_result_values(fs):
    r = render(fs, Lorekin.parse("§cHi"), 30, 20, LayoutOptions(16))
    assert type(r) is RenderResult and (r.width, r.height) == (30, 20)
    assert type(r.width) is int
    data = r.data()
    assert type(data) is bytes and len(data) == 30 * 20 * 4 and data == r.to_bytes()
    assert data is not r.data()
    with pytest.raises(AttributeError):
        r.width = 3


def test_buffer_protocol(fs):
    r = render(fs, Lorekin.parse("§cHello §lworld"), 200, 40, LayoutOptions(16).with_shadow(True))
    a = np.asarray(r)
    assert a.shape == (40, 200, 4) and a.dtype == np.uint8
    assert not a.flags.writeable
    assert a.tobytes() == r.data()
    with pytest.raises(ValueError):
        a[0, 0, 0] = 1
    m = memoryview(r)
    assert (m.format, m.itemsize, m.ndim, m.shape, m.readonly) == ("B", 1, 3, (40, 200, 4), True)
    assert m.tobytes() == r.data() and bytes(r) == r.data()


def test_pillow_reads_the_buffer(fs):
    Image = pytest.importorskip("PIL.Image")
    r = render(fs, Lorekin.parse("§aHi"), 30, 20, LayoutOptions(16).with_shadow(True))
    shared = Image.frombuffer("RGBA", (r.width, r.height), r, "raw", "RGBA", 0, 1)
    assert shared.tobytes() == Image.frombytes("RGBA", (30, 20), r.data()).tobytes()


PyBUF_WRITABLE, PyBUF_STRIDES, PyBUF_F_CONTIGUOUS = 0x0001, 0x0018, 0x0040 | 0x0018


@pytest.mark.parametrize("flags", [PyBUF_WRITABLE, PyBUF_F_CONTIGUOUS])
def test_buffer_requests_the_image_cannot_meet_are_refused(fs, flags):
    # A writable view, or one in column-major order (the pixels are stored row by row).
    r = render(fs, Lorekin.parse("A"), 4, 4, LayoutOptions(16))
    get_buffer = ctypes.pythonapi.PyObject_GetBuffer
    get_buffer.argtypes = [ctypes.py_object, ctypes.c_void_p, ctypes.c_int]
    view = ctypes.create_string_buffer(256)  # larger than any Py_buffer
    with pytest.raises(BufferError):
        get_buffer(r, ctypes.addressof(view), flags)


# --- argument errors --------------------------------------------------------------------------

FS = FontSystem.modern()
T = Lorekin.parse("x")
O = LayoutOptions(16)
F = FontFamily.Minecraft

BINDING_ERRORS = [
    (lambda: render(), "render() missing 5 required positional arguments: "
                       "'font_system', 'text', 'width', 'height', and 'options'"),
    (lambda: render(FS, T, 1, 1), "render() missing 1 required positional argument: 'options'"),
    (lambda: render(FS, T, 1), "render() missing 2 required positional arguments: 'height' and 'options'"),
    (lambda: render(FS, T, 1, 1, O, O), "render() takes 5 positional arguments but 6 were given"),
    (lambda: render(FS, T, 1, 1, O, colour=1), "render() got an unexpected keyword argument 'colour'"),
    (lambda: render(FS, T, 1, 1, O, font_system=FS), "render() got multiple values for argument 'font_system'"),
    (lambda: render_family(), "render_family() missing 6 required positional arguments: "
                              "'font_system', 'text', 'width', 'height', 'size', and 'family'"),
    (lambda: render_family(FS, "a", 1, 1, 1, F, F), "render_family() takes 6 positional arguments but 7 were given"),
    (lambda: render_family(FS, "a", 1, 1, 1, F, style=1), "render_family() got an unexpected keyword argument 'style'"),
    (lambda: render_family(FS, "a", 1, 1, 1, F, size=2), "render_family() got multiple values for argument 'size'"),
    (lambda: FS.measure(), "FontSystem.measure() missing 2 required positional arguments: 'text' and 'size'"),
    (lambda: FS.measure("a"), "FontSystem.measure() missing 1 required positional argument: 'size'"),
    (lambda: FS.measure("a", 1, 2), "FontSystem.measure() takes 2 positional arguments but 3 were given"),
    (lambda: FS.measure("a", 1, text="b"), "FontSystem.measure() got multiple values for argument 'text'"),
    (lambda: FS.measure("a", sise=1), "FontSystem.measure() got an unexpected keyword argument 'sise'"),
    (lambda: FS.measure_family("a", 1), "FontSystem.measure_family() missing 1 required positional argument: 'family'"),
    (lambda: LayoutOptions(), "LayoutOptions.__new__() missing 1 required positional argument: 'size'"),
    (lambda: LayoutOptions(1, 2), "LayoutOptions.__new__() takes 1 positional arguments but 2 were given"),
    (lambda: O.with_align(), "LayoutOptions.with_align() missing 1 required positional argument: 'align'"),
    (lambda: O.with_shadow(True, shadow=True), "LayoutOptions.with_shadow() got multiple values for argument 'shadow'"),
    (lambda: O.with_max_width(max_width=3), "LayoutOptions.with_max_width() got an unexpected keyword argument 'max_width'"),
    (lambda: O.with_line_spacing(1, 2), "LayoutOptions.with_line_spacing() takes 1 positional arguments but 2 were given"),
]


@pytest.mark.parametrize("call, message", BINDING_ERRORS)
def test_binding_messages(call, message):
    with pytest.raises(TypeError) as info:
        call()
    assert str(info.value) == message


def test_every_parameter_binds_by_keyword():
    r = render(options=O, height=2, width=3, text=T, font_system=FS)
    assert (r.width, r.height) == (3, 2)
    f = render_family(family=F, size=12, height=2, width=3, text="a", font_system=FS)
    assert (f.width, f.height) == (3, 2)
    assert LayoutOptions(size=3).with_align(align="x").with_shadow(shadow=True) is not None
    assert O.with_max_width(width=3).with_line_spacing(spacing=2) is not None


CONVERSION_ERRORS = [
    (lambda: render(FS, "text", 10, 10, O), "argument 'text': 'str' object cannot be converted to 'Lorekin'"),
    (lambda: render(T, T, 10, 10, O), "argument 'font_system': 'Lorekin' object cannot be converted to 'FontSystem'"),
    (lambda: render(FS, T, 10, 10, 16), "argument 'options': 'int' object cannot be converted to 'LayoutOptions'"),
    (lambda: render_family(FS, T, 10, 10, 16, F), "argument 'text': 'Lorekin' object cannot be converted to 'str'"),
    (lambda: render_family(FS, "a", 10, 10, 16, 0), "argument 'family': 'int' object cannot be converted to 'FontFamily'"),
    (lambda: FS.measure_family("a", 16, 0), "argument 'family': 'int' object cannot be converted to 'FontFamily'"),
    (lambda: FS.measure(5, 16), "argument 'text': 'int' object cannot be converted to 'str'"),
    (lambda: O.with_align(None), "argument 'align': 'NoneType' object cannot be converted to 'str'"),
    (lambda: render(FS, T, 1.5, 10, O), "argument 'width': 'float' object cannot be interpreted as an integer"),
    (lambda: render(FS, T, 10, "1", O), "argument 'height': 'str' object cannot be interpreted as an integer"),
    (lambda: FS.measure("a", "16"), "argument 'size': must be real number, not str"),
    (lambda: LayoutOptions(None), "argument 'size': must be real number, not NoneType"),
    (lambda: O.with_line_spacing(b"1"), "argument 'spacing': must be real number, not bytes"),
]


@pytest.mark.parametrize("call, message", CONVERSION_ERRORS)
def test_conversion_messages(call, message):
    with pytest.raises(TypeError) as info:
        call()
    assert str(info.value) == message


@pytest.mark.parametrize("value", [-1, 2**32, 2**63 - 1, -(2**63)])
@pytest.mark.parametrize("param", ["width", "height"])
def test_out_of_range_dimensions(param, value):
    args = {"width": 1, "height": 1, param: value}
    for call in (lambda: render(FS, T, args["width"], args["height"], O),
                 lambda: render_family(FS, "a", args["width"], args["height"], 12, F)):
        with pytest.raises(OverflowError) as info:
            call()
        assert str(info.value) == "out of range integral type conversion attempted"


@pytest.mark.parametrize("value", [2**63, 2**64, -(2**63) - 1, 10**30])
def test_dimensions_beyond_64_bits_raise_the_interpreters_overflow(value):
    with pytest.raises(OverflowError) as info:
        render(FS, T, value, 1, O)
    assert str(info.value) != "out of range integral type conversion attempted"


class Index:
    def __index__(self):
        return 3


class Real:
    def __float__(self):
        return 12.0


def test_numeric_conversions_accept_index_and_float_objects():
    r = render(FS, T, Index(), True, LayoutOptions(Real()))
    assert (r.width, r.height) == (3, 1)
    assert FS.measure("A", Index()) == 1.5 and FS.measure("A", Real()) == 6.0
    assert FS.measure("A", 12) == FS.measure("A", 12.0) == 6.0


@pytest.mark.parametrize(
    "call",
    [
        lambda: render(FS, T, 4294967295, 4294967295, O),
        lambda: render_family(FS, "a", 4294967295, 4294967295, 12, F),
    ],
)
def test_capacity_overflow_is_an_internal_failure(call, capfd):
    with pytest.raises(BaseException) as info:
        call()
    failure = type(info.value)
    assert failure.__name__ == "InternalFailure"
    assert failure.__bases__ == (BaseException,) and not issubclass(failure, Exception)
    assert str(info.value) == "capacity overflow"
    assert not hasattr(lorekin, "InternalFailure")
    assert "capacity overflow" in capfd.readouterr().err
