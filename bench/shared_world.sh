#!/usr/bin/env bash
# Moves delivered across server processes sharing one world over a Redis
# bus: runs server_load_bench with the clients on one map spread over one
# server without a bus, then over 1, 2 and 3 servers on a bus, against a
# redis-server of its own (127.0.0.1, a free port, nothing saved).
#
#   bench/shared_world.sh [BUILD_DIR] [bench flags...]
#   e.g. unshare -n bash -c 'ip link set lo up && bench/shared_world.sh build --clients 300'
#
# Prints each run's summary lines and the CPU time per delivered move: the
# servers' (all in the bench's process, its load generator not counted) and
# the Redis server's, each divided by the moves delivered. The default load
# is 300 clients on one map walking 10 steps a second for 5 s.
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

# CPU time the Redis server has used, in clock ticks.
redis_ticks() { awk '{print $14 + $15}' "/proc/$redis_pid/stat"; }

run() {
  echo "== $*"
  local before after output
  before=$(redis_ticks)
  output=$("$BENCH" "${FLAGS[@]}" "$@")
  after=$(redis_ticks)
  grep -E 'servers=|deliveries_per_second|delivery_ms|server_cpu|dropped' <<<"$output"
  awk -v redis_ticks=$((after - before)) -v hz="$(getconf CLK_TCK)" '
    /delivered=/ { for (i = 1; i <= NF; i++) if ($i ~ /^delivered=/) delivered = substr($i, 11) }
    /^server_cpu=/ { server = $5; sub(/^\(/, "", server) }
    END {
      if (delivered == 0) { print "no move delivered"; exit }
      printf "cpu_per_delivered_move_us server=%.2f redis=%.2f\n",
             1e6 * server / delivered, 1e6 * redis_ticks / hz / delivered
    }' <<<"$output"
}
run --servers 1
for servers in 1 2 3; do
  run --servers "$servers" --bus "redis://127.0.0.1:$port"
done
