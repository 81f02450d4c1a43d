#!/usr/bin/env bash
# Every fuzz harness, one after the other, for as long as asked.
#   usage: run-long.sh [SECONDS_EACH (default 600)] [BUILD_DIR (default build-fuzz)]
# Stops at the first finding, whose input lies in BUILD_DIR/findings/; reproduce it with
#   BUILD_DIR/fuzz_NAME BUILD_DIR/findings/NAME-crash-...
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/../.." && pwd)
segundos=${1:-600}
build=${2:-$root/build-fuzz}
"$here/build.sh" "$build"
for src in "$here"/fuzz_*.cpp; do
    nome=$(basename "$src" .cpp)
    nome=${nome#fuzz_}
    echo "== fuzz_$nome for ${segundos}s"
    "$here/run.sh" "$build" "$nome" "$segundos"
done
