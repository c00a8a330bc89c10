"""The installed type stubs describe exactly what the module holds."""

import ast
import importlib.util
import inspect
import json
import os
import pathlib
import pydoc
import re
import shutil
import subprocess
import sys
import textwrap

import pytest

import lorekin
from helpers import skip_under_sanitizers

# The type checkers read the stubs, not the module; under the preloaded ASan runtime they would
# only run slower (node among them).
checkers = skip_under_sanitizers("type checkers read the stubs, not the module")

# The module is the package's __init__; the stubs and py.typed sit beside it.
PACKAGE_DIR = pathlib.Path(lorekin.__file__).parent
STUB = PACKAGE_DIR / "__init__.pyi"
README = pathlib.Path(__file__).resolve().parents[2] / "README.md"
PYTHON_VERSION = f"{sys.version_info[0]}.{sys.version_info[1]}"
# Methods the interpreter gives a class only from some version on.
SINCE = {"__buffer__": (3, 12)}


def stub_tree():
    return ast.parse(STUB.read_text(encoding="utf-8"))


def stub_all(tree):
    for node in tree.body:
        if isinstance(node, ast.Assign) and any(getattr(t, "id", None) == "__all__" for t in node.targets):
            return ast.literal_eval(node.value)
    return None


def decorators(node):
    return {getattr(d, "id", getattr(d, "attr", None)) for d in node.decorator_list}


def stub_members(cls_node):
    """name -> (kind, parameter names without self)"""
    members = {}
    for node in cls_node.body:
        if isinstance(node, ast.FunctionDef):
            decos = decorators(node)
            kind = "property" if "property" in decos else "static" if "staticmethod" in decos else "method"
            params = [a.arg for a in node.args.args + node.args.kwonlyargs]
            if kind != "static":
                params = params[1:]
            members[node.name] = (kind, params)
        elif isinstance(node, ast.AnnAssign) and isinstance(node.target, ast.Name):
            if not node.target.id.startswith("_"):
                members[node.target.id] = ("attribute", [])
    return members


def runtime_members(cls):
    members = {}
    for name, value in vars(cls).items():
        if name.startswith("_"):
            continue
        if isinstance(value, cls):  # enumeration members such as FontFamily.Minecraft
            members[name] = ("attribute", [])
        elif isinstance(value, staticmethod):
            members[name] = ("static", list(inspect.signature(value.__func__).parameters))
        elif inspect.isgetsetdescriptor(value):
            members[name] = ("property", [])
        elif not callable(value) and hasattr(type(value), "__get__"):
            # A content field (Component.text): the constructor on the class, the field on an
            # object; the stubs declare it as a ClassVar of a descriptor type.
            members[name] = ("attribute", [])
        else:
            members[name] = ("method", list(inspect.signature(value).parameters)[1:])
    return members


def test_stub_files_are_installed():
    assert pathlib.Path(lorekin.__file__).name.startswith("__init__.")
    assert lorekin.__spec__.submodule_search_locations == [str(PACKAGE_DIR)]
    assert STUB.is_file()
    assert (PACKAGE_DIR / "py.typed").is_file()


def test_stub_all_matches_module():
    assert stub_all(stub_tree()) == lorekin.__all__


def public_constants(tree):
    """Annotated module constants of the stubs (LATEST), dunders aside."""
    return {n.target.id for n in tree.body if isinstance(n, ast.AnnAssign) and isinstance(n.target, ast.Name)
            and not n.target.id.startswith("_")}


def test_stub_top_level_names_match_module():
    # The stubs' own helpers (names with "_": the types of Component's content fields) are no
    # names of the module.
    tree = stub_tree()
    names = {n.name for n in tree.body if isinstance(n, (ast.ClassDef, ast.FunctionDef))
             and not n.name.startswith("_")}
    assert names | public_constants(tree) == set(lorekin.__all__)


def test_stub_functions_match_module():
    for node in stub_tree().body:
        if isinstance(node, ast.FunctionDef):
            runtime = getattr(lorekin, node.name)
            params = node.args.args + node.args.kwonlyargs
            assert [a.arg for a in params] == list(inspect.signature(runtime).parameters), node.name


def test_stub_classes_match_module():
    for node in stub_tree().body:
        if not isinstance(node, ast.ClassDef) or node.name.startswith("_"):
            continue
        cls = getattr(lorekin, node.name)
        assert "final" in decorators(node), node.name
        stub = {k: v for k, v in stub_members(node).items() if not k.startswith("_")}
        assert stub == runtime_members(cls), node.name
        # Special methods the stub names must exist on the class itself.
        for name in stub_members(node):
            if name.startswith("__") and name != "__new__":
                present = sys.version_info >= SINCE.get(name, (0,))
                assert (name in vars(cls)) == present, (node.name, name)


# The module's first fourteen names and the members they had then show no docstring (their
# doc fields hold the text signature alone); everything added since shows the stubs' own.
SIGNATURE_ONLY = {
    "Lorekin": {"parse", "parse_json", "plain_text", "to_legacy", "to_json", "spans", "is_empty",
                "concat", "span"},
    "SpanBuilder": {"color", "bold", "italic", "underlined", "strikethrough", "obfuscated", "then",
                    "build"},
    "Span": {"text", "color", "style"},
    "Color": {"r", "g", "b", "rgb", "name", "code", "is_named", "to_hex"},
    "Style": {"bold", "italic", "underlined", "strikethrough", "obfuscated"},
    "strip_codes": set(), "count_visible_chars": set(), "named_colors": set(),
    "FontFamily": set(),
    "FontSystem": {"legacy", "modern", "measure", "measure_family", "ascent_ratio"},
    "LayoutOptions": {"with_align", "with_shadow", "with_max_width", "with_line_spacing"},
    "RenderResult": {"width", "height", "data", "to_bytes"},
    "render": set(), "render_family": set(),
}


def documented_names():
    """(qualified name, run-time object, the docstring it should show) for every def and class of
    the stubs; special methods are the interpreter's to document."""
    for node in stub_tree().body:
        if not isinstance(node, (ast.ClassDef, ast.FunctionDef)) or node.name.startswith("_"):
            continue
        if "overload" in decorators(node):
            continue  # typing's alone: the definition after the overloads holds the docstring
        runtime = getattr(lorekin, node.name)
        original = node.name in SIGNATURE_ONLY
        doc = ast.get_docstring(node)
        if isinstance(node, ast.ClassDef):
            yield node.name, runtime, "" if original else doc
            for member in node.body:
                if isinstance(member, ast.FunctionDef) and not member.name.startswith("__"):
                    kept = original and member.name in SIGNATURE_ONLY[node.name]
                    yield (f"{node.name}.{member.name}", inspect.getattr_static(runtime, member.name),
                           None if kept else ast.get_docstring(member))
        else:
            yield node.name, runtime, None if original else doc


def test_docstrings_are_the_stubs():
    for name, runtime, doc in documented_names():
        if isinstance(runtime, staticmethod):
            runtime = runtime.__func__
        assert runtime.__doc__ == doc, name
        if doc:
            assert inspect.getdoc(runtime) == doc, name
    # help() shows the text signature (on one line or, from 3.13, several), then the docstring.
    doc = ast.get_docstring(next(n for n in stub_tree().body if getattr(n, "name", "") == "render_tooltip"))
    page = pydoc.render_doc(lorekin.render_tooltip, renderer=pydoc.plaintext)
    signature, found, _ = page.partition(textwrap.indent(doc, "    "))
    assert found and "render_tooltip(" in signature and "scale=2" in signature


def test_stub_declares_the_version():
    declared = {
        n.target.id for n in stub_tree().body if isinstance(n, ast.AnnAssign) and isinstance(n.target, ast.Name)
    }
    assert "__version__" in declared
    assert isinstance(lorekin.__version__, str)


def checker_env():
    return {k: v for k, v in os.environ.items() if k not in ("MYPYPATH", "PYTHONPATH")}


def run_mypy(path):
    """(exit code, output) of mypy --strict for this interpreter's version."""
    done = subprocess.run(
        [sys.executable, "-m", "mypy", "--strict", "--no-incremental", "--python-version", PYTHON_VERSION, str(path)],
        cwd=path.parent, env=checker_env(), capture_output=True, text=True,
    )
    return done.returncode, done.stdout + done.stderr


def run_pyright(path):
    """The diagnostics pyright reports on path, as dicts with "severity", "rule", "message"."""
    done = subprocess.run(
        [sys.executable, "-m", "pyright", "--outputjson", "--pythonpath", sys.executable,
         "--pythonversion", PYTHON_VERSION, str(path)],
        cwd=path.parent, env=checker_env(), capture_output=True, text=True,
    )
    try:
        report = json.loads(done.stdout)
    except ValueError:
        pytest.fail("pyright gave no report: " + done.stdout + done.stderr)
    return report["generalDiagnostics"]


def need_pyright():
    pytest.importorskip("pyright")
    # The PyPI package brings pyright itself but runs it with the machine's node (it would
    # download one otherwise).
    if shutil.which("node") is None:
        pytest.skip("pyright needs node on the PATH")


def errors(diagnostics):
    return [d for d in diagnostics if d["severity"] == "error"]


def readme_tour():
    text = README.read_text(encoding="utf-8")
    match = re.search(r"## A short tour\n.*?```python\n(.*?)```", text, re.S)
    assert match, "README.md has no tour"
    # The component tree's tour runs and type-checks with it.
    tree = re.search(r"### The component tree\n.*?```python\n(.*?)```", text, re.S)
    assert tree, "README.md has no tour of the component tree"
    return match.group(1) + "\n" + tree.group(1)


@pytest.fixture
def tour_file(tmp_path):
    if not README.is_file():
        pytest.skip("the tests run outside the source tree")
    path = tmp_path / "tour.py"
    path.write_text(readme_tour(), encoding="utf-8")
    return path


def test_readme_tour_runs(tour_file):
    done = subprocess.run([sys.executable, str(tour_file)], capture_output=True, text=True, cwd=tour_file.parent)
    assert done.returncode == 0, done.stderr


@checkers
def test_readme_tour_type_checks_with_mypy(tour_file):
    pytest.importorskip("mypy")
    code, output = run_mypy(tour_file)
    assert code == 0, output


@checkers
def test_readme_tour_type_checks_with_pyright(tour_file):
    need_pyright()
    assert errors(run_pyright(tour_file)) == []


# Uses of every stubbed name with keyword and positional arguments, and the buffer protocol the
# way users reach it.
USAGE = """
from __future__ import annotations

import sys
import lorekin
from lorekin import Color, Lorekin, Style

t: Lorekin = Lorekin.parse("\\u00a7cHi").concat(other=Lorekin())
n: int = len(t) + lorekin.count_visible_chars("x")
s: str = lorekin.strip_codes(text="a") + t.to_json() + t.to_legacy() + lorekin.__version__
for span in t.spans():
    c: Color | None = span.color
    style: Style = span.style
    if c is not None:
        print(c.rgb[0] + c.r, c.name, c.to_hex(), style.bold)
b = t.span("x").color("red").bold().then("y").build()
print(lorekin.named_colors()[0][2][1], b.is_empty(), n, s)
fs = lorekin.FontSystem.modern()
o = lorekin.LayoutOptions(16).with_shadow(True).with_align("center").with_max_width(80)
r = lorekin.render(fs, t, 200, 40, o.with_line_spacing(2))
f: lorekin.FontFamily = lorekin.FontFamily.Illager
w: float = fs.measure("x", 16) + fs.measure_family("a", 16.5, f) + fs.ascent_ratio()
data: bytes = r.data() + lorekin.render_family(fs, "a", 4, 4, 12, f).to_bytes()
print(r.width * r.height, w, data, int(f), f == 2)
png: bytes = r.to_png(compress_level=9) + r.to_png(palette=True)
r.save("out.png")
back: lorekin.RenderResult = lorekin.read_png(data=png)
anim: bytes = lorekin.encode_animation([r, back], delay_ms=40, loop=1, format="webp") + r.to_webp()
lorekin.save_animation("out.apng", (r, back), delay_ms=40)
lang: dict[str, str] = {"chat.type.text": "<%s> %s"}
msg = Lorekin.read_component('{"translate":"chat.type.text"}', translations=lang, keybinds=None)
legacy: str = msg.write_legacy(code_char="&", hex=False) + msg.write_component()
page: str = Lorekin.read_legacy("&ax", code_char="&", hex=True).to_html()
term: str = msg.to_ansi(colors="256")
for part in msg.spans():
    extras: tuple[str | None, str | None, str | None, str | None] = (
        part.font, part.insertion, part.click_event, part.hover_event)
    shadow: tuple[int, int, int, int] | None = part.shadow_color
    print(extras, shadow)
built = t.span("z").font("minecraft:alt").shadow_color(0, 0, 0, 255).insertion("z")
print(png[:8], legacy, page, term, built.build())
batch = lorekin.render_many(fs, [t, msg], o, width=None, height=40, threads=2, png=False)
for item in batch:
    print(item.width if isinstance(item, lorekin.RenderResult) else len(item))
print(lorekin.render_many(font_system=fs, texts=(t,), options=o, png=True)[0][:8])
view: memoryview = memoryview(r)
copy: bytes = bytes(r) + bytearray(r)
print(view.shape, copy == data)
tree = lorekin.Component.text("a", bold=True, children=["b"], click_event=lorekin.ClickEvent("open_url", "x"))
label: str | None = tree.text
kb = lorekin.Component.keybind("key.jump").append(lorekin.Component.nbt("p", block="1 2 3")).with_bold(None)
js: str = tree.to_json(version=lorekin.LATEST)
old: str = lorekin.Component.sprite("a").to_json(version="1.8")
reread: lorekin.Component = lorekin.Component.from_object(tree.to_object(), strict=True)
hover = lorekin.HoverEvent.show_item("minecraft:apple", 2, {"minecraft:damage": 1})
shown: Lorekin = lorekin.Component.from_json(js).resolve(translations=lang)
print(label, kb.keybind, reread.children, hover.count, shown, tree.with_hover_event(hover).plain_text(), old)
if sys.version_info >= (3, 12):
    from collections.abc import Buffer

    as_buffer: Buffer = r
    print(as_buffer.__buffer__(0).nbytes)
"""

# The same through numpy and Pillow, where they are installed.
USAGE_ARRAYS = """
import lorekin
import numpy
import numpy.typing
from PIL import Image

r = lorekin.render_family(lorekin.FontSystem.modern(), "a", 4, 4, 12, lorekin.FontFamily.Minecraft)
pixels: numpy.typing.NDArray[numpy.uint8] = numpy.asarray(r)
# Pillow annotates frombuffer's data as bytes, bytearray or an __array_interface__ holder,
# narrower than the buffers it reads; typed code passes the numpy view.
image: Image.Image = Image.fromarray(pixels)
print(pixels.shape, image.size)
"""

MISUSE = ("import lorekin\nx: int = lorekin.strip_codes('a')\nlorekin.Lorekin.parse(5)\n"
          "lorekin.Lorekin().to_ansi(colors='8')\n")


def usage_files(tmp_path):
    files = [tmp_path / "use_lorekin.py"]
    files[0].write_text(USAGE, encoding="utf-8")
    if importlib.util.find_spec("numpy") and importlib.util.find_spec("PIL"):
        files.append(tmp_path / "use_arrays.py")
        files[1].write_text(USAGE_ARRAYS, encoding="utf-8")
    return files


def test_usage_runs(tmp_path):
    for path in usage_files(tmp_path):
        done = subprocess.run([sys.executable, str(path)], capture_output=True, text=True, cwd=tmp_path)
        assert done.returncode == 0, (path.name, done.stderr)


@checkers
def test_installed_stub_type_checks_with_mypy(tmp_path):
    pytest.importorskip("mypy")
    for path in usage_files(tmp_path):
        code, output = run_mypy(path)
        assert code == 0, output
    bad = tmp_path / "misuse_lorekin.py"
    bad.write_text(MISUSE, encoding="utf-8")
    code, output = run_mypy(bad)
    assert code == 1, output
    assert "[assignment]" in output and "[arg-type]" in output


@checkers
def test_installed_stub_type_checks_with_pyright(tmp_path):
    need_pyright()
    for path in usage_files(tmp_path):
        assert errors(run_pyright(path)) == [], path.name
    bad = tmp_path / "misuse_lorekin.py"
    bad.write_text(MISUSE, encoding="utf-8")
    rules = sorted({d["rule"] for d in errors(run_pyright(bad))})
    assert rules == ["reportArgumentType", "reportAssignmentType"]
