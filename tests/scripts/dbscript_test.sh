#!/usr/bin/env bash
# The private server script: a fresh server takes only the program's password, refuses a
# busy port, loads latin1 fixtures byte for byte, and "stop" returns only once it is gone.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
db="$root/scripts/db.sh"
dir=$(mktemp -d "${TMPDIR:-/tmp}/codrex-dbscript.XXXXXX")
other=$(mktemp -d "${TMPDIR:-/tmp}/codrex-dbscript.XXXXXX")
trap '"$db" stop "$dir" >/dev/null 2>&1 || true; rm -rf "$dir" "$other"' EXIT

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
"$db" start "$dir" "$port" >/dev/null
pid=$(cat "$dir/mysqld.pid")

sql() { mariadb --no-defaults -h127.0.0.1 -P"$port" -uroot "$@"; }

[ "$(sql -pplomerativagens -N -e 'SELECT 1')" = 1 ] || fail "the program's password is refused"
if sql -N -e 'SELECT 1' >/dev/null 2>&1; then fail "root gets in without a password"; fi
[ "$(sql -pplomerativagens -N -e "SELECT COUNT(*) FROM mysql.user WHERE host NOT IN ('localhost', '127.0.0.1') AND user = 'root'")" = 0 ] ||
    fail "root accounts for other hosts are left"

if out=$("$db" start "$other" "$port" 2>&1); then fail "started on a busy port"; fi
grep -q "port $port on 127.0.0.1 is already in use" <<<"$out" || fail "unclear busy-port message: $out"

printf "CREATE TABLE t (nome VARCHAR(20)) DEFAULT CHARSET=latin1;\nINSERT INTO t VALUES ('\xC1cido \xE7\xE3o');\n" >"$other/t.sql"
"$db" load "$dir" codrex_script "$other/t.sql" >/dev/null
[ "$(sql -pplomerativagens -N -e 'SELECT HEX(nome) FROM codrex_script.t')" = "C16369646F20E7E36F" ] ||
    fail "accented bytes changed on load"

"$db" stop "$dir" >/dev/null
if kill -0 "$pid" 2>/dev/null; then fail "stop returned while the server still runs"; fi

# A second start reuses the data folder and its password.
"$db" start "$dir" "$port" >/dev/null
[ "$(sql -pplomerativagens -N -e 'SELECT COUNT(*) FROM codrex_script.t')" = 1 ] || fail "data lost on restart"
echo "dbscript: ok"
