"""Timing shared by the benchmarks."""

import threading
import time
import timeit


def best_pair(ours, theirs, repeats=9):
    """Best time per call of each side. The sides alternate within every repeat, so that a
    burst of load on the machine hits both alike."""
    timers = [timeit.Timer(ours), timeit.Timer(theirs)]
    numbers = [max(1, t.autorange()[0] // 4) for t in timers]
    times = [float("inf"), float("inf")]
    for _ in range(repeats):
        for k in (0, 1):
            times[k] = min(times[k], timers[k].timeit(numbers[k]) / numbers[k])
    return times


def threads_pair(draw, total, threads, repeats):
    """(seconds for `total` calls of draw() spread over `threads` Python threads, on one), best
    of `repeats`, the two alternating. The threads are started and have drawn once before the
    clock starts, as in a pool a program keeps: the row times the drawing, not the interpreter
    starting threads."""
    def timed(count):
        start_line = threading.Barrier(count + 1)

        def work(n):
            draw()
            start_line.wait()
            for _ in range(n):
                draw()

        workers = [threading.Thread(target=work, args=(total // count,)) for _ in range(count)]
        for w in workers:
            w.start()
        start_line.wait()
        start = time.perf_counter()
        for w in workers:
            w.join()
        return time.perf_counter() - start

    best_many = best_one = float("inf")
    for _ in range(repeats):
        best_one = min(best_one, timed(1))
        best_many = min(best_many, timed(threads))
    return best_many, best_one
