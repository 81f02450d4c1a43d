#!/usr/bin/env bash
# A private MariaDB server for the tests and the demo: its own data folder, socket and
# port, listening on the loopback only. The system's own database service is never used.
#
#   db.sh start DIR PORT          create DIR on first use, start the server, wait for it
#   db.sh stop DIR                shut it down and wait until the process has exited
#   db.sh load DIR DATABASE FILE...  (re)create DATABASE as latin1 and load the files into it
set -euo pipefail

readonly PASSWORD=plomerativagens

usage() {
    sed -n '5,7p' "$0" | sed 's/^#   /usage: /' >&2
    exit 2
}

die() {
    echo "db.sh: $*" >&2
    exit 1
}

find_tool() {
    local name
    for name in "$@"; do
        if command -v "$name" >/dev/null 2>&1; then
            command -v "$name"
            return
        fi
        if [ -x "/usr/sbin/$name" ]; then
            echo "/usr/sbin/$name"
            return
        fi
    done
    die "none of $* is installed (run scripts/setup.sh first)"
}

port_in_use() {
    (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null
}

server_pid() {
    local pidfile="$1/mysqld.pid"
    [ -f "$pidfile" ] || return 1
    local pid
    pid=$(cat "$pidfile")
    [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null || return 1
    echo "$pid"
}

client() {
    local dir="$1"
    shift
    MYSQL_PWD="$PASSWORD" "$(find_tool mariadb mysql)" --no-defaults --socket="$dir/mysqld.sock" \
        -uroot "$@"
}

cmd_start() {
    [ $# -eq 2 ] || usage
    mkdir -p "$1"
    local dir port="$2"
    dir=$(cd "$1" && pwd)
    [[ "$port" =~ ^[0-9]+$ ]] || die "port must be a number, not '$port'"

    if pid=$(server_pid "$dir"); then
        die "a server from $dir is already running (pid $pid); stop it with: $0 stop $dir"
    fi
    if port_in_use "$port"; then
        die "port $port on 127.0.0.1 is already in use by another program"
    fi

    local mariadbd install_db admin user_opt=()
    mariadbd=$(find_tool mariadbd mysqld)
    install_db=$(find_tool mariadb-install-db mysql_install_db)
    admin=$(find_tool mariadb-admin mysqladmin)
    # The server refuses to run as root unless told to; as anyone else it runs as that user.
    if [ "$(id -u)" -eq 0 ]; then user_opt=(--user=root); fi

    local fresh=0
    if [ ! -d "$dir/data/mysql" ]; then
        fresh=1
        rm -rf "$dir/data"
        if ! "$install_db" --no-defaults --datadir="$dir/data" "${user_opt[@]}" \
            --auth-root-authentication-method=normal --skip-test-db >"$dir/install.log" 2>&1; then
            tail -n 20 "$dir/install.log" >&2
            die "could not create the data folder $dir/data (log above)"
        fi
    fi

    : >"$dir/error.log"
    # setsid: the server must outlive this script and not share its terminal's signals.
    setsid "$mariadbd" --no-defaults --datadir="$dir/data" --socket="$dir/mysqld.sock" \
        --pid-file="$dir/mysqld.pid" --port="$port" --bind-address=127.0.0.1 "${user_opt[@]}" \
        --log-error="$dir/error.log" --innodb-buffer-pool-size=16M --skip-name-resolve \
        --performance-schema=OFF </dev/null >/dev/null 2>&1 &
    local launched=$!

    local i
    for i in $(seq 1 60); do
        # ping answers as soon as the server accepts connections, password or not.
        if "$admin" --no-defaults --socket="$dir/mysqld.sock" -uroot ping >/dev/null 2>&1; then
            break
        fi
        if ! kill -0 "$launched" 2>/dev/null && ! server_pid "$dir" >/dev/null; then
            tail -n 20 "$dir/error.log" >&2
            die "the server in $dir stopped while starting (error log above)"
        fi
        sleep 0.5
    done
    if ! "$admin" --no-defaults --socket="$dir/mysqld.sock" -uroot ping >/dev/null 2>&1; then
        tail -n 20 "$dir/error.log" >&2
        die "the server in $dir did not answer within 30 seconds (error log above)"
    fi

    if [ "$fresh" -eq 1 ]; then
        # A fresh data folder has password-less root accounts for every way in; keep exactly
        # the socket and 127.0.0.1 ones, both with the program's fixed password.
        local host
        host=$(hostname 2>/dev/null || true)
        MYSQL_PWD="" "$(find_tool mariadb mysql)" --no-defaults --socket="$dir/mysqld.sock" \
            -uroot <<SQL
CREATE USER IF NOT EXISTS 'root'@'127.0.0.1';
GRANT ALL PRIVILEGES ON *.* TO 'root'@'127.0.0.1' WITH GRANT OPTION;
ALTER USER 'root'@'localhost' IDENTIFIED BY '$PASSWORD';
ALTER USER 'root'@'127.0.0.1' IDENTIFIED BY '$PASSWORD';
DROP USER IF EXISTS 'root'@'::1';
$( [ -n "$host" ] && [ "$host" != localhost ] && echo "DROP USER IF EXISTS 'root'@'$host';" )
FLUSH PRIVILEGES;
SQL
    fi
    echo "MariaDB running on 127.0.0.1:$port (data in $dir, pid $(cat "$dir/mysqld.pid"))"
}

cmd_stop() {
    [ $# -eq 1 ] || usage
    [ -d "$1" ] || die "no server folder $1"
    local dir pid
    dir=$(cd "$1" && pwd)
    if ! pid=$(server_pid "$dir"); then
        echo "no server running from $dir"
        return 0
    fi
    local admin
    admin=$(find_tool mariadb-admin mysqladmin)
    if ! MYSQL_PWD="$PASSWORD" "$admin" --no-defaults --socket="$dir/mysqld.sock" -uroot \
        shutdown >/dev/null 2>&1; then
        kill -TERM "$pid" 2>/dev/null || true
    fi
    # shutdown returns before the server has finished writing; wait for the process itself.
    local i
    for i in $(seq 1 120); do
        kill -0 "$pid" 2>/dev/null || {
            echo "MariaDB from $dir stopped"
            return 0
        }
        sleep 0.5
    done
    die "the server (pid $pid) did not stop within 60 seconds"
}

cmd_load() {
    [ $# -ge 3 ] || usage
    local dir database="$2"
    dir=$(cd "$1" && pwd)
    shift 2
    server_pid "$dir" >/dev/null || die "no server running from $dir"
    [[ "$database" =~ ^[A-Za-z0-9_]+$ ]] || die "unusual database name '$database'"
    local f
    for f in "$@"; do [ -r "$f" ] || die "cannot read $f"; done
    client "$dir" -e "DROP DATABASE IF EXISTS \`$database\`; CREATE DATABASE \`$database\` CHARACTER SET latin1"
    # The fixtures are Windows-1252 bytes; a latin1 connection stores them unchanged.
    for f in "$@"; do
        client "$dir" --default-character-set=latin1 "$database" <"$f"
    done
    echo "database $database loaded from: $*"
}

[ $# -ge 1 ] || usage
action="$1"
shift
case "$action" in
start) cmd_start "$@" ;;
stop) cmd_stop "$@" ;;
load) cmd_load "$@" ;;
*) usage ;;
esac
