#!/usr/bin/env bash
# Makes the Debian package termiva_<version>_<arch>.deb and prints its path.
# Usage: scripts/make-deb.sh [BUILD_DIR]
#   Without BUILD_DIR it configures and builds build-deb/ (no tests, no benchmarks, Qt 6 when
#   installed; pass -DTERMIVA_QT=5 in CMAKE_ARGS for Qt 5). With BUILD_DIR it packages that
#   build, building whatever is missing in it.
# Needs dpkg-dev (dpkg-shlibdeps works out the dependencies); scripts/install-deps.sh --dev has it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
jobs=$(nproc 2>/dev/null || echo 2)

if [[ $# -ge 1 ]]; then
    build=$(cd "$1" && pwd)
else
    build="$root/build-deb"
    # shellcheck disable=SC2086
    cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DTERMIVA_BUILD_TESTS=OFF -DTERMIVA_BUILD_BENCH=OFF ${CMAKE_ARGS:-} >/dev/null
fi
cmake --build "$build" -j"$jobs" >/dev/null

rm -rf "$build/package"
(cd "$build" && cpack -G DEB --config CPackConfig.cmake >"$build/cpack.log" 2>&1) || {
    cat "$build/cpack.log" >&2
    echo "make-deb.sh: cpack failed" >&2
    exit 1
}
debs=("$build"/package/termiva_*.deb)
[[ ${#debs[@]} -eq 1 && -f ${debs[0]} ]] || { echo "make-deb.sh: no package in $build/package" >&2; exit 1; }
echo "${debs[0]}"
