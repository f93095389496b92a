#!/usr/bin/env bash
# Installs the Debian packages Termiva needs to build, test and run; does nothing when all are there.
# Usage: scripts/install-deps.sh [--dev]
#   Default: what the default build (Qt 6) needs to build and run.
#   --dev: also Qt 5.15 (./test.sh builds and tests both), clang for the fuzzers and sanitizer
#   builds, the tools that make and check the Debian package, and pdftotext/pdftoppm that read
#   the calibration certificate back.
set -euo pipefail

# qt6-base-dev brings qt6-qpa-plugins (xcb, wayland, offscreen).
packages=(g++ make cmake qt6-base-dev qt6-serialport-dev fonts-wqy-microhei)
if [[ "${1:-}" == "--dev" ]]; then
    packages+=(qtbase5-dev libqt5serialport5-dev
               xvfb xauth socat imagemagick clang libclang-rt-14-dev
               dpkg-dev file lintian appstream desktop-file-utils tshark ccache poppler-utils)
fi

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
        missing+=("$p")
    fi
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

echo "Installing: ${missing[*]}"
sudo_cmd=()
if [[ $(id -u) -ne 0 ]]; then
    command -v sudo >/dev/null || { echo "Need root or sudo to install: ${missing[*]}" >&2; exit 1; }
    sudo_cmd=(sudo)
fi
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -qq
"${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
