"""The installed distribution: its licences, its licence expression and its version."""

import importlib.metadata
import pathlib
import re

import pytest

import lorekin

PYPROJECT = pathlib.Path(__file__).resolve().parents[2] / "pyproject.toml"

# Every text the module's contents come under, with a phrase that identifies it.
LICENCE_FILES = {
    "LICENSE": "MIT License",
    "fonts/src/unifont/LICENSE": "As a special exception, if you create a document which uses this font",
    "fonts/src/unifont/OFL-1.1.txt": "SIL OPEN FONT LICENSE",
    "fonts/src/misc-fixed/NOTICE": "Public domain font.  Share and enjoy.",
}
EXPRESSION = "MIT AND LicenseRef-Public-Domain AND (GPL-2.0-or-later WITH Font-exception-2.0 OR OFL-1.1)"


@pytest.fixture(scope="module")
def dist():
    try:
        return importlib.metadata.distribution("lorekin")
    except importlib.metadata.PackageNotFoundError:
        pytest.fail("lorekin is imported but not installed as a distribution")


def test_every_licence_is_in_the_wheel(dist):
    assert sorted(dist.metadata.get_all("License-File") or []) == sorted(LICENCE_FILES)
    for name, phrase in LICENCE_FILES.items():
        text = dist.read_text(f"licenses/{name}")
        assert text is not None, name
        assert phrase in text, name
    # The GPL's full text goes with the font exception.
    assert "GNU GENERAL PUBLIC LICENSE" in dist.read_text("licenses/fonts/src/unifont/LICENSE")


def test_licence_expression_covers_every_source(dist):
    assert dist.metadata["License-Expression"] == EXPRESSION


def test_version_is_the_package_version(dist):
    assert lorekin.__version__ == dist.version
    assert re.fullmatch(r"\d+\.\d+\.\d+", lorekin.__version__)
    if PYPROJECT.is_file():  # beside the source tree
        declared = re.search(r'^version = "([^"]+)"', PYPROJECT.read_text(encoding="utf-8"), re.M)
        assert declared and declared.group(1) == lorekin.__version__
