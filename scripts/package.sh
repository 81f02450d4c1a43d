#!/usr/bin/env bash
# Builds the Debian package codrex_<version>_<arch>.deb from a Release build of the two
# programs, and prints its path.   usage: package.sh [BUILD_DIR]   (default: build-package)
# Install it with: sudo apt-get install ./codrex_<version>_<arch>.deb
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build="${1:-$root/build-package}"

# The tools this needs are in scripts/setup.sh's list (cmake, g++, Qt, dpkg-dev for
# dpkg-shlibdeps); a build folder of our own keeps a test build's options out.
launcher=()
if command -v ccache >/dev/null; then
    launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
    export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$root}"
fi
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DCODREX_SANITIZE=OFF \
    -DCODREX_TESTS=OFF -DCODREX_BENCH=OFF "${launcher[@]}" >/dev/null
cmake --build "$build" -j"$(nproc)" --target codrex codrex-cli codrex_docs
rm -f "$build"/codrex_*.deb
(cd "$build" && cpack -G DEB >/dev/null)
ls "$build"/codrex_*.deb
