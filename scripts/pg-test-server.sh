#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# A throw-away PostgreSQL server for the archive's tests and benchmark.
#
#   pg-test-server.sh start STATE   a fresh cluster, started; STATE/url holds
#                                   postgresql://kvtest:PASSWORD@127.0.0.1:PORT/kv7300test
#   pg-test-server.sh pause STATE   stop it, keeping its data
#   pg-test-server.sh resume STATE  start it again on the same port
#   pg-test-server.sh stop STATE    stop it and remove its data
#
# STATE is a folder of the caller's (the build tree's pg-test/). The cluster
# itself lives in a folder of its own below $TMPDIR (short enough for the
# unix socket's path, and reachable by the unprivileged user the server runs
# as: postgres refuses to run as root). Logins need a password
# (scram-sha-256), generated afresh for every cluster; the server listens on
# 127.0.0.1 and on a socket in its own folder only.
set -euo pipefail

command=${1:-}
state=${2:-}
if [ -z "$command" ] || [ -z "$state" ]; then
    echo "usage: $0 start|pause|resume|stop STATE-FOLDER" >&2
    exit 2
fi

fail() {
    echo "pg-test-server.sh: $*" >&2
    exit 1
}

pg_bin() {
    local dir
    for dir in $(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V -r); do
        if [ -x "$dir/initdb" ] && [ -x "$dir/pg_ctl" ]; then
            echo "$dir"
            return
        fi
    done
    if command -v pg_config >/dev/null && [ -x "$(pg_config --bindir)/initdb" ]; then
        pg_config --bindir
        return
    fi
    fail "no PostgreSQL server binaries (initdb, pg_ctl) found: install the postgresql package (scripts/install-deps.sh)"
}

# The unprivileged account the server runs as when we are root.
server_user() {
    if [ "$(id -u)" -ne 0 ]; then
        return
    fi
    if id -u postgres >/dev/null 2>&1; then
        echo postgres
    else
        echo nobody
    fi
}

# From / : the caller's folder may be closed to the server's user.
as_server() {
    local user
    user=$(server_user)
    if [ -n "$user" ]; then
        (cd / && runuser -u "$user" -- "$@")
    else
        "$@"
    fi
}

free_port() {
    /usr/bin/python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

cluster() {
    [ -f "$state/cluster" ] && cat "$state/cluster"
}

start_cluster() {
    local dir=$1 bin
    bin=$(pg_bin)
    if ! as_server "$bin/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w -t 60 start >/dev/null; then
        tail -n 20 "$dir/server.log" >&2 || true
        fail "the server did not start (log above: $dir/server.log)"
    fi
}

stop_cluster() {
    local dir=$1 bin
    bin=$(pg_bin)
    if [ -f "$dir/data/postmaster.pid" ]; then
        as_server "$bin/pg_ctl" -D "$dir/data" -m fast -w -t 60 stop >/dev/null || true
    fi
}

mkdir -p "$state"
state=$(cd "$state" && pwd)

case "$command" in
start)
    # A cluster left over by an earlier run that did not end goes first.
    if old=$(cluster) && [ -d "$old" ]; then
        stop_cluster "$old"
        rm -rf "$old"
    fi
    mkdir -p "$state"
    rm -f "$state/url" "$state/cluster"
    bin=$(pg_bin)
    user=$(server_user)
    dir=$(mktemp -d "${TMPDIR:-/tmp}/kv7300-pg.XXXXXX")
    echo "$dir" >"$state/cluster"
    password=$(od -An -N16 -tx1 /dev/urandom | tr -d ' \n')
    port=$(free_port)
    printf '%s\n' "$password" >"$dir/password"
    chmod 600 "$dir/password"
    if [ -n "$user" ]; then
        chown -R "$user" "$dir"
    fi
    chmod 700 "$dir"
    if ! as_server "$bin/initdb" -D "$dir/data" -U kvtest --auth=scram-sha-256 --pwfile="$dir/password" \
        -E UTF8 --locale=C.UTF-8 >"$dir/initdb.log" 2>&1; then
        cat "$dir/initdb.log" >&2
        fail "initdb failed"
    fi
    cat >>"$dir/data/postgresql.conf" <<EOF
listen_addresses = '127.0.0.1'
port = $port
unix_socket_directories = '$dir'
max_connections = 40
shared_buffers = 32MB
EOF
    start_cluster "$dir"
    if ! as_server env PGPASSWORD="$password" "$bin/psql" -X -q -h 127.0.0.1 -p "$port" -U kvtest -d postgres \
        -c 'CREATE DATABASE kv7300test' >/dev/null; then
        fail "could not create the test database"
    fi
    printf 'postgresql://kvtest:%s@127.0.0.1:%s/kv7300test\n' "$password" "$port" >"$state/url"
    chmod 600 "$state/url"
    echo "pg-test-server.sh: PostgreSQL on 127.0.0.1:$port (cluster $dir)"
    ;;
pause)
    dir=$(cluster) || fail "no cluster recorded in $state"
    stop_cluster "$dir"
    ;;
resume)
    dir=$(cluster) || fail "no cluster recorded in $state"
    start_cluster "$dir"
    ;;
stop)
    if dir=$(cluster) && [ -d "$dir" ]; then
        stop_cluster "$dir"
        rm -rf "$dir"
    fi
    rm -f "$state/url" "$state/cluster"
    ;;
*)
    echo "usage: $0 start|pause|resume|stop STATE-FOLDER" >&2
    exit 2
    ;;
esac
