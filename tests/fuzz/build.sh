#!/usr/bin/env bash
# Configures and builds the fuzz harnesses with clang.   usage: build.sh BUILD_DIR
set -euo pipefail
if [ $# -ne 1 ]; then
    echo "usage: $0 BUILD_DIR" >&2
    exit 2
fi
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
compilador=$(command -v clang++ || command -v clang++-14 || true)
if [ -z "$compilador" ]; then
    echo "clang++ not found: scripts/setup.sh installs it" >&2
    exit 1
fi
lancador=()
if command -v ccache >/dev/null; then lancador=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache); fi
cmake -S "$here" -B "$1" -DCMAKE_CXX_COMPILER="$compilador" "${lancador[@]}" >/dev/null
cmake --build "$1" -j"$(nproc)"
