"""Threads sharing the module's objects get what the same calls give one after another.

Renders and PNG encoding run without the interpreter lock, side by side; other calls hold it,
and threads interleave between them. A very short switch interval makes them interleave as
often as the interpreter allows, and each group of threads starts at a barrier on a new
FontSystem, so that its faces are first used by several threads at once.
"""

import sys
import threading
import time

import pytest

import lorekin
from helpers import skip_under_sanitizers
from lorekin import FontFamily, FontSystem, LayoutOptions, Lorekin

THREADS = 8

TEXTS = [
    "§cHello §lworld",
    "§oitalic §lbold italic§r plain",
    "§lbold only §nunderlined §mstruck",
    "Wrapped text that runs over several lines of the image",
    "§aé ж Ω 😀 § ",
    "",
]
OPTIONS = [
    LayoutOptions(16),
    LayoutOptions(12).with_shadow(True),
    LayoutOptions(9).with_max_width(60).with_align("center").with_line_spacing(2),
    LayoutOptions(20).with_align("right").with_shadow(True),
]
FAMILIES = [FontFamily.Minecraft, FontFamily.Enchanting, FontFamily.Illager]


@pytest.fixture(autouse=True)
def frequent_switches():
    old = sys.getswitchinterval()
    sys.setswitchinterval(1e-6)
    yield
    sys.setswitchinterval(old)


def run_threads(work, count=THREADS):
    """Runs work(i) in `count` threads that start together; returns their results in order.
    Any exception in a thread fails the test."""
    barrier = threading.Barrier(count)
    results = [None] * count
    errors = []

    def body(i):
        try:
            barrier.wait()
            results[i] = work(i)
        except BaseException as e:  # noqa: B036 - report whatever a thread raised
            errors.append(e)

    threads = [threading.Thread(target=body, args=(i,)) for i in range(count)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    if errors:
        raise errors[0]
    return results


def render_jobs():
    jobs = [("render", Lorekin.parse(t), o) for t in TEXTS for o in OPTIONS]
    jobs += [("family", t, f) for t in TEXTS for f in FAMILIES]
    return jobs


def do_job(fs, job):
    kind, text, extra = job
    if kind == "render":
        return lorekin.render(fs, text, 96, 48, extra).data()
    return lorekin.render_family(fs, text, 96, 24, 14, extra).data()


def rotated(items, i):
    k = i % len(items)
    return items[k:] + items[:k]


@pytest.mark.parametrize("edition", ["legacy", "modern"])
def test_concurrent_renders_on_one_new_font_system_equal_sequential(edition):
    jobs = render_jobs()
    indexed = list(enumerate(jobs))
    alone = getattr(FontSystem, edition)()
    expected = [do_job(alone, job) for job in jobs]
    assert any(any(image) for image in expected)  # something was drawn
    for round_ in range(5):
        shared = getattr(FontSystem, edition)()

        def work(i):
            # Each thread takes the jobs in its own order, so that each face slot is first
            # asked for by a different thread.
            return {k: do_job(shared, job) for k, job in rotated(indexed, i * 5 + round_)}

        for result in run_threads(work):
            assert [result[k] for k in range(len(jobs))] == expected


@pytest.mark.parametrize("edition", ["legacy", "modern"])
def test_concurrent_measures_equal_sequential(edition):
    texts = TEXTS + ["§l" + t for t in TEXTS] + ["§o§l" + t for t in TEXTS]
    shared = getattr(FontSystem, edition)()

    def measures(fs):
        widths = [fs.measure(t, s) for t in texts for s in (8, 16.5)]
        widths += [fs.measure_family(t, 16, f) for t in texts for f in FAMILIES]
        return widths + [fs.ascent_ratio()]

    concurrent = run_threads(lambda i: measures(shared))
    expected = measures(getattr(FontSystem, edition)())
    assert all(widths == expected for widths in concurrent)


def test_concurrent_parse_and_write_equal_sequential():
    legacy = [t * 20 for t in TEXTS]
    components = [Lorekin.parse(t).to_json() for t in legacy]
    shared = [Lorekin.parse(t) for t in legacy]

    def work(i):
        out = []
        for _ in range(20):
            for t, j, obj in zip(legacy, components, shared):
                parsed = Lorekin.parse(t)
                read = Lorekin.parse_json(j)
                out.append((parsed.to_json(), read.to_legacy(), obj.to_json(), obj.to_legacy(),
                            obj.plain_text(), len(obj), lorekin.strip_codes(t),
                            lorekin.count_visible_chars(t), repr(obj.concat(read))))
        return out

    expected = work(0)
    assert all(out == expected for out in run_threads(work))


def test_one_builder_shared_by_threads_is_spent_exactly_once():
    for _ in range(50):
        builder = Lorekin.parse("§ca").span("b")
        made = run_threads(lambda i: builder.bold().build())
        live = [t for t in made if not t.is_empty()]
        assert len(live) == 1
        assert [(s.text, s.style.bold) for s in live[0].spans()] == [("a", False), ("b", True)]


def test_batches_from_several_threads_at_once_equal_one_batch():
    # One batch at a time has the module's batch threads; the others start threads of their
    # own, and each gets the same images.
    texts = [Lorekin.parse(t) for t in TEXTS] * 6
    fs = FontSystem.modern()
    expected = [r.data() for r in lorekin.render_many(fs, texts, OPTIONS[1], threads=1)]

    def work(i):
        return [[r.data() for r in lorekin.render_many(fs, texts, OPTIONS[1], threads=4)]
                for _ in range(5)]

    for rounds in run_threads(work, count=4):
        assert all(images == expected for images in rounds)


@pytest.mark.parametrize("elsewhere", ["computes", "sleeps"])
def test_renders_go_on_while_a_thread_that_rendered_keeps_the_gate(elsewhere):
    # A render takes the lock back through a gate its thread then owns until its next render.
    # A thread that goes on to other Python work, or gives the lock up elsewhere (here in
    # time.sleep) while owning the gate, must not hold the others up.
    fs = FontSystem.modern()
    text = Lorekin.parse("§bDiamond Sword §7(§a+7 §7Attack Damage)")
    options = LayoutOptions(16).with_shadow(True)
    expected = lorekin.render(fs, text, 200, 40, options).data()

    def work(i):
        if i == 0:
            for _ in range(10):
                lorekin.render(fs, text, 200, 40, options)
                if elsewhere == "computes":
                    sum(range(200_000))
                else:
                    time.sleep(0.002)
            return [expected]
        return [lorekin.render(fs, text, 200, 40, options).data() for _ in range(100)]

    for images in run_threads(work):
        assert all(image == expected for image in images)


def test_images_read_while_other_threads_render():
    fs = FontSystem.modern()
    image = lorekin.render(fs, Lorekin.parse("§eshared"), 64, 16, LayoutOptions(12))
    expected = image.data()

    def work(i):
        for _ in range(200):
            if i % 2:
                assert image.to_bytes() == expected
                with memoryview(image) as view:
                    assert view.tobytes() == expected
            else:
                lorekin.render(fs, Lorekin.parse("§bother"), 32, 16, LayoutOptions(12))
        return True

    assert all(run_threads(work))


@skip_under_sanitizers("instrumented drawing takes processor time that is not the gate's")
def test_threads_waiting_at_the_gate_sleep():
    # THREADS threads finish drawing while this one holds the interpreter lock for a while in one
    # C call (sum over a range never gives it up): they wait at the gate meanwhile, and a
    # waiting thread must sleep, not spin a processor. Each thread's processor time for such a
    # render is compared with its least for the same render without the wait: 60-90 ms more in
    # all when waiters spun, 10-20 ms asleep.
    sys.setswitchinterval(0.005)  # the interpreter's own waiters, as in any program
    fs = FontSystem.modern()
    text = Lorekin.parse("W" * 5000)
    options = LayoutOptions(16).with_max_width(1000)  # a few milliseconds to draw
    rounds = 3
    drawing = threading.Barrier(THREADS + 1)

    def cpu_of_render():
        start = time.thread_time()
        lorekin.render(fs, text, 1000, 1000, options)
        return time.thread_time() - start

    def work():
        alone = min(cpu_of_render() for _ in range(4))  # the first warms the thread's memo
        extra = 0.0
        for _ in range(rounds):
            drawing.wait()
            extra += cpu_of_render() - alone
        return extra

    waited = []
    threads = [threading.Thread(target=lambda: waited.append(work())) for _ in range(THREADS)]
    for t in threads:
        t.start()
    for _ in range(rounds):
        drawing.wait()
        time.sleep(0.001)  # the threads enter render and give the lock up to draw
        sum(range(1_600_000))  # about 40 ms
    for t in threads:
        t.join()
    assert sum(waited) < 0.04, waited


LONG = Lorekin.parse("\n".join(["§bDiamond Sword §7(§a+7 §7Attack Damage) and more"] * 30))


def longest_stall_during(call):
    """The longest time a spinning Python thread went without a turn while call() ran in this
    one, as a fraction of the call's time: near 1 for a call that keeps the interpreter lock
    throughout, small for one that gives it up."""
    sys.setswitchinterval(0.001)
    stalls = []  # (from, to) of the spinner's pauses longer than a millisecond
    running = True
    started = threading.Event()

    def spin():
        started.set()
        last = time.perf_counter()
        while running:
            now = time.perf_counter()
            if now - last > 0.001:
                stalls.append((last, now))
            last = now

    spinner = threading.Thread(target=spin)
    spinner.start()
    started.wait()
    time.sleep(0.005)
    start = time.perf_counter()
    call()
    end = time.perf_counter()
    running = False
    spinner.join()
    overlap = max([min(to, end) - max(since, start) for since, to in stalls] + [0.0])
    return overlap / (end - start)


@pytest.mark.parametrize("name, call", [
    ("render_tooltip", lambda fs: lorekin.render_tooltip(fs, LONG, scale=4)),
    ("render_text", lambda fs: lorekin.render_text(fs, LONG, LayoutOptions(64).with_shadow(True))),
    ("render_server_entry",
     lambda fs: lorekin.render_server_entry(fs, LONG, LONG, status=LONG, scale=16,
                                            icon=bytearray(64 * 64 * 4))),
    ("render_many", lambda fs: lorekin.render_many(fs, [LONG] * 8, LayoutOptions(32), threads=2,
                                                   png=True)),
])
def test_long_calls_let_other_threads_run(name, call):
    # Each call takes tens of milliseconds, during which a thread spinning in Python must not
    # be kept waiting for long; beside a C call that keeps the lock (sum over a range) it waits
    # throughout, which shows the measure tells the two apart. The best of three tries: on a
    # busy machine the spinner's processor may be taken from it for a while.
    fs = FontSystem.modern()
    call(fs)  # faces loaded, glyphs cached
    assert longest_stall_during(lambda: sum(range(2_000_000))) > 0.7
    assert min(longest_stall_during(lambda: call(fs)) for _ in range(3)) < 0.3, name
