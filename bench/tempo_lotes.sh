#!/usr/bin/env bash
# Where a run's time goes, the default run beside the grouped one: wall time, the client's CPU,
# the server's CPU (from /proc) and what the server counted (statements, COMMITs, SAVEPOINTs).
# Then a third run of each mode with the server's slow log catching every statement: the time
# the server spent on each kind of statement, summed (that run is not timed: the log costs).
#   usage: bench/tempo_lotes.sh BUILD_WITH_BENCH RELEASE_CODREX_CLI [ITEMS [IN_TEN]]
# Starts a private server of its own; runs each mode twice on fresh copies of one database.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
G=$1/bench/gerar_banco; CLI=$2; shift 2
dbdir=$(mktemp -d); port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
$root/scripts/db.sh start $dbdir $port >/dev/null
trap "$root/scripts/db.sh stop $dbdir >/dev/null 2>&1; rm -rf $dbdir" EXIT
export CODREX_TEST_HOST=127.0.0.1 CODREX_TEST_PORT=$port
pw=$(grep -o 'password = "[^"]*"' $root/db/ConexaoZeos.h | cut -d'"' -f2)
my() { mariadb --no-defaults -h127.0.0.1 -P$port -uroot -p"$pw" -N -B "$@"; }
spid=$(cat $dbdir/*.pid 2>/dev/null || pgrep -f "mariadbd.*$dbdir" | head -1)
cpu() { awk '{print $14+$15}' /proc/$spid/stat; }
st() { my -e "SHOW GLOBAL STATUS WHERE Variable_name IN ('Questions','Com_commit','Com_savepoint','Innodb_os_log_fsyncs','Com_update_multi','Com_select')" | awk '{printf "%s=%s ", $1, $2}'; }
N=${1:-2000}; EMDEZ=${2:-10}
my -e 'SELECT 1' >/dev/null
$G base mede_base >/dev/null
$G table $N $dbdir/tabela.csv $EMDEZ
for modo in default grouped; do
  for r in 1 2; do
    $G copy mede_base mede_run >/dev/null
    my -e "ANALYZE TABLE mede_run.valoresmedicamentos, mede_run.bras_medicamentos" >/dev/null
    a=$(st); c0=$(cpu); t0=$(date +%s.%N)
    extra=(); [ $modo = grouped ] && extra=(--grouped)
    /usr/bin/time -f "%U %S" -o $dbdir/tempo $CLI --host 127.0.0.1 --port $port --database mede_run process $dbdir/tabela.csv "${extra[@]}" --altered $dbdir/alt_$modo >/dev/null 2>&1 || true
    t1=$(date +%s.%N); c1=$(cpu); b=$(st)
    echo "$modo round $r: wall $(echo "$t1-$t0" | bc) s; client user+sys $(cat $dbdir/tempo) s; server cpu $(( (c1-c0) ))/100 s"
    echo "   before: $a"; echo "   after:  $b"
    $G drop mede_run >/dev/null
  done
done
# Statement kinds: their first three words; the preview's reads and the schema look-ups as one each.
por_tipo() {
  python3 - "$1" <<'PY'
import collections, re, sys
soma = collections.defaultdict(lambda: [0, 0.0]); tempo = None
for linha in open(sys.argv[1], encoding="latin1"):
    m = re.match(r"# Query_time: ([\d.]+)", linha)
    if m:
        tempo = float(m.group(1)); continue
    if tempo is None or linha.startswith(("#", "SET timestamp", "use ")):
        continue
    tipo = " ".join(linha.split()[:3])[:48]
    if "information_schema" in linha: tipo = "schema look-ups"
    elif "WEIGHT_STRING" in linha: tipo = "preview's set-wise reads"
    soma[tipo][0] += 1; soma[tipo][1] += tempo; tempo = None
total = sum(t for _, t in soma.values())
for tipo, (n, t) in sorted(soma.items(), key=lambda x: -x[1][1])[:8]:
    print(f"   {t:8.3f} s {n:7d}  {tipo}")
print(f"   {total:8.3f} s in all statements")
PY
}
for modo in default grouped; do
  $G copy mede_base mede_run >/dev/null
  my -e "ANALYZE TABLE mede_run.valoresmedicamentos, mede_run.bras_medicamentos" >/dev/null
  rm -f $dbdir/lento.log
  my -e "SET GLOBAL slow_query_log_file = '$dbdir/lento.log'; SET GLOBAL long_query_time = 0; SET GLOBAL slow_query_log = 1"
  extra=(); [ $modo = grouped ] && extra=(--grouped)
  $CLI --host 127.0.0.1 --port $port --database mede_run process $dbdir/tabela.csv "${extra[@]}" --altered $dbdir/alt_$modo >/dev/null 2>&1 || true
  my -e "SET GLOBAL slow_query_log = 0"
  echo "$modo, server time by statement kind:"
  por_tipo $dbdir/lento.log
  $G drop mede_run >/dev/null
done
