"""Throughput on many threads: render_many on eight threads against one (as images, and with
png=True), and render called from eight Python threads against one, all on 20,000 tooltips (the
tooltip line of bench/render.py, 200 x 40 with shadow) sharing one FontSystem. Best of several
repeats, the two sides alternating. Run it on as many free processors as it has threads, for
example `taskset -c 7-14 python bench/throughput.py`; bench/threads_bench.cpp gives the same
rows for the core alone, without the interpreter, and for arithmetic alone, what the machine
gives threads at best.

    python bench/throughput.py [--threads 8 ...] [--row many|png|render ...] [--total 20000]
                               [--repeats 7]

`--row many` is the row of render_many's goal alone; several `--threads` print each row at each
count (`--threads 2 3 4`).
"""

import argparse
import sys
import time

import lorekin
from lorekin import FontSystem, LayoutOptions, Lorekin
from timing import threads_pair

PEER = "1 thread"  # for bench/run.py
TOOLTIP = "§bDiamond Sword §7(§a+7 §7Attack Damage)"


def many_row(fs, texts, options, threads, repeats, batch=500, png=False):
    """(seconds for render_many of the texts in batches of `batch` on `threads` threads, on
    one). Each batch's results are dropped before the next, as a program that sends them on
    would: held all at once, 20,000 images of 32 KB would time the memory's first touch."""
    def timed(count):
        start = time.perf_counter()
        for i in range(0, len(texts), batch):
            lorekin.render_many(fs, texts[i:i + batch], options, width=200, height=40,
                                threads=count, png=png)
        return time.perf_counter() - start

    timed(threads)  # every thread's first images and glyphs
    best_many = best_one = float("inf")
    for _ in range(repeats):
        best_one = min(best_one, timed(1))
        best_many = min(best_many, timed(threads))
    return best_many, best_one


ROWS = ("many", "png", "render")


def rows(threads=8, total=20000, repeats=7, which=("many", "render")):
    """(name, seconds on `threads` threads, "1 thread", seconds on one, goal) for each row."""
    fs = FontSystem.modern()
    rich = Lorekin.parse(TOOLTIP)
    options = LayoutOptions(16).with_shadow(True)
    texts = [rich] * total
    out = []
    if "many" in which:
        many, one = many_row(fs, texts, options, threads, repeats)
        out.append((f"render_many: {total:,} tooltips by 500, {threads} threads vs 1", many,
                    "1 thread", one, 5))
    if "png" in which:
        # A tenth of the tooltips: each PNG file costs fifty times its drawing.
        count = max(500, total // 10)
        many, one = many_row(fs, texts[:count], options, threads, max(3, repeats // 2), png=True)
        out.append((f"render_many png=True: {count:,} tooltips, {threads} threads vs 1", many,
                    "1 thread", one, None))
    if "render" in which:
        many, one = threads_pair(lambda: lorekin.render(fs, rich, 200, 40, options), total,
                                 threads, repeats)
        out.append((f"render: {total:,} tooltips, {threads} Python threads vs 1", many,
                    "1 thread", one, 3))
    return out


def run():
    return rows()


def main(argv=()):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--threads", type=int, nargs="+", default=[8])
    parser.add_argument("--row", choices=ROWS, action="append",
                        help="only this row (repeatable); default: many and render")
    parser.add_argument("--total", type=int, default=20000)
    parser.add_argument("--repeats", type=int, default=7)
    args = parser.parse_args(argv)
    which = args.row or ("many", "render")
    for threads in args.threads:
        for name, ours, peer, theirs, target in rows(threads, args.total, args.repeats, which):
            goal = f"  (goal >= {target}x)" if target else ""
            print(f"{name:56} {ours * 1e3:8.1f} ms  {peer} {theirs * 1e3:8.1f} ms  "
                  f"{theirs / ours:5.2f}x{goal}", flush=True)


if __name__ == "__main__":
    main(sys.argv[1:])
