"""How lorekin's time grows with its input: each operation on a quarter, a half and the whole of
a large input (a 10 MiB legacy string, a 1 MiB JSON component, 100,000 spans, a 4,096 x 4,096
image), with the cost per unit at each size. Linear growth shows as an even cost per unit and a
full/quarter ratio near 4.

Run by hand after `pip install .`:  python bench/scale.py   (bench/run.py runs it too)

At the full sizes the operations that make many objects (parse of 10 MiB: about a million
spans; spans() of 100,000) cost more per unit, from the page faults of fresh memory: the
allocator hands freed blocks back to the system and faults them in again on the next call.
With the allocator told to keep its memory, the cost per unit stays flat:
    GLIBC_TUNABLES=glibc.malloc.trim_threshold=4000000000:glibc.malloc.mmap_threshold=4000000000 \
    PYTHONMALLOC=malloc python bench/scale.py
"""

import json
import time

import lorekin
from lorekin import FontSystem, LayoutOptions, Lorekin

MIB = 1 << 20
FRACTIONS = (0.25, 0.5, 1.0)
FS = FontSystem.modern()

PIECE = "§aHello §lwörld§r, §6gold §oitalic — ünïcode text §ewith §c§ncodes§r and more; "
WORDS = "The quick brown fox jumps over the lazy dog and keeps running "


def legacy_text(chars):
    return (PIECE * (chars // len(PIECE) + 1))[:chars]


def component(size):
    """A component of about `size` bytes: a root whose extra holds many small children."""
    child = {"text": "Players online: ", "color": "gold", "bold": True,
             "extra": [{"text": "42", "color": "#55ff55"}, " of ", {"translate": "max"}]}
    one = len(json.dumps(child, separators=(",", ":"))) + 1
    root = {"text": "", "color": "gray", "extra": [child] * ((size - 64) // one)}
    return json.dumps(root, separators=(",", ":"))


def span_text(spans):
    """Legacy text of exactly `spans` spans, alternating colours and flags."""
    codes = "0123456789abcdefklmno"
    return "".join(f"§{codes[i % len(codes)]}w{i % 10} " for i in range(spans))


def page_text(width, height, size):
    """Enough words to fill a width x height page at `size` when wrapped at the width."""
    lines = max(1, int(height / (size - 1)))
    per_line = max(1, int(width / (0.5 * size)))
    words = (WORDS * (per_line // len(WORDS) + 1))[:per_line]
    return "\n".join(f"§{'0123456789abcdef'[k % 16]}{words}" for k in range(lines))


def best(f, arg, repeats=5):
    t = float("inf")
    for _ in range(repeats):
        start = time.perf_counter()
        f(arg)
        t = min(t, time.perf_counter() - start)
    return t


def series(name, unit, full, prepare, operation):
    """Times `operation(prepare(n))` for n at each fraction of `full` units; returns
    (name, unit, [(n, seconds)])."""
    points = []
    for fraction in FRACTIONS:
        n = int(full * fraction)
        arg = prepare(n)
        points.append((n, best(operation, arg)))
    return name, unit, points


def scaling():
    legacy_full = 10 * MIB
    json_full = MIB
    spans_full = 100_000
    side_full = 4096
    parse = lambda n: Lorekin.parse(legacy_text(n))  # noqa: E731
    page_options = lambda side: LayoutOptions(16).with_max_width(side)  # noqa: E731

    def render_page(side):
        return (Lorekin.parse(page_text(side, side, 16)), side)

    rows = [
        series("strip_codes", "char", legacy_full, legacy_text, lorekin.strip_codes),
        series("count_visible_chars", "char", legacy_full, legacy_text, lorekin.count_visible_chars),
        series("Lorekin.parse", "char", legacy_full, legacy_text, Lorekin.parse),
        series("to_legacy", "char", legacy_full, parse, Lorekin.to_legacy),
        series("to_json", "char", legacy_full, parse, Lorekin.to_json),
        series("plain_text", "char", legacy_full, parse, Lorekin.plain_text),
        series("FontSystem.measure", "char", legacy_full, legacy_text, lambda s: FS.measure(s, 16)),
        series("Lorekin.parse_json", "byte", json_full, component, Lorekin.parse_json),
        series("parse_json + to_json", "byte", json_full, component,
               lambda c: Lorekin.parse_json(c).to_json()),
        series("parse (spans)", "span", spans_full, span_text, Lorekin.parse),
        series("spans()", "span", spans_full, lambda n: Lorekin.parse(span_text(n)), Lorekin.spans),
        series("to_json (spans)", "span", spans_full, lambda n: Lorekin.parse(span_text(n)),
               Lorekin.to_json),
        series("SpanBuilder chain", "span", spans_full, lambda n: n, build_chain),
        series("render (spans, wrapped)", "span", spans_full, lambda n: Lorekin.parse(span_text(n)),
               lambda t: lorekin.render(FS, t, 512, 512, LayoutOptions(8).with_max_width(512))),
        series("render page", "pixel", side_full * side_full,
               lambda px: render_page(int(px**0.5)),
               lambda a: lorekin.render(FS, a[0], a[1], a[1], page_options(a[1]))),
        series("render page + data()", "pixel", side_full * side_full,
               lambda px: render_page(int(px**0.5)),
               lambda a: lorekin.render(FS, a[0], a[1], a[1], page_options(a[1])).data()),
    ]
    check_full_sizes(legacy_full, json_full, spans_full, side_full)
    return rows


def build_chain(n):
    b = Lorekin().span("x")
    for i in range(n - 1):
        b = b.then("y").bold() if i % 2 else b.then("z").color("gold")
    return b.build()


def check_full_sizes(legacy_full, json_full, spans_full, side_full):
    """The full inputs work and give the right results."""
    text = legacy_text(legacy_full)
    assert len(text) == legacy_full
    assert lorekin.count_visible_chars(text) == len(lorekin.strip_codes(text))
    assert Lorekin.parse(text).plain_text() == lorekin.strip_codes(text)
    comp = component(json_full)
    assert 0.9 * json_full <= len(comp) <= json_full
    assert Lorekin.parse_json(Lorekin.parse_json(comp).to_json()).to_json() == \
        Lorekin.parse_json(comp).to_json()
    assert len(Lorekin.parse(span_text(spans_full)).spans()) == spans_full
    assert len(build_chain(spans_full).spans()) == spans_full
    page = Lorekin.parse(page_text(side_full, side_full, 16))
    image = lorekin.render(FS, page, side_full, side_full, LayoutOptions(16).with_max_width(side_full))
    data = image.data()
    assert len(data) == side_full * side_full * 4
    inked_rows = {i // (side_full * 4) for i in range(3, len(data), 4 * 97) if data[i]}
    assert max(inked_rows) > 0.9 * side_full  # the text reaches the bottom of the page


def print_table(rows):
    print(f"{'operation':26} {'unit':>5} {'1/4':>10} {'1/2':>10} {'full':>10}  "
          f"{'ns/unit at 1/4, 1/2, full':>26}  full/quarter")
    for name, unit, points in rows:
        times = " ".join(f"{t * 1e3:8.2f}ms" for _, t in points)
        costs = ", ".join(f"{t / n * 1e9:.2f}" for n, t in points)
        growth = points[-1][1] / points[0][1]
        print(f"{name:26} {unit:>5} {times}  {costs:>26}  {growth:5.2f}")


def main():
    print_table(scaling())


if __name__ == "__main__":
    main()
