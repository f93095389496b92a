#!/usr/bin/env bash
# termiva-cli's HART-IP trace against tshark, with the programs as they are built: a config read
# over TCP directly and a monitoring over UDP through termiva-sim's multiplexer, each trace then
# checked by scripts/check-hartip-tshark.sh (tshark's hart_ip fields against the trace's words).
# Usage: hartip-tshark.sh TERMIVA_CLI TERMIVA_SIM CHECK_SCRIPT
# Fails when a tool is missing: this check is not skipped.
set -euo pipefail

if [[ $# -ne 3 ]]; then
    echo "usage: $0 TERMIVA_CLI TERMIVA_SIM CHECK_SCRIPT" >&2
    exit 2
fi
cli=$1 sim=$2 check=$3
for tool in tshark text2pcap; do
    if ! command -v "$tool" >/dev/null; then
        echo "$0: $tool is not installed (scripts/install-deps.sh --dev installs it)" >&2
        exit 1
    fi
done

work=$(mktemp -d)
export XDG_CONFIG_HOME=$work
sim_pid=""
cleanup() {
    if [[ -n $sim_pid ]] && kill -0 "$sim_pid" 2>/dev/null; then
        kill "$sim_pid" 2>/dev/null || true
        wait "$sim_pid" 2>/dev/null || true
    fi
    rm -rf "$work"
}
trap cleanup EXIT

# The simulator reads control lines from a pipe that stays open until "quit".
coproc SIM { exec "$sim" --hold 100,25 --hart-ip 127.0.0.1:0 2>"$work/sim.log"; }
sim_pid=$SIM_PID
exec {sim_in}>&"${SIM[1]}" {sim_out}<&"${SIM[0]}"
pty="" target=""
if ! read -r -t 10 -u "$sim_out" pty || ! read -r -t 10 -u "$sim_out" target \
    || [[ $target != hart-ip://127.0.0.1:* ]]; then
    echo "$0: termiva-sim did not start its HART-IP server (printed '$pty' '$target')" >&2
    cat "$work/sim.log" >&2
    exit 1
fi
udp_target=hart-ip+udp://${target#hart-ip://}

status=0
run() { # NAME ARGS...: termiva-cli with --trace into $work/NAME.trace
    local name=$1
    shift
    if ! "$cli" --trace "$@" >"$work/$name.out" 2>"$work/$name.trace"; then
        echo "$0: termiva-cli $* failed:" >&2
        cat "$work/$name.out" "$work/$name.trace" >&2
        status=1
        return 1
    fi
}

if run tcp-direct --port "$target" config read; then
    echo "== TCP direct, config read ($target)"
    "$check" "$work/tcp-direct.trace" || status=1
fi
if run udp-multiplexer --port "$udp_target" --route 1:1 monitor --count 2; then
    echo "== UDP through the multiplexer, monitor --count 2 ($udp_target --route 1:1)"
    "$check" --udp "$work/udp-multiplexer.trace" || status=1
    # The transmitter's requests went inside command 77.
    if ! grep -q 'carries command 77 ' "$work/udp-multiplexer.trace"; then
        echo "$0: no command 77 in the multiplexer's trace" >&2
        status=1
    fi
fi

echo quit >&"$sim_in"
wait "$sim_pid" || { echo "$0: termiva-sim did not end cleanly" >&2; status=1; }
sim_pid=""
exit "$status"
