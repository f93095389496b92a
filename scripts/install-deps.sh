#!/usr/bin/env bash
# Installs the Debian packages Termiva needs to build, test and run; does nothing when all are there.
# Usage: scripts/install-deps.sh [--dev]   (--dev adds clang for the fuzzers and sanitizer builds)
set -euo pipefail

packages=(g++ make cmake qtbase5-dev libqt5serialport5-dev fonts-wqy-microhei)
if [[ "${1:-}" == "--dev" ]]; then
    packages+=(xvfb xauth socat imagemagick clang libclang-rt-14-dev)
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
