#!/usr/bin/env bash
# Installs what is missing, builds in build/, starts the simulated transmitter as COM1 in a private
# port folder and opens Termiva on it. Closing the window ends the simulator and cleans up.
# The window keeps its settings in a folder of the run's own, so the port it remembers (COM1 of
# the simulator) never reaches the user's settings, which name a real modem.
#
# TERMIVA_BUILD_DIR=<dir> uses an existing build (with termiva and termiva-sim in it) as it is:
# nothing is installed or built.
set -euo pipefail
cd "$(dirname "$0")"

# The window needs a desktop session; without one Qt's xcb plugin would abort much later.
if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" && -z "${QT_QPA_PLATFORM:-}" ]]; then
    echo "run.sh: no display: DISPLAY and WAYLAND_DISPLAY are not set. The window needs a desktop" \
        "session: run it from a terminal in one (or through ssh -X), or use termiva-cli." >&2
    exit 1
fi

if [[ -n "${TERMIVA_BUILD_DIR:-}" ]]; then
    build=$TERMIVA_BUILD_DIR
else
    build=build
    scripts/install-deps.sh
    cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo
    cmake --build "$build" -j"$(nproc 2>/dev/null || echo 2)" --target termiva termiva-sim
fi

data_dir="${XDG_DATA_HOME:-$HOME/.local/share}/termiva"
mkdir -p "$data_dir"
ports=$(mktemp -d "${TMPDIR:-/tmp}/termiva-ports.XXXXXX")
settings=$(mktemp -d "${TMPDIR:-/tmp}/termiva-settings.XXXXXX")
sim_pid=

cleanup() {
    if [[ -n $sim_pid ]]; then
        kill "$sim_pid" 2>/dev/null || true
        wait "$sim_pid" 2>/dev/null || true
    fi
    rm -rf "$ports" "$settings"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

"$build/termiva-sim" --link "$ports/com1" --state "$data_dir/sim-state.json" \
    --control "$ports/control" </dev/null >/dev/null &
sim_pid=$!

# The link appears once the simulator holds its pseudo-terminal.
for ((i = 0; i < 1000; i++)); do
    [[ -L $ports/com1 ]] && break
    if ! kill -0 "$sim_pid" 2>/dev/null; then
        sim_pid=
        echo "run.sh: termiva-sim did not start" >&2
        exit 1
    fi
    sleep 0.01
done
if [[ ! -L $ports/com1 ]]; then
    echo "run.sh: termiva-sim made no link in $ports" >&2
    exit 1
fi

echo "Simulated transmitter on COM1 ($(readlink "$ports/com1")), memory in $data_dir/sim-state.json"
echo "Fault modes while it runs: $build/termiva-sim --tell $ports/control fault <name>   (help lists them)"

status=0
TERMIVA_PORT_DIR="$ports" XDG_CONFIG_HOME="$settings" "$build/termiva" || status=$?
exit "$status"
