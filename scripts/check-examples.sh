#!/usr/bin/env bash
# Runs the shell examples of the README and the manual pages that need no hardware, against
# termiva-sim, each block in a scratch folder of its own (all at once); fails when a line of one
# fails.
#
#   scripts/check-examples.sh BUILD_DIR
#
# A block is checked when the line before it is `<!-- example-check -->` (README, before the
# ```sh fence) or `.\" example-check` (a manual page, before `.nf`). The examples run as a reader
# would type them, with these stand-ins:
# - `build/X` and a bare `termiva`, `termiva-cli`, `termiva-sim` are the programs of BUILD_DIR;
# - the window needs a display and runs until closed: `termiva` only has its options checked
#   (`termiva OPTIONS --version`, answered before any display is needed);
# - /tmp/ is the block's own folder, and so is HOME; the settings folders are empty;
# - HART-IP port 5094 is a free port of the block's own (`--hart-ip 5094` and a target
#   without a port);
# - a simulator started with `&` is waited for until it prints its pseudo-terminal (and its
#   HART-IP target), as a reader typing the next line would wait.
set -euo pipefail

if [[ $# -ne 1 || ! -x $1/termiva-sim ]]; then
    echo "usage: $0 BUILD_DIR (with termiva, termiva-cli and termiva-sim in it)" >&2
    exit 2
fi
build=$(cd "$1" && pwd)
source_dir=$(cd "$(dirname "$0")/.." && pwd)
scratch=$(mktemp -d "${TMPDIR:-/tmp}/termiva-examples.XXXXXX")
pids=()
# A block still running (this script stopped early) ends with its simulators.
trap 'kill "${pids[@]}" 2>/dev/null || true; wait; rm -rf "$scratch"' EXIT

# The programs as the examples name them.
bin=$scratch/bin
mkdir "$bin"
ln -s "$build/termiva-cli" "$bin/termiva-cli"
ln -s "$build/termiva-sim" "$bin/termiva-sim"
cat >"$bin/termiva" <<EOF
#!/bin/sh
# The window's options, checked without a display.
exec "$build/termiva" "\$@" --version >/dev/null
EOF
chmod +x "$bin/termiva"

# A loopback port nobody listens on, for one block's HART-IP; never the same twice.
taken_ports=" "
free_port() {
    local candidate i
    for ((i = 0; i < 50; i++)); do
        candidate=$((20000 + RANDOM % 12000)) # below the ephemeral ports others get
        [[ $taken_ports == *" $candidate "* ]] && continue
        if ! (exec 3<>"/dev/tcp/127.0.0.1/$candidate") 2>/dev/null; then
            taken_ports+="$candidate "
            hartip_port=$candidate
            return 0
        fi
    done
    echo "check-examples: no free loopback port found" >&2
    exit 1
}

# Prints the checked blocks of FILE, each followed by a line holding only \x1e.
extract() {
    local file=$1
    case $file in
    *.md)
        awk '
            /^<!-- example-check -->$/ { marked = 1; next }
            marked && /^```sh$/ { inside = 1; marked = 0; next }
            inside && /^```$/ { inside = 0; print "\x1e"; next }
            inside { print; next }
            { marked = 0 }
        ' "$file"
        ;;
    *)
        # roff: \- is a minus, \e a backslash, \(dq a double quote; requests are dropped.
        awk '
            /^\.\\" example-check$/ { marked = 1; next }
            marked && /^\.nf$/ { inside = 1; marked = 0; next }
            inside && /^\.fi$/ { inside = 0; print "\x1e"; next }
            inside && /^\./ { next }
            inside { gsub(/\\-/, "-"); gsub(/\\\(dq/, "\""); gsub(/\\e/, "\\"); print; next }
            { marked = 0 }
        ' "$file"
        ;;
    esac
}

# The block as it runs: the stand-ins above, and a wait after each simulator started with `&`.
prepare() {
    local dir=$1
    cat <<EOF
set -euo pipefail
trap 'kill \$(jobs -p) 2>/dev/null || true; wait' EXIT
trap 'exit 143' TERM
ready() { # PID FILE LINES: the simulator has printed LINES lines, or it ended
    for ((n = 0; n < 1000; n++)); do
        [[ -s \$2 && \$(wc -l <"\$2") -ge \$3 ]] && return 0
        if ! kill -0 "\$1" 2>/dev/null; then
            wait "\$1" && status=0 || status=\$?
            echo "check-examples: the simulator ended with status \$status before it was ready" >&2
            exit 1
        fi
        sleep 0.01
    done
    echo "check-examples: the simulator was not ready within 10 s" >&2
    exit 1
}
EOF
    local n=0 line
    while IFS= read -r line; do
        line=${line//\/tmp\//$dir\/tmp\/}
        line=${line//--hart-ip 5094/--hart-ip $hartip_port}
        line=$(sed -E "s#(hart-ip(\\+udp)?://127\\.0\\.0\\.1)([^:0-9]|\$)#\\1:$hartip_port\\3#g" <<<"$line")
        if [[ $line =~ ^(.*termiva-sim[[:space:]].*[^[:space:]])[[:space:]]*\&[[:space:]]*(#.*)?$ ]]; then
            local lines=1
            [[ $line == *--hart-ip* ]] && lines=2
            n=$((n + 1))
            echo "${BASH_REMATCH[1]} >\"$dir/ready.$n\" &"
            echo "ready \$! \"$dir/ready.$n\" $lines"
        else
            echo "$line"
        fi
    done
}

# Every block at once: they share nothing but the programs.
failures=0
checked=0
names=()
for file in README.md app/termiva.1 cli/termiva-cli.1 sim/termiva-sim.1; do
    blocks=0
    block=
    while IFS= read -r line; do
        if [[ $line != $'\x1e' ]]; then
            block+=$line$'\n'
            continue
        fi
        blocks=$((blocks + 1))
        checked=$((checked + 1))
        dir=$scratch/$checked
        mkdir -p "$dir/tmp" "$dir/home" "$dir/config" "$dir/data" "$dir/runtime"
        chmod 700 "$dir/runtime"
        ln -s "$bin" "$dir/build"
        printf '%s' "$block" >"$dir/example"
        free_port
        prepare "$dir" <"$dir/example" >"$dir/block.sh"
        (cd "$dir" && exec env -u TERMIVA_PORT_DIR -u TERMIVA_TRACE PATH="$bin:$PATH" HOME="$dir/home" \
            XDG_CONFIG_HOME="$dir/config" XDG_DATA_HOME="$dir/data" XDG_RUNTIME_DIR="$dir/runtime" \
            timeout 30 bash "$dir/block.sh" </dev/null >"$dir/output" 2>&1) &
        pids+=($!)
        names+=("$file, example $blocks")
        block=
    done < <(extract "$source_dir/$file")
    if [[ $blocks -eq 0 ]]; then
        echo "FAIL  $file: no example marked for checking"
        failures=$((failures + 1))
    fi
done
for ((i = 0; i < ${#pids[@]}; i++)); do
    dir=$scratch/$((i + 1))
    if wait "${pids[i]}"; then
        echo "ok    ${names[i]}"
    else
        status=$?
        failures=$((failures + 1))
        echo "FAIL  ${names[i]} (exit $status):"
        sed 's/^/      | /' "$dir/example"
        sed 's/^/      > /' "$dir/output"
    fi
done
echo "$checked examples, $failures failed"
[[ $failures -eq 0 ]]
