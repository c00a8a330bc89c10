#!/usr/bin/env bash
# Builds HarfBuzz with its subsetter as static, position-independent libraries and installs them
# under a prefix, for wheel builds on a platform whose own HarfBuzz predates the subsetting API
# the web fonts use (hb_subset_or_fail, HarfBuzz 2.9): manylinux_2_28, which is AlmaLinux 8,
# ships 1.7.5. Linked statically, nothing of it needs copying into the wheel.
#
# Usage: bash tools/build_harfbuzz.sh [prefix]   (default /usr/local; pkg-config files go to
# <prefix>/lib/pkgconfig)
#
# The source is a fixed release, checked against its SHA-256 before anything of it runs; a
# download that does not match stops the build.
set -euo pipefail
prefix=${1:-/usr/local}
version=10.2.0
sha256=620e3468faec2ea8685d32c46a58469b850ef63040b3565cde05959825b48227
urls=(
  "https://deb.debian.org/debian/pool/main/h/harfbuzz/harfbuzz_$version.orig.tar.xz"
  "https://github.com/harfbuzz/harfbuzz/releases/download/$version/harfbuzz-$version.tar.xz"
)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
archive=$work/harfbuzz-$version.tar.xz
fetched=""
for url in "${urls[@]}"; do
  if curl -fsSL --retry 3 -o "$archive" "$url" &&
     echo "$sha256  $archive" | sha256sum -c --quiet -; then
    fetched=$url
    break
  fi
  echo "harfbuzz $version: $url failed or did not match its checksum" >&2
done
if [ -z "$fetched" ]; then echo "harfbuzz $version: no source matched $sha256" >&2; exit 1; fi
tar -xJf "$archive" -C "$work"

# Meson and Ninja from PyPI, in a virtualenv of their own, on the newest Python at hand that
# Meson supports (the manylinux images keep theirs under /opt/python).
python=""
for candidate in /opt/python/cp312-cp312/bin/python3 /opt/python/cp311-cp311/bin/python3 python3; do
  if command -v "$candidate" >/dev/null &&
     "$candidate" -c 'import sys; sys.exit(sys.version_info < (3, 8))' 2>/dev/null; then
    python=$candidate
    break
  fi
done
if [ -z "$python" ]; then echo "harfbuzz $version: no Python 3.8+ for Meson" >&2; exit 1; fi
"$python" -m venv "$work/meson"
"$work/meson/bin/python" -m pip install -q --disable-pip-version-check "meson>=1.0" ninja

# Only the libraries: no glib, cairo or ICU, no tools, tests or documentation. HarfBuzz's build
# takes FreeType in wherever FreeType is installed, whatever it is told; the module links
# FreeType anyway.
PATH="$work/meson/bin:$PATH" meson setup "$work/build" "$work/harfbuzz-$version" \
  --prefix="$prefix" --libdir=lib --buildtype=release -Ddefault_library=static -Db_staticpic=true \
  -Dglib=disabled -Dgobject=disabled -Dcairo=disabled -Dchafa=disabled -Dicu=disabled \
  -Dtests=disabled -Dintrospection=disabled -Ddocs=disabled \
  -Dutilities=disabled -Dbenchmark=disabled >"$work/setup.log" || { cat "$work/setup.log"; exit 1; }
PATH="$work/meson/bin:$PATH" ninja -C "$work/build" install >"$work/build.log" ||
  { tail -n 40 "$work/build.log"; exit 1; }
echo "harfbuzz $version (from $fetched) installed under $prefix"
