#!/usr/bin/env bash
# Moves delivered across server processes sharing one world over a Redis
# bus: runs server_load_bench with the clients on one map spread over one
# server without a bus, then over 1, 2 and 3 servers on a bus, against a
# redis-server of its own (127.0.0.1, a free port, nothing saved).
#
#   bench/shared_world.sh [BUILD_DIR] [bench flags...]
#   e.g. unshare -n bash -c 'ip link set lo up && bench/shared_world.sh build --clients 300'
#
# Prints each run's summary lines. The default load is 300 clients on one
# map walking 10 steps a second for 5 s.
set -euo pipefail
BUILD_DIR=${1:-build}
shift || true
BENCH="$BUILD_DIR/bin/server_load_bench"
[ -x "$BENCH" ] || { echo "no $BENCH; build first" >&2; exit 2; }
FLAGS=(--clients 300 --maps 1 --moves-per-second 10 --seconds 5 "$@")

folder=$(mktemp -d)
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
redis-server --port "$port" --bind 127.0.0.1 --dir "$folder" --save "" --appendonly no \
  --logfile "$folder/redis.log" &
redis_pid=$!
trap 'kill $redis_pid 2>/dev/null; wait $redis_pid 2>/dev/null; rm -rf "$folder"' EXIT
for _ in $(seq 100); do
  redis-cli -p "$port" ping >/dev/null 2>&1 && break
  sleep 0.05
done

run() {
  echo "== $*"
  "$BENCH" "${FLAGS[@]}" "$@" | grep -E 'servers=|deliveries_per_second|delivery_ms|server_cpu|dropped'
}
run --servers 1
for servers in 1 2 3; do
  run --servers "$servers" --bus "redis://127.0.0.1:$port"
done
