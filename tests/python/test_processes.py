"""Faults that end or hang a whole process: arguments that change under the call, exit while
threads draw, fork while threads draw. Each case runs in a subprocess of this interpreter, so
that a crash or a hang fails its test instead of ending the run."""

import subprocess
import sys
import textwrap

import pytest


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
