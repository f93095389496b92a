#!/usr/bin/env bash
# Installs what is missing, builds in build/ (Qt 6) and runs every test suite, does the same with
# Qt 5.15 in build-qt5/, makes and checks the Debian package from build/, runs the fuzzers (clang)
# and the whole suite again under AddressSanitizer + UndefinedBehaviorSanitizer in build-asan/.
# Exits non-zero on any failure. Each stage prints its time.
set -euo pipefail
cd "$(dirname "$0")"

scripts/install-deps.sh --dev

jobs=$(nproc 2>/dev/null || echo 2)
# Most suites spend their time waiting on the line and on timers, not on the CPU (88 suites
# at three per core use about a fifth of the machine). Under the sanitizers they cost several
# times more CPU: one more than the cores there.
test_jobs=$((jobs * 3))
asan_jobs=$((jobs + 1))
SECONDS=0
stage() { echo "=== $1 done in $((SECONDS / 60)) min $((SECONDS % 60)) s" >&2; SECONDS=0; }

# A compiler cache keyed on paths relative to this checkout: a second run, or a fresh clone
# elsewhere on the same machine, rebuilds only what changed.
launcher=()
if command -v ccache >/dev/null; then
    export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1
    launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi

cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo "${launcher[@]}"
cmake --build build -j"$jobs"
stage "build (default Qt)"

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir -m 700 "$scratch/runtime" "$scratch/config" "$scratch/data"
export QT_QPA_PLATFORM=offscreen
export XDG_CONFIG_HOME="$scratch/config"
export XDG_RUNTIME_DIR="$scratch/runtime"
export XDG_DATA_HOME="$scratch/data" # the change log the suites write

ctest --test-dir build --output-on-failure -j"$test_jobs"
stage "ctest build/"

# The same suite with the other Qt. The benchmarks are built once, above.
cmake -S . -B build-qt5 -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTERMIVA_QT=5 -DTERMIVA_BUILD_BENCH=OFF \
    "${launcher[@]}"
cmake --build build-qt5 -j"$jobs"
stage "build-qt5/ (Qt 5)"
ctest --test-dir build-qt5 --output-on-failure -j"$test_jobs"
stage "ctest build-qt5/"

# The Debian package, from the build tested above.
deb=$(scripts/make-deb.sh build)
scripts/check-deb.sh "$deb"
stage "Debian package"

# The monitoring benchmark for a few seconds: a smoke run, its figures are not judged.
build/termiva-bench --seconds 3

# Fuzzers: libFuzzer needs clang; about a minute in all. tests/fuzz/run.sh N runs them longer.
if command -v clang++ >/dev/null; then
    tests/fuzz/run.sh 30
else
    echo "NOTE: clang++ not found, fuzzers not run" >&2
fi
stage "fuzzers"

# Sanitizer build of the whole suite. Any report fails the run, even one from a process a test
# starts and whose failure that test does not notice: AddressSanitizer and LeakSanitizer write
# their reports to files (g++'s UBSan ignores log_path, so its reports are looked for in ctest's full log).
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTERMIVA_SANITIZE=ON -DTERMIVA_BUILD_BENCH=OFF \
    "${launcher[@]}"
cmake --build build-asan -j"$jobs"
stage "build-asan/"
reports="$scratch/sanitizer"
mkdir "$reports"
status=0
ASAN_OPTIONS="halt_on_error=1:detect_leaks=1:log_path=$reports/asan" \
UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1:log_path=$reports/ubsan" \
LSAN_OPTIONS="suppressions=$PWD/scripts/lsan.supp:print_suppressions=0" \
    ctest --test-dir build-asan --output-on-failure -j"$asan_jobs" || status=1
if compgen -G "$reports/[au]*san*" >/dev/null; then
    cat "$reports"/[au]*san* >&2
    status=1
fi
if grep -E "runtime error:|ERROR: [A-Za-z]+Sanitizer" build-asan/Testing/Temporary/LastTest.log >&2; then
    status=1
fi
stage "ctest build-asan/"
[[ $status -eq 0 ]] || echo "Sanitizer stage failed" >&2
exit "$status"
