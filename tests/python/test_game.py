"""Pictures as the game draws them: game metrics (LayoutOptions.game, FontSystem.width and fit),
fitted sizes that hold the ink, obfuscation seeds and frames, and the server entry's signal bars
and empty icon slot. Positions are in design pixels (scale pixels each)."""

import numpy as np
import pytest

from lorekin import FontSystem, LayoutOptions, Lorekin, render, render_server_entry, render_text, render_tooltip

WHITE = (255, 255, 255, 255)


@pytest.fixture(scope="module")
def fs():
    return FontSystem.modern()


def px(result):
    return np.asarray(result)


def ink_rows(image):
    return [y for y in range(image.shape[0]) if image[y, :, 3].any()]


# --- Game metrics -------------------------------------------------------------------------------


@pytest.mark.parametrize(
    "text, width",
    [
        ("A A", 16),
        ("§lA A", 19),
        ("Hello World", 55),
        ("§lHello World", 66),  # bold: every glyph one more, spaces included
        ("§oHello World", 55),
        ("§cA§r §kA", 16),  # codes add nothing; obfuscated glyphs keep their advance
        ("ab\nA A A", 26),  # the widest line
        ("一", 9),  # 8.5 design pixels, rounded up
        ("ああ", 13),  # 6.5 each: counted from its ink, which starts a design pixel in
        ("", 0),
    ],
)
def test_width_is_the_games(fs, text, width):
    assert fs.width(text) == width
    assert fs.width(Lorekin.parse(text)) == width


def test_width_and_fit_take_a_lorekin_or_a_str(fs):
    with pytest.raises(TypeError, match="argument 'text'"):
        fs.width(5)
    with pytest.raises(TypeError, match="argument 'width'"):
        fs.fit("A", "wide")
    assert isinstance(fs.width("A"), int)


@pytest.mark.parametrize(
    "text, width, lines",
    [
        ("A A A", 16, ["A A", "A"]),  # a full line fits; the space at the break is on neither line
        ("A A A", 15, ["A", "A", "A"]),
        ("AAAA", 13, ["AA", "AA"]),  # inside a word that cannot fit a line of its own
        ("W", 1, ["W"]),
        ("A\n\nA", 100, ["A", "", "A"]),
        ("§cAB §lCD EF", 18, ["§cAB", "§c§lCD", "§c§lEF"]),  # styles carried across
    ],
)
def test_fit_breaks_as_the_game(fs, text, width, lines):
    got = fs.fit(text, width)
    assert [line.to_legacy() for line in got] == lines


def test_fitted_lines_fit_and_keep_every_word(fs):
    text = "§lThe quick brown fox jumps over the lazy dog, and a word wider than any line: " + "W" * 30
    for width in (30, 57, 114, 90):
        lines = fs.fit(text, width)
        assert all(fs.width(line) <= width for line in lines), width
        # Only spaces go, where the lines break.
        kept = "".join(line.plain_text() for line in lines).replace(" ", "")
        assert kept == Lorekin.parse(text).plain_text().replace(" ", "")


def test_game_options(fs):
    options = LayoutOptions.game()
    assert fs.layout_size(Lorekin.parse("A"), options) == (7, 9)  # 6 + shadow, 8 + shadow
    assert fs.layout_size(Lorekin.parse("A"), options.with_shadow(False)) == (6, 8)
    assert fs.layout_size(Lorekin.parse("A\nB"), LayoutOptions.game(2, line_height=10)) == (14, 38)
    with pytest.raises(TypeError):
        LayoutOptions.game(1, 10)  # line_height is keyword-only
    # Capitals on the top seven rows, descenders on the eighth; the shadow one row lower.
    plain = LayoutOptions.game(2).with_shadow(False)
    assert ink_rows(px(render(fs, Lorekin.parse("E"), 30, 30, plain))) == list(range(0, 14))
    assert ink_rows(px(render(fs, Lorekin.parse("g"), 30, 30, plain)))[-1] == 15
    shadowed = px(render(fs, Lorekin.parse("§fE"), 30, 30, LayoutOptions.game(2)))
    assert ink_rows(shadowed) == list(range(0, 16))
    assert tuple(shadowed[14, 2]) == (0x3F, 0x3F, 0x3F, 255)  # the shadow's last row, under "E"
    # Obfuscation is on: the picture is not the real glyphs'.
    real = render(fs, Lorekin.parse("ABCDEFGH"), 60, 12, plain).data()
    assert render(fs, Lorekin.parse("§kABCDEFGH"), 60, 12, plain).data() != real


# --- Fitted sizes hold the ink ------------------------------------------------------------------


def test_issue_example_holds_its_ink(fs):
    assert fs.layout_size(Lorekin.parse("§o!"), LayoutOptions(12)) == (3, 12)


@pytest.mark.parametrize("options", [LayoutOptions(12), LayoutOptions(24).with_shadow(True), LayoutOptions.game(1)])
def test_fitted_render_text_clips_no_ink(fs, options):
    for codes in ("§o", "§l§o"):
        for c in map(chr, range(0x21, 0x7F)):
            text = Lorekin.parse(codes + c)
            fitted = px(render_text(fs, text, options))
            roomy = px(render_text(fs, text, options, padding=8))
            assert int(fitted[:, :, 3].astype(int).sum()) == int(roomy[:, :, 3].astype(int).sum()), codes + c


# --- The compositions ---------------------------------------------------------------------------


def test_tooltip_as_the_game_draws_it(fs):
    image = px(render_tooltip(fs, Lorekin.parse("§fAB"), scale=1))
    assert image.shape[:2] == (16, 20)  # (w + 8) x (h + 8): "AB" is 12, one line 8
    assert tuple(image[4, 5]) == WHITE and tuple(image[5, 4]) == WHITE  # "A" from (4, 4)
    assert not any(tuple(image[y, 3]) == WHITE for y in range(16))
    assert render_tooltip(fs, Lorekin.parse("Hello World\nA"), scale=3).width == (55 + 8) * 3
    assert render_tooltip(fs, Lorekin.parse("A\nB\nC"), scale=1).height == 30 + 8


@pytest.mark.parametrize(
    "draw",
    [
        lambda fs, t, **kw: render_tooltip(fs, t, scale=1, **kw),
        lambda fs, t, **kw: render_server_entry(fs, t, t, scale=1, **kw),
        lambda fs, t, **kw: render_text(fs, t, LayoutOptions(12), **kw),
    ],
)
def test_obfuscated_text_is_always_replaced_and_frames_move_on(fs, draw):
    hidden, shown = Lorekin.parse("§kABCDEFGHIJ"), Lorekin.parse("ABCDEFGHIJ")
    first = draw(fs, hidden).data()
    assert first != draw(fs, shown).data()
    assert draw(fs, hidden, seed=0, frame=0).data() == first
    frames = {draw(fs, hidden, frame=f).data() for f in range(4)}
    assert len(frames) == 4
    assert draw(fs, hidden, frame=3).data() == draw(fs, hidden, frame=3).data()
    assert draw(fs, hidden, seed=-1).data() == draw(fs, hidden, seed=2**64 - 1).data()
    with pytest.raises(OverflowError):
        draw(fs, hidden, frame=-1)
    with pytest.raises(TypeError, match="argument 'seed'"):
        draw(fs, hidden, seed=1.5)


def test_render_text_keeps_the_options_seed(fs):
    hidden = Lorekin.parse("§kABCDEFGHIJ")
    seeded = LayoutOptions(12).with_obfuscation(5)
    assert render_text(fs, hidden, seeded).data() == render_text(fs, hidden, LayoutOptions(12), seed=5).data()
    assert render_text(fs, hidden, seeded, seed=6).data() == render_text(fs, hidden, LayoutOptions(12), seed=6).data()


def lit_bars(image):
    return sum(image[6, 292 + 2 * i, 1] > 0xA0 for i in range(5))


@pytest.mark.parametrize(
    "ping, lit",
    [(0, 5), (149, 5), (150, 4), (299, 4), (300, 3), (599, 3), (600, 2), (999, 2), (1000, 1), (10**12, 1), (-1, 0)],
)
def test_signal_bars_grade_latency_as_the_game(fs, ping, lit):
    image = px(render_server_entry(fs, Lorekin.parse("Name"), Lorekin(), ping=ping, scale=1))
    assert lit_bars(image) == lit
    crossed = tuple(image[3, 294]) == (0xE0, 0x20, 0x20, 255)
    assert crossed == (ping < 0)


def test_count_beside_the_bars_and_the_empty_slot(fs):
    status = Lorekin.parse("12/100")
    without = px(render_server_entry(fs, Lorekin(), Lorekin(), icon=bytes(64 * 64 * 4), scale=1))
    assert without[:, 280:, 3].sum() == 0  # no ping, no status: nothing there
    beside = px(render_server_entry(fs, Lorekin(), Lorekin(), status=status, ping=40, scale=1))
    ink = [x for x in range(250, 292) if beside[2:11, x, 3].any()]
    assert ink[-1] == 288  # the count's advance ends 2 design pixels left of the bars
    at_margin = px(render_server_entry(fs, Lorekin(), Lorekin(), status=status, scale=1))
    assert [x for x in range(250, 305) if at_margin[2:11, x, 3].any()][-1] == 301
    # No icon: the empty slot, a frame round a dark square.
    slot = at_margin[2:34, 2:34]
    assert tuple(slot[0, 0]) == (0x6B, 0x6B, 0x6B, 255) and tuple(slot[31, 31]) == (0x6B, 0x6B, 0x6B, 255)
    assert (slot[1:31, 1:31] == (0x2B, 0x2B, 0x2B, 255)).all()
    with pytest.raises(TypeError, match="argument 'ping'"):
        render_server_entry(fs, Lorekin(), Lorekin(), ping="fast")
