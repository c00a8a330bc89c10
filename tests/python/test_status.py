"""render_status: a server's status response drawn as its multiplayer-list entry."""

import base64
import io
import json

import pytest
from PIL import Image

import lorekin
from lorekin import FontSystem, Lorekin, render_server_entry, render_status

FS = FontSystem.modern()


def favicon(side=64):
    pixels = bytes((x * 4 % 256, y * 4 % 256, 9, 255) [c] for y in range(side) for x in range(side) for c in range(4))
    buf = io.BytesIO()
    Image.frombytes("RGBA", (side, side), pixels).save(buf, "PNG")
    return "data:image/png;base64," + base64.b64encode(buf.getvalue()).decode()


RESPONSE = {
    "version": {"name": "Paper 1.21.4", "protocol": 769},
    "players": {"max": 100, "online": 5, "sample": [{"name": "Steve", "id": "0" * 32}]},
    "description": {"text": "A ", "extra": [{"translate": "motd.greeting", "color": "gold"}]},
    "favicon": favicon(),
    "enforcesSecureChat": True,
}


def entry(motd, status, *, icon=None, name="Minecraft Server", **kw):
    return render_server_entry(FS, Lorekin.parse(name), motd, icon=icon, status=status, **kw)


def test_a_response_draws_as_its_entry_from_text_or_dict():
    translations = {"motd.greeting": "Welcome!"}
    drawn = render_status(FS, RESPONSE, ping=80, translations=translations)
    count = Lorekin.read_component('["",{"text":"5","color":"gray"},{"text":"/","color":"dark_gray"},'
                                   '{"text":"100","color":"gray"}]')
    motd = lorekin.Component.from_object(RESPONSE["description"]).resolve(translations=translations)
    assert drawn.data() == entry(motd, count, icon=RESPONSE["favicon"], ping=80).data()
    assert render_status(FS, json.dumps(RESPONSE), ping=80, translations=translations).data() == drawn.data()
    # Incompatible: the version's name in red, the bars crossed out.
    version = Lorekin.read_component('{"text":"Paper 1.21.4","color":"red"}')
    assert (render_status(FS, RESPONSE, ping=80, incompatible=True, translations=translations).data()
            == entry(motd, version, icon=RESPONSE["favicon"], ping=-1).data())
    # The name: legacy text or a Lorekin.
    named = render_status(FS, RESPONSE, name="§aHome", translations=translations)
    assert named.data() == render_status(FS, RESPONSE, name=Lorekin.parse("§aHome"),
                                         translations=translations).data()
    assert named.data() == entry(motd, count, icon=RESPONSE["favicon"], name="§aHome").data()


@pytest.mark.parametrize(
    "changed",
    [
        {"favicon": favicon(32)},  # the game drops a favicon of another size
        {"favicon": "data:image/png;base64,iVBORw0KGgoAAAANSUhEUg=="},  # cut short
        {"favicon": "data:image/png;base64,@@@@"},
        {"favicon": "http://example.com/icon.png"},
        {"favicon": 7},
        {"favicon": None},
    ],
)
def test_a_missing_or_broken_favicon_draws_the_empty_slot(changed):
    broken = {**RESPONSE, **changed}
    without = {k: v for k, v in RESPONSE.items() if k != "favicon"}
    assert render_status(FS, broken).data() == render_status(FS, without).data()
    assert render_status(FS, without).data() == entry(
        lorekin.Component.from_object(RESPONSE["description"]).resolve(),
        Lorekin.read_component('["",{"text":"5","color":"gray"},{"text":"/","color":"dark_gray"},'
                               '{"text":"100","color":"gray"}]')).data()


@pytest.mark.parametrize(
    "response",
    [{}, [], '"a JSON string"', {"players": {"online": "5", "max": 10}}, {"players": {"max": 10}},
     {"players": None}, {"version": 7, "description": {"color": 7}}],
)
def test_parts_of_the_wrong_shape_show_as_missing(response):
    unknown = Lorekin.read_component('{"text":"???","color":"dark_gray"}')
    assert render_status(FS, response).data() == entry(Lorekin(), unknown).data()


def test_errors():
    with pytest.raises(ValueError, match="invalid JSON: "):
        render_status(FS, '{"description":')
    with pytest.raises(TypeError, match="status"):
        render_status(FS, {"description": b"bytes"})
    with pytest.raises(TypeError):
        render_status(FS, RESPONSE, name=5)
    with pytest.raises(ValueError):
        render_status(FS, RESPONSE, scale=0)
    with pytest.raises(ValueError, match="max_pixels"):
        render_status(FS, RESPONSE, max_pixels=100)
    class Raising(__import__("collections.abc").abc.Mapping):
        def __getitem__(self, key):
            raise RuntimeError(key)

        def __iter__(self):
            return iter(())

        def __len__(self):
            return 0

    with pytest.raises(RuntimeError, match="x"):  # a lookup that raises is passed on
        render_status(FS, {"description": {"translate": "x"}}, translations=Raising())
