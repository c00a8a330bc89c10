#!/usr/bin/env bash
# Installs what the tests need, builds everything and runs every C++ and Python test.
# Usage: bash tests/run.sh   (from anywhere; run as root or with sudo rights for apt-get)
set -euo pipefail
cd "$(dirname "$0")/.."

# Debian packages: the compiler toolchain comes with the machine; FreeType, zlib and GoogleTest may not,
# nor clang and its sanitizer and libFuzzer runtimes (for the sanitizer and fuzzing steps).
need=()
for pkg in libfreetype-dev zlib1g-dev libgtest-dev clang libclang-rt-14-dev clang-format; do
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

# One C++ style: any drift from .clang-format fails the run (fix with clang-format -i).
git ls-files '*.cpp' '*.hpp' '*.h' | xargs clang-format --dry-run --Werror
echo "clang-format: no drift"

# C++ core and its GoogleTest suites.
cmake -S . -B build/tests -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DLOREKIN_BUILD_TESTS=ON -DLOREKIN_BUILD_PYTHON=OFF -DLOREKIN_WERROR=ON -DPython_EXECUTABLE="$(command -v $PY)"
cmake --build build/tests -j "$jobs"
ctest --test-dir build/tests --output-on-failure -j "$jobs"

# Sanitizer and fuzzing builds: clang, the core and its tests only, and the faces generated above
# (copied, not generated again).
sanitizer_build() {  # <build dir> <cmake options...>
  local dir=$1; shift
  cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DLOREKIN_BUILD_PYTHON=OFF -DLOREKIN_WERROR=ON \
    -DLOREKIN_PREBUILT_FACES="$PWD/build/tests/fonts" -DPython_EXECUTABLE="$(command -v $PY)" "$@"
}

# AddressSanitizer and UndefinedBehaviorSanitizer over the whole C++ suite; any report fails.
sanitizer_build build/tests-asan -DLOREKIN_BUILD_TESTS=ON -DLOREKIN_SANITIZE=address,undefined
cmake --build build/tests-asan -j "$jobs"
ctest --test-dir build/tests-asan --output-on-failure -j "$jobs"

# ThreadSanitizer over the tests where threads share font systems. clang 14's TSan cannot map
# its shadow memory under the strong address randomisation of newer kernels, so it runs
# without randomisation where the machine allows that.
sanitizer_build build/tests-tsan -DLOREKIN_BUILD_TESTS=ON -DLOREKIN_SANITIZE=thread
cmake --build build/tests-tsan -j "$jobs" --target test_threads test_system
no_aslr=()
if setarch "$(uname -m)" -R true 2>/dev/null; then no_aslr=(setarch "$(uname -m)" -R); fi
export TSAN_OPTIONS=halt_on_error=1
"${no_aslr[@]}" build/tests-tsan/tests/cpp/test_threads
"${no_aslr[@]}" build/tests-tsan/tests/cpp/test_system --gtest_filter='Loading.Concurrent*'
unset TSAN_OPTIONS

# Each fuzz target for a fixed number of runs from its seeds with a fixed seed: no time limit,
# so the step does the same amount of work on any machine, and any failure is a real fault. New
# inputs go to a scratch folder, never into fuzz/corpus. fuzz/README.md: fuzzing for longer.
sanitizer_build build/tests-fuzz -DLOREKIN_FUZZ=ON
cmake --build build/tests-fuzz -j "$jobs"
for target in json legacy writer render; do
  scratch=build/tests-fuzz/scratch/$target
  rm -rf "$scratch" && mkdir -p "$scratch"
  if ! build/tests-fuzz/fuzz/fuzz_$target -runs=200000 -seed=1 -timeout=10 -malloc_limit_mb=64 \
      -artifact_prefix=build/tests-fuzz/ "$scratch" fuzz/corpus/$target >"$scratch.log" 2>&1; then
    cat "$scratch.log"
    echo "fuzz_$target failed; the input is saved in build/tests-fuzz/" >&2
    exit 1
  fi
  echo "fuzz_$target: $(tail -n 1 "$scratch.log")"
done

# The Python module as users install it, then its pytest suites.
$PY -m pip install -q --disable-pip-version-check .
# The face tests read the faces the C++ build generated instead of generating them again.
export LOREKIN_FACES_DIR="$PWD/build/tests/fonts"
(cd tests/python && $PY -m pytest -q -p no:cacheprovider .)
