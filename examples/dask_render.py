"""Server status cards on a Dask cluster: a JSON Lines file of status responses in, PNGs out.

    python examples/dask_render.py statuses.jsonl cards/             # a LocalCluster here
    python examples/dask_render.py statuses.jsonl cards/ --scheduler tcp://10.0.0.5:8786

Each line is one status response as a server sends it (description, players, version,
favicon). The lines travel to the workers in partitions of a dask.bag, each worker draws its
cards with its own font system (the faces are read-only data of the module, so a worker costs
little memory), and the PNG bytes come back to this process, which writes cards/<line>.png.
Nothing but strings goes out and bytes come back, so the workers need lorekin installed and
nothing else: no shared file system, no fonts.
"""

from __future__ import annotations

import argparse
import os
import sys
from typing import Iterable, Sequence

import lorekin


def card_png(line: str, scale: int = 2) -> bytes:
    """One status response's card as PNG bytes, exactly as render_status draws it."""
    fs = lorekin.FontSystem.modern()
    return lorekin.render_status(fs, line, scale=scale).to_png()


def _render_partition(lines: Iterable[str], scale: int) -> list[bytes]:
    return [card_png(line, scale) for line in lines]


def render_cards(lines: Sequence[str], client, *, scale: int = 2, partitions: int | None = None) -> list[bytes]:
    """The cards of `lines`, in order, drawn by the cluster `client` is connected to."""
    import dask.bag as db

    if partitions is None:
        # A few partitions per worker thread keeps every worker busy to the end.
        threads = sum(client.nthreads().values()) or 1
        partitions = max(1, min(len(lines), threads * 4))
    bag = db.from_sequence(lines, npartitions=partitions).map_partitions(_render_partition, scale)
    # Each partition's cards come straight back from the worker that drew them: computing the
    # bag itself would first gather every card onto one worker to join the lists.
    parts = client.gather(client.compute(bag.to_delayed()))
    return [card for part in parts for card in part]


def main(argv: list[str] | None = None) -> int:
    from distributed import Client, LocalCluster

    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("statuses", help="a JSON Lines file of server status responses")
    parser.add_argument("out", help="the folder the cards are written to")
    parser.add_argument("--scheduler", help="a running cluster's address (default: a LocalCluster)")
    parser.add_argument("--workers", type=int, default=2, help="LocalCluster worker processes")
    parser.add_argument("--scale", type=int, default=2, help="image pixels per design pixel")
    args = parser.parse_args(argv)

    with open(args.statuses, encoding="utf-8") as f:
        lines = [line for line in f.read().splitlines() if line.strip()]
    os.makedirs(args.out, exist_ok=True)
    if args.scheduler:
        client = Client(args.scheduler)
        cluster = None
    else:
        cluster = LocalCluster(n_workers=args.workers, threads_per_worker=1, processes=True)
        client = Client(cluster)
    try:
        cards = render_cards(lines, client, scale=args.scale)
    finally:
        client.close()
        if cluster is not None:
            cluster.close()
    for i, png in enumerate(cards):
        with open(os.path.join(args.out, f"{i}.png"), "wb") as f:
            f.write(png)
    print(f"{len(cards)} cards written to {args.out}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
