#!/usr/bin/env bash
# The server dies (SIGKILL) while codrex-cli sends its transactions several statements to a
# round trip: the run ends with exit 4, and once the server has recovered no medicine is
# half renumbered and every item the listing shows as altered is in the database.
# It kills a server, so it starts one of its own instead of using the shared test server.
set -euo pipefail

build="$1"
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
db="$root/scripts/db.sh"
cli="$build/codrex-cli"
dir=$(mktemp -d "${TMPDIR:-/tmp}/codrex-parada.XXXXXX")
trap '"$db" stop "$dir" >/dev/null 2>&1 || true; rm -rf "$dir"' EXIT

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
"$db" start "$dir" "$port" >/dev/null
sql() { MYSQL_PWD=plomerativagens mariadb --no-defaults -h127.0.0.1 -P"$port" -uroot -N dbclovia "$@"; }

# Medicine i sits under code O<i> at two Unimed insurers; the file moves it to N<i>, price 3,50.
n=4000
{
    echo "INSERT INTO convenios (CONVENcodigo, CONVENnome, CONVENunimed) VALUES (1, 'U1', 'S'), (2, 'U2', 'S');"
    awk -v n=$n 'BEGIN {
        printf "INSERT INTO bras_medicamentos (medi_codi, medi_desc) VALUES (1, \"M1\")"
        for (i = 2; i <= n; i++) printf ", (%d, \"M%d\")", i, i
        print ";"
        printf "INSERT INTO valoresmedicamentos (MEDICAcodigo, CONVENcodigo, VALMEDcodigoitemconvenio, VALMEDvalor) VALUES (1, 1, \"O1\", 1), (1, 2, \"O1\", 1)"
        for (i = 2; i <= n; i++) printf ", (%d, 1, \"O%d\", 1), (%d, 2, \"O%d\", 1)", i, i, i, i
        print ";"
    }'
} >"$dir/dados.sql"
"$db" load "$dir" dbclovia "$root/tests/fixtures/schema.sql" "$dir/dados.sql" >/dev/null
{
    printf 'TABELA UNIMED - MEDICAMENTOS MAR/2024 Med;TNUMM;VERSAO 2024.03;\r\n'
    awk -v n=$n 'BEGIN {
        for (i = 1; i <= n; i++)
            printf "N%d;O%d;0;NOME %06d;A;L;CX;ORAL;CX;1;G;REG%d;0;ATIVO;1,00;2,00;01/03/2024;17%%;3,50\r\n", i, i, i, i
    }'
} >"$dir/tabela.csv"
: >"$dir/clovia.ini"

CODREX_PIPELINE=1 "$cli" --host 127.0.0.1 --port "$port" --config "$dir/clovia.ini" process "$dir/tabela.csv" \
    --altered "$dir/alterados.txt" >/dev/null 2>"$dir/err.txt" &
cli_pid=$!

# Kill the server once the run is well under way.
pid=$(cat "$dir/mysqld.pid")
for _ in $(seq 1 600); do
    feitos=$(sql -e "SELECT COUNT(*) FROM valoresmedicamentos WHERE VALMEDcodigoitemconvenio LIKE 'N%'" 2>/dev/null || echo 0)
    [ "$feitos" -ge 200 ] && break
    kill -0 "$cli_pid" 2>/dev/null || break
    sleep 0.05
done
kill -0 "$cli_pid" 2>/dev/null || fail "the run ended before the server could be stopped"
kill -KILL "$pid"
rc=0
wait "$cli_pid" || rc=$?
[ "$rc" -eq 4 ] || fail "exit $rc instead of 4: $(cat "$dir/err.txt")"
grep -q "SQL Error" "$dir/err.txt" || fail "no server error on stderr: $(cat "$dir/err.txt")"

while kill -0 "$pid" 2>/dev/null; do sleep 0.1; done
"$db" start "$dir" "$port" >/dev/null

# Both rows of a medicine carry the same code and price: old and 1.00, or new and 3.50.
metade=$(sql -e "SELECT COUNT(*) FROM (SELECT MEDICAcodigo FROM valoresmedicamentos GROUP BY MEDICAcodigo
                 HAVING COUNT(DISTINCT VALMEDcodigoitemconvenio, VALMEDvalor) > 1) x")
[ "$metade" = 0 ] || fail "$metade medicines half renumbered"
errados=$(sql -e "SELECT COUNT(*) FROM valoresmedicamentos WHERE NOT (VALMEDcodigoitemconvenio =
                  CONCAT('O', MEDICAcodigo) AND VALMEDvalor = 1 OR VALMEDcodigoitemconvenio =
                  CONCAT('N', MEDICAcodigo) AND VALMEDvalor = 3.5)")
[ "$errados" = 0 ] || fail "$errados price rows hold neither the old nor the new state"

feitos=$(sql -e "SELECT COUNT(DISTINCT MEDICAcodigo) FROM valoresmedicamentos WHERE VALMEDcodigoitemconvenio LIKE 'N%'")
listados=$(tail -n +5 "$dir/alterados.txt" | wc -l)
[ "$listados" -gt 0 ] && [ "$feitos" -lt "$n" ] || fail "listed $listados, renumbered $feitos of $n"
# Every listed item is committed; at most the item whose COMMIT reply was lost is done
# without being listed.
for codigo in $(tail -n +5 "$dir/alterados.txt" | cut -c1-8); do
    echo "'$codigo'"
done | paste -sd, >"$dir/lista"
presentes=$(sql -e "SELECT COUNT(DISTINCT VALMEDcodigoitemconvenio) FROM valoresmedicamentos
                    WHERE VALMEDcodigoitemconvenio IN ($(cat "$dir/lista"))")
[ "$presentes" = "$listados" ] || fail "$listados items listed, only $presentes in the database"
[ $((feitos - listados)) -le 1 ] || fail "$feitos renumbered but only $listados listed"
echo "pipeline_parada: ok ($listados listed, $feitos renumbered)"
