#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# A throw-away Mosquitto broker for the tests and benchmarks of the bay's
# MQTT publishing.
#
#   mqtt-test-broker.sh start STATE [BOARD]  a broker, started, on free ports of 127.0.0.1
#   mqtt-test-broker.sh pause STATE          stop it, keeping its folder and ports
#   mqtt-test-broker.sh resume STATE         start it again on the same ports
#   mqtt-test-broker.sh stop STATE           stop it and remove what it kept
#
# It listens on four ports, each written to a file in STATE:
#   STATE/port      MQTT, anyone
#   STATE/auth-port MQTT, user "kvbay" with the password in STATE/password
#   STATE/tls-port  MQTT over TLS, its certificate signed by STATE/ca.crt
#                   (for localhost and 127.0.0.1)
#   STATE/ws-port   MQTT over websockets, anyone, serving the folder BOARD
#                   (the board page) over HTTP
# Nothing is kept across a pause: retained messages too are gone.
set -euo pipefail

command=${1:-}
state=${2:-}
board=${3:-}
if [ -z "$command" ] || [ -z "$state" ]; then
    echo "usage: $0 start|pause|resume|stop STATE-FOLDER [BOARD-FOLDER]" >&2
    exit 2
fi

fail() {
    echo "mqtt-test-broker.sh: $*" >&2
    exit 1
}

free_port() {
    /usr/bin/python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

listening() {
    (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null
}

broker_pid() {
    [ -f "$state/pid" ] && cat "$state/pid"
}

stop_broker() {
    local pid
    pid=$(broker_pid) || return 0
    if kill "$pid" 2>/dev/null; then
        for _ in $(seq 100); do
            kill -0 "$pid" 2>/dev/null || break
            sleep 0.05
        done
        kill -9 "$pid" 2>/dev/null || true
    fi
    rm -f "$state/pid"
}

start_broker() {
    command -v mosquitto >/dev/null || fail "no mosquitto: install the mosquitto package (scripts/install-deps.sh)"
    mosquitto -c "$state/mosquitto.conf" >>"$state/broker.log" 2>&1 &
    echo $! >"$state/pid"
    local port
    for port in $(cat "$state/port" "$state/auth-port" "$state/tls-port" "$state/ws-port"); do
        for _ in $(seq 200); do
            listening "$port" && break
            kill -0 "$(broker_pid)" 2>/dev/null || { tail -n 20 "$state/broker.log" >&2; fail "mosquitto ended at start"; }
            sleep 0.05
        done
        listening "$port" || { tail -n 20 "$state/broker.log" >&2; fail "mosquitto does not listen on $port"; }
    done
}

make_certificates() {
    local dir=$1
    command -v openssl >/dev/null || fail "no openssl: install the openssl package (scripts/install-deps.sh)"
    openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 3 \
        -subj "/CN=kv7300 test CA" -keyout "$dir/ca.key" -out "$dir/ca.crt" 2>/dev/null
    openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes \
        -subj "/CN=localhost" -keyout "$dir/server.key" -out "$dir/server.csr" 2>/dev/null
    printf 'subjectAltName=DNS:localhost,IP:127.0.0.1\n' >"$dir/server.ext"
    openssl x509 -req -in "$dir/server.csr" -CA "$dir/ca.crt" -CAkey "$dir/ca.key" -CAcreateserial \
        -days 3 -extfile "$dir/server.ext" -out "$dir/server.crt" 2>/dev/null
}

mkdir -p "$state"
state=$(cd "$state" && pwd)

case "$command" in
start)
    stop_broker
    [ -n "$board" ] || board=$state/www
    mkdir -p "$board"
    board=$(cd "$board" && pwd)
    rm -f "$state"/*.port "$state"/port "$state"/broker.log
    for name in port auth-port tls-port ws-port; do
        free_port >"$state/$name"
    done
    password=$(od -An -N12 -tx1 /dev/urandom | tr -d ' \n')
    printf '%s\n' "$password" >"$state/password"
    chmod 600 "$state/password"
    rm -f "$state/passwd"
    mosquitto_passwd -c -b "$state/passwd" kvbay "$password" >/dev/null 2>&1 \
        || fail "mosquitto_passwd could not write the password file"
    make_certificates "$state"
    # As whoever starts it, root included: only 127.0.0.1 is served.
    cat >"$state/mosquitto.conf" <<EOF
user $(id -un)
persistence false
# Each message on its way at once, not gathered for the next one.
set_tcp_nodelay true
per_listener_settings true
log_dest stderr
log_type error
log_type warning
log_type notice
listener $(cat "$state/port") 127.0.0.1
allow_anonymous true
listener $(cat "$state/auth-port") 127.0.0.1
allow_anonymous false
password_file $state/passwd
listener $(cat "$state/tls-port") 127.0.0.1
allow_anonymous true
cafile $state/ca.crt
certfile $state/server.crt
keyfile $state/server.key
listener $(cat "$state/ws-port") 127.0.0.1
protocol websockets
http_dir $board
allow_anonymous true
EOF
    start_broker
    echo "mqtt-test-broker.sh: mosquitto on 127.0.0.1:$(cat "$state/port") (websockets $(cat "$state/ws-port"), board $board)"
    ;;
pause)
    stop_broker
    ;;
resume)
    [ -f "$state/mosquitto.conf" ] || fail "no broker recorded in $state"
    start_broker
    ;;
stop)
    stop_broker
    rm -f "$state"/{port,auth-port,tls-port,ws-port,password,passwd,mosquitto.conf} "$state"/*.crt \
        "$state"/*.key "$state"/*.csr "$state"/*.srl "$state"/server.ext
    ;;
*)
    echo "usage: $0 start|pause|resume|stop STATE-FOLDER [BOARD-FOLDER]" >&2
    exit 2
    ;;
esac
