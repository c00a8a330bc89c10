#!/usr/bin/env bash
# Installs what the tests need, builds everything and runs every C++ and Python test.
# Usage: bash tests/run.sh   (from anywhere; run as root or with sudo rights for apt-get)
set -euo pipefail
cd "$(dirname "$0")/.."

# Debian packages: the compiler toolchain comes with the machine; FreeType and GoogleTest may not.
need=()
for pkg in libfreetype-dev libgtest-dev; do
  dpkg -s "$pkg" >/dev/null 2>&1 || need+=("$pkg")
done
if [ ${#need[@]} -gt 0 ]; then
  SUDO=""; [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${need[@]}"
fi

PY=${PYTHON:-python3}
$PY -m pip install -q --disable-pip-version-check "fonttools>=4.40" "pytest>=7" "hypothesis>=6" numpy pillow mypy

jobs=$(nproc)

# C++ core and its GoogleTest suites.
cmake -S . -B build/tests -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DLOREKIN_BUILD_TESTS=ON -DLOREKIN_BUILD_PYTHON=OFF -DPython_EXECUTABLE="$(command -v $PY)"
cmake --build build/tests -j "$jobs"
ctest --test-dir build/tests --output-on-failure -j "$jobs"

# The Python module as users install it, then its pytest suites.
$PY -m pip install -q --disable-pip-version-check .
(cd tests/python && $PY -m pytest -q -p no:cacheprovider .)
