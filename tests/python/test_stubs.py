"""The installed type stubs describe exactly what the module holds."""

import ast
import inspect
import os
import pathlib
import subprocess
import sys
import textwrap

import pytest

import lorekin

MODULE_DIR = pathlib.Path(lorekin.__file__).parent
STUB = MODULE_DIR / "lorekin.pyi"
STUB_PACKAGE = MODULE_DIR / "lorekin-stubs" / "__init__.pyi"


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
        else:
            members[name] = ("method", list(inspect.signature(value).parameters)[1:])
    return members


def test_stub_files_are_installed():
    assert STUB.is_file()
    assert STUB_PACKAGE.is_file()
    assert STUB_PACKAGE.read_bytes() == STUB.read_bytes()


def test_stub_all_matches_module():
    assert stub_all(stub_tree()) == lorekin.__all__


def test_stub_top_level_names_match_module():
    tree = stub_tree()
    names = {n.name for n in tree.body if isinstance(n, (ast.ClassDef, ast.FunctionDef))}
    assert names == set(lorekin.__all__)


def test_stub_functions_match_module():
    for node in stub_tree().body:
        if isinstance(node, ast.FunctionDef):
            runtime = getattr(lorekin, node.name)
            params = [a.arg for a in node.args.args + node.args.kwonlyargs]
            assert params == list(inspect.signature(runtime).parameters), node.name


def test_stub_classes_match_module():
    for node in stub_tree().body:
        if not isinstance(node, ast.ClassDef):
            continue
        cls = getattr(lorekin, node.name)
        assert "final" in decorators(node), node.name
        stub = {k: v for k, v in stub_members(node).items() if not k.startswith("_")}
        assert stub == runtime_members(cls), node.name
        # Special methods the stub names must exist on the class itself.
        for name in stub_members(node):
            if name.startswith("__") and name != "__new__":
                assert name in vars(cls), (node.name, name)


def test_installed_stub_type_checks_with_mypy(tmp_path):
    pytest.importorskip("mypy")
    script = tmp_path / "use_lorekin.py"
    script.write_text(
        textwrap.dedent(
            """
            import lorekin
            from lorekin import Color, Lorekin, Style

            t: Lorekin = Lorekin.parse("\\u00a7cHi").concat(other=Lorekin())
            n: int = len(t) + lorekin.count_visible_chars("x")
            s: str = lorekin.strip_codes(text="a") + t.to_json() + t.to_legacy()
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
            png: bytes = r.to_png(compress_level=9)
            r.save("out.png")
            print(r.width * r.height, w, data, png, int(f), f == 2)
            """
        )
    )
    bad = tmp_path / "misuse_lorekin.py"
    bad.write_text("import lorekin\nx: int = lorekin.strip_codes('a')\nlorekin.Lorekin.parse(5)\n")
    env = {k: v for k, v in os.environ.items() if k not in ("MYPYPATH", "PYTHONPATH")}

    def mypy(path):
        return subprocess.run(
            [sys.executable, "-m", "mypy", "--strict", "--no-incremental", "--python-version",
             f"{sys.version_info[0]}.{sys.version_info[1]}", str(path)],
            cwd=tmp_path, env=env, capture_output=True, text=True,
        )

    good = mypy(script)
    assert good.returncode == 0, good.stdout + good.stderr
    wrong = mypy(bad)
    assert wrong.returncode == 1, wrong.stdout + wrong.stderr
    assert "[assignment]" in wrong.stdout and "[arg-type]" in wrong.stdout
