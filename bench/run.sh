#!/usr/bin/env bash
# End-to-end benchmarks of codrex-cli, each against a reference run as a whole process too:
#
#   bench/run.sh [--quick] [--no-build] [validation] [processing] [fast] [report] [preview]
#                [undo] [grouped]
#
#   validation  `codrex-cli validate` on a 100,000-line medicine file against python3's
#               csv.reader on the same file, alternating, best and median of several runs
#   processing  `codrex-cli process --log` on a generated Clovia database (30,000 medicines,
#               100,000 price rows) against the mariadb client replaying the very statements
#               of that log, each on a fresh copy of the data, alternating; with the index on
#               the price rows' code column (20,000 items) and without it (1,000 items);
#               one statement per round trip (--no-pipeline), as the window always sent them
#   fast        the default run, each transaction's statements in one round trip, against the
#               same replay (20,000 items, with the index); and without the index, the whole
#               run with --create-index (index creation included) against the indexed run
#   report      `codrex-cli report med --altered` on the processed database, and the in-process
#               report benchmark, which times the report's own work without its query
#   preview     `codrex-cli check` (the preview of a run, SELECTs only) on the same generated
#               database, 20,000 items, with and without the index on the code column, printed
#               beside the run's own time; after `processing` its predicted listing is compared
#               with the listing the indexed run printed
#   undo        the default run with and without --undo (the cost of writing the undo
#               script: one more SELECT and one more round trip per transaction), then
#               `codrex-cli undo` of that script, which must leave the tables' checksums as
#               they were before the run
#   grouped     process --grouped against the mariadb client's replay of the default run's
#               statements (20,000 items, with the index), every item changing and one in ten;
#               and without the index, --grouped --create-index against the indexed grouped run
#
# With no part named, all seven run. --quick shrinks the sizes for trying the script out;
# its figures are not the ones to quote.
#
# The server is CODREX_TEST_HOST (default 127.0.0.1) and CODREX_TEST_PORT; without a port a
# private server is started with scripts/db.sh in a temporary folder and stopped at the end.
# Binaries come from a Release build in CODREX_BENCH_BUILD (default build-bench), configured
# and built here when needed (--no-build takes the binaries as they are).
# CODREX_BENCH_ROUNDS (default 2) sets how many times the processing pairs alternate.
set -euo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
BUILD=${CODREX_BENCH_BUILD:-$ROOT/build-bench}
readonly USER_DB=root PASSWORD_DB=plomerativagens

quick=0
build=1
parts=()
for a in "$@"; do
    case "$a" in
    --quick) quick=1 ;;
    --no-build) build=0 ;;
    validation | processing | fast | report | preview | undo | grouped) parts+=("$a") ;;
    -h | --help)
        sed -n '4,4p' "$0" | sed 's/^#   /usage: /'
        exit 0
        ;;
    *)
        echo "run.sh: unknown argument '$a'" >&2
        sed -n '4,4p' "$0" | sed 's/^#   /usage: /' >&2
        exit 2
        ;;
    esac
done
[ ${#parts[@]} -gt 0 ] || parts=(validation processing fast report preview undo grouped)
wants() { [[ " ${parts[*]} " == *" $1 "* ]]; }

if [ "$quick" -eq 1 ]; then
    VALIDATION_LINES=20000 VALIDATION_RUNS=3 ITEMS_INDEXED=2000 ITEMS_NO_INDEX=50 REPORT_RUNS=3
    PREVIEW_RUNS=3
else
    VALIDATION_LINES=100000 VALIDATION_RUNS=9 ITEMS_INDEXED=20000 ITEMS_NO_INDEX=1000 REPORT_RUNS=5
    PREVIEW_RUNS=5
fi
# The fast part's size; CODREX_BENCH_FAST_ITEMS shrinks it when time is short.
readonly ITEMS_FAST=${CODREX_BENCH_FAST_ITEMS:-$ITEMS_INDEXED}
PREVIEW_ITEMS=$ITEMS_INDEXED
readonly ROUNDS=${CODREX_BENCH_ROUNDS:-2}

die() {
    echo "run.sh: $*" >&2
    exit 1
}

for tool in python3 iconv awk; do
    command -v "$tool" >/dev/null || die "$tool is needed"
done
MARIADB=$(command -v mariadb || command -v mysql) || die "the mariadb client is needed"

WORK=$(mktemp -d /tmp/codrex-bench.XXXXXX)
# Database names carry the process id, so two runs on one server keep apart.
PREFIX="codrex_bench_$$"
server_dir=""
databases=()
# The processing runs' own times (round 1) and sizes, for the preview to be printed beside.
declare -A run_seconds=() run_items=()

cleanup() {
    local status=$?
    set +e
    if [ ${#databases[@]} -gt 0 ] && [ -x "$BUILD/bench/gerar_banco" ]; then
        for d in "${databases[@]}"; do "$BUILD/bench/gerar_banco" drop "$d" >/dev/null 2>&1; done
    fi
    [ -n "$server_dir" ] && "$ROOT/scripts/db.sh" stop "$server_dir" >/dev/null
    rm -rf "$WORK"
    exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# --- build --------------------------------------------------------------------------------
if ! grep -qs '^CMAKE_BUILD_TYPE:STRING=Release$' "$BUILD/CMakeCache.txt"; then
    [ -f "$BUILD/CMakeCache.txt" ] && die "$BUILD is not a Release build; point CODREX_BENCH_BUILD elsewhere"
    [ "$build" -eq 1 ] || die "no Release build in $BUILD"
    cmake -S "$ROOT" -B "$BUILD" -DCMAKE_BUILD_TYPE=Release -DCODREX_TESTS=OFF >/dev/null
fi
if [ "$build" -eq 1 ]; then
    # Configure again every time: targets added since the last run are then known.
    cmake -S "$ROOT" -B "$BUILD" >/dev/null
    cmake --build "$BUILD" -j2 --target codrex-cli gerar_tabela gerar_banco reports_bench \
        >"$WORK/build.log" 2>&1 || {
        tail -n 30 "$WORK/build.log" >&2
        die "build failed"
    }
fi
CLI="$BUILD/codrex-cli"
GERAR_BANCO="$BUILD/bench/gerar_banco"

# --- helpers ------------------------------------------------------------------------------
# Wall time of a command in seconds; the command's own output goes where the caller sends it.
# $EPOCHREALTIME needs no process of its own, so both sides of a comparison pay the same.
elapsed=0
timed() {
    local t0=$EPOCHREALTIME rc=0
    "$@" || rc=$?
    local t1=$EPOCHREALTIME
    elapsed=$(awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.3f", b - a }')
    return "$rc"
}
best() { printf '%s\n' "$@" | sort -g | head -n 1; }
median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
calc() { awk "BEGIN { printf \"$1\", $2 }"; }

needs_server() {
    if [ -n "${CODREX_TEST_PORT:-}" ]; then
        HOST=${CODREX_TEST_HOST:-127.0.0.1}
        PORT=$CODREX_TEST_PORT
    else
        HOST=127.0.0.1
        PORT=""
        local p
        for p in $(seq $((3400 + RANDOM % 500)) 3999); do
            if ! (exec 3<>"/dev/tcp/127.0.0.1/$p") 2>/dev/null; then
                PORT=$p
                break
            fi
        done
        [ -n "$PORT" ] || die "no free port for a private server"
        server_dir="$WORK/server"
        "$ROOT/scripts/db.sh" start "$server_dir" "$PORT" >/dev/null
        echo "private server on $HOST:$PORT"
    fi
    export CODREX_TEST_HOST=$HOST CODREX_TEST_PORT=$PORT
}

client() { MYSQL_PWD=$PASSWORD_DB "$MARIADB" --no-defaults -h "$HOST" -P "$PORT" -u "$USER_DB" "$@"; }
cli() { "$CLI" --host "$HOST" --port "$PORT" --user "$USER_DB" --password "$PASSWORD_DB" "$@"; }

# What the run changes, so that ours and the client's replay are shown to leave the same data.
checksum() {
    client --batch --skip-column-names "$1" \
        -e "CHECKSUM TABLE valoresmedicamentos, bras_medicamentos" | awk '{ printf "%s ", $2 }'
}

# new_database base NAME [--no-index]: generated, and dropped again at the end.
new_database() {
    databases+=("$2")
    "$GERAR_BANCO" "$@" >/dev/null
}

# --- validation ---------------------------------------------------------------------------
validation() {
    local file="$WORK/medicamentos.csv"
    "$BUILD/bench/gerar_tabela" med "$VALIDATION_LINES" "$file"
    local size
    size=$(stat -c %s "$file")
    # The reading a script would do: the file as latin-1, split at ";".
    local py='import csv, sys
n = 0
with open(sys.argv[1], newline="", encoding="latin-1") as f:
    for row in csv.reader(f, delimiter=";"):
        n += 1
print(n)'
    echo "== validation: $VALIDATION_LINES medicine lines ($(calc '%.1f' "$size / 1e6") MB), best and median of $VALIDATION_RUNS"

    # One untimed run each: both then read the file from the page cache.
    local out
    out=$("$CLI" validate "$file")
    [[ "$out" == *" items=$VALIDATION_LINES bad=0" ]] || die "codrex-cli validate said: $out"
    out=$(python3 -c "$py" "$file")
    [ "$out" = $((VALIDATION_LINES + 1)) ] || die "python read $out rows, not $((VALIDATION_LINES + 1))"

    local ours=() python=() _
    for _ in $(seq 1 "$VALIDATION_RUNS"); do
        timed "$CLI" validate "$file" >/dev/null
        ours+=("$elapsed")
        timed python3 -c "$py" "$file" >/dev/null
        python+=("$elapsed")
    done
    local ob pb om pm
    ob=$(best "${ours[@]}") pb=$(best "${python[@]}")
    om=$(median "${ours[@]}") pm=$(median "${python[@]}")
    printf '   %-34s best %7.3f s  median %7.3f s  %s lines/s\n' "codrex-cli validate" "$ob" "$om" \
        "$(calc '%.0f' "$VALIDATION_LINES / $ob")"
    printf '   %-34s best %7.3f s  median %7.3f s  %s lines/s\n' "python3 csv.reader (whole process)" \
        "$pb" "$pm" "$(calc '%.0f' "$VALIDATION_LINES / $pb")"
    echo "   python / ours: $(calc '%.2f' "$pb / $ob")x on the best, $(calc '%.2f' "$pm / $om")x on the median (target >= 5x)"
}

# --- processing ---------------------------------------------------------------------------
# processing_variant NAME ITEMS INDEX_OPT CLI_OPT TARGET: INDEX_OPT is --no-index or empty,
# CLI_OPT what codrex-cli process gets besides the file (--no-pipeline or empty).
processing_variant() {
    local name=$1 items=$2 index_opt=${3:-} cli_opt=${4:-} target=${5:-1.1}
    local base="${PREFIX}_base_$name" run="${PREFIX}_run_$name"
    local table="$WORK/tabela_$name.csv" sql="$WORK/statements_$name.sql"
    echo "== processing, ${index_opt:-with index}, ${cli_opt:-pipelined}: $items items, 30,000 medicines, 100,000 price rows"
    # shellcheck disable=SC2086
    new_database base "$base" $index_opt
    "$GERAR_BANCO" table "$items" "$table"
    databases+=("$run")

    local ours=() theirs=() r rc statements=0 errors=0 sum_ours sum_client
    for r in $(seq 1 "$ROUNDS"); do
        "$GERAR_BANCO" copy "$base" "$run"
        rc=0
        # shellcheck disable=SC2086
        timed cli --database "$run" process "$table" $cli_opt --log "$WORK/log_$r" \
            --altered "$WORK/alt_$name" >"$WORK/out" 2>"$WORK/err" || rc=$?
        [ "$rc" -eq 0 ] || [ "$rc" -eq 5 ] || {
            cat "$WORK/err" >&2
            die "codrex-cli process ended with $rc"
        }
        ours+=("$elapsed")
        sum_ours=$(checksum "$run")

        # One statement a line, a tab, then its outcome: anything else means a statement
        # spanned lines and the replay would not be the same sequence.
        if grep -qv $'\t\\(OK\\|ERROR.*\\)$' "$WORK/log_$r"; then
            die "the statement log has lines without an outcome"
        fi
        sed 's/\t[^\t]*$//' "$WORK/log_$r" >"$WORK/statements_$r"
        if [ "$r" -eq 1 ]; then
            statements=$(wc -l <"$WORK/statements_1")
            errors=$(grep -c $'\tERROR' "$WORK/log_1" || true)
            # The session's own set-up after connecting goes first, so that the client reads
            # the double-quoted literals alike; the log is UTF-8, the statements were bytes.
            {
                echo "SET SESSION sql_mode = 'STRICT_TRANS_TABLES';"
                sed 's/$/;/' "$WORK/statements_1" | iconv -f UTF-8 -t CP1252
            } >"$sql"
        elif ! cmp -s "$WORK/statements_1" "$WORK/statements_$r"; then
            die "round $r sent other statements than round 1"
        fi

        "$GERAR_BANCO" copy "$base" "$run"
        timed client --batch --force --default-character-set=latin1 "$run" <"$sql" >/dev/null 2>"$WORK/err" || {
            head -n 5 "$WORK/err" >&2
            die "the mariadb client failed"
        }
        theirs+=("$elapsed")
        sum_client=$(checksum "$run")
        [ "$sum_ours" = "$sum_client" ] || die "the replay left other data than codrex-cli ($sum_ours / $sum_client)"
        printf '   round %d: codrex-cli %8.2f s   mariadb client %8.2f s   ratio %.3f\n' "$r" \
            "${ours[-1]}" "${theirs[-1]}" "$(calc '%.4f' "${ours[-1]} / ${theirs[-1]}")"
    done
    local altered
    altered=$(($(wc -l <"$WORK/alt_$name") - 4))
    local so st
    so=$(calc '%.3f' "$(
        IFS=+
        echo "${ours[*]}"
    )") st=$(calc '%.3f' "$(
        IFS=+
        echo "${theirs[*]}"
    )")
    echo "   $statements statements ($errors failed), $altered items altered, same data after both"
    run_seconds[$name]=${ours[0]}
    run_items[$name]=$items
    echo "   total codrex-cli $so s, mariadb client $st s, ratio $(calc '%.3f' "$so / $st") (target <= $target)"
}

processing() {
    processing_variant indexed "$ITEMS_INDEXED" "" --no-pipeline
    processing_variant no_index "$ITEMS_NO_INDEX" --no-index --no-pipeline
}

# Without the index, the whole run with --create-index against the same run on the indexed
# database, alternating, each on a fresh copy; both pipelined.
create_index_variant() {
    local items=$1
    local base_i="${PREFIX}_base_fast_indexed" base_n="${PREFIX}_base_fast_no_index"
    local run="${PREFIX}_run_fast" table="$WORK/tabela_fast.csv"
    echo "== processing without the index, --create-index, against the indexed run: $items items"
    new_database base "$base_i"
    new_database base "$base_n" --no-index
    "$GERAR_BANCO" table "$items" "$table"
    databases+=("$run")
    local created=() indexed=() r rc sum_c sum_i
    for r in $(seq 1 "$ROUNDS"); do
        "$GERAR_BANCO" copy "$base_n" "$run"
        client --batch --skip-column-names "$run" -e "SHOW INDEX FROM valoresmedicamentos" |
            awk '$5 == "VALMEDcodigoitemconvenio" { exit 1 }' || die "the copy without the index has one"
        rc=0
        timed cli --database "$run" process "$table" --create-index --altered "$WORK/alt_c" \
            >"$WORK/out" 2>"$WORK/err" || rc=$?
        [ "$rc" -eq 0 ] || [ "$rc" -eq 5 ] || {
            cat "$WORK/err" >&2
            die "codrex-cli process --create-index ended with $rc"
        }
        grep -q "creating index" "$WORK/err" || die "no index was created: $(cat "$WORK/err")"
        created+=("$elapsed")
        sum_c=$(checksum "$run")

        "$GERAR_BANCO" copy "$base_i" "$run"
        rc=0
        timed cli --database "$run" process "$table" --altered "$WORK/alt_i" \
            >"$WORK/out" 2>"$WORK/err" || rc=$?
        [ "$rc" -eq 0 ] || [ "$rc" -eq 5 ] || die "codrex-cli process ended with $rc"
        indexed+=("$elapsed")
        sum_i=$(checksum "$run")
        [ "$sum_c" = "$sum_i" ] || die "the two runs left other data ($sum_c / $sum_i)"
        cmp -s "$WORK/alt_c" "$WORK/alt_i" || die "the two runs listed other items"
        printf '   round %d: --create-index %8.2f s   indexed %8.2f s   ratio %.3f\n' "$r" \
            "${created[-1]}" "${indexed[-1]}" "$(calc '%.4f' "${created[-1]} / ${indexed[-1]}")"
    done
    local sc si
    sc=$(calc '%.3f' "$(
        IFS=+
        echo "${created[*]}"
    )") si=$(calc '%.3f' "$(
        IFS=+
        echo "${indexed[*]}"
    )")
    echo "   total --create-index $sc s, indexed $si s, ratio $(calc '%.3f' "$sc / $si") (target <= 1.5)"
}

fast() {
    processing_variant fast_pipelined "$ITEMS_FAST" "" "" 0.7
    create_index_variant "$ITEMS_FAST"
}

# --- grouped ------------------------------------------------------------------------------
# grouped_variant NAME ITEMS IN_TEN TARGET: a code table whose IN_TEN items in ten name an old
# code that exists. The default run once (untimed) for its statement log and its listing; then,
# alternating on fresh copies: the client's replay of those statements, process --grouped on
# the indexed copy, and process --grouped --create-index on a copy without the index. All
# leave the same data and the grouped runs list what the default run listed.
grouped_variant() {
    local name=$1 items=$2 in_ten=$3 target=$4
    local base_i="${PREFIX}_base_grouped" base_n="${PREFIX}_base_grouped_no_index"
    local run="${PREFIX}_run_$name" table="$WORK/tabela_$name.csv" sql="$WORK/statements_$name.sql"
    echo "== grouped, $items items, $in_ten in ten changing: --grouped against the replay of the default run"
    [[ " ${databases[*]} " == *" $base_i "* ]] || new_database base "$base_i"
    [[ " ${databases[*]} " == *" $base_n "* ]] || new_database base "$base_n" --no-index
    "$GERAR_BANCO" table "$items" "$table" "$in_ten"
    databases+=("$run")

    "$GERAR_BANCO" copy "$base_i" "$run"
    local rc=0 t_default
    timed cli --database "$run" process "$table" --log "$WORK/glog" --altered "$WORK/galt_default" \
        >"$WORK/out" 2>"$WORK/err" || rc=$?
    [ "$rc" -eq 0 ] || [ "$rc" -eq 5 ] || { cat "$WORK/err" >&2; die "codrex-cli process ended with $rc"; }
    t_default=$elapsed
    local sum_default
    sum_default=$(checksum "$run")
    {
        echo "SET SESSION sql_mode = 'STRICT_TRANS_TABLES';"
        sed 's/\t[^\t]*$//; s/$/;/' "$WORK/glog" | iconv -f UTF-8 -t CP1252
    } >"$sql"
    echo "   default run (pipelined, untimed reference for the data): $t_default s, $(wc -l <"$WORK/glog") statements"

    local replay=() grouped=() created=() r
    for r in $(seq 1 "$ROUNDS"); do
        "$GERAR_BANCO" copy "$base_i" "$run"
        timed client --batch --force --default-character-set=latin1 "$run" <"$sql" >/dev/null 2>"$WORK/err" ||
            { head -n 5 "$WORK/err" >&2; die "the mariadb client failed"; }
        replay+=("$elapsed")
        [ "$(checksum "$run")" = "$sum_default" ] || die "the replay left other data than the default run"

        "$GERAR_BANCO" copy "$base_i" "$run"
        rc=0
        timed cli --database "$run" process "$table" --grouped --altered "$WORK/galt_grouped" \
            >"$WORK/out" 2>"$WORK/err" || rc=$?
        [ "$rc" -eq 0 ] || [ "$rc" -eq 5 ] || { cat "$WORK/err" >&2; die "process --grouped ended with $rc"; }
        grouped+=("$elapsed")
        [ "$(checksum "$run")" = "$sum_default" ] || die "--grouped left other data than the default run"
        cmp -s "$WORK/galt_default" "$WORK/galt_grouped" || die "--grouped listed other items"

        "$GERAR_BANCO" copy "$base_n" "$run"
        rc=0
        timed cli --database "$run" process "$table" --grouped --create-index \
            --altered "$WORK/galt_created" >"$WORK/out" 2>"$WORK/err" || rc=$?
        [ "$rc" -eq 0 ] || [ "$rc" -eq 5 ] || { cat "$WORK/err" >&2; die "process --grouped --create-index ended with $rc"; }
        grep -q "creating index" "$WORK/err" || die "no index was created: $(cat "$WORK/err")"
        created+=("$elapsed")
        [ "$(checksum "$run")" = "$sum_default" ] || die "--grouped --create-index left other data"
        cmp -s "$WORK/galt_default" "$WORK/galt_created" || die "--grouped --create-index listed other items"
        printf '   round %d: replay %8.2f s   --grouped %7.2f s (ratio %.4f)   --create-index %7.2f s (%.2fx the indexed)\n' \
            "$r" "${replay[-1]}" "${grouped[-1]}" "$(calc '%.4f' "${grouped[-1]} / ${replay[-1]}")" \
            "${created[-1]}" "$(calc '%.2f' "${created[-1]} / ${grouped[-1]}")"
    done
    local sr sg sc
    sr=$(calc '%.3f' "$(IFS=+; echo "${replay[*]}")")
    sg=$(calc '%.3f' "$(IFS=+; echo "${grouped[*]}")")
    sc=$(calc '%.3f' "$(IFS=+; echo "${created[*]}")")
    echo "   $(($(wc -l <"$WORK/galt_default") - 4)) items altered; same data and listing in every run"
    echo "   total replay $sr s, --grouped $sg s: ratio $(calc '%.4f' "$sg / $sr") (target <= $target);" \
        "--create-index $sc s: $(calc '%.2f' "$sc / $sg")x the indexed (target <= 1.5)"
}

grouped() {
    grouped_variant grouped_all "$ITEMS_FAST" 10 0.1
    grouped_variant grouped_month "$ITEMS_FAST" 1 0.02
}

# --- report -------------------------------------------------------------------------------
report() {
    local run="${PREFIX}_run_indexed" altered="$WORK/alt_indexed"
    if [ ! -f "$altered" ]; then
        # Without the processing part, process once (untimed) for a database and a listing.
        echo "== report: processing $ITEMS_INDEXED items first (not timed)"
        new_database base "${PREFIX}_base_indexed"
        "$GERAR_BANCO" table "$ITEMS_INDEXED" "$WORK/tabela_indexed.csv"
        databases+=("$run")
        "$GERAR_BANCO" copy "${PREFIX}_base_indexed" "$run"
        cli --database "$run" process "$WORK/tabela_indexed.csv" --altered "$altered" >/dev/null 2>&1 ||
            die "codrex-cli process failed"
    fi
    echo "== report: codrex-cli report med on the processed database, best and median of $REPORT_RUNS"
    local times=() r lines
    for r in $(seq 1 "$REPORT_RUNS"); do
        timed cli --database "$run" report med --altered "$altered" --out "$WORK/nao_alterados" 2>"$WORK/err" ||
            {
                cat "$WORK/err" >&2
                die "codrex-cli report failed"
            }
        times+=("$elapsed")
    done
    lines=$(($(wc -l <"$WORK/nao_alterados") - 4))
    echo "   $(($(wc -l <"$altered") - 4)) altered lines, $lines price rows reported;" \
        "best $(best "${times[@]}") s, median $(median "${times[@]}") s (query included)"
    echo "== report, in process (the report's own work, query excluded)"
    "$BUILD/bench/reports_bench" | sed 's/^/   /'
}

# --- preview ------------------------------------------------------------------------------
# preview_variant NAME [--no-index]
preview_variant() {
    local name=$1 index_opt=${2:-}
    local base="${PREFIX}_base_$name" table="$WORK/tabela_preview.csv" known=""
    # With the index, the database and file of a run measured above, when it had as many
    # items: the listing that run printed is then what the preview must predict.
    if [ "$name" = indexed ]; then
        local v
        for v in indexed fast_pipelined; do
            if [ "${run_items[$v]:-0}" -eq "$PREVIEW_ITEMS" ] && [ -f "$WORK/alt_$v" ]; then
                base="${PREFIX}_base_$v" table="$WORK/tabela_$v.csv" known="$WORK/alt_$v"
                break
            fi
        done
    fi
    if [[ " ${databases[*]} " != *" $base "* ]]; then
        # shellcheck disable=SC2086
        new_database base "$base" $index_opt
    fi
    [ -f "$table" ] || "$GERAR_BANCO" table "$PREVIEW_ITEMS" "$table"
    echo "== preview, ${index_opt:-with index}: codrex-cli check, $PREVIEW_ITEMS items, 100,000 price rows, best and median of $PREVIEW_RUNS"
    local times=() r rc summary
    for r in $(seq 1 "$PREVIEW_RUNS"); do
        rc=0
        timed cli --database "$base" check "$table" --altered "$WORK/previa_$name" \
            >"$WORK/check_out" 2>"$WORK/err" || rc=$?
        [ "$rc" -eq 0 ] || [ "$rc" -eq 6 ] || {
            cat "$WORK/err" >&2
            die "codrex-cli check ended with $rc"
        }
        times+=("$elapsed")
    done
    summary=$(tail -n 1 "$WORK/check_out")
    printf '   %-34s best %7.3f s  median %7.3f s  (target < 2 s)\n' "codrex-cli check" \
        "$(best "${times[@]}")" "$(median "${times[@]}")"
    echo "   $summary; findings: $(($(wc -l <"$WORK/check_out") - 1))"
    # The run as it is sent by default (pipelined, the fast part) when that was measured.
    local run=${run_seconds[$name]:-} n=${run_items[$name]:-} how="--no-pipeline"
    if [ "$name" = indexed ] && [ -n "${run_seconds[fast_pipelined]:-}" ]; then
        run=${run_seconds[fast_pipelined]} n=${run_items[fast_pipelined]} how="pipelined"
    fi
    if [ -n "$run" ]; then
        if [ "$n" -eq "$PREVIEW_ITEMS" ]; then
            echo "   the run itself ($how): $run s for $n items (round 1)"
        else
            echo "   the run itself ($how): $run s for $n items (round 1), about" \
                "$(calc '%.0f' "$run * $PREVIEW_ITEMS / $n") s for $PREVIEW_ITEMS items"
        fi
    else
        echo "   the run itself: not measured in this invocation (add the processing or fast part)"
    fi
    if [ -n "$known" ]; then
        if cmp -s "$WORK/previa_$name" "$known"; then
            echo "   predicted listing identical to the run's ($(($(wc -l <"$known") - 4)) item lines)"
        else
            die "the predicted listing differs from the run's ($WORK/previa_$name, $known)"
        fi
    fi
}

preview() {
    preview_variant indexed
    preview_variant no_index --no-index
}

# --- undo ---------------------------------------------------------------------------------
undo() {
    local items=$ITEMS_FAST base="${PREFIX}_base_undo" run="${PREFIX}_run_undo"
    local table="$WORK/tabela_undo.csv" script="$WORK/desfazer.sql"
    echo "== undo: $items items, 30,000 medicines, 100,000 price rows: process without and with --undo, then codrex-cli undo"
    new_database base "$base"
    "$GERAR_BANCO" table "$items" "$table"
    databases+=("$run")
    local before plain with restore rc
    "$GERAR_BANCO" copy "$base" "$run"
    before=$(checksum "$run")
    rc=0
    timed cli --database "$run" process "$table" --altered "$WORK/alt_undo" >/dev/null 2>"$WORK/err" || rc=$?
    [ "$rc" -eq 0 ] || [ "$rc" -eq 5 ] || die "codrex-cli process ended with $rc"
    plain=$elapsed
    "$GERAR_BANCO" copy "$base" "$run"
    rc=0
    timed cli --database "$run" process "$table" --altered "$WORK/alt_undo" --undo "$script" \
        >/dev/null 2>"$WORK/err" || rc=$?
    [ "$rc" -eq 0 ] || [ "$rc" -eq 5 ] || die "codrex-cli process --undo ended with $rc"
    with=$elapsed
    timed cli --database "$run" undo "$script" >"$WORK/undo_out" 2>"$WORK/err" || {
        cat "$WORK/err" >&2
        die "codrex-cli undo failed"
    }
    restore=$elapsed
    [ "$(checksum "$run")" = "$before" ] || die "the undo script left other data than before the run"
    echo "   process $plain s, process --undo $with s (ratio $(calc '%.3f' "$with / $plain")), undo $restore s"
    echo "   $(tail -n 1 "$WORK/undo_out"), $(($(wc -c <"$script") / 1024)) KiB of script; same checksums as before the run"
}

echo "codrex benchmarks, $(date '+%Y-%m-%d %H:%M'), $(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg)$([ "$quick" -eq 1 ] && echo ', QUICK sizes')"
if wants processing || wants fast || wants report || wants preview || wants undo || wants grouped; then needs_server; fi
wants validation && validation
wants processing && processing
wants fast && fast
wants report && report
wants preview && preview
wants undo && undo
wants grouped && grouped
exit 0
