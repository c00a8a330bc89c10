"""The command line, run as users run it: a subprocess of this interpreter, `python -m lorekin`."""

import os
import subprocess
import sys

import numpy as np
import pytest
from PIL import Image

import lorekin
from helpers import skip_under_sanitizers

COMMAND = [sys.executable, "-m", "lorekin"]


def run(*args, stdin=None):
    return subprocess.run([*COMMAND, *args], input=stdin,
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


def test_max_pixels_holds_the_picture_to_its_size(tmp_path):
    fs = lorekin.FontSystem.modern()
    width, height = fs.layout_size(lorekin.Lorekin.parse("§6Gold"), lorekin.LayoutOptions(12).with_shadow(True))
    pixels = (width + 4) * (height + 4)  # 2 pixels of padding each side at scale 1
    fits = run("render", "§6Gold", "--scale", "1", "-o", str(tmp_path / "a.png"), "--max-pixels", str(pixels))
    assert fits.returncode == 0, fits.stderr
    over = run("render", "§6Gold", "--scale", "1", "-o", str(tmp_path / "b.png"), "--max-pixels", str(pixels - 1))
    assert (over.returncode, over.stderr) == (
        2, f"lorekin: the image would be {width + 4} x {height + 4} pixels, more than --max-pixels ({pixels - 1})\n")
    assert run("render", "§6Gold", "-o", str(tmp_path / "c.png"), "--max-pixels", "0").returncode == 0  # no limit
    assert sorted(p.name for p in tmp_path.iterdir()) == ["a.png", "c.png"]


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
        (["render", "W" * 40, "--scale", "64", "-o", "x.png", "--max-pixels", "1000"],
         "lorekin: the image would be 15680 x 1088 pixels, more than --max-pixels (1000)"),
        (["render", "x", "-o", "x.png", "--max-pixels", "-3"], "argument --max-pixels: expected a number"),
        (["render", "x", "-o", "x.png", "--frames", "0"], "--frames: expected 1 to 10000, not 0"),
        (["status", "missing.json", "-o", "x.png"], "cannot read 'missing.json'"),
        (["status", "-", "-o", "x.png", "--scale", "65"], "--scale: expected 1 to 64, not 65"),
        (["render", "x", "-o", "x.png", "--frames", "2", "--delay", "0"],
         "--delay must be between 1 and 65535, not 0"),
    ],
)
def test_bad_input_exits_2_with_a_message(tmp_path, args, message):
    done = subprocess.run([*COMMAND, *args], capture_output=True, text=True, cwd=tmp_path, timeout=60)
    assert done.returncode == 2
    assert message in done.stderr
    assert done.stderr.count("\n") == 1, done.stderr  # one line, usage errors too
    assert not (tmp_path / "x.png").exists()


# Standard streams that are full, closed or gone, input that is not UTF-8, arguments argparse
# did not know and outputs that are no PNG files: (arguments, standard input, standard output,
# exit status, the one line on standard error). Standard input is bytes or "closed"; standard
# output "pipe", "closed", "full" (/dev/full) or "gone" (a pipe whose reader has left).
NO_SPACE = "lorekin: cannot write to standard output: No space left on device"
CLOSED = "lorekin: cannot write to standard output: it is closed"
GONE = "lorekin: cannot write to standard output: the reader has gone (broken pipe)"
STREAM_FAULTS = [
    (["plain", "x"], b"", "full", 2, NO_SPACE),
    (["html", "\u00a7cx"], b"", "full", 2, NO_SPACE),
    (["render", "x", "-o", "-"], b"", "full", 2, NO_SPACE),
    (["--help"], b"", "full", 2, NO_SPACE),
    (["plain", "x"], b"", "closed", 2, CLOSED),
    (["--version"], b"", "closed", 2, CLOSED),
    (["ansi", "x"], b"", "gone", 1, GONE),
    (["render", "x", "-o", "-"], b"", "gone", 1, GONE),
    (["plain", "-"], "closed", "pipe", 2, "lorekin: cannot read standard input: it is closed"),
    (["plain", "-"], b"\xc2\xa7c\xff", "pipe", 2,
     "lorekin: standard input is not UTF-8 text (byte 0xff at offset 3)"),
    (["plain", b"\xc2\xa7c\xff"], b"", "pipe", 2, "lorekin: TEXT is not UTF-8 text"),
    (["render", "x", "--server", b"\xff", "-o", "x.png"], b"", "pipe", 2,
     "lorekin: --server is not UTF-8 text"),
    (["--bogus"], b"", "pipe", 2, "lorekin: error: unrecognized arguments: --bogus (see lorekin --help)"),
    (["render", "x", "-o", "x.jpg"], b"", "pipe", 2,
     "lorekin: -o: expected FILE.png, FILE.apng, FILE.webp or -, not 'x.jpg'"),
    (["render", "x", "-o", "x"], b"", "pipe", 2, "lorekin: -o: expected FILE.png, FILE.apng, FILE.webp or -"),
]


@pytest.mark.skipif(os.name == "nt", reason="POSIX streams and byte arguments")
@pytest.mark.parametrize("args, stdin, stdout, status, message", STREAM_FAULTS)
def test_stream_faults_end_in_one_line(tmp_path, args, stdin, stdout, status, message):
    command, feed = [*COMMAND, *args], stdin
    redirect = {"closed": " >&-"}.get(stdout, "") + (" <&-" if stdin == "closed" else "")
    if redirect:
        command, feed = ["/bin/sh", "-c", 'exec "$@"' + redirect, "sh", *command], None
    if stdout == "full" and not os.path.exists("/dev/full"):
        pytest.skip("no /dev/full here")
    if stdout == "gone":
        reader, out = os.pipe()
        os.close(reader)
    else:
        out = os.open("/dev/full", os.O_WRONLY) if stdout == "full" else None
    try:
        done = subprocess.run(command, input=feed, stdout=subprocess.PIPE if out is None else out,
                              stderr=subprocess.PIPE, cwd=tmp_path, timeout=60)
    finally:
        if out is not None:
            os.close(out)
    stderr = done.stderr.decode("utf-8")
    assert (done.returncode, stderr.count("\n")) == (status, 1), stderr
    assert stderr.startswith(message), stderr
    assert done.stdout in (None, b"")
    assert list(tmp_path.iterdir()) == []  # no x.png, no x.jpg, no file named -


@skip_under_sanitizers("an address-space limit starves the sanitizers' shadow memory")
@pytest.mark.skipif(not sys.platform.startswith("linux"), reason="reads /proc/self/status")
def test_out_of_memory_is_one_line(tmp_path):
    # The command line with its address space held to what it holds after import plus 32 MB,
    # asked for a picture of about 50 MB.
    script = (
        "import re, resource, runpy, sys\n"
        "import lorekin\n"
        "status = open('/proc/self/status').read()\n"
        "held = int(re.search(r'VmSize:\\s+(\\d+) kB', status).group(1)) * 1024\n"
        "resource.setrlimit(resource.RLIMIT_AS, (held + (32 << 20), resource.RLIM_INFINITY))\n"
        "sys.argv = ['lorekin', 'render', 'W' * 600, '--scale', '16', '-o', 'big.png']\n"
        "runpy.run_module('lorekin', run_name='__main__', alter_sys=True)\n"
    )
    done = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True,
                          cwd=tmp_path, timeout=120)
    assert (done.returncode, done.stderr) == (2, "lorekin: out of memory\n")
    assert list(tmp_path.iterdir()) == []


def test_png_to_standard_output_and_the_version(tmp_path):
    done = subprocess.run([*COMMAND, "render", "-", "-o", "-", "--scale", "1"], input="\u00a7bHi".encode(),
                          capture_output=True, cwd=tmp_path, timeout=60)
    assert (done.returncode, done.stderr) == (0, b"")
    assert list(tmp_path.iterdir()) == []  # standard output, not a file named -
    assert run("render", "\u00a7bHi", "-o", str(tmp_path / "hi.PNG"), "--scale", "1").returncode == 0
    assert done.stdout == (tmp_path / "hi.PNG").read_bytes()
    version = run("--version")
    assert (version.returncode, version.stdout, version.stderr) == (0, f"lorekin {lorekin.__version__}\n", "")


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


def test_frames_make_an_animation_and_webp_a_still(tmp_path):
    from PIL import Image

    text = "§dMagic §kwords§r!"
    assert run("render", text, "--frames", "4", "--delay", "80", "-o", str(tmp_path / "a.png")).returncode == 0
    assert run("render", text, "--frames", "4", "-o", str(tmp_path / "a.webp")).returncode == 0
    assert run("render", text, "-o", str(tmp_path / "s.webp")).returncode == 0
    assert run("render", text, "-o", str(tmp_path / "s.png")).returncode == 0
    still = Image.open(tmp_path / "s.png").convert("RGBA").tobytes()
    assert Image.open(tmp_path / "s.webp").convert("RGBA").tobytes() == still
    for name in ("a.png", "a.webp"):
        with Image.open(tmp_path / name) as image:
            assert image.n_frames == 4, name
            shown = []
            for i in range(4):
                image.seek(i)
                shown.append(image.convert("RGBA").tobytes())
            assert shown[0] == still  # seed 0, as the still picture draws it
            assert len(set(shown)) == 4  # the obfuscated word changes in every frame
            if name == "a.png":
                assert image.info["duration"] == 80


def test_status_draws_the_entry_of_a_response(tmp_path):
    response = '{"description":"§6A §kmagic§r server","players":{"online":3,"max":20}}'
    (tmp_path / "status.json").write_text(response, encoding="utf-8")
    done = run("status", str(tmp_path / "status.json"), "--name", "§aHome", "--ping", "90",
               "--scale", "1", "-o", str(tmp_path / "s.png"))
    assert done.returncode == 0, done.stderr
    expected = lorekin.render_status(lorekin.FontSystem.modern(), response, name="§aHome",
                                     ping=90, scale=1)
    with Image.open(tmp_path / "s.png") as image:
        assert image.convert("RGBA").tobytes() == expected.data()
    piped = subprocess.run([*COMMAND, "status", "-", "--frames", "3", "-o", str(tmp_path / "a.png")],
                           input=response.encode(), capture_output=True, timeout=60)
    assert piped.returncode == 0, piped.stderr
    with Image.open(tmp_path / "a.png") as image:
        assert image.n_frames == 3
    assert "invalid JSON" in run("status", "-", "-o", "x.png", stdin="{").stderr


READS_MINIMESSAGE = hasattr(lorekin, "strip_minimessage")


@pytest.mark.parametrize("args, out", [
    (("§6Gold §lbold", "--to", "minimessage"), "<gold>Gold <bold>bold"),
    (('{"text":"a","color":"#123456","bold":true}', "--to", "minimessage"), "<bold><#123456>a"),
    (("&cred", "--ampersand", "--to", "json"), '["",{"text":"red","color":"red"}]'),
    (("§cred", "--format", "legacy", "--to", "plain"), "red"),
    (('{"text":"a","color":"#123456"}', "--to", "legacy"), "§x§1§2§3§4§5§6a"),
    (('{"text":"a","color":"#123456"}', "--to", "legacy", "--version", "1.12"), "§8a"),
    (('{"text":"a","shadow_color":-1}', "--to", "json", "--version", "1.21"), '"a"'),
    (("§cred", "--to", "html"), lorekin.Lorekin.parse("§cred").to_html()),
])
def test_convert_writes_each_form(args, out):
    done = run("convert", *args)
    assert (done.returncode, done.stdout, done.stderr) == (0, out + "\n", "")


@pytest.mark.parametrize("args, message", [
    (("x", "--to", "plain", "--version", "1.8"), "--version applies to --to json and --to legacy"),
    (("x", "--to", "json", "--version", "one"), "--version: "),
    (("x", "--to", "yaml"), "invalid choice"),
    (('{"text":"x","clickEvent":{"action":"custom","id":"a:b"}}', "--to", "minimessage"),
     "cannot write as MiniMessage"),
])
def test_convert_refuses_with_one_line(args, message):
    done = run("convert", *args)
    assert done.returncode == 2 and done.stdout == ""
    assert message in done.stderr and done.stderr.count("\n") == 1


def test_program_version_is_not_the_game_version():
    assert run("--version").stdout == f"lorekin {lorekin.__version__}\n"


@pytest.mark.skipif(not READS_MINIMESSAGE, reason="no MiniMessage reader in this build")
@pytest.mark.parametrize("args, out", [
    # Recognised on its own: tags and no section sign.
    (("<gold>Welcome <bold>Steve", "--to", "json"),
     lorekin.Component.from_minimessage("<gold>Welcome <bold>Steve").to_json()
     if READS_MINIMESSAGE else None),
    (("<red>x", "--to", "legacy"), "§cx"),
    (("a \\<b> c", "--to", "plain"), "a <b> c"),
    # Not MiniMessage: a section sign, no tags, or an explicit form.
    (("§c<red>", "--to", "plain"), "<red>"),
    (("just text", "--to", "minimessage"), "just text"),
    (("<red>x", "--format", "legacy", "--to", "plain"), "<red>x"),
    (("<red>x", "--format", "minimessage", "--to", "plain"), "x"),
])
def test_convert_reads_minimessage(args, out):
    done = run("convert", *args)
    assert (done.returncode, done.stdout, done.stderr) == (0, out + "\n", "")


@pytest.mark.skipif(not READS_MINIMESSAGE, reason="no MiniMessage reader in this build")
def test_other_commands_read_minimessage_too():
    assert run("plain", "<red>hi <bold>there").stdout == "hi there\n"
    assert run("plain", "--format", "minimessage", "plain").stdout == "plain\n"
    done = run("plain", "--format", "minimessage", "<red>\u00a7c", )
    assert done.returncode == 2 and done.stderr.count("\n") == 1
