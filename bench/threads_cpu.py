"""Processor time that threads waiting for the interpreter lock cost: fifteen threads drawing
tooltips for a few seconds, against fifteen threads compressing small buffers with zlib (which
gives the lock up around each call, as a render does, and waits for it in the interpreter).
Prints the processor seconds the process used per second of wall time (cores kept busy) and
the calls made per second.

    python bench/threads_cpu.py [--threads 15] [--seconds 3]
"""

import argparse
import resource
import sys
import threading
import time
import zlib

import lorekin
from lorekin import FontSystem, LayoutOptions, Lorekin

TOOLTIP = "§bDiamond Sword §7(§a+7 §7Attack Damage)"


def busy(work, threads, seconds):
    """(processor seconds per wall second, calls per wall second) of `threads` threads each
    calling work() until `seconds` have passed."""
    running = True
    calls = [0] * threads
    start_line = threading.Barrier(threads + 1)

    def body(i):
        work()
        start_line.wait()
        n = 0
        while running:
            work()
            n += 1
        calls[i] = n

    workers = [threading.Thread(target=body, args=(i,)) for i in range(threads)]
    for w in workers:
        w.start()
    start_line.wait()
    usage = resource.getrusage(resource.RUSAGE_SELF)
    wall = time.perf_counter()
    time.sleep(seconds)
    running = False
    for w in workers:
        w.join()
    wall = time.perf_counter() - wall
    after = resource.getrusage(resource.RUSAGE_SELF)
    cpu = (after.ru_utime - usage.ru_utime) + (after.ru_stime - usage.ru_stime)
    return cpu / wall, sum(calls) / wall


def main(argv=()):
    """The defaults unless `argv` says otherwise (bench/run.py calls this with none)."""
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--threads", type=int, default=15)
    parser.add_argument("--seconds", type=float, default=3.0)
    args = parser.parse_args(argv)
    fs = FontSystem.modern()
    rich = Lorekin.parse(TOOLTIP)
    options = LayoutOptions(16).with_shadow(True)
    payload = bytes(range(256)) * 16
    print(f"{args.threads} threads, {args.seconds:g} s each:")
    for name, work in [
        ("render 200x40 tooltip", lambda: lorekin.render(fs, rich, 200, 40, options)),
        ("zlib.compress 4 KiB, level 1", lambda: zlib.compress(payload, 1)),
    ]:
        cores, rate = busy(work, args.threads, args.seconds)
        print(f"  {name:30} {cores:5.2f} cores busy, {rate:10,.0f} calls/s")


if __name__ == "__main__":
    main(sys.argv[1:])
