"""examples/dask_render.py on a real cluster: a LocalCluster of two worker processes draws
2,000 status cards, each byte for byte the one this process draws."""

import base64
import importlib
import io
import json
import pathlib
import random
import sys

import pytest

from helpers import skip_under_sanitizers

dask = pytest.importorskip("dask")
distributed = pytest.importorskip("distributed")

EXAMPLE = pathlib.Path(__file__).resolve().parents[2] / "examples" / "dask_render.py"


def load_example():
    # Imported by name, as the workers import the copy client.upload_file sends them.
    sys.path.insert(0, str(EXAMPLE.parent))
    try:
        return importlib.import_module("dask_render")
    finally:
        sys.path.remove(str(EXAMPLE.parent))


def statuses(n):
    from PIL import Image

    rng = random.Random(7)
    icon = io.BytesIO()
    Image.new("RGBA", (64, 64), (200, 40, 90, 255)).save(icon, "PNG")
    favicon = "data:image/png;base64," + base64.b64encode(icon.getvalue()).decode()
    colors = ["gold", "aqua", "#5E4FA2", "red"]
    lines = []
    for i in range(n):
        status = {
            "version": {"name": f"1.{rng.randint(8, 21)}", "protocol": 47 + i},
            "players": {"online": rng.randint(0, 500), "max": 500},
            "description": rng.choice([
                f"§{rng.choice('abcdef')}Server {i}\n§7come §kplay",
                {"text": f"Server {i} ", "extra": [{"text": "rocks", "bold": True,
                                                     "color": rng.choice(colors)}]},
                [{"text": "Join"}, {"translate": "chat.type.text", "with": ["a", "b"]}],
            ]),
        }
        if i % 10 == 0:
            status["favicon"] = favicon
        lines.append(json.dumps(status))
    return lines


@skip_under_sanitizers("workers are separate interpreters, each of them slow under the sanitizers")
def test_cards_from_a_local_cluster_match_the_ones_drawn_here():
    example = load_example()
    lines = statuses(2000)
    # ":0", a free port: None still takes 8787 and warns when another cluster holds it.
    with distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True,
                                  dashboard_address=":0") as cluster, distributed.Client(cluster) as client:
        client.upload_file(str(EXAMPLE))  # the workers import the example as this process does
        cards = example.render_cards(lines, client)
    assert len(cards) == len(lines)
    for i, (line, card) in enumerate(zip(lines, cards)):
        assert card == example.card_png(line), f"card {i} differs"
