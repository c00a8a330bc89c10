"""Faults that end or hang a whole process: arguments that change under the call, exit while
threads draw, fork while threads draw. Each case runs in a subprocess of this interpreter, so
that a crash or a hang fails its test instead of ending the run."""

import subprocess
import sys
import textwrap

import pytest

from helpers import skip_under_sanitizers


def run_python(source, timeout=120):
    return subprocess.run([sys.executable, "-c", textwrap.dedent(source)], capture_output=True,
                          text=True, timeout=timeout)


@pytest.mark.parametrize(
    "change",
    [
        "bg.clear()",
        "del bg[1:]",
        "bg[1:] = [Channel(9, None) for _ in range(3)]",
    ],
)
def test_background_changed_by_its_own_items_is_read_as_given(change):
    # A channel's __index__ runs Python code, which may empty, shrink or refill the
    # list being read: each composition reads the four values the list held when called.
    done = run_python(f"""
        import lorekin
        from lorekin import FontSystem, Lorekin

        class Channel:
            def __init__(self, value, then):
                self.value, self.then = value, then

            def __index__(self):
                if self.then is not None:
                    self.then()
                return self.value

        def change():
            {change}

        fs = FontSystem.modern()
        text = Lorekin.parse("§ex")
        calls = [
            lambda b: lorekin.render_tooltip(fs, text, background=b),
            lambda b: lorekin.render_text(fs, text, lorekin.LayoutOptions(12), background=b),
            lambda b: lorekin.render_server_entry(fs, text, text, background=b),
        ]
        for call in calls:
            expected = call((1, 2, 3, 4)).data()
            bg = [Channel(1, change), Channel(2, None), Channel(3, None), Channel(4, None)]
            assert call(bg).data() == expected
            bg = [Channel(1, None), Channel(2, None), Channel(3, None), Channel(4, change)]
            assert call(bg).data() == expected
        print("ok")
    """)
    assert (done.returncode, done.stdout, done.stderr) == (0, "ok\n", "")


# Daemon threads still drawing and encoding when the interpreter exits. Before 3.14 a thread
# that takes the interpreter lock back during finalization is ended there by pthread_exit,
# which unwinds through the module's frames.
EXIT_WHILE_DRAWING = """
    import threading
    import time

    import lorekin
    from lorekin import FontSystem, LayoutOptions, Lorekin

    fs = FontSystem.modern()
    text = Lorekin.parse("§bDiamond Sword §7(§a+7 §7Attack Damage)")
    options = LayoutOptions(16).with_shadow(True)
    image = lorekin.render(fs, text, 200, 40, options)

    def draw():
        while True:
            lorekin.render(fs, text, 200, 40, options)

    def encode():
        while True:
            image.to_png(compress_level=1)

    for i in range(8):
        threading.Thread(target=(draw, encode)[i % 2], daemon=True).start()
    time.sleep(0.05)
"""


def test_exit_while_daemon_threads_draw_and_encode():
    for _ in range(5):
        done = run_python(EXIT_WHILE_DRAWING)
        assert (done.returncode, done.stderr) == (0, "")


# Forks CHILDREN children, one at a time, while the case's threads run: each child runs
# child(n) and exits, 0 if it returned true; a child still running after TIMEOUT seconds has
# hung. Then stop() ends the threads. Put before each case, which defines CHILDREN, child and
# stop.
FORK_CHILDREN = """
    import os
    import time
    import traceback
    import warnings

    warnings.simplefilter("ignore", DeprecationWarning)  # 3.12+: fork with threads running
    TIMEOUT = 10

    def fork_children():
        failures = []
        for n in range(CHILDREN):
            pid = os.fork()
            if pid == 0:
                try:
                    ok = child(n)
                except BaseException:
                    traceback.print_exc()
                    ok = False
                os._exit(0 if ok else 1)
            deadline = time.monotonic() + TIMEOUT
            while True:
                done, status = os.waitpid(pid, os.WNOHANG)
                if done:
                    if status != 0:
                        failures.append(f"child {n}: status {status}")
                    break
                if time.monotonic() > deadline:
                    os.kill(pid, 9)
                    os.waitpid(pid, 0)
                    failures.append(f"child {n}: hung")
                    break
                time.sleep(0.002)
            if failures:
                break
        stop()
        print(failures or "ok")
"""


def run_forking(case):
    done = run_python(FORK_CHILDREN + case + "\n    fork_children()\n", timeout=300)
    assert (done.returncode, done.stdout, done.stderr) == (0, "ok\n", "")


# Children forked while four threads draw glyphs that no cache holds yet (new characters at
# new sizes: every draw takes the faces' and the cache's locks). Each child must draw, from
# the cache and afresh.
FORK_WHILE_DRAWING = """
    import random
    import threading
    import time

    import lorekin
    from lorekin import FontSystem, LayoutOptions, Lorekin

    CHILDREN = 40

    fs = FontSystem.modern()
    cached = Lorekin.parse("§cHello §lworld")
    expected = lorekin.render(fs, cached, 120, 20, LayoutOptions(12)).data()
    fresh = Lorekin.parse("ĀāĂăĄą ЀЁЂЃ")
    fresh_expected = lorekin.render(fs, fresh, 120, 20, LayoutOptions(12)).data()
    running = True

    def draw(seed):
        rng = random.Random(seed)
        while running:
            text = "".join(chr(rng.randrange(0x4E00, 0xA000)) for _ in range(8))
            lorekin.render(fs, Lorekin.parse(text), 160, 40, LayoutOptions(rng.uniform(8, 40)))

    threads = [threading.Thread(target=draw, args=(i,)) for i in range(4)]
    for t in threads:
        t.start()
    time.sleep(0.05)

    def child(n):
        ok = lorekin.render(fs, cached, 120, 20, LayoutOptions(12)).data() == expected
        size = 13.25 + n  # drawn in no process before: rasterized here
        lorekin.render(fs, fresh, 120, 20, LayoutOptions(size))
        return ok and lorekin.render(fs, fresh, 120, 20, LayoutOptions(12)).data() == fresh_expected

    def stop():
        global running
        running = False
        for t in threads:
            t.join()
"""


def test_children_forked_while_threads_draw_draw_and_exit():
    run_forking(FORK_WHILE_DRAWING)


# The module keeps render_many's threads between calls; a child forked after a batch ran, or
# while another thread's batch runs, has none of them, and must draw its batches all the same.
FORK_WHILE_BATCHING = """
    import threading

    import lorekin
    from lorekin import FontSystem, LayoutOptions, Lorekin

    CHILDREN = 20

    fs = FontSystem.modern()
    texts = [Lorekin.parse(f"§bDiamond Sword {i} §7(§a+7 §7Attack Damage)") for i in range(40)]
    options = LayoutOptions(16).with_shadow(True)
    expected = lorekin.render_many(fs, texts, options, png=True, threads=8)
    running = True

    def batches():
        while running:
            lorekin.render_many(fs, texts, options, threads=8)

    other = threading.Thread(target=batches)
    other.start()

    def child(n):
        return all(lorekin.render_many(fs, texts, options, png=True, threads=t) == expected
                   for t in (8, 3, 8))

    def stop():
        global running
        running = False
        other.join()
"""


# clang 14's AddressSanitizer takes no lock of its allocator around fork(): a child forked
# while other threads allocate can inherit a size class's lock held by a thread it does not
# have, and then hangs at its first allocation of that size. The batch threads allocate
# images of one size class all the time, so most runs hung there (every thread of the child
# waiting on that lock, none on ours); a plain C++ program allocating on threads and forking
# hangs the same way. LLVM 18's runtime locks its allocator around fork().
@skip_under_sanitizers("clang 14's ASan allocator is not fork-safe: a child forked while the "
                       "batch threads allocate inherits its locks held")
def test_children_forked_around_batches_draw_batches():
    run_forking(FORK_WHILE_BATCHING)
