"""Timing shared by the benchmarks."""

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
