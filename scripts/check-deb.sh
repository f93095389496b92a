#!/usr/bin/env bash
# Checks a Termiva Debian package: lintian (no errors), the desktop entry and AppStream metadata
# validate, and the programs unpacked into a scratch root run: termiva starts offscreen and
# reaches its event loop, termiva-cli and termiva-sim answer --help and --version.
# Usage: scripts/check-deb.sh termiva_<version>_<arch>.deb      Exits non-zero on any failure.
set -euo pipefail
deb=$(realpath "$1")
version=$(dpkg-deb -f "$deb" Version)
status=0
fail() { echo "check-deb: FAIL: $*" >&2; status=1; }

scratch=$(mktemp -d)
pid=
cleanup() {
    [[ -n $pid ]] && kill "$pid" 2>/dev/null
    rm -rf "$scratch"
}
trap cleanup EXIT

echo "check-deb: $(basename "$deb"), Depends: $(dpkg-deb -f "$deb" Depends)"

# Root may run lintian; it says so on stderr, which is not a finding.
lintian --fail-on error --display-level '>=info' --tag-display-limit 0 "$deb" \
    >"$scratch/lintian.txt" 2>"$scratch/lintian.err" || fail "lintian reports errors"
grep -v 'running with root privileges' "$scratch/lintian.err" >&2 || true
sed 's/^/  lintian: /' "$scratch/lintian.txt"

root="$scratch/root"
dpkg -x "$deb" "$root"
for f in usr/bin/termiva usr/bin/termiva-cli usr/bin/termiva-sim usr/share/man/man1/termiva.1.gz \
         usr/share/man/man1/termiva-cli.1.gz usr/share/man/man1/termiva-sim.1.gz \
         usr/share/doc/termiva/copyright \
         usr/share/doc/termiva/changelog.gz usr/share/icons/hicolor/48x48/apps/termiva.png; do
    [[ -f $root/$f ]] || fail "$f missing"
done
desktop=("$root"/usr/share/applications/*.desktop)
metainfo=("$root"/usr/share/metainfo/*.metainfo.xml)
desktop-file-validate "${desktop[@]}" || fail "desktop-file-validate"
appstreamcli validate --no-net "${metainfo[@]}" || fail "appstreamcli validate"

bin="$root/usr/bin"
[[ $("$bin/termiva" --version) == "termiva $version" ]] || fail "termiva --version"
"$bin/termiva" --help | grep -q -- '--version' || fail "termiva --help"
"$bin/termiva-sim" --help | grep -q -- '--link' || fail "termiva-sim --help"
[[ $("$bin/termiva-sim" --version) == "termiva-sim $version" ]] || fail "termiva-sim --version"
"$bin/termiva-cli" --help | grep -q -- '--port' || fail "termiva-cli --help"
[[ $("$bin/termiva-cli" --version) == "termiva-cli $version" ]] || fail "termiva-cli --version"

# The window: started offscreen with an empty port folder, it must load the offscreen platform
# and settle in its event loop (main thread asleep in poll), and still be running then.
mkdir -m 700 "$scratch/config" "$scratch/runtime" "$scratch/ports"
QT_QPA_PLATFORM=offscreen XDG_CONFIG_HOME="$scratch/config" XDG_RUNTIME_DIR="$scratch/runtime" \
    TERMIVA_PORT_DIR="$scratch/ports" "$bin/termiva" >"$scratch/termiva.log" 2>&1 &
pid=$!
started=
for ((i = 0; i < 300; i++)); do
    kill -0 "$pid" 2>/dev/null || break
    if grep -q libqoffscreen "/proc/$pid/maps" 2>/dev/null \
            && grep -q poll "/proc/$pid/wchan" 2>/dev/null; then
        started=yes
        break
    fi
    sleep 0.1
done
if [[ -n $started ]] && kill "$pid" 2>/dev/null; then
    wait "$pid" 2>/dev/null || true
else
    wait "$pid" 2>/dev/null || true
    cat "$scratch/termiva.log" >&2
    fail "termiva did not start offscreen"
fi
pid=

[[ $status -eq 0 ]] && echo "check-deb: package OK"
exit "$status"
