"""The command line, run as users run it: a subprocess of this interpreter."""

import subprocess
import sys

import numpy as np
import pytest
from PIL import Image

import lorekin


def run(*args, stdin=None):
    return subprocess.run([sys.executable, "-m", "lorekin_cli", *args], input=stdin,
                          capture_output=True, text=True, encoding="utf-8", timeout=60)


def test_render_writes_a_fitted_picture(tmp_path):
    out = tmp_path / "motd.png"
    done = run("render", "§6Gold §lbold", "-o", str(out), "--scale", "3", "--background", "000000ff")
    assert done.returncode == 0, done.stderr
    assert done.stdout == done.stderr == ""
    fs = lorekin.FontSystem.modern()
    options = lorekin.LayoutOptions(36).with_shadow(True)
    width, height = fs.layout_size(lorekin.Lorekin.parse("§6Gold §lbold"), options)
    with Image.open(out) as image:
        assert image.size == (width + 12, height + 12)  # 2 design pixels of padding each side
        assert image.getpixel((0, 0)) == (0, 0, 0, 255)


@pytest.mark.parametrize(
    "extra, size",
    [
        (["--tooltip"], None),
        (["--server", "§eName", "--status", "1/2"], (610, 72)),
        (["--server", "Name", "--scale", "1"], (305, 36)),
    ],
)
def test_render_tooltip_and_server(tmp_path, extra, size):
    out = tmp_path / "x.png"
    done = run("render", "§bLine one\n§7two", "-o", str(out), *extra)
    assert done.returncode == 0, done.stderr
    with Image.open(out) as image:
        if size is not None:
            assert image.size == size
        pixels = np.asarray(image.convert("RGBA"))
    expected = (lorekin.render_tooltip(lorekin.FontSystem.modern(), lorekin.Lorekin.parse("§bLine one\n§7two"))
                if size is None else None)
    if expected is not None:
        assert (pixels == np.asarray(expected)).all()


def test_input_forms_and_standard_input():
    assert run("plain", '{"text":"Hi","extra":[" there"]}').stdout == "Hi there\n"
    assert run("plain", '{"text":"Hi"', "--legacy").stdout == '{"text":"Hi"\n'
    assert run("plain", "{not json").stdout == "{not json\n"  # not JSON: read as legacy
    assert run("plain", "--ampersand", "&cRed &lbold").stdout == "Red bold\n"
    assert run("plain", "--legacy", "&cRed").stdout == "&cRed\n"
    assert run("plain", "-", stdin="§cpiped\n").stdout == "piped\n"


@pytest.mark.parametrize(
    "args, message",
    [
        (["render", '{"text":', "--json", "-o", "x.png"], "lorekin: invalid JSON: "),
        (["plain", "[1,", "--json"], "lorekin: invalid JSON: "),
        (["render", "x", "-o", "x.png", "--background", "red"], "--background: expected RRGGBBAA"),
        (["render", "x", "-o", "x.png", "--scale", "0"], "--scale: expected 1 to 64, not 0"),
        (["render", "x", "-o", "x.png", "--tooltip", "--server", "n"], "choose one"),
        (["render", "x", "-o", "x.png", "--status", "1/2"], "--status needs --server"),
        (["render", "x", "-o", "/nonexistent-dir/x.png"], "cannot write '/nonexistent-dir/x.png'"),
        (["render", "x"], "the following arguments are required: -o/--output"),
        (["render", "x", "-o", "x.png", "--json", "--legacy"], "not allowed with argument"),
        (["frobnicate"], "invalid choice: 'frobnicate'"),
        ([], "the following arguments are required: COMMAND"),
    ],
)
def test_bad_input_exits_2_with_a_message(tmp_path, args, message):
    done = subprocess.run([sys.executable, "-m", "lorekin_cli", *args], capture_output=True, text=True,
                          cwd=tmp_path, timeout=60)
    assert done.returncode == 2
    assert message in done.stderr
    assert "Traceback" not in done.stderr
    assert not (tmp_path / "x.png").exists()


def test_html_and_ansi():
    assert run("html", "§c<b>").returncode == 0
    assert "<b>" not in run("html", "§c<b>").stdout
    assert run("ansi", "§cred").stdout.startswith("\x1b[")


def test_the_installed_script_runs():
    script = __import__("shutil").which("lorekin", path=str(__import__("pathlib").Path(sys.executable).parent))
    if script is None:
        pytest.skip("the lorekin script is not on this interpreter's path")
    done = subprocess.run([script, "plain", "§aok"], capture_output=True, text=True, timeout=60)
    assert (done.returncode, done.stdout) == (0, "ok\n")
