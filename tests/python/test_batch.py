"""render_many gives what one render (and to_png) per text gives, in order, whatever the
threads."""

import pytest

import lorekin
from lorekin import FontSystem, LayoutOptions, Lorekin

FS = FontSystem.modern()
TEXTS = [
    Lorekin.parse(t)
    for t in [
        "§bDiamond Sword §7(§a+7 §7Attack Damage)",
        "",
        "§lbold §oitalic§r plain §nunder §mstruck",
        "two\nlines §cred",
        "§aé ж Ω 😀",
        "§kobfuscated",
    ]
] + [Lorekin(), Lorekin.read_component('{"text":"font","font":"minecraft:alt"}')]
OPTIONS = LayoutOptions(16).with_shadow(True).with_decorations(True).with_obfuscation(7)


def one_by_one(texts, options, width, height, png):
    out = []
    for text in texts:
        fitted = FS.layout_size(text, options)
        image = lorekin.render(FS, text, fitted[0] if width is None else width,
                               fitted[1] if height is None else height, options)
        out.append(image.to_png() if png else (image.width, image.height, image.data()))
    return out


@pytest.mark.parametrize("width, height", [(None, None), (120, None), (None, 30), (64, 20)])
@pytest.mark.parametrize("threads", [None, 1, 3, 64])
@pytest.mark.parametrize("png", [False, True])
def test_render_many_equals_one_render_per_text(width, height, threads, png):
    texts = TEXTS * 5  # more texts than most thread counts, each kind at several places
    many = lorekin.render_many(FS, texts, OPTIONS, width=width, height=height, threads=threads,
                               png=png)
    assert isinstance(many, list)
    if not png:
        assert all(type(r) is lorekin.RenderResult for r in many)
        many = [(r.width, r.height, r.data()) for r in many]
    assert many == one_by_one(texts, OPTIONS, width, height, png)


def test_render_many_of_no_texts_and_of_any_iterable():
    assert lorekin.render_many(FS, [], OPTIONS) == []
    assert lorekin.render_many(FS, (), OPTIONS, png=True, threads=4) == []
    from_generator = lorekin.render_many(FS, (t for t in TEXTS[:3]), OPTIONS, png=True)
    assert from_generator == one_by_one(TEXTS[:3], OPTIONS, None, None, True)


def test_render_many_fitted_sizes_are_layout_sizes():
    sizes = [(r.width, r.height) for r in lorekin.render_many(FS, TEXTS, OPTIONS)]
    assert sizes == [FS.layout_size(t, OPTIONS) for t in TEXTS]
    assert (0, 0) not in sizes[:1] and sizes[1] == FS.layout_size(Lorekin(), OPTIONS)


def test_render_many_raises_what_the_first_failing_text_raises():
    # An empty image has no PNG; a text earlier in the list fails first whatever the threads.
    empty = Lorekin()
    with pytest.raises(ValueError, match="cannot write a 0 x 16 image as PNG"):
        lorekin.render_many(FS, [TEXTS[0], empty] * 50, LayoutOptions(16), width=0, height=16,
                            png=True, threads=8)
    with pytest.raises(ValueError) as per_text:
        lorekin.render(FS, empty, 0, 16, LayoutOptions(16)).to_png()
    with pytest.raises(ValueError) as batched:
        lorekin.render_many(FS, [empty], LayoutOptions(16), width=0, height=16, png=True)
    assert str(batched.value) == str(per_text.value)
    # Without png the same sizes make empty images, as render does.
    images = lorekin.render_many(FS, [empty, TEXTS[0]], LayoutOptions(16), width=0, height=16)
    assert [(r.width, r.height, r.data()) for r in images] == [(0, 16, b"")] * 2
    with pytest.raises(BaseException) as failure:  # InternalFailure, which the module hides
        lorekin.render_many(FS, [TEXTS[0]] * 3, OPTIONS, width=2**32 - 1, height=2**32 - 1)
    assert type(failure.value).__name__ == "InternalFailure"
    assert str(failure.value) == "capacity overflow"


@pytest.mark.parametrize("texts, message", [
    ([TEXTS[0], "plain str"], "argument 'texts[1]': 'str' object cannot be converted to 'Lorekin'"),
    ([None], "argument 'texts[0]': 'NoneType' object cannot be converted to 'Lorekin'"),
    ([TEXTS[0], LayoutOptions(9)],
     "argument 'texts[1]': 'LayoutOptions' object cannot be converted to 'Lorekin'"),
    (5, "argument 'texts': 'int' object cannot be converted to 'Iterable[Lorekin]'"),
    (TEXTS[0], "argument 'texts': 'Lorekin' object cannot be converted to 'Iterable[Lorekin]'"),
])
def test_render_many_refuses_what_is_not_a_list_of_texts(texts, message):
    with pytest.raises(TypeError) as raised:
        lorekin.render_many(FS, texts, OPTIONS)
    assert str(raised.value) == message


@pytest.mark.parametrize("threads, error, message", [
    (0, ValueError, "threads must be between 1 and 1024, not 0"),
    (-3, ValueError, "threads must be between 1 and 1024, not -3"),
    (1025, ValueError, "threads must be between 1 and 1024, not 1025"),
    (2**80, ValueError, f"threads must be between 1 and 1024, not {2**80}"),
    (2.0, TypeError, "argument 'threads': 'float' object cannot be interpreted as an integer"),
    ("4", TypeError, "argument 'threads': 'str' object cannot be interpreted as an integer"),
])
def test_render_many_refuses_bad_thread_counts(threads, error, message):
    with pytest.raises(error) as raised:
        lorekin.render_many(FS, TEXTS, OPTIONS, threads=threads)
    assert str(raised.value) == message


def test_render_many_argument_errors():
    with pytest.raises(TypeError, match="argument 'options'"):
        lorekin.render_many(FS, TEXTS, None)
    with pytest.raises(TypeError, match="argument 'font_system'"):
        lorekin.render_many(None, TEXTS, OPTIONS)
    with pytest.raises(TypeError, match="argument 'png'"):
        lorekin.render_many(FS, TEXTS, OPTIONS, png=1)
    with pytest.raises(OverflowError):
        lorekin.render_many(FS, TEXTS, OPTIONS, width=-1)
    with pytest.raises(TypeError, match="positional"):
        lorekin.render_many(FS, TEXTS, OPTIONS, 10, 10)


