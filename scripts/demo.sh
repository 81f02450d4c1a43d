#!/usr/bin/env bash
# Builds Codrex, starts a private MariaDB with a demo clinic database on 127.0.0.1:3306
# (the port Codrex always uses) and opens the program. The server stops when Codrex ends.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    echo "demo.sh: Codrex is a desktop program and there is no display (DISPLAY is not set)." >&2
    echo "Run this from a graphical session, or over ssh -X." >&2
    exit 1
fi

build="$root/build"
"$root/scripts/setup.sh" "$build" -DCMAKE_BUILD_TYPE=Release -DCODREX_SANITIZE=OFF \
    -DCODREX_TESTS=OFF -DCODREX_BENCH=OFF

dbdir="$root/var/demo-db"
mkdir -p "$dbdir"
# A server left over from an interrupted demo is ours to stop.
"$root/scripts/db.sh" stop "$dbdir" >/dev/null

if (exec 3<>/dev/tcp/127.0.0.1/3306) 2>/dev/null; then
    echo "demo.sh: port 3306 on 127.0.0.1 is already taken (another MySQL or MariaDB server?)." >&2
    echo "Codrex always connects to port 3306; stop that server and run the demo again." >&2
    exit 1
fi

"$root/scripts/db.sh" start "$dbdir" 3306
trap '"$root/scripts/db.sh" stop "$dbdir"' EXIT
trap 'exit 130' INT TERM
"$root/scripts/db.sh" load "$dbdir" dbclovia \
    "$root/tests/fixtures/schema.sql" "$root/tests/fixtures/demo.sql"

ini=/etc/clovia/clovia.ini
sudo=()
if [ "$(id -u)" -ne 0 ]; then sudo=(sudo); fi
if [ ! -e "$ini" ]; then
    "${sudo[@]}" mkdir -p /etc/clovia
    printf '[configuracoes]\nservidor=127.0.0.1\n' | "${sudo[@]}" tee "$ini" >/dev/null
    echo "wrote $ini pointing at 127.0.0.1"
else
    server=$(sed -n 's/^[[:space:]]*servidor[[:space:]]*=[[:space:]]*//p' "$ini" | tr -d '\r' | head -n 1)
    case "$server" in
    127.0.0.1 | localhost | "") ;;
    *)
        echo "note: $ini already exists and names the server '$server'," >&2
        echo "      so Codrex will connect there and not to this demo database." >&2
        echo "      Set servidor=127.0.0.1 in it to use the demo." >&2
        ;;
    esac
fi

cat <<'TEXT'

Demo database "dbclovia" is ready. Log in as one of:
  Administrador               senha admin123
  Usuário De Teste            senha teste123
  Maria Da Conceição Araújo   senha maria2024
Code table files to try: tests/fixtures/demo_medicamentos.csv and demo_materiais.csv.

TEXT
"$build/codrex"
