"""Resource-pack fonts: packs written here (sheets drawn with Pillow, a .hex zip written in
code, a ttf from our own faces), each read as a folder and as a zip with the same pixels."""

from __future__ import annotations

import io
import json
import os
import zipfile
from pathlib import Path

import pytest

import lorekin
from lorekin import FontSystem, LayoutOptions, Lorekin
from helpers import build_text

Image = pytest.importorskip("PIL.Image")

WHITE = (255, 255, 255, 255)


def sheet(cells, cell=8, fill=None):
    """A PNG of one row of cells; cells[i] is a list of (x, y) texels, or (x, y, rgba)."""
    img = Image.new("RGBA", (cell * len(cells), cell), (0, 0, 0, 0))
    for i, texels in enumerate(cells):
        for t in texels:
            x, y, *c = t
            img.putpixel((i * cell + x, y), tuple(c[0]) if c else (fill or WHITE))
    out = io.BytesIO()
    img.save(out, "PNG")
    return out.getvalue()


def column(width, rows=range(8)):
    """Texels filling columns 0..width-1 on `rows`."""
    return [(x, y) for x in range(width) for y in rows]


def font_json(*providers):
    return json.dumps({"providers": list(providers)}).encode()


def bitmap(file, chars, ascent=7, height=None):
    p = {"type": "bitmap", "file": file, "ascent": ascent, "chars": chars}
    if height is not None:
        p["height"] = height
    return p


def write_pack(root: Path, files: dict, as_zip: bool) -> str:
    if as_zip:
        path = root.with_suffix(".zip")
        with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
            for name, data in files.items():
                z.writestr(name, data)
        return str(path)
    for name, data in files.items():
        target = root / name
        target.parent.mkdir(parents=True, exist_ok=True)
        target.write_bytes(data)
    return str(root)


@pytest.fixture(params=["folder", "zip"])
def pack(request, tmp_path):
    """pack(files, name="p") -> the path of a pack of that kind holding `files`."""
    count = [0]

    def make(files, name=None):
        count[0] += 1
        return write_pack(tmp_path / (name or f"p{count[0]}"), files, request.param == "zip")

    return make


ICONS = {
    "assets/minecraft/textures/font/icons.png": sheet(
        [column(3), column(7), [(0, 0, (0, 0, 255, 255))], []]),
    "assets/ns/font/icons.json": font_json(
        bitmap("minecraft:font/icons.png", ["\ue000\ue001\ue002\ue003"])),
}


def pixels(result):
    return result.to_bytes()


def draw(fs, text, scale=1, width=40, height=20, shadow=False):
    options = LayoutOptions.game(scale).with_shadow(shadow)
    return lorekin.render(fs, text, width, height, options)


def px(result, x, y):
    at = (y * result.width + x) * 4
    return tuple(result.to_bytes()[at:at + 4])


def icons(text, **style):
    return build_text([(text, style.get("color"), style.get("flags", set()), "ns:icons")])


def test_widths_follow_the_rightmost_column_rule(pack):
    fs = FontSystem.from_resource_pack(pack(ICONS))
    # ink 3 wide: 4; ink 7 wide: 8; one texel at column 0: 2; an empty cell: 1
    assert [fs.width(icons(ch)) for ch in "\ue000\ue001\ue002\ue003"] == [4, 8, 2, 1]
    assert fs.width(icons("\ue000\ue001")) == 12
    # The same characters without the font are our own faces' (a missing-glyph box each).
    assert fs.width(Lorekin.parse("\ue000")) == FontSystem.modern().width("\ue000")
    assert "ns:icons" in fs.fonts() and "minecraft:default" in fs.fonts()


@pytest.mark.parametrize("height, advance", [(8, 4), (16, 7), (4, 3), (12, 6)])
def test_advance_scales_the_width_to_the_height(pack, height, advance):
    files = dict(ICONS)
    files["assets/ns/font/icons.json"] = font_json(
        bitmap("font/icons.png", ["\ue000\ue001\ue002\ue003"], ascent=min(7, height),
               height=height))
    assert FontSystem.from_resource_pack(pack(files)).width(icons("\ue000")) == advance


@pytest.mark.parametrize("ascent, top", [(7, 0), (8, -1), (5, 2), (0, 7)])
def test_ascent_places_the_top_row(pack, ascent, top):
    files = {"assets/minecraft/textures/font/a.png": sheet([[(0, 0)]]),
             "assets/ns/font/icons.json": font_json(bitmap("font/a.png", ["\ue000"], ascent))}
    fs = FontSystem.from_resource_pack(pack(files))
    r = draw(fs, icons("\ue000"), scale=2, height=24)
    rows = {y for y in range(24) for x in range(40) if px(r, x, y)[3]}
    expected = {2 * top, 2 * top + 1} if top >= 0 else set()
    assert rows == expected


def test_texels_multiply_the_text_colour(pack):
    fs = FontSystem.from_resource_pack(pack(ICONS))
    assert px(draw(fs, icons("\ue000", color="red")), 0, 0) == (255, 85, 85, 255)
    assert px(draw(fs, icons("\ue002")), 0, 0) == (0, 0, 255, 255)  # a blue icon under white
    assert px(draw(fs, icons("\ue002", color="red")), 0, 0) == (0, 0, 85, 255)
    # The shadow one design pixel right and down, the texel times the shadow colour.
    r = draw(fs, icons("\ue002"), shadow=True)
    assert px(r, 1, 1) == (0, 0, 63, 255) and px(r, 0, 0) == (0, 0, 255, 255)


def test_bold_draws_twice_and_advances_one_more(pack):
    fs = FontSystem.from_resource_pack(pack(ICONS))
    bold = icons("\ue000", flags={"bold"})
    assert fs.width(bold) == 5
    r = draw(fs, bold)
    assert [px(r, x, 0)[3] for x in range(6)] == [255, 255, 255, 255, 0, 0]


def test_obfuscated_stand_ins_come_from_the_font(pack):
    files = {"assets/minecraft/textures/font/a.png": sheet([column(3), column(3, [1])]),
             "assets/ns/font/icons.json": font_json(bitmap("font/a.png", ["\ue000\ue001"]))}
    fs = FontSystem.from_resource_pack(pack(files))
    text = icons("\ue000" * 8, flags={"obfuscated"})
    r = draw(fs, text, width=40)
    seen = {tuple(px(r, 4 * i, y)[3] for y in range(8)) for i in range(8)}
    assert seen <= {(255,) * 8, (0, 255, 0, 0, 0, 0, 0, 0)} and len(seen) == 2


def test_space_fonts_with_negative_advances(pack):
    files = dict(ICONS)
    files["assets/ns/font/icons.json"] = font_json(
        {"type": "space", "advances": {" ": 4, "\uf801": -1, "\uf808": -8, "\uf830": 16}},
        bitmap("font/icons.png", ["\ue000\ue001\ue002\ue003"]))
    fs = FontSystem.from_resource_pack(pack(files))
    assert fs.width(icons("\ue001\uf808\ue001")) == 8
    assert fs.width(icons("\uf830\ue000")) == 20
    assert fs.width(icons("\uf830\uf801", flags={"bold"})) == 17  # bold adds 1 to each
    # Drawn over each other: the second glyph starts where the first did.
    r = draw(fs, build_text([("\ue001", None, set(), "ns:icons"),
                             ("\uf808\ue000", "red", set(), "ns:icons")]))
    assert [px(r, x, 0) for x in (0, 2, 3, 6, 7)] == [(255, 85, 85, 255)] * 2 + [WHITE] * 2 + [
        (0, 0, 0, 0)]


def test_default_font_overrides_and_stacking(pack):
    low = pack({
        "assets/minecraft/textures/font/a.png": sheet([column(2), column(5)]),
        "assets/minecraft/font/default.json": font_json(bitmap("font/a.png", ["A\ue000"]))})
    high = pack({
        "assets/minecraft/textures/font/b.png": sheet([column(6)]),
        "assets/minecraft/font/default.json": font_json(bitmap("font/b.png", ["A"]))})
    base = FontSystem.modern()
    one = FontSystem.from_resource_pack(low)
    assert one.width("A") == 3 and one.width("B") == base.width("B")
    both = FontSystem.from_resource_packs([high, low])
    assert both.width("A\ue000") == 7 + 6
    assert FontSystem.from_resource_pack(high, base=one).width("A\ue000") == 13
    assert FontSystem.from_resource_packs([low, high]).width("A") == 3
    assert both.fit("AAAA", 14) and [line.plain_text() for line in both.fit("A A", 8)] == ["A", "A"]


def test_filters_and_references(pack):
    files = dict(ICONS)
    files["assets/ns/font/icons.json"] = font_json(
        {"type": "reference", "id": "ns:more", "filter": {"uniform": True}},
        {"type": "reference", "id": "ns:more"},  # included once
        bitmap("font/icons.png", ["\ue000\ue001\ue002\ue003"]))
    files["assets/ns/font/more.json"] = font_json(
        {"type": "space", "advances": {"\ue000": 30}, "filter": {"jp": True}},
        {"type": "space", "advances": {"\ue001": 20}})
    path = pack(files)
    plain = FontSystem.from_resource_pack(path)
    jp = FontSystem.from_resource_pack(path, jp=True)
    assert (plain.width(icons("\ue000")), plain.width(icons("\ue001"))) == (4, 20)
    assert jp.width(icons("\ue000")) == 30
    assert sorted(plain.fonts()) == plain.fonts() and "ns:more" in plain.fonts()


def test_render_everything_takes_a_pack_system(pack):
    fs = FontSystem.from_resource_pack(pack(ICONS))
    text = icons("\ue001\ue000", color="gold")
    assert fs.layout_size(text, LayoutOptions.game(2)) == (26, 18)
    tooltip = lorekin.render_tooltip(fs, text.concat(Lorekin.parse("\nplain")), scale=2)
    assert tooltip.width > 0
    many = lorekin.render_many(fs, [text, text], LayoutOptions.game(1), width=20, height=10)
    assert pixels(many[0]) == pixels(draw(fs, text, width=20, height=10, shadow=True))


def test_pickles_as_its_packs(pack):
    import copy
    import pickle

    fs = FontSystem.from_resource_pack(pack(ICONS), base=FontSystem.legacy(), jp=True)
    again = pickle.loads(pickle.dumps(fs))
    assert again.fonts() == fs.fonts() and again.width(icons("\ue001")) == 8
    assert copy.deepcopy(fs).width(icons("\ue001")) == 8
    assert pickle.loads(pickle.dumps(FontSystem.modern())).fonts() == [
        "minecraft:alt", "minecraft:default", "minecraft:illageralt", "minecraft:uniform"]


def test_folder_and_zip_draw_the_same(tmp_path):
    text = icons("\ue000\ue001\ue002", color="aqua", flags={"bold"})
    got = []
    for as_zip in (False, True):
        path = write_pack(tmp_path / f"same{as_zip}", ICONS, as_zip)
        got.append(pixels(draw(FontSystem.from_resource_pack(path), text, 3, 90, 40, True)))
    assert got[0] == got[1] and any(got[0])


def hex_zip(glyphs):
    out = io.BytesIO()
    with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr("a.hex", "\n".join(f"{cp:04X}:{digits}" for cp, digits in glyphs))
    return out.getvalue()


def test_unihex_glyphs_and_size_overrides(pack):
    # 8 wide: columns 2..5 set on every row; 16 wide: column 0 and 15 on row 0 only.
    narrow = "3C" * 16
    wide = "8001" + "0000" * 15
    files = {"assets/minecraft/font/u.zip": hex_zip([(0xE000, narrow), (0xE001, wide),
                                                     (0xE002, narrow)]),
             "assets/ns/font/icons.json": font_json(
                 {"type": "unihex", "hex_file": "minecraft:font/u.zip",
                  "size_overrides": [{"from": "\ue002", "to": "\ue002", "left": 0,
                                      "right": 7}]})}
    fs = FontSystem.from_resource_pack(pack(files))
    assert [fs.width(icons(c)) for c in "\ue000\ue001\ue002"] == [3, 9, 5]
    r = draw(fs, icons("\ue000"), scale=2, height=24)
    assert [px(r, x, 0)[3] for x in range(5)] == [255, 255, 255, 255, 0]


def test_unihex_refuses_bad_lines(pack):
    files = {"assets/minecraft/font/u.zip": hex_zip([(0xE000, "3C" * 15)]),
             "assets/ns/font/icons.json": font_json(
                 {"type": "unihex", "hex_file": "font/u.zip"})}
    with pytest.raises(ValueError, match=r"a\.hex: line 1"):
        FontSystem.from_resource_pack(pack(files))


def test_ttf_from_our_own_face(pack):
    faces = os.environ.get("LOREKIN_FACES_DIR")
    if not faces or not (Path(faces) / "modern-regular.ttf").exists():
        pytest.skip("needs LOREKIN_FACES_DIR (a build's fonts folder)")
    data = (Path(faces) / "modern-regular.ttf").read_bytes()
    files = {"assets/minecraft/font/ours.ttf": data,
             "assets/ns/font/icons.json": font_json(
                 {"type": "ttf", "file": "minecraft:ours.ttf", "size": 12, "oversample": 2,
                  "skip": ["B"]})}
    fs = FontSystem.from_resource_pack(pack(files))
    base = FontSystem.modern()
    # At size 12 our face advances as our own game metrics do (its ink starts at x = 0).
    assert fs.width(icons("A")) == base.width("A")
    assert fs.width(icons("B")) == base.width("B")  # skipped: the base draws it
    assert fs.width(icons("A", flags={"bold"})) == base.width("A") + 1  # half a pixel, rounded up
    r = draw(fs, icons("A"), scale=2, height=24)
    assert any(px(r, x, y)[3] for x in range(12) for y in range(16))


# ---------------------------------------------------------------------------------------------
# Bad and hostile packs

GOOD_SHEET = {"assets/minecraft/textures/font/a.png": sheet([column(2)])}


def with_font(*providers, raw=None):
    files = dict(GOOD_SHEET)
    files["assets/ns/font/icons.json"] = raw if raw is not None else font_json(*providers)
    return files


@pytest.mark.parametrize("files, words", [
    (with_font(raw=b'{"providers": [\n  {"type": "space",}\n]}'),
     r"icons\.json: line 2, column \d+: trailing comma"),
    (with_font(raw=b'[1]'), r"icons\.json: not a JSON object"),
    (with_font(bitmap("../../x.png", ["a"])), r"`file` is not a resource location"),
    (with_font(bitmap("/etc/passwd", ["a"])), r"`file` is not a resource location"),
    (with_font(bitmap("c:/windows/x.png", ["a"])), r"`file` is not a resource location"),
    (with_font(bitmap("font/sub\\..\\x.png", ["a"])), r"`file` is not a resource location"),
    (with_font(bitmap("font/missing.png", ["a"])), r"provider 0: missing file "
                                                   r"assets/minecraft/textures/font/missing\.png"),
    (with_font(bitmap("font/a.png", ["a"], ascent=9)), r"`ascent` \(9\) is higher"),
    (with_font(bitmap("font/a.png", ["ab", "c"])), r"rows must be of one length"),
    (with_font({"type": "legacy"}), r"`type` is not bitmap"),
    (with_font({"type": "space", "advances": {"ab": 1}}), r"one character"),
    (with_font({"type": "reference", "id": "ns:icons"}), r"reference cycle: ns:icons -> ns:icons"),
    (with_font({"type": "ttf", "file": "x.ttf", "size": 600}), r"`size` must be from"),
])
def test_bad_packs_name_the_file(pack, files, words):
    with pytest.raises(ValueError, match=words):
        FontSystem.from_resource_pack(pack(files))


def test_reference_cycles_over_fonts_and_packs(pack):
    a = pack({"assets/ns/font/a.json": font_json({"type": "reference", "id": "ns:b"})})
    b = pack({"assets/ns/font/b.json": font_json({"type": "reference", "id": "ns:a"})})
    with pytest.raises(ValueError, match=r"reference cycle: ns:a -> ns:b -> ns:a"):
        FontSystem.from_resource_packs([a, b])


def test_sheet_and_glyph_bounds(pack):
    big = Image.new("RGBA", (1024, 8))
    data = io.BytesIO()
    big.save(data, "PNG")
    files = {"assets/minecraft/textures/font/big.png": data.getvalue(),
             "assets/ns/font/icons.json": font_json(bitmap("font/big.png", ["a"]))}
    with pytest.raises(ValueError, match=r"cells of 1024 x 8 .* 1 to 512 texels"):
        FontSystem.from_resource_pack(pack(files))


def test_zip_expansion_is_bounded(tmp_path):
    path = tmp_path / "bomb.zip"
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr("assets/minecraft/textures/font/a.png", b"\0" * (65 << 20))
        z.writestr("assets/ns/font/icons.json", font_json(bitmap("font/a.png", ["a"])))
    assert path.stat().st_size < 1 << 20
    with pytest.raises(ValueError, match=r"a\.png: larger than 64 MiB"):
        FontSystem.from_resource_pack(path)


def test_symlinks_out_of_a_folder_pack(tmp_path):
    outside = tmp_path / "outside.png"
    outside.write_bytes(GOOD_SHEET["assets/minecraft/textures/font/a.png"])
    root = Path(write_pack(tmp_path / "linked", with_font(bitmap("font/b.png", ["a"])), False))
    (root / "assets/minecraft/textures/font/b.png").symlink_to(outside)
    with pytest.raises(ValueError, match=r"b\.png: leads outside the pack"):
        FontSystem.from_resource_pack(root)
    # A link that stays inside is followed.
    (root / "assets/minecraft/textures/font/b.png").unlink()
    (root / "assets/minecraft/textures/font/b.png").symlink_to(
        root / "assets/minecraft/textures/font/a.png")
    assert FontSystem.from_resource_pack(root).width(icons("a")) == 3


@pytest.mark.parametrize("given, words", [
    ("nowhere", r"nowhere: no such pack"),
    ("file.zip", r"file\.zip: not a readable zip"),
])
def test_paths_that_are_not_packs(tmp_path, given, words):
    (tmp_path / "file.zip").write_bytes(b"not a zip")
    with pytest.raises(ValueError, match=words):
        FontSystem.from_resource_pack(tmp_path / given)
    with pytest.raises(TypeError):
        FontSystem.from_resource_packs(str(tmp_path / given))
    with pytest.raises(TypeError):
        FontSystem.from_resource_pack(tmp_path, base="modern")
