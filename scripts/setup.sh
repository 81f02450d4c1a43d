#!/usr/bin/env bash
# Installs what building and testing Codrex needs on Debian 12 (only what is missing), then
# configures and builds.   usage: setup.sh BUILD_DIR [cmake arguments...]
set -euo pipefail

if [ $# -lt 1 ]; then
    echo "usage: $0 BUILD_DIR [cmake arguments...]" >&2
    exit 2
fi
build="$1"
shift
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

packages=(build-essential cmake pkg-config qt6-base-dev libgl-dev libmariadb-dev mariadb-server
    mariadb-client libgtest-dev libbenchmark-dev xvfb xauth imagemagick poppler-utils
    fonts-dejavu-core python3 clang libclang-rt-14-dev qt6-translations-l10n lintian ccache)

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$p")
    fi
done

if [ ${#missing[@]} -gt 0 ]; then
    echo "installing: ${missing[*]}"
    sudo=()
    if [ "$(id -u)" -ne 0 ]; then sudo=(sudo); fi
    "${sudo[@]}" apt-get -o DPkg::Lock::Timeout=600 update
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive \
        apt-get -o DPkg::Lock::Timeout=600 install -y --no-install-recommends "${missing[@]}"
fi

cmake -S "$root" -B "$build" "$@"
cmake --build "$build" -j"$(nproc)"
