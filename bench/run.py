"""Every benchmark of bench/ in one run, printed as one table: each operation, lorekin's time,
the peer it is compared with, the peer's time, and the ratio (peer time / lorekin time).

    pip install . && pip install pillow fonttools pycairo
    python bench/run.py              # the table, then how time grows with input (bench/scale.py)
    python bench/run.py --no-scale   # the table only

Pillow and pycairo are benchmark peers only; the module and its tests need neither.

Each bench/*.py that defines run() contributes rows: tuples (operation, lorekin seconds, peer
seconds[, target ratio]) with the peer named by the module's PEER, or (operation, lorekin
seconds, peer name, peer seconds[, target ratio]). A bench/*.py without run() is run through
its main() after the table.
"""

import argparse
import importlib.util
import sys
import traceback
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE))  # the benchmarks import each other by name

import text as text_bench  # noqa: E402  (the inputs and timing shared with bench/text.py)


OWN = {"run.py", "scale.py"}


def normalise(row, peer):
    """(operation, lorekin s, peer name, peer s, target or None) from either row form."""
    if isinstance(row[2], str):
        name, ours, peer, theirs, *rest = row
    else:
        name, ours, theirs, *rest = row
    return name, ours, peer, theirs, rest[0] if rest else None


def load(path):
    spec = importlib.util.spec_from_file_location(f"bench_{path.stem}", path)
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


def collect():
    """Rows of every benchmark with run(), and the modules that only have main()."""
    rows, mains, notes = [], [], []
    for path in sorted(HERE.glob("*.py")):
        if path.name in OWN:
            continue
        try:
            module = text_bench if path.stem == "text" else load(path)
        except ImportError as e:
            notes.append(f"{path.name}: skipped, {e}")
            continue
        if hasattr(module, "run"):
            peer = getattr(module, "PEER", path.stem)
            print(f"running {path.name} ...", file=sys.stderr, flush=True)
            rows += [normalise(row, peer) for row in module.run()]
        elif hasattr(module, "main"):
            mains.append((path.name, module.main))
    return rows, mains, notes


def duration(seconds):
    if seconds < 1e-3:
        return f"{seconds * 1e6:.2f} µs"
    return f"{seconds * 1e3:.2f} ms"


def print_table(rows):
    print("| operation | lorekin | peer | peer time | ratio | target |")
    print("|---|---:|---|---:|---:|---|")
    for name, ours, peer, theirs, target in rows:
        ratio = theirs / ours
        goal = ""
        if target:
            goal = f"≥ {target}x {'ok' if ratio >= target else 'MISSED'}"
        print(f"| {name} | {duration(ours)} | {peer} | {duration(theirs)} | {ratio:.1f}x | {goal} |")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--no-scale", action="store_true", help="leave out bench/scale.py")
    args = parser.parse_args()

    rows, mains, notes = collect()
    print()
    print_table(rows)
    for note in notes:
        print(f"\nnote: {note}")
    for name, entry in mains:
        print(f"\n{name} (defines no run(); its own output):")
        try:
            entry()
        except Exception:  # one broken benchmark must not hide the others' results
            traceback.print_exc()
    if not args.no_scale:
        import scale

        print("\nGrowth with input size (bench/scale.py):")
        scale.print_table(scale.scaling())


if __name__ == "__main__":
    main()
