#!/usr/bin/env bash
# Runs one fuzz harness for a fixed time.   usage: run.sh BUILD_DIR NAME SECONDS
# New inputs go to BUILD_DIR/corpus/NAME (kept between runs, so later runs start further
# on); the seeds under tests/fuzz/corpus/NAME are only read. An input that breaks a
# property or crashes is written to BUILD_DIR/findings/ and the run fails.
set -euo pipefail
if [ $# -ne 3 ]; then
    echo "usage: $0 BUILD_DIR NAME SECONDS" >&2
    exit 2
fi
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
build=$1 nome=$2 segundos=$3
mkdir -p "$build/corpus/$nome" "$build/findings"
exec "$build/fuzz_$nome" -max_total_time="$segundos" -timeout=10 -rss_limit_mb=2048 \
    -print_final_stats=1 -dict="$here/dict/$nome.dict" -artifact_prefix="$build/findings/$nome-" \
    "$build/corpus/$nome" "$here/corpus/$nome"
