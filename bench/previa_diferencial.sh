#!/usr/bin/env bash
# The preview, the run (pipelined and one statement per round trip) and the undo script
# against each other on COUNT small random databases and files:
#
#   bench/previa_diferencial.sh COUNT [SEED]
#
# Runs tests/unit/previa_diferencial_test from the test build (CODREX_TEST_BUILD, default
# build-test) and prints its summary line: cases, items altered, and how many cases the
# preview's listing, the pipelined run's end state or the undo script got wrong. The server
# is CODREX_TEST_HOST/CODREX_TEST_PORT; without a port a private one is started with
# scripts/db.sh in a temporary folder and stopped at the end. A failing case prints its seed,
# which reruns it alone: COUNT 1, SEED that seed.
set -euo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
BUILD=${CODREX_TEST_BUILD:-$ROOT/build-test}
[ $# -ge 1 ] && [ $# -le 2 ] || {
    echo "usage: $0 COUNT [SEED]" >&2
    exit 2
}
count=$1
seed=${2:-1}
binary="$BUILD/tests/previa_diferencial_test"
[ -x "$binary" ] || cmake --build "$BUILD" -j2 --target previa_diferencial_test

server_dir=""
cleanup() {
    [ -n "$server_dir" ] && "$ROOT/scripts/db.sh" stop "$server_dir" >/dev/null
    [ -n "$server_dir" ] && rm -rf "$server_dir"
}
trap cleanup EXIT
if [ -z "${CODREX_TEST_PORT:-}" ]; then
    server_dir=$(mktemp -d /tmp/codrex-diferencial.XXXXXX)
    port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
    "$ROOT/scripts/db.sh" start "$server_dir" "$port" >/dev/null
    export CODREX_TEST_HOST=127.0.0.1 CODREX_TEST_PORT=$port
fi
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
log=$(mktemp /tmp/codrex-diferencial-log.XXXXXX)
status=0
"$binary" --casos "$count" --semente "$seed" >"$log" 2>&1 || status=$?
grep -ao 'previa_diferencial_test.cpp:[0-9]*: seed [0-9]*' "$log" | sed 's/.*: /failed: /' | sort -u
grep -a '^cases ' "$log" || tail -n 20 "$log"
echo "full output: $log"
exit "$status"
