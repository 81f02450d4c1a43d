#!/usr/bin/env bash
# Builds Codrex with the sanitizers and runs every test headless against a private MariaDB
# server started for this run on a free loopback port.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build="$root/build-test"

"$root/scripts/setup.sh" "$build" -DCODREX_SANITIZE=ON

dbdir=$(mktemp -d "${TMPDIR:-/tmp}/codrex-testdb.XXXXXX")
cleanup() {
    "$root/scripts/db.sh" stop "$dbdir" >/dev/null 2>&1 || true
    rm -rf "$dbdir"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# Let the kernel pick a port nobody holds; tests running at the same time on this machine
# then never meet our server.
port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
"$root/scripts/db.sh" start "$dbdir" "$port"

export CODREX_TEST_HOST=127.0.0.1
export CODREX_TEST_PORT="$port"
export QT_QPA_PLATFORM=offscreen

cd "$build"
status=0
ctest --output-on-failure -j2 || status=$?
# The session sends each transaction's statements in one round trip unless told otherwise;
# the tests that send statements run once more with one statement per round trip.
CODREX_PIPELINE=0 ctest --output-on-failure -j2 \
    -R '^(db_test|processing_test|pipeline_test|cli_test|processamento_test|fluxo_test|relatorio_test|reports_test)$' ||
    status=$?
exit "$status"
