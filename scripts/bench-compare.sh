#!/bin/sh
# Figures of two builds side by side, taken back to back on this machine:
#  1. termiva-bench of each build (monitoring, click → first request, Pare then Leitura, wakeups,
#     CPU, start-up), the older first;
#  2. `termiva-cli config read` over HART-IP on the loopback, as whole processes, both builds in
#     one hyperfine run against one termiva-sim (the newer build's).
#
#   scripts/bench-compare.sh BUILD_BEFORE BUILD_AFTER [termiva-bench options]
#
# Each build needs termiva-bench, termiva-sim and termiva-cli (a RelWithDebInfo build with the
# benchmarks on). hyperfine: apt-get install hyperfine.
set -eu

if [ $# -lt 2 ]; then
    echo "usage: $0 BUILD_BEFORE BUILD_AFTER [termiva-bench options]" >&2
    exit 2
fi
before=$(cd "$1" && pwd)
after=$(cd "$2" && pwd)
shift 2

for build in "$before" "$after"; do
    for program in termiva-bench termiva-sim termiva-cli; do
        if [ ! -x "$build/$program" ]; then
            echo "$0: $build/$program is missing" >&2
            exit 1
        fi
    done
done
if ! command -v hyperfine >/dev/null 2>&1; then
    echo "$0: hyperfine is needed (apt-get install hyperfine)" >&2
    exit 1
fi

work=$(mktemp -d)
sim=
cleanup() {
    if [ -n "$sim" ]; then
        kill "$sim" 2>/dev/null || true
        wait "$sim" 2>/dev/null || true
    fi
    rm -rf "$work"
}
trap cleanup EXIT INT TERM

for build in "$before" "$after"; do
    echo "== termiva-bench of $build"
    "$build/termiva-bench" "$@"
done

echo "== termiva-cli config read over HART-IP on the loopback"
mkfifo "$work/sim.in" "$work/sim.out"
exec 4<> "$work/sim.in" # its control input stays open while it runs
"$after/termiva-sim" --link "$work/com1" --hart-ip 127.0.0.1:0 < "$work/sim.in" > "$work/sim.out" &
sim=$!
# The simulator prints its pty, then its TCP target.
exec 3< "$work/sim.out"
read -r _pty <&3
read -r target <&3
case "$target" in
    hart-ip://*) ;;
    *) echo "$0: termiva-sim printed no HART-IP target but \"$target\"" >&2; exit 1 ;;
esac
XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data" \
    hyperfine --warmup 3 --runs 30 \
    --command-name before "$before/termiva-cli --port $target config read" \
    --command-name after "$after/termiva-cli --port $target config read"
